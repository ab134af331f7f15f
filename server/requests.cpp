/*
 * Parses the messages a client sends, which arrive here without their 4-byte prefix, with a
 * FieldReader that walks the columns in order. Each Read helper consumes one stretch of a layout
 * and stores views into the Request. ParseRequest runs ReadHeader, then limits the reader to the
 * body, so the kind's reader picked by ReadBody cannot run into the trailer and must use the body
 * exactly. It finally checks the trailer with a second reader starting at the body's end. Rules
 * that span several fields are checked only while the reader is still Ok, so the values they
 * compare were read.
 */
#include "server/requests.h"

#include "server/wireio.h"

namespace tarnserver {
namespace {

// Columns count from the message's first byte. The body length in columns 38 to 42 measures from
// 43, where the 6-column kind begins, so the fixed body fields start at 49.
constexpr size_t kHeaderSize = 43;
constexpr size_t kKindEnd = 49;

// An empty text passes too; the only caller gives it the 8 request-id columns.
bool Digits(std::string_view text) { return text.find_first_not_of("0123456789") == std::string_view::npos; }

// The total length, which must be the message's own.
bool ReadTotal(FieldReader& r, std::string_view message) {
  int64_t total = 0;
  r.Number(5, &total, "total length");
  // The session reads exactly as many bytes as the prefix announced, so this ties the 5-column
  // total to the prefix.
  if (r.Ok() && total != static_cast<int64_t>(message.size())) {
    return r.Fail("total length", "is not the message's length");
  }
  return r.Ok();
}

// From column 49: user id and password (not checked), then `blanks` blank columns.
void ReadSignIn(FieldReader& r, size_t blanks, const char* blankColumns) {
  std::string_view skipped;
  r.Text(24, &skipped, "user id");
  r.Text(16, &skipped, "password");
  r.Blanks(blanks, blankColumns);
}

// Columns 49 to 140 of CSCONS, CSQRSP and DSCONS: sign-in fields, initiator, sendertag, timeout, "N".
void ReadCallerFields(FieldReader& r, Request* q) {
  ReadSignIn(r, 14, "columns 89 to 102");
  r.Text(8, &q->initiator, "initiator");
  r.Text(20, &q->sendertag, "sendertag");
  r.Number(9, &q->timeout, "timeout");
  r.Literal("N", "column 140");
}

void ReadExtension(FieldReader& r) {
  std::string_view skipped;
  r.Block(4, &skipped, "extension block");
}

// The security block and the extension block that end the sign-in kinds.
void ReadSecurityTail(FieldReader& r) {
  std::string_view skipped;
  r.Block(5, &skipped, "security block");
  ReadExtension(r);
}

// Secur data, "008" and the partner.
void ReadPartner(FieldReader& r, Request* q) {
  std::string_view skipped;
  r.Block(2, &skipped, "secur data");
  r.Literal("008", "partner length");
  r.Text(8, &q->name, "partner");
}

void ReadCscons(FieldReader& r, Request* q) {
  ReadCallerFields(r, q);
  ReadPartner(r, q);
  ReadSecurityTail(r);
}

void ReadCsqrsp(FieldReader& r, Request* q) {
  ReadCscons(r, q);
  r.RecordBlock(&q->data, "data block");
}

// CSCONR and DSCRCV: sign-in fields and `blanks` blank columns, expediter, timeout, "N" in column
// `nColumn`, secur data, security block and extension block.
void ReadExpediter(FieldReader& r, Request* q, size_t blanks, const char* blankColumns, const char* nColumn) {
  std::string_view skipped;
  ReadSignIn(r, blanks, blankColumns);
  r.Text(8, &q->name, "expediter");
  r.Number(9, &q->timeout, "timeout");
  r.Literal("N", nColumn);
  r.Block(2, &skipped, "secur data");
  ReadSecurityTail(r);
}

void ReadIdOnly(FieldReader& r, Request* q, const char* idName) {
  r.Text(34, &q->id, idName);
  ReadExtension(r);
}

void ReadCssend(FieldReader& r, Request* q) {
  ReadIdOnly(r, q, "csid");
  r.RecordBlock(&q->data, "data block");
}

void ReadCsrecv(FieldReader& r, Request* q) {
  r.Text(34, &q->id, "csid");
  r.Number(9, &q->timeout, "timeout");
  ReadExtension(r);
}

void ReadReceipt(FieldReader& r, Request* q) {
  std::string_view partnerLength;
  r.Text(3, &partnerLength, "receipt partner length");
  if (!r.Ok()) return;
  // "008" means an 8-column partner follows and "000" means none. Any other value fails before the
  // receipt data is read.
  if (partnerLength == "008") {
    q->hasReceipt = true;
    r.Text(8, &q->receiptPartner, "receipt partner");
  } else if (partnerLength != "000") {
    r.Fail("receipt partner length", "is neither 008 nor 000");
    return;
  }
  // The 3-column-length receipt data is read whether or not a partner was given; ReadDscons then
  // refuses data that came without a partner.
  r.Block(3, &q->receiptData, "receipt data");
}

void ReadDscons(FieldReader& r, Request* q) {
  ReadCallerFields(r, q);
  std::string_view prio;
  r.Text(1, &prio, "prio");
  bool rcGiven = false;
  r.OptionalNumber(5, &rcGiven, &q->receiptRc, "receipt return code");
  ReadPartner(r, q);
  ReadReceipt(r, q);
  ReadSecurityTail(r);
  // The checks below need prio and the receipt fields to have been read; prio is one column, so
  // prio[0] exists once the reader is Ok.
  if (!r.Ok()) return;
  q->prio = prio[0];
  // A receipt partner requires a receipt return code, and a return code requires a partner.
  if (rcGiven != q->hasReceipt) r.Fail("receipt return code", "must be given exactly when a receipt partner is");
  if (!q->hasReceipt && !q->receiptData.empty()) r.Fail("receipt data", "is given without a receipt partner");
}

void ReadDssrls(FieldReader& r, Request* q) {
  bool rvalueGiven = false;
  r.Text(34, &q->id, "dsid");
  r.OneOf("NY", &q->last, "last-chunk flag");
  r.OneOf(" PR", &q->mode, "release mark");
  r.OptionalNumber(5, &rvalueGiven, &q->rvalue, "rvalue");
  ReadExtension(r);
  r.Block(5, &q->records, "records");
  if (!r.Ok()) return;
  // The last-chunk flag and the release mark must agree: 'N' goes only with ' ', and 'Y' only with
  // 'P' or 'R'. So "Y" with "P" passes, while "N" with "R" and "Y" with " " fail. The rvalue must
  // then be present with 'R' and absent otherwise.
  if ((q->last == 'Y') != (q->mode != ' ')) r.Fail("release mark", "does not agree with the last-chunk flag");
  if (rvalueGiven != (q->mode == 'R')) r.Fail("rvalue", "must be given exactly with the release mark R");
}

void ReadDsrcns(FieldReader& r, Request* q) {
  ReadSignIn(r, 14, "columns 89 to 102");
  r.Text(34, &q->id, "dsid");
  r.Text(8, &q->initiator, "initiator");
  r.Literal("N", "column 145");
  ReadPartner(r, q);
  ReadSecurityTail(r);
}

// CSCONR and DSCRCV share ReadExpediter and differ only in their blank run. 14 blanks put the
// expediter at 103 and the "N" at 120; 48 blanks put them at 137 and 154.
void ReadBody(FieldReader& r, Request* q) {
  switch (q->kind) {
    case Kind::Cscons: return ReadCscons(r, q);
    case Kind::Csconr: return ReadExpediter(r, q, 14, "columns 89 to 102", "column 120");
    case Kind::Cssend: return ReadCssend(r, q);
    case Kind::Csrecv: return ReadCsrecv(r, q);
    case Kind::Csrlse: return ReadIdOnly(r, q, "csid");
    case Kind::Csqrsp: return ReadCsqrsp(r, q);
    case Kind::Dscons: return ReadDscons(r, q);
    case Kind::Dscrcv: return ReadExpediter(r, q, 48, "columns 89 to 136", "column 154");
    case Kind::Dssrls: return ReadDssrls(r, q);
    case Kind::Dsrecv: return ReadIdOnly(r, q, "dsid");
    case Kind::Dsrcns: return ReadDsrcns(r, q);
  }
}

// Header columns 0 to 48; leaves the reader at 49 and gives the end of the body.
bool ReadHeader(FieldReader& r, std::string_view message, Request* q, size_t* bodyEnd) {
  int64_t bodyLength = 0;
  std::string_view kindName;
  if (!ReadTotal(r, message)) return false;
  r.Blanks(1, "message flag");
  r.Blanks(24, "columns 6 to 29");
  r.Text(8, &q->requestId, "request id");
  // Checked only once the reader is Ok, so the view really holds the 8 columns.
  if (r.Ok() && !Digits(q->requestId)) return r.Fail("request id", "is not 8 digits");
  r.Number(5, &bodyLength, "body length");
  r.Text(6, &kindName, "kind");
  if (!r.Ok()) return false;
  std::optional<Kind> kind = KindFromName(kindName);
  if (!kind) return r.Fail("kind", "names no request kind");
  q->kind = *kind;
  // The body must hold at least the 6-column kind and no more than what follows column 43. A
  // 60-byte message allows body lengths from 6 to 17.
  if (bodyLength < static_cast<int64_t>(kKindEnd - kHeaderSize) ||
      static_cast<uint64_t>(bodyLength) > message.size() - kHeaderSize) {
    return r.Fail("body length", "does not fit the message");
  }
  *bodyEnd = kHeaderSize + static_cast<size_t>(bodyLength);
  return true;
}

// After the body, a kind with a trailer must have exactly one 5-column-length block up to the
// message's end; any other kind must end with its body.
bool ReadTrailer(std::string_view message, size_t bodyEnd, Kind kind, std::string* error) {
  FieldReader t(message, bodyEnd);
  if (HasTrailer(kind)) {
    std::string_view skipped;
    t.Block(5, &skipped, "trailer");
  }
  if (!t.AtEnd(HasTrailer(kind) ? "trailer" : "body")) *error = t.Error();
  return t.Ok();
}

}  // namespace

bool LooksLikeStart(std::string_view message) {
  // Twelve bytes cover index 5 and the six columns from 6.
  return message.size() >= 12 && message[5] == '3' && message.substr(6, 6) == "START ";
}

bool ParseStart(std::string_view message, StartRequest* start, std::string* error) {
  FieldReader r(message);
  int64_t size = 0;
  std::string_view skipped;
  // The result is not needed here: a failure is kept in the reader, whose state decides the result
  // at the end.
  ReadTotal(r, message);
  r.Literal("3", "message flag");
  r.Literal("START ", "kind");
  r.Text(8, &start->serverName, "server name");
  // Both sizes are read only to check that they are numbers; the value is dropped.
  r.Number(5, &size, "first size");
  r.Number(5, &size, "second size");
  r.Number(2, &start->codePage, "code page");
  r.Text(8, &start->authField, "authentication field");
  r.Blanks(8, "columns 40 to 47");
  r.Literal("001", "column 48");
  r.Block(5, &start->authData, "authentication data");
  r.Block(5, &skipped, "data block");
  ReadExtension(r);
  r.AtEnd("START");
  if (!r.Ok()) *error = r.Error();
  return r.Ok();
}

// Resets the out request first, so fields from an earlier message never survive a failed or
// shorter parse. The header then decides the kind and where the body ends.
bool ParseRequest(std::string_view message, Request* request, std::string* error) {
  *request = Request{};
  FieldReader r(message);
  size_t bodyEnd = 0;
  if (ReadHeader(r, message, request, &bodyEnd)) {
    // Limit keeps the kind's reader inside the body, and AtEnd then demands that every body byte
    // was used.
    r.Limit(bodyEnd);
    ReadBody(r, request);
    r.AtEnd("body");
  }
  if (!r.Ok()) {
    *error = r.Error();
    return false;
  }
  // Reached only with a well-formed header and body; the trailer check writes its own error.
  return ReadTrailer(message, bodyEnd, request->kind, error);
}

std::string_view RequestIdOf(std::string_view message) {
  // 38 is 30 + 8: a shorter message cannot hold the whole id, so eight blanks are returned
  // instead.
  if (message.size() < 38) return "        ";
  return message.substr(30, 8);
}

}  // namespace tarnserver
