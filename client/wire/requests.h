#pragma once
// Builders of the requests that follow START, one per kind. Each builds the whole message (common
// header, the kind's fields, the trailer where the kind has one) into the caller's buffer, which is
// the session's message buffer with the server's message limit as its size, and returns the message
// length. Nothing is allocated.
//
// Refusals come before the first byte is written, so the buffer is untouched:
//   -TARN_RC_LENEXCEEDED (-18)  the request would not fit the buffer (or the 5-digit total length).
//       The request is too long for what this server accepts, which is what "max data length
//       exceeded" tells the caller; it lies outside 700-799 on purpose, because the connection is
//       sound and must not be dropped for it.
//   -TARN_RC_INVSECURLEN (-17)  a secur record with usdlen above 99 (its length field has 2 digits).
//   -TARN_RC_INVRCPLEN (-13)    a receipt whose length lies outside 0 to 256 (the record's data size).
//   -TARN_RC_INVLEN (-8)        a negative data, packed-records or security-data length.
//   -TARN_RC_NODATA (-75)       a positive length with no bytes behind it.
//
// Text inputs (user id, partner, initiator, expediter, sendertag, prio, ids) are read up to their
// field width or their first NUL; a null text leaves its field blank. The password is given in clear
// and scrambled here. Every builder may be called from any thread at any time.
#include <cstdint>

#include "client/wire/wirefields.h"

namespace wire {

inline constexpr std::int32_t kRequestHeaderLength = 43;
inline constexpr std::int32_t kRequestIdOffset = 30;
inline constexpr int kRequestIdWidth = 8;
inline constexpr int kSessionIdWidth = 34;
// Where DSSRLS carries its packed records: the chunk area of a sending session starts here.
inline constexpr std::int32_t kChunkAreaOffset = 99;

// Where the request goes: the session's message buffer, its size, and the session's 8-digit
// sequence number, which is the request id.
struct RequestBuffer {
  char* data;
  std::int32_t size;
  const char* requestId;
};

// The caller's secur record (usdata and usdlen); empty when none is given.
struct Secur {
  const void* data = nullptr;
  std::int32_t length = 0;  // at most 99
};

// The receipt record a distribution asks for; its distribution id is not sent.
struct Receipt {
  std::int16_t rc = 0;
  const char* partner = nullptr;  // 8 characters
  const void* data = nullptr;
  std::int32_t length = 0;        // 0 to 256
};

// The sign-in data of the router: carried by every request that opens a session.
struct SignIn {
  const char* userid = nullptr;        // up to 24 characters
  const char* password = nullptr;      // up to 16 characters, in clear
  const void* securityData = nullptr;  // the security block's bytes
  std::int32_t securityLength = 0;
};

// CSCONS, and the first part of CSQRSP and DSCONS.
struct CallFields {
  Secur secur;
  std::int32_t timeout = 0;
  const char* sendertag = nullptr;   // null, empty or blank-led: not sent
  const char* partner = nullptr;
  const char* initiator = nullptr;
};

// CSCONR and DSCRCV: wait as expediter for a partner.
struct AnswerFields {
  Secur secur;
  std::int32_t timeout = 0;
  const char* expediter = nullptr;
};

struct DsconsFields {
  CallFields call;
  const Receipt* receipt = nullptr;  // null: no receipt record
  const char* prio = nullptr;            // one character; null sends "N"
};

struct DsrcnsFields {
  const char* dsid = nullptr;
  Secur secur;
  const char* partner = nullptr;
  const char* initiator = nullptr;
};

// How a DSSRLS chunk ends the sending: more chunks follow, or it is the last one, sent by dsprls
// (prepare) or dsrlse (release, with the rvalue).
enum class ChunkEnd : std::uint8_t { kMore, kPrepare, kRelease };

struct ChunkFields {
  const char* dsid = nullptr;
  ChunkEnd end = ChunkEnd::kMore;
  std::int16_t rvalue = 0;              // sent with kRelease only
  std::int32_t packedLength = 0;        // bytes already packed at kChunkAreaOffset
};

std::int32_t BuildCscons(const RequestBuffer& out, const SignIn& signIn, const CallFields& call);
std::int32_t BuildCsconr(const RequestBuffer& out, const SignIn& signIn, const AnswerFields& answer);
std::int32_t BuildCssend(const RequestBuffer& out, const char* csid, const void* data, std::int32_t len);
std::int32_t BuildCsrecv(const RequestBuffer& out, const char* csid, std::int32_t timeout);
std::int32_t BuildCsrlse(const RequestBuffer& out, const char* csid);
std::int32_t BuildCsqrsp(const RequestBuffer& out, const SignIn& signIn, const CallFields& call, const void* sdata,
                         std::int32_t slen);
std::int32_t BuildDscons(const RequestBuffer& out, const SignIn& signIn, const DsconsFields& fields);
std::int32_t BuildDscrcv(const RequestBuffer& out, const SignIn& signIn, const AnswerFields& answer);
// The records at kChunkAreaOffset stay as the caller packed them; only the columns before them are
// written.
std::int32_t BuildDssrls(const RequestBuffer& out, const ChunkFields& chunk);
std::int32_t BuildDsrecv(const RequestBuffer& out, const char* dsid);
std::int32_t BuildDsrcns(const RequestBuffer& out, const SignIn& signIn, const DsrcnsFields& fields);

// The 8 characters of the request id inside a built request, or null when length cannot hold them.
const char* RequestIdOf(const char* request, std::int32_t length);

}  // namespace wire
