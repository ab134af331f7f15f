#include "client/transport/framereader.h"

#include <algorithm>
#include <cstring>

#include "base/memcls.h"

namespace {

// Buffered bytes of a message in progress are moved to the front when there is no room left, or
// when they are so few that moving them costs less than a receive.
constexpr std::size_t kCheapMove = 4096;

}  // namespace

FrameReader::~FrameReader() {
  if (buffer_ != nullptr) TARN_FREE(buffer_);
}

int FrameReader::Init(std::size_t capacity) {
  if (buffer_ != nullptr || capacity <= static_cast<std::size_t>(kPrefixSize) + 1) return 0;
  buffer_ = static_cast<char*>(TARN_ALLOC(capacity));
  if (buffer_ == nullptr) return 0;
  capacity_ = capacity;
  keepLimit_ = MostKept();
  return 1;
}

// One byte short of the buffer, so that a receive always finds room while an over-long message's
// excess is being dropped.
std::int32_t FrameReader::MostKept() const {
  return static_cast<std::int32_t>(std::min<std::size_t>(capacity_ - kPrefixSize - 1, INT32_MAX));
}

void FrameReader::SetKeepLimit(std::int32_t limit) { keepLimit_ = std::clamp(limit, 0, MostKept()); }

void FrameReader::Clear() {
  begin_ = end_ = consumed_ = 0;
  excess_ = 0;
  cutting_ = false;
  broken_ = false;
}

// The frame handed out last is given up before the buffer changes.
FrameReader::Space FrameReader::FreeSpace() {
  begin_ += consumed_;
  consumed_ = 0;
  Compact();
  return {buffer_ + end_, capacity_ - end_};
}

void FrameReader::Commit(std::size_t count) {
  end_ += std::min(count, capacity_ - end_);
  DropExcess();
}

std::size_t FrameReader::Feed(const void* bytes, std::size_t count) {
  const auto* from = static_cast<const char*>(bytes);
  std::size_t taken = 0;
  while (taken < count) {
    const Space space = FreeSpace();
    if (space.room == 0) break;
    const std::size_t piece = std::min(space.room, count - taken);
    std::memcpy(space.data, from + taken, piece);
    Commit(piece);
    taken += piece;
  }
  return taken;
}

void FrameReader::Compact() {
  if (begin_ == end_) {
    begin_ = end_ = 0;
    return;
  }
  if (begin_ == 0 || (end_ < capacity_ && end_ - begin_ > kCheapMove)) return;
  std::memmove(buffer_, buffer_ + begin_, end_ - begin_);
  end_ -= begin_;
  begin_ = 0;
}

std::int32_t FrameReader::AnnouncedLength() const {
  const auto* prefix = reinterpret_cast<const unsigned char*>(buffer_ + begin_);
  const std::uint32_t value = (std::uint32_t{prefix[0]} << 24) | (std::uint32_t{prefix[1]} << 16) |
                              (std::uint32_t{prefix[2]} << 8) | std::uint32_t{prefix[3]};
  return static_cast<std::int32_t>(value);
}

// Of an over-long message, the bytes past the kept part are dropped as they arrive; whatever
// follows them belongs to the next message and moves down.
void FrameReader::DropExcess() {
  if (!cutting_ || excess_ == 0) return;
  const std::size_t keptEnd = begin_ + kPrefixSize + static_cast<std::size_t>(cutKeep_);
  if (end_ <= keptEnd) return;
  const auto drop =
      static_cast<std::size_t>(std::min<std::int64_t>(excess_, static_cast<std::int64_t>(end_ - keptEnd)));
  std::memmove(buffer_ + keptEnd, buffer_ + keptEnd + drop, end_ - keptEnd - drop);
  end_ -= drop;
  excess_ -= static_cast<std::int64_t>(drop);
}

FrameReader::Status FrameReader::Next(Frame* frame) {
  begin_ += consumed_;
  consumed_ = 0;
  if (broken_) return Status::kBadLength;
  const std::size_t buffered = end_ - begin_;
  if (buffered < static_cast<std::size_t>(kPrefixSize)) return Status::kNeedMore;
  const std::int32_t length = AnnouncedLength();
  if (length < 0) {
    broken_ = true;
    return Status::kBadLength;
  }
  if (!cutting_ && length > keepLimit_) {
    if (buffered < static_cast<std::size_t>(kPrefixSize) + static_cast<std::size_t>(keepLimit_)) {
      return Status::kNeedMore;
    }
    // The keep limit is fixed for this message from here on, until it has been handed out.
    cutting_ = true;
    cutKeep_ = keepLimit_;
    excess_ = std::int64_t{length} - keepLimit_;
    DropExcess();
  }
  const std::int32_t kept = cutting_ ? cutKeep_ : length;
  if (cutting_ ? excess_ > 0 : buffered < static_cast<std::size_t>(kPrefixSize) + static_cast<std::size_t>(kept)) {
    return Status::kNeedMore;
  }
  cutting_ = false;
  frame->body = buffer_ + begin_ + kPrefixSize;
  frame->length = length;
  frame->kept = kept;
  consumed_ = static_cast<std::size_t>(kPrefixSize) + static_cast<std::size_t>(kept);
  return Status::kFrame;
}

bool FrameReader::HasPartial() const { return cutting_ || end_ > begin_ + consumed_; }
