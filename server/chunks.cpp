/*
 * Checks and cuts chunks of the record stream with one shared step: an 11-digit length is parsed,
 * then up to that many bytes are taken, and any bytes still owed are carried in `remaining` into
 * the next chunk. CheckChunk checks a sender's chunk and rejects bad or cut lengths. CutChunk
 * measures a stored stream, taking as much as fits in `room`.
 */
#include "server/chunks.h"

#include <algorithm>
#include <cstdio>

namespace tarnserver {
namespace {

// Stops as soon as the value passes kMaxRecord, so eleven digits cannot overflow; "00000010000"
// fails at its last digit with 10000.
bool ParseLength(std::string_view digits, size_t* length) {
  size_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<size_t>(c - '0');
    if (value > kMaxRecord) return false;
  }
  *length = value;
  return true;
}

bool Reject(std::string* error, size_t at, const char* problem) {
  char text[160];
  std::snprintf(text, sizeof text, "records at chunk offset %zu: %s", at, problem);
  *error = text;
  return false;
}

}  // namespace

// First takes the bytes owed by an earlier record. Example: remaining 5 and a 20-byte chunk give
// at = 5, then the length "00000000010" leaves 4 bytes, so rest becomes 6.
bool CheckChunk(std::string_view chunk, size_t* remaining, std::string* error) {
  size_t rest = *remaining;
  size_t at = std::min(rest, chunk.size());
  rest -= at;
  while (at < chunk.size()) {
    if (chunk.size() - at < kRecordLengthDigits) return Reject(error, at, "a record length is cut by the chunk's end");
    size_t length = 0;
    if (!ParseLength(chunk.substr(at, kRecordLengthDigits), &length)) {
      return Reject(error, at, "the record length is not a number from 0 to 9999");
    }
    at += kRecordLengthDigits;
    size_t taken = std::min(length, chunk.size() - at);
    at += taken;
    rest = length - taken;
  }
  *remaining = rest;
  return true;
}

size_t CutChunk(std::string_view stream, size_t offset, size_t* remaining, size_t room) {
  size_t at = offset;
  size_t end = std::min(stream.size(), offset + room);
  size_t taken = std::min(*remaining, end - at);
  at += taken;
  *remaining -= taken;
  // A new record starts only once the previous one is complete and at least 11 bytes of room are
  // left, so a length is never split between chunks.
  while (*remaining == 0 && at < stream.size() && end - at >= kRecordLengthDigits) {
    size_t length = 0;
    ParseLength(stream.substr(at, kRecordLengthDigits), &length);
    at += kRecordLengthDigits;
    taken = std::min(length, end - at);
    at += taken;
    *remaining = length - taken;
  }
  return at - offset;
}

}  // namespace tarnserver
