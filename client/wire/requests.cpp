/*
 * Builds each request that follows START into the caller's buffer by describing it as arrays of
 * Field values and passing them to BuildRequest. BuildRequest measures them with FieldsLength and
 * refuses before writing anything when a length is bad or the total does not fit. It then writes
 * the common header, the kind's name, the body, the tail and any trailer with WriteFields. The
 * public builders first check the lengths the field measure cannot judge, such as the 2-digit
 * secur length and the receipt's 0 to 256 range. CallBody and AnswerBody supply shared bodies, and
 * RecordBlock forms the one-record data block that CSSEND and CSQRSP carry as their tail.
 */
#include "client/wire/requests.h"

#include <algorithm>
#include <array>
#include <span>

#include "client/wire/wirekinds.h"
#include "tarncl.h"

namespace wire {
namespace {

// Width of the "00000" trailer of kinds whose layout has one; it is counted in the total length
// but left out of the body length column.
constexpr std::int32_t kTrailerLength = 5;
// The largest value the 2-digit secur length field ahead of the secur bytes can hold.
constexpr int kMaxSecurLength = 99;
constexpr int kMaxReceiptLength = 256;

// The common header and the kind, then body and tail (two parts, so that CSQRSP can reuse the fields
// of CSCONS), then the trailer. Measured first, written only when it all fits.
std::int32_t BuildRequest(const RequestBuffer& out, Kind kind, std::span<const Field> body,
                          std::span<const Field> tail = {}) {
  const KindLayout& layout = LayoutOf(kind);
  const std::int64_t bodyLength = FieldsLength(body);
  const std::int64_t tailLength = FieldsLength(tail);
  if (bodyLength < 0) return static_cast<std::int32_t>(bodyLength);
  if (tailLength < 0) return static_cast<std::int32_t>(tailLength);
  const std::int32_t trailer = layout.trailer ? kTrailerLength : 0;
  // The 43 header columns are total length 5, blank 1, blanks 24, request id 8 and body length 5,
  // and the 6 counts the kind's name. For a kind without a trailer and a 38-byte body (a
  // 34-character id plus "0000"), the total is 43 + 6 + 38 = 87.
  const std::int64_t total = kRequestHeaderLength + 6 + bodyLength + tailLength + trailer;
  // FieldsLength caps its sums just above kMaxMessageLength, so oversized input is still refused
  // here; nothing has been written yet, so a refusal leaves the buffer untouched.
  if (out.data == nullptr || total > std::min(out.size, kMaxMessageLength)) return -TARN_RC_LENEXCEEDED;
  // The body length column is the total less the header and the trailer, so it counts the name,
  // body and tail: 44 in the 87-byte example.
  const Field header[] = {
      Field::Number(total, 5),
      Field::Literal(" "),
      Field::Blanks(24),
      Field::Text(out.requestId, kRequestIdWidth),
      Field::Number(total - trailer - kRequestHeaderLength, 5),
      Field::Literal(layout.name),
  };
  char* end = WriteFields(out.data, header);
  end = WriteFields(end, body);
  end = WriteFields(end, tail);
  // The trailer is written last, after the tail, and its return position is not needed.
  if (layout.trailer) WriteFields(end, std::array{Field::Literal("00000")});
  return static_cast<std::int32_t>(total);
}

// Only the upper bound is checked here, so that the length fits its 2-digit column.
bool SecurFits(const Secur& secur) { return secur.length <= kMaxSecurLength; }

// A sendertag is sent only when it is given, not empty and not blank-led.
const char* SenderTag(const char* tag) { return tag == nullptr || tag[0] == '\0' || tag[0] == ' ' ? nullptr : tag; }

// Offsets 49 to the end of the "0000" of CSCONS; CSQRSP carries the same.
std::array<Field, 14> CallBody(const SignIn& signIn, const CallFields& call) {
  return {
      Field::Text(signIn.userid, 24),
      Field::Password(signIn.password),
      Field::Blanks(14),
      Field::Text(call.initiator, 8),
      Field::Text(SenderTag(call.sendertag), 20),
      Field::Number(call.timeout, 9),
      Field::Literal("N"),
      Field::Number(call.secur.length, 2),
      Field::Bytes(call.secur.data, call.secur.length),
      Field::Literal("008"),
      Field::Text(call.partner, 8),
      Field::Number(signIn.securityLength, 5),
      Field::Bytes(signIn.securityData, signIn.securityLength),
      Field::Literal("0000"),
  };
}

// CSCONR and DSCRCV differ only in the blank columns before the expediter.
std::array<Field, 11> AnswerBody(const SignIn& signIn, const AnswerFields& answer, int blanks) {
  return {
      Field::Text(signIn.userid, 24),
      Field::Password(signIn.password),
      Field::Blanks(blanks),
      Field::Text(answer.expediter, 8),
      Field::Number(answer.timeout, 9),
      Field::Literal("N"),
      Field::Number(answer.secur.length, 2),
      Field::Bytes(answer.secur.data, answer.secur.length),
      Field::Number(signIn.securityLength, 5),
      Field::Bytes(signIn.securityData, signIn.securityLength),
      Field::Literal("0000"),
  };
}

// A data block holding one record: the block length, the record length, the bytes.
std::array<Field, 3> RecordBlock(const void* data, std::int32_t len) {
  // The block length counts the record length field plus the record bytes, so a 10-byte record
  // gets 10 + kRecordLengthWidth. Widening to int64 keeps that sum from overflowing when len is
  // near the int32 limit.
  return {
      Field::Number(std::int64_t{len} + kRecordLengthWidth, kDataBlockLengthWidth),
      Field::Number(len, kRecordLengthWidth),
      Field::Bytes(data, len),
  };
}

}  // namespace

std::int32_t BuildCscons(const RequestBuffer& out, const SignIn& signIn, const CallFields& call) {
  if (!SecurFits(call.secur)) return -TARN_RC_INVSECURLEN;
  return BuildRequest(out, Kind::kCscons, CallBody(signIn, call));
}

std::int32_t BuildCsconr(const RequestBuffer& out, const SignIn& signIn, const AnswerFields& answer) {
  if (!SecurFits(answer.secur)) return -TARN_RC_INVSECURLEN;
  return BuildRequest(out, Kind::kCsconr, AnswerBody(signIn, answer, 14));
}

std::int32_t BuildCssend(const RequestBuffer& out, const char* csid, const void* data, std::int32_t len) {
  const Field body[] = {Field::Text(csid, kSessionIdWidth), Field::Literal("0000")};
  // The record block is passed as the tail so it follows the csid and "0000" columns; a negative
  // len, or a positive len with null data, is refused by the measure in BuildRequest.
  return BuildRequest(out, Kind::kCssend, body, RecordBlock(data, len));
}

std::int32_t BuildCsrecv(const RequestBuffer& out, const char* csid, std::int32_t timeout) {
  const Field body[] = {Field::Text(csid, kSessionIdWidth), Field::Number(timeout, 9), Field::Literal("0000")};
  return BuildRequest(out, Kind::kCsrecv, body);
}

std::int32_t BuildCsrlse(const RequestBuffer& out, const char* csid) {
  const Field body[] = {Field::Text(csid, kSessionIdWidth), Field::Literal("0000")};
  return BuildRequest(out, Kind::kCsrlse, body);
}

std::int32_t BuildCsqrsp(const RequestBuffer& out, const SignIn& signIn, const CallFields& call, const void* sdata,
                         std::int32_t slen) {
  if (!SecurFits(call.secur)) return -TARN_RC_INVSECURLEN;
  // The body is the same as for CSCONS, with the reply record appended as the tail.
  return BuildRequest(out, Kind::kCsqrsp, CallBody(signIn, call), RecordBlock(sdata, slen));
}

std::int32_t BuildDscons(const RequestBuffer& out, const SignIn& signIn, const DsconsFields& fields) {
  const CallFields& call = fields.call;
  const Receipt* receipt = fields.receipt;
  if (!SecurFits(call.secur)) return -TARN_RC_INVSECURLEN;
  // Without a receipt the length counts as 0, so the range check passes and "000" is sent with no
  // bytes.
  const std::int32_t receiptLength = receipt != nullptr ? receipt->length : 0;
  if (receiptLength < 0 || receiptLength > kMaxReceiptLength) return -TARN_RC_INVRCPLEN;
  // Without a receipt the rc column is five blanks, the partner-length column reads "000" and the
  // partner field has zero width, so every later column moves 8 to the left. prio is cut to its
  // first character.
  const Field body[] = {
      Field::Text(signIn.userid, 24),
      Field::Password(signIn.password),
      Field::Blanks(14),
      Field::Text(call.initiator, 8),
      Field::Text(SenderTag(call.sendertag), 20),
      Field::Number(call.timeout, 9),
      Field::Literal("N"),
      Field::Text(fields.prio != nullptr ? fields.prio : "N", 1),
      receipt != nullptr ? Field::Number(receipt->rc, 5) : Field::Blanks(5),
      Field::Number(call.secur.length, 2),
      Field::Bytes(call.secur.data, call.secur.length),
      Field::Literal("008"),
      Field::Text(call.partner, 8),
      Field::Literal(receipt != nullptr ? "008" : "000"),
      receipt != nullptr ? Field::Text(receipt->partner, 8) : Field::Blanks(0),
      Field::Number(receiptLength, 3),
      Field::Bytes(receipt != nullptr ? receipt->data : nullptr, receiptLength),
      Field::Number(signIn.securityLength, 5),
      Field::Bytes(signIn.securityData, signIn.securityLength),
      Field::Literal("0000"),
  };
  return BuildRequest(out, Kind::kDscons, body);
}

std::int32_t BuildDscrcv(const RequestBuffer& out, const SignIn& signIn, const AnswerFields& answer) {
  if (!SecurFits(answer.secur)) return -TARN_RC_INVSECURLEN;
  return BuildRequest(out, Kind::kDscrcv, AnswerBody(signIn, answer, 48));
}

std::int32_t BuildDssrls(const RequestBuffer& out, const ChunkFields& chunk) {
  const bool release = chunk.end == ChunkEnd::kRelease;
  // The mark is R for release, P for prepare and a blank while more chunks follow; the column
  // before it is N only for kMore.
  const char* mark = release ? "R" : chunk.end == ChunkEnd::kPrepare ? "P" : " ";
  // The columns before the records add up to kChunkAreaOffset: 43 header + 6 name + 34 id + 1 + 1
  // + 5 + 4 + 5 = 99. InPlace counts packedLength in the total but writes nothing over the
  // records.
  const Field body[] = {
      Field::Text(chunk.dsid, kSessionIdWidth),
      Field::Literal(chunk.end == ChunkEnd::kMore ? "N" : "Y"),
      Field::Literal(mark),
      release ? Field::Number(chunk.rvalue, 5) : Field::Blanks(5),
      Field::Literal("0000"),
      Field::Number(chunk.packedLength, 5),
      Field::InPlace(chunk.packedLength),
  };
  return BuildRequest(out, Kind::kDssrls, body);
}

std::int32_t BuildDsrecv(const RequestBuffer& out, const char* dsid) {
  const Field body[] = {Field::Text(dsid, kSessionIdWidth), Field::Literal("0000")};
  return BuildRequest(out, Kind::kDsrecv, body);
}

std::int32_t BuildDsrcns(const RequestBuffer& out, const SignIn& signIn, const DsrcnsFields& fields) {
  if (!SecurFits(fields.secur)) return -TARN_RC_INVSECURLEN;
  const Field body[] = {
      Field::Text(signIn.userid, 24),
      Field::Password(signIn.password),
      Field::Blanks(14),
      Field::Text(fields.dsid, kSessionIdWidth),
      Field::Text(fields.initiator, 8),
      Field::Literal("N"),
      Field::Number(fields.secur.length, 2),
      Field::Bytes(fields.secur.data, fields.secur.length),
      Field::Literal("008"),
      Field::Text(fields.partner, 8),
      Field::Number(signIn.securityLength, 5),
      Field::Bytes(signIn.securityData, signIn.securityLength),
      Field::Literal("0000"),
  };
  return BuildRequest(out, Kind::kDsrcns, body);
}

const char* RequestIdOf(const char* request, std::int32_t length) {
  // A request id needs at least 30 + 8 = 38 bytes of request.
  if (request == nullptr || length < kRequestIdOffset + kRequestIdWidth) return nullptr;
  return request + kRequestIdOffset;
}

}  // namespace wire
