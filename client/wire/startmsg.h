#pragma once
// START: the first message on every connection, and its reply, which decides whether the connection
// may be used and gives the server's message limit.
//
// The connection start copies the sign-in security data to kStartAuthDataOffset of its work buffer,
// lets the authentication plug-in rewrite it there, and then builds START around it: the builder
// accepts data that already lies at that offset and leaves it where it is.
#include <cstdint>

#include "client/wire/requests.h"
#include "client/wire/wirefields.h"

namespace wire {

inline constexpr std::int32_t kStartAuthDataOffset = 56;
// Everything of START but the authentication data.
inline constexpr std::int32_t kStartFixedLength = 65;
// Replies below this are protocol errors; a reply of exactly this length carries only a result code.
inline constexpr std::int32_t kStartReplyMinLength = 17;
// The smallest message limit a server may announce: the chunk area after kChunkAreaOffset must hold
// a record length, or packing distribution records could never make progress.
inline constexpr std::int32_t kMinMessageLimit = kChunkAreaOffset + kRecordLengthWidth;

struct StartRequest {
  const char* serverName = nullptr;  // the START name, up to 8 characters
  std::int32_t codePage = 1;         // 2 digits
  const char* authField = nullptr;   // 8 characters from the authentication plug-in; null: blanks
  const void* authData = nullptr;    // may be buffer + kStartAuthDataOffset itself
  std::int32_t authLength = 0;
};

// Room for authentication data in a START built into a buffer of this size.
std::int32_t StartAuthDataCapacity(std::int32_t size);

// The message length, or a refusal before anything is written: -TARN_RC_LENEXCEEDED when it would not
// fit the buffer, -TARN_RC_INVLEN for a negative length, -TARN_RC_NODATA for a length without data.
std::int32_t BuildStart(char* buffer, std::int32_t size, const StartRequest& start);

struct StartReply {
  std::int32_t messageLimit = 0;
  std::int32_t secondSize = 0;
  Span authReply;  // handed to the authentication plug-in's connect-response call
};

// 1 when the server accepts the connection, with *reply filled; otherwise the connection's result:
// -TARN_RC_PROTERR for a reply too short or of the wrong shape (also one that announces a message
// limit below kMinMessageLimit), -TARN_RC_WRONG_VER for an unknown message flag, or the server's
// result code (2 or more is negated, a negative one is kept).
int ReadStartReply(const char* message, std::int32_t length, StartReply* reply);

}  // namespace wire
