#pragma once
// Reading the server's replies to the requests that follow START: the common header, error replies,
// the shape check, and one reader per kind.
//
// Every reader takes the message and its length (after the 4-byte prefix) and never looks past that
// length. It returns
//   1                      the reply is well formed; out->rc is the server's code for the request,
//                          and the kind's fields are set when that code is 1;
//   -TARN_RC_PROTERR (-52) the reply is too short or of the wrong shape;
//   the error reply's code an error reply (non-blank message flag).
// Text fields point into the message (fixed width, not terminated); spans are offsets into it, so a
// reply read in the session's message buffer names its chunk area in that buffer.
#include <cstdint>

#include "client/wire/wirefields.h"
#include "client/wire/wirekinds.h"

namespace wire {

// The columns of the common reply header, which ends with the body length; the body starts with the
// request's code.
inline constexpr Span kReplyFlag{5, 1};
inline constexpr Span kReplyRequestId{31, 8};
inline constexpr Span kReplyBodyLength{39, 5};
inline constexpr std::int32_t kReplyHeaderLength = kReplyBodyLength.End();
inline constexpr Span kReplyCode{kReplyHeaderLength, 5};
// An error reply carries its code where a normal reply has its body length.
inline constexpr Span kErrorReplyCode = kReplyBodyLength;

inline constexpr std::int32_t kReplyRequestIdOffset = kReplyRequestId.offset;
inline constexpr std::int32_t kReplyBodyLengthOffset = kReplyBodyLength.offset;
inline constexpr std::int32_t kReplyCodeOffset = kReplyCode.offset;
inline constexpr std::int32_t kErrorCodeOffset = kErrorReplyCode.offset;

// The 8-character request id of a reply, as the request sent it; null when the reply is too short.
const char* ReplyRequestId(const char* message, std::int32_t length);
// True when the message flag marks an error reply. A message too short to carry the flag is not one.
bool IsErrorReply(const char* message, std::int32_t length);
// The result an error reply gives every request waiting on the connection: its 5-digit code, or
// -TARN_RC_PROTERR when the reply is too short to carry one or when the code claims success.
int ErrorReplyCode(const char* message, std::int32_t length);

// What every reply carries once its shape is good.
struct ReplyShape {
  std::int32_t rc = 0;
  Span data;  // the content of the data block, for kinds that have one
};

// The header checks and the shape check of the kind's layout; for replies that carry a record, also
// that the data block holds exactly one record (then data is the record's bytes). Result as above.
int CheckReply(Kind kind, const char* message, std::int32_t length, ReplyShape* shape);

// CSSEND, CSRLSE, DSSRLS: the code alone.
struct StatusReply {
  std::int32_t rc = 0;
};

// CSCONS, DSCONS: the new session's identifier (34 characters).
struct OpenReply {
  std::int32_t rc = 0;
  const char* id = nullptr;
};

struct CsconrReply {
  std::int32_t rc = 0;
  const char* csid = nullptr;       // 34
  const char* initiator = nullptr;  // 8
  const char* sendertag = nullptr;  // 20
};

// CSRECV, CSQRSP: the record received (csid for CSQRSP only).
struct RecordReply {
  std::int32_t rc = 0;
  const char* csid = nullptr;
  Span record;
};

struct DscrcvReply {
  std::int32_t rc = 0;
  bool lastChunk = false;  // set whatever rc says
  const char* dsid = nullptr;
  const char* initiator = nullptr;
  const char* sendertag = nullptr;
  char dstype = ' ';
  Span chunk;
};

struct DsrecvReply {
  std::int32_t rc = 0;
  bool lastChunk = false;
  Span chunk;
};

struct DsrcnsReply {
  std::int32_t rc = 0;
  const char* dsid = nullptr;       // 34
  const char* partner = nullptr;    // 8
  const char* initiator = nullptr;  // 8
};

int ReadCsconsReply(const char* message, std::int32_t length, OpenReply* out);
int ReadCsconrReply(const char* message, std::int32_t length, CsconrReply* out);
int ReadCssendReply(const char* message, std::int32_t length, StatusReply* out);
int ReadCsrecvReply(const char* message, std::int32_t length, RecordReply* out);
int ReadCsrlseReply(const char* message, std::int32_t length, StatusReply* out);
int ReadCsqrspReply(const char* message, std::int32_t length, RecordReply* out);
int ReadDsconsReply(const char* message, std::int32_t length, OpenReply* out);
int ReadDscrcvReply(const char* message, std::int32_t length, DscrcvReply* out);
int ReadDssrlsReply(const char* message, std::int32_t length, StatusReply* out);
int ReadDsrecvReply(const char* message, std::int32_t length, DsrecvReply* out);
int ReadDsrcnsReply(const char* message, std::int32_t length, DsrcnsReply* out);

}  // namespace wire
