#pragma once
// The records of a distribution form one stream: an 11-digit length, then that many bytes, again
// and again. Chunks are slices of that stream. A record may continue from one chunk into the next,
// but its 11-digit length never is split: a chunk with fewer than 11 bytes of room left ends there.
#include <cstddef>
#include <string>
#include <string_view>

namespace tarnserver {

// The largest record a client sends.
constexpr size_t kMaxRecord = 9999;
constexpr size_t kRecordLengthDigits = 11;

// Checks a chunk that a sender packed. `remaining` is the number of bytes of a record begun in an
// earlier chunk still to come; it is updated for the next chunk. On failure it is left unchanged.
bool CheckChunk(std::string_view chunk, size_t* remaining, std::string* error);

// The length of the next chunk to hand to a reader from `stream` at `offset`, at most `room` bytes,
// following the same rule. `remaining` is as for CheckChunk and is updated.
size_t CutChunk(std::string_view stream, size_t offset, size_t* remaining, size_t room);

}  // namespace tarnserver
