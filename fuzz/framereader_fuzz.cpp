// The frame reader fed a byte stream in slices of random sizes, through Feed and through
// FreeSpace/Commit, with a small buffer and keep limit chosen by the input. However the stream is
// sliced, the frames must be the ones a plain cut of the whole stream gives: each prefix's length,
// its first min(length, keep limit) bytes, and a stop at the first negative prefix.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "client/transport/framereader.h"

namespace {

struct Expected {
  std::int32_t length;
  std::string kept;
};

struct Cut {
  std::vector<Expected> frames;
  bool bad = false;      // the stream holds a negative prefix after those frames
  bool partial = false;  // the stream ends within a message
};

std::int32_t PrefixAt(const std::uint8_t* p) {
  return static_cast<std::int32_t>((std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) |
                                   (std::uint32_t{p[2]} << 8) | std::uint32_t{p[3]});
}

Cut PlainCut(const std::uint8_t* stream, std::size_t size, std::int32_t keep) {
  Cut cut;
  std::size_t at = 0;
  while (at < size) {
    if (size - at < 4) return cut.partial = true, cut;
    const std::int32_t length = PrefixAt(stream + at);
    if (length < 0) return cut.bad = true, cut;
    if (size - at - 4 < static_cast<std::size_t>(length)) return cut.partial = true, cut;
    const std::size_t kept = static_cast<std::size_t>(std::min(length, keep));
    cut.frames.push_back({length, std::string(reinterpret_cast<const char*>(stream + at + 4), kept)});
    at += 4 + static_cast<std::size_t>(length);
  }
  return cut;
}

class Checker {
 public:
  explicit Checker(const Cut& cut) : cut_(cut) {}
  // Takes every whole frame out; false once the reader reports a bad length.
  bool Drain(FrameReader& reader) {
    FrameReader::Frame frame;
    for (;;) {
      const FrameReader::Status status = reader.Next(&frame);
      if (status == FrameReader::Status::kNeedMore) return true;
      if (status == FrameReader::Status::kBadLength) {
        if (!cut_.bad || next_ != cut_.frames.size()) std::abort();
        return false;
      }
      if (next_ >= cut_.frames.size()) std::abort();
      const Expected& expected = cut_.frames[next_++];
      if (frame.length != expected.length || frame.kept != static_cast<std::int32_t>(expected.kept.size()) ||
          std::memcmp(frame.body, expected.kept.data(), expected.kept.size()) != 0)
        std::abort();
    }
  }
  void Finish(const FrameReader& reader, bool broken) const {
    if (!broken && (cut_.bad || next_ != cut_.frames.size())) std::abort();
    if (!broken && reader.HasPartial() != cut_.partial) std::abort();
  }

 private:
  const Cut& cut_;
  std::size_t next_ = 0;
};

// Puts the slice into the reader in one of two ways; the count of bytes taken.
std::size_t Put(FrameReader& reader, const std::uint8_t* bytes, std::size_t count, bool direct) {
  if (!direct) return reader.Feed(bytes, count);
  const FrameReader::Space space = reader.FreeSpace();
  const std::size_t piece = std::min(space.room, count);
  std::memcpy(space.data, bytes, piece);
  reader.Commit(piece);
  return piece;
}

}  // namespace

// Input: capacity, keep limit, slice-size seed, then the stream.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const std::size_t capacity = 6 + data[0] % 64;
  FrameReader reader;
  if (reader.Init(capacity) != 1) std::abort();
  reader.SetKeepLimit(data[1] % 80);
  std::uint32_t random = data[2] * 2654435761u + 1;
  const std::uint8_t* stream = data + 3;
  const std::size_t length = size - 3;
  const Cut cut = PlainCut(stream, length, reader.KeepLimit());
  Checker checker(cut);
  bool broken = false;
  std::size_t at = 0;
  while (at < length && !broken) {
    random = random * 1103515245u + 12345u;
    const std::size_t slice = std::min<std::size_t>(1 + (random >> 16) % 23, length - at);
    const bool direct = (random >> 8) & 1;
    std::size_t done = 0;
    while (done < slice && !broken) {
      const std::size_t taken = Put(reader, stream + at + done, slice - done, direct);
      done += taken;
      broken = !checker.Drain(reader);
      // A full buffer that yields no frame would stall the stream for ever.
      if (taken == 0 && !broken && reader.FreeSpace().room == 0) std::abort();
    }
    at += done;
  }
  if (!broken) broken = !checker.Drain(reader);
  checker.Finish(reader, broken);
  return 0;
}
