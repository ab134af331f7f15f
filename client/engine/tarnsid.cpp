/*
 * Builds and keeps the state of one session. Init checks the sequence digits, allocates the zeroed
 * message buffer and writes the temporary identifier, and Destroy frees both buffers. TakeSequence
 * is the numbering helper the server calls under its own lock before New. The remaining methods
 * check their inputs: out-of-range chunk offsets, a null identifier and work-word indexes other
 * than 0 or 1 change nothing.
 */
#include "client/engine/tarnsid.h"

#include <cstdio>
#include <cstring>

namespace {

// Only the first 8 characters are tested; anything after them is not looked at.
bool IsSequence(const char* digits) {
  if (digits == nullptr) return false;
  for (int i = 0; i < TARNSID::kSequenceLength; ++i) {
    if (digits[i] < '0' || digits[i] > '9') return false;
  }
  return true;
}

}  // namespace

int TARNSID::Init(const char* sequenceDigits, std::int32_t bufferSize, int initiating) {
  if (!IsSequence(sequenceDigits)) return 0;
  // The pool refuses (and reports) a size outside 1..MEMCLS::kMaxRequest. Zeroed, so that no byte
  // of an earlier session's traffic can ever be read back from it.
  buffer_ = static_cast<char*>(MEMCLS::AllocateZeroed(1, bufferSize, __FILE__, __LINE__));
  if (buffer_ == nullptr) return 0;
  bufferSize_ = bufferSize;
  std::memcpy(sequence_, sequenceDigits, kSequenceLength);
  sequence_[kSequenceLength] = '\0';
  // All 34 bytes are blanked first; the 7-character prefix (sizeof less its terminator) and the 8
  // digits fill 15 of them, leaving 19 blanks.
  std::memset(identifier_, ' ', kIdentifierLength);
  std::memcpy(identifier_, kTemporaryPrefix, sizeof kTemporaryPrefix - 1);
  std::memcpy(identifier_ + sizeof kTemporaryPrefix - 1, sequence_, kSequenceLength);
  initiating_ = initiating != 0 ? 1 : 0;
  inUse_ = 1;
  return 1;
}

void TARNSID::TakeSequence(std::int32_t* counter, char digits[kSequenceLength + 1]) {
  std::int32_t value = *counter;
  // For example, a counter of 99999999 writes "99999999" and wraps to 0, while a counter of -5
  // writes "00000000" and becomes 1.
  if (value < 0 || value > kLastSequence) value = 0;
  std::snprintf(digits, kSequenceLength + 1, "%08d", static_cast<int>(value));
  *counter = value == kLastSequence ? 0 : value + 1;
}

void TARNSID::Destroy() {
  TARN_FREE(buffer_);
  buffer_ = nullptr;
  FreeWorkBuffer();
  ZOBJ::Destroy();
}

int TARNSID::SameIdentifier(const char* identifier) const {
  return identifier != nullptr && std::memcmp(identifier_, identifier, kIdentifierLength) == 0;
}

int TARNSID::SetIdentifier(const char* identifier) {
  if (identifier == nullptr) return 0;
  // memmove is used, so an identifier that overlaps the session's own bytes is still copied
  // correctly.
  std::memmove(identifier_, identifier, kIdentifierLength);
  return 1;
}

int TARNSID::TryMarkInUse() {
  if (inUse_) return 0;
  inUse_ = 1;
  return 1;
}

int TARNSID::ClearInUse() {
  inUse_ = 0;
  return 1;
}

int TARNSID::SetChunkArea(std::int32_t start, std::int32_t end) {
  // With a buffer of 20000 bytes, (100, 20000) is accepted, while (100, 20001) or (300, 200) is
  // refused.
  if (start < 0 || start > end || end > bufferSize_) return 0;
  chunkStart_ = start;
  chunkEnd_ = end;
  chunkPosition_ = start;
  return 1;
}

int TARNSID::SetChunkPosition(std::int32_t position) {
  if (position < chunkStart_ || position > chunkEnd_) return 0;
  chunkPosition_ = position;
  return 1;
}

void* TARNSID::AllocateWorkBuffer(std::int64_t size) {
  // At most one work buffer is held at a time, because the earlier block is freed before the new
  // one is requested.
  FreeWorkBuffer();
  workBuffer_ = MEMCLS::Allocate(size, __FILE__, __LINE__);
  return workBuffer_;
}

void TARNSID::FreeWorkBuffer() {
  TARN_FREE(workBuffer_);
  workBuffer_ = nullptr;
}

std::int32_t TARNSID::WorkWord(int index) const {
  return index == 0 || index == 1 ? workWords_[index] : 0;
}

void TARNSID::SetWorkWord(int index, std::int32_t value) {
  if (index == 0 || index == 1) workWords_[index] = value;
}
