/*
 * Moves length-prefixed records through a session's chunk area, the stretch of its buffer between
 * ChunkPosition and ChunkEnd. PackRecord writes the length field and the bytes, sending the filled
 * area through the link whenever it runs out. UnpackRecord reads the length, checks it against the
 * caller's buffer and copies the bytes, fetching the next chunk as needed. Both advance the shared
 * chunk position and report failures as negative return codes.
 */
#include "client/engine/chunks.h"

#include <algorithm>
#include <cstring>

#include "client/wire/requests.h"
#include "client/wire/wirefields.h"
#include "tarncl.h"

namespace chunks {
namespace {

constexpr std::int32_t kLengthWidth = wire::kRecordLengthWidth;

std::int32_t Room(const TARNSID* session) { return session->ChunkEnd() - session->ChunkPosition(); }

void Advance(TARNSID* session, std::int32_t count) {
  session->SetChunkPosition(session->ChunkPosition() + count);
}

// The record length at the current position: 11 decimal digits, or -1.
std::int64_t ReadLength(TARNSID* session) {
  const char* field = session->Buffer() + session->ChunkPosition();
  for (int i = 0; i < kLengthWidth; ++i) {
    if (field[i] < '0' || field[i] > '9') return -1;
  }
  // The result is 64-bit because a field of that many digits can exceed the int32 range.
  return wire::ReadNumber(field, kLengthWidth);
}

// Makes sure a length field lies ahead: fetches the next chunk when the area is used up and more
// chunks are to come.
std::int32_t LengthFieldAhead(TARNSID* session, ChunkLink& link) {
  std::int32_t left = Room(session);
  if (left >= kLengthWidth) return TARN_RC_SUCCESS;
  // A length field is never split across chunks, so a few leftover bytes are a protocol error,
  // while none left on the last chunk means the records have ended.
  if (left > 0) return -TARN_RC_PROTERR;
  if (session->LastChunk()) return -TARN_RC_DB_EOF;
  const std::int32_t fetched = link.FetchChunk(session);
  if (fetched != TARN_RC_SUCCESS) return fetched;
  left = Room(session);
  if (left == 0) return -TARN_RC_DB_EOF;
  return left < kLengthWidth ? -TARN_RC_PROTERR : TARN_RC_SUCCESS;
}

}  // namespace

std::int32_t PackedLength(const TARNSID* session) {
  // 0 on the receiving side or without an area; otherwise the bytes written since the area's
  // start.
  if (!session->SendingSide() || !session->HasChunkArea()) return 0;
  return session->ChunkPosition() - session->ChunkStart();
}

void RestartSendArea(TARNSID* session, std::int32_t messageLimit) {
  session->SetChunkArea(wire::kChunkAreaOffset, std::min(session->BufferSize(), messageLimit));
}

std::int32_t PackRecord(TARNSID* session, const void* data, std::int32_t len, ChunkLink& link) {
  if (!session->HasChunkArea()) return -TARN_RC_INVVERB;
  if (len < 0 || (len > 0 && data == nullptr)) return -TARN_RC_INVLEN;
  // The length field is kept whole in one chunk: with fewer bytes left than its width, the chunk
  // is sent first.
  if (Room(session) < kLengthWidth) {
    const std::int32_t sent = link.SendChunk(session);
    if (sent != TARN_RC_SUCCESS) return sent;
    // An area that cannot hold a length field would never make progress.
    if (Room(session) < kLengthWidth) return -TARN_RC_LENEXCEEDED;
  }
  wire::WriteNumber(session->Buffer() + session->ChunkPosition(), len, kLengthWidth);
  Advance(session, kLengthWidth);
  const char* bytes = static_cast<const char*>(data);
  std::int32_t remaining = len;
  // The data may span chunks; with len 0, even a null data writes only the length field.
  while (remaining > 0) {
    if (Room(session) == 0) {
      const std::int32_t sent = link.SendChunk(session);
      if (sent != TARN_RC_SUCCESS) return sent;
      if (Room(session) == 0) return -TARN_RC_LENEXCEEDED;
    }
    const std::int32_t take = std::min(Room(session), remaining);
    std::memcpy(session->Buffer() + session->ChunkPosition(), bytes, static_cast<std::size_t>(take));
    Advance(session, take);
    bytes += take;
    remaining -= take;
  }
  return TARN_RC_SUCCESS;
}

std::int32_t UnpackRecord(TARNSID* session, void* data, std::int32_t lenMax, std::int32_t* len, ChunkLink& link) {
  const std::int32_t ahead = LengthFieldAhead(session, link);
  if (ahead != TARN_RC_SUCCESS) return ahead;
  const std::int64_t length = ReadLength(session);
  if (length < 0) return -TARN_RC_PROTERR;
  *len = static_cast<std::int32_t>(std::min<std::int64_t>(length, INT32_MAX));
  if (length > lenMax) return -TARN_RC_DAO;
  Advance(session, kLengthWidth);
  char* out = static_cast<char*>(data);
  std::int64_t remaining = length;
  while (remaining > 0) {
    if (Room(session) == 0) {
      // The record goes on in the next chunk; a last chunk that ends inside it cuts it off.
      if (session->LastChunk()) return -TARN_RC_PROTERR;
      const std::int32_t fetched = link.FetchChunk(session);
      if (fetched != TARN_RC_SUCCESS) return fetched;
      // An empty chunk in the middle of a record is treated as a protocol error.
      if (Room(session) == 0) return -TARN_RC_PROTERR;
    }
    const std::int32_t take = static_cast<std::int32_t>(std::min<std::int64_t>(Room(session), remaining));
    std::memcpy(out, session->Buffer() + session->ChunkPosition(), static_cast<std::size_t>(take));
    Advance(session, take);
    out += take;
    remaining -= take;
  }
  return TARN_RC_SUCCESS;
}

}  // namespace chunks
