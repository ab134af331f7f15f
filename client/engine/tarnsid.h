#pragma once
// TARNSID: one open conversation or distribution of the calling program.
//
// It carries the 34-character identifier by which the program names the session (blank-padded,
// never terminated), the marks with which the verbs refuse a second call on a busy session, and
// the message buffer in which the router builds requests and keeps replies and received chunks.
// Until the server has answered the connecting verb, the identifier is the temporary one:
// "TempID_" + the 8-digit sequence number + 19 blanks.
//
// Ownership: the session owns its message buffer and its work buffer. The server object creates
// sessions and keeps them in its conversation and distribution lists.
//
// Locking: the object takes no lock. The in-use mark is a plain field: TryMarkInUse, ClearInUse and
// InUse are called only under the library lock. Everything else is used by the one verb call that
// holds the mark (and by the leader thread that copies that call's reply into the buffer).
#include <cstdint>

#include "base/zobj.h"

class TARNSID : public ZOBJ {
 public:
  static constexpr const char kClassName[] = "TARNSID";
  static constexpr int kIdentifierLength = 34;
  static constexpr int kSequenceLength = 8;
  static constexpr const char kTemporaryPrefix[] = "TempID_";
  static constexpr std::int32_t kLastSequence = 99999999;

  // The server object's two session lists.
  enum Kind { kConversation = 0, kDistribution = 1 };

  // `sequenceDigits`: exactly 8 decimal digits (more characters are ignored). `bufferSize`: the
  // server's message limit, at least 1 and at most MEMCLS::kMaxRequest (the pool reports a size
  // outside). Null when the digits or the size are bad, or memory is lacking.
  static TARNSID* New(const char* file, int line, const char* sequenceDigits, std::int32_t bufferSize,
                      int initiating) {
    return NewObject<TARNSID>(file, line, sequenceDigits, bufferSize, initiating);
  }
  int Init(const char* sequenceDigits, std::int32_t bufferSize, int initiating);

  // Takes the next sequence number from a server's counter: writes the counter's value as 8 digits
  // and a terminator into `digits` and advances the counter, from 99999999 back to 0. A counter
  // outside 0..99999999 counts as 0. The caller holds the lock that guards the counter.
  static void TakeSequence(std::int32_t* counter, char digits[kSequenceLength + 1]);

  const char* ClassName() const override { return kClassName; }
  // Frees the message buffer and the work buffer, then the object.
  void Destroy() override;
  // True when the 34 bytes at `identifier` equal the session's (exact, case-sensitive); null: false.
  virtual int SameIdentifier(const char* identifier) const;
  // Copies 34 bytes. A null identifier is refused (0) and changes nothing.
  virtual int SetIdentifier(const char* identifier);
  virtual int Initiating() const { return initiating_; }
  // 0 when already in use (the mark stays set); otherwise sets the mark and returns 1.
  virtual int TryMarkInUse();
  virtual int ClearInUse();

  int InUse() const { return inUse_; }
  // The 34 identifier bytes, not terminated.
  const char* Identifier() const { return identifier_; }
  // The 8 digits sent as the request id of every request of this session; terminated.
  const char* SequenceNumber() const { return sequence_; }
  int SendingSide() const { return sendingSide_; }
  void SetSendingSide() { sendingSide_ = 1; }

  char* Buffer() { return buffer_; }
  std::int32_t BufferSize() const { return bufferSize_; }

  // The chunk area of a distribution: offsets into the message buffer. All 0 means no area.
  std::int32_t ChunkStart() const { return chunkStart_; }
  std::int32_t ChunkEnd() const { return chunkEnd_; }
  std::int32_t ChunkPosition() const { return chunkPosition_; }
  bool HasChunkArea() const { return chunkEnd_ > 0; }
  // Sets the area and puts the position at its start; 0 (nothing changed) unless
  // 0 <= start <= end <= BufferSize().
  int SetChunkArea(std::int32_t start, std::int32_t end);
  // 0 (nothing changed) unless ChunkStart() <= position <= ChunkEnd().
  int SetChunkPosition(std::int32_t position);
  int LastChunk() const { return lastChunk_; }
  void SetLastChunk(int last) { lastChunk_ = last != 0 ? 1 : 0; }

  // A second buffer for the router, freed with the session. Allocate replaces any earlier one and
  // returns the new block, or null (no buffer is left then).
  void* AllocateWorkBuffer(std::int64_t size);
  void* WorkBuffer() const { return workBuffer_; }
  void FreeWorkBuffer();
  // The router's two working words; an index other than 0 or 1 reads 0 and writes nothing.
  std::int32_t WorkWord(int index) const;
  void SetWorkWord(int index, std::int32_t value);

 private:
  char identifier_[kIdentifierLength] = {};
  int initiating_ = 0;
  int inUse_ = 0;
  int sendingSide_ = 0;
  char* buffer_ = nullptr;
  std::int32_t bufferSize_ = 0;
  std::int32_t chunkStart_ = 0;
  std::int32_t chunkEnd_ = 0;
  std::int32_t chunkPosition_ = 0;
  int lastChunk_ = 0;
  void* workBuffer_ = nullptr;
  std::int32_t workWords_[2] = {};
  char sequence_[kSequenceLength + 1] = {};
};
