#pragma once
// The frame reader: cuts a byte stream into messages (a 4-byte big-endian length, then that many
// bytes). It is fed whatever slices of bytes arrive and never touches a socket, so the framing is
// tested with literal byte strings and the channel only moves bytes into it.
//
// Ownership: the reader owns one buffer of a fixed capacity, allocated from the tracked memory pool
// at Init and never grown, so a peer cannot make it take more memory. A message longer than the
// keep limit (at most the capacity less the prefix and one byte) keeps its first bytes; the rest is consumed as
// it arrives and dropped, and the message is then reported with `kept` below `length`.
//
// A frame handed out by Next points into the buffer and stays valid until the next call of Next,
// Feed, Space/Commit or Clear. Not thread-safe: one thread feeds and cuts at a time.
#include <cstddef>
#include <cstdint>

class FrameReader {
 public:
  static constexpr std::int32_t kPrefixSize = 4;

  enum class Status {
    kFrame,      // a whole message is in *frame
    kNeedMore,   // no whole message yet
    kBadLength,  // the prefix reads as negative: the stream cannot be cut any further
  };

  struct Frame {
    const char* body = nullptr;
    std::int32_t length = 0;  // as the prefix announced
    std::int32_t kept = 0;    // bytes at body: the length, or the keep limit when it was longer
  };

  // Where the next bytes may be written, for a receive straight into the buffer.
  struct Space {
    char* data = nullptr;
    std::size_t room = 0;
  };

  FrameReader() = default;
  FrameReader(const FrameReader&) = delete;
  FrameReader& operator=(const FrameReader&) = delete;
  ~FrameReader();

  // Allocates the buffer; 0 without memory. The keep limit starts at its largest.
  int Init(std::size_t capacity);

  // The longest body kept of one message (cut to what the buffer can hold). Applies to the next
  // message whose prefix has not been read yet.
  void SetKeepLimit(std::int32_t limit);
  std::int32_t KeepLimit() const { return keepLimit_; }

  // Copies as many bytes as there is room for and returns that count (fewer than `count` only when
  // the buffer is full of uncut bytes: call Next and feed the rest).
  std::size_t Feed(const void* bytes, std::size_t count);
  // The free room after the buffered bytes (made as large as it can be), and how many of its bytes
  // were filled.
  Space FreeSpace();
  void Commit(std::size_t count);

  Status Next(Frame* frame);

  // True while bytes of a message that is not complete are buffered (or still to be dropped).
  bool HasPartial() const;
  // Bytes of the message being cut that are in the buffer (prefix included), for a trace of a
  // stream that ended within a message.
  std::size_t PartialSize() const { return end_ - begin_ - consumed_; }
  const char* PartialBytes() const { return buffer_ + begin_ + consumed_; }
  // Forgets every byte (a new connection).
  void Clear();

 private:
  std::int32_t MostKept() const;
  std::int32_t AnnouncedLength() const;
  void DropExcess();
  void Compact();

  char* buffer_ = nullptr;
  std::size_t capacity_ = 0;
  std::size_t begin_ = 0;      // first byte not yet handed out
  std::size_t end_ = 0;        // one past the last byte buffered
  std::size_t consumed_ = 0;   // bytes of the frame last handed out, freed by the next call
  std::int32_t keepLimit_ = 0;
  std::int64_t excess_ = 0;    // bytes of an over-long message still to be dropped
  bool cutting_ = false;       // the current message is over-long and its kept part is buffered
  std::int32_t cutKeep_ = 0;   // the kept part of that message
  bool broken_ = false;
};
