#pragma once
// Distribution records in a session's chunk area: packing on the sending side, unpacking on the
// receiving side. A record is an 11-digit length and that many bytes; a record may continue into the
// next chunk, its length field never does.
//
// The sending side's area starts at wire::kChunkAreaOffset of the message buffer, so a full chunk
// goes out as a DSSRLS request without another copy. The receiving side's area is the data block of
// the last DSCRCV or DSRECV reply, in the same buffer.
//
// Nothing here exchanges messages: the caller's ChunkLink sends a full chunk or fetches the next
// one. The session is the one the caller's verb holds in use.
#include <cstdint>

#include "client/engine/tarnsid.h"

class ChunkLink {
 public:
  // Sends the packed chunk as an intermediate DSSRLS and restarts the area; the reply's code.
  virtual std::int32_t SendChunk(TARNSID* session) = 0;
  // Asks for the next chunk (DSRECV), which becomes the area and sets the last-chunk flag; the
  // reply's code.
  virtual std::int32_t FetchChunk(TARNSID* session) = 0;

 protected:
  ~ChunkLink() = default;
};

namespace chunks {

// Bytes packed into a sending session's area so far; 0 for a session that is not the sending side
// or has no area.
std::int32_t PackedLength(const TARNSID* session);
// Puts a sending session's area back to empty: from kChunkAreaOffset to the smaller of the message
// buffer and the server's message limit.
void RestartSendArea(TARNSID* session, std::int32_t messageLimit);

// Appends one record of len bytes (0 allowed), sending the chunk whenever the area cannot take
// the length field or the rest of the bytes. 1, -14 (TARN_RC_INVVERB) without an area, -8 for a
// negative length, or the code of the first chunk exchange that fails (the record is then only
// partly sent).
std::int32_t PackRecord(TARNSID* session, const void* data, std::int32_t len, ChunkLink& link);

// Takes the next record into data (at most lenMax bytes), fetching chunks as needed; *len gets the
// record's length. 1; -45 (TARN_RC_DB_EOF) when no record is left (and again on every later call);
// -38 (TARN_RC_DAO) when the record is longer than lenMax, which leaves it first in line; -52
// (TARN_RC_PROTERR) for a remainder too short for a length field, a length field that is not 11
// digits, or a record that the last chunk cuts off; or a failed fetch's code.
std::int32_t UnpackRecord(TARNSID* session, void* data, std::int32_t lenMax, std::int32_t* len, ChunkLink& link);

}  // namespace chunks
