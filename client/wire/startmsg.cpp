/*
 * Builds the START message and reads its reply. BuildStart lays out fixed columns so that the
 * authentication data begins at kStartAuthDataOffset and can be left where it already lies, and it
 * refuses before writing when the total does not fit. ReadStartReply first lets StartResult judge
 * the flag and result code. It then requires three length-prefixed blocks that end exactly at the
 * message end before it takes the message limit and second size from their columns.
 */
#include "client/wire/startmsg.h"

#include <algorithm>

#include "tarncl.h"

namespace wire {
namespace {

constexpr std::int32_t kResultAt = 12;
constexpr std::int32_t kErrorResultAt = 39;
constexpr std::int32_t kErrorReplyMinLength = kErrorResultAt + 5;
constexpr std::int32_t kMessageLimitAt = 17;
constexpr std::int32_t kSecondSizeAt = 22;
constexpr std::int32_t kAuthReplyAt = 28;

// 0 and 1 accept the connection; the server's other codes are failures, negative as returned.
int ConnectionResult(std::int64_t code) {
  if (code == 0 || code == 1) return TARN_RC_SUCCESS;
  // Server code 7 gives -7, a negative code such as -3 stays -3.
  return static_cast<int>(code >= 2 ? -code : code);
}

// The result the reply announces, before its blocks are looked at.
int StartResult(const char* message, std::int32_t length) {
  if (length < kStartReplyMinLength) return -TARN_RC_PROTERR;
  // A reply of only a header and a result code is judged by that code, whatever its flag says.
  if (length == kStartReplyMinLength) return ConnectionResult(ReadNumber(message + kResultAt, 5));
  // Column 5 holds the message flag, the same column where START sends its "3".
  switch (message[5]) {
    case '3':
      return ConnectionResult(ReadNumber(message + kResultAt, 5));
    case 'E':
      // An error reply's result lies at 39 to 43, so it needs at least 44 bytes.
      if (length < kErrorReplyMinLength) return -TARN_RC_PROTERR;
      return ConnectionResult(ReadNumber(message + kErrorResultAt, 5));
    default:
      return -TARN_RC_WRONG_VER;
  }
}

}  // namespace

std::int32_t StartAuthDataCapacity(std::int32_t size) {
  // A 100-byte buffer leaves 35 bytes for the data; the floor of 0 covers buffers smaller than the
  // fixed part.
  return std::max(std::min(size, kMaxMessageLength) - kStartFixedLength, 0);
}

std::int32_t BuildStart(char* buffer, std::int32_t size, const StartRequest& start) {
  // The prefix and the columns ahead of the data sum to 56 (5+1+6+8+5+5+2+8+8+3+5), which matches
  // kStartAuthDataOffset. Writing runs left to right, and a Bytes field already at its destination
  // is not moved, so in-place data survives.
  const Field fields[] = {
      Field::Literal("3"),
      Field::Literal("START "),
      Field::Text(start.serverName, 8),
      Field::Literal("20000"),
      Field::Literal("20000"),
      Field::Number(start.codePage, 2),
      Field::Text(start.authField, 8),
      Field::Blanks(8),
      Field::Literal("001"),
      Field::Number(start.authLength, 5),
      Field::Bytes(start.authData, start.authLength),
      Field::Literal("00000"),
      Field::Literal("0000"),
  };
  const std::int64_t length = FieldsLength(fields);
  if (length < 0) return static_cast<std::int32_t>(length);
  const std::int64_t total = 5 + length;
  if (buffer == nullptr || total > std::min(size, kMaxMessageLength)) return -TARN_RC_LENEXCEEDED;
  WriteNumber(buffer, total, 5);
  WriteFields(buffer + 5, fields);
  return static_cast<std::int32_t>(total);
}

int ReadStartReply(const char* message, std::int32_t length, StartReply* reply) {
  if (message == nullptr) return -TARN_RC_PROTERR;
  const int result = StartResult(message, length);
  if (result != TARN_RC_SUCCESS) return result;
  Span authReply, skipped, extension;
  // A 17-byte reply with a success code passes StartResult but fails here, because the first
  // block's length field would need bytes 28 to 32.
  if (!ReadBlock(message, kAuthReplyAt, length, 5, &authReply) ||
      !ReadBlock(message, authReply.offset + authReply.length, length, 5, &skipped) ||
      !ReadBlock(message, skipped.offset + skipped.length, length, 4, &extension) ||
      extension.offset + extension.length != length)
    return -TARN_RC_PROTERR;
  const std::int64_t messageLimit = ReadNumber(message + kMessageLimitAt, 5);
  if (messageLimit < kMinMessageLimit) return -TARN_RC_PROTERR;
  reply->messageLimit = static_cast<std::int32_t>(messageLimit);
  reply->secondSize = static_cast<std::int32_t>(ReadNumber(message + kSecondSizeAt, 5));
  reply->authReply = authReply;
  return TARN_RC_SUCCESS;
}

}  // namespace wire
