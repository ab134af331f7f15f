#include "client/wire/replies.h"

#include "tarncl.h"

namespace wire {
namespace {

constexpr int kTrailerLengthWidth = 5;

// Where a column of the kind's reply lies: the columns of its table follow one another from the end
// of the code on. {0, 0} when the kind's reply has no such column.
constexpr Span ReplyColumnOf(Kind kind, ReplyColumn column) {
  std::int32_t offset = kReplyCode.End();
  for (const ReplyField& field : LayoutOf(kind).replyFields) {
    if (field.column == column) return {offset, field.width};
    offset += field.width;
  }
  return {};
}

// A reply that passed the shape check, so that every column of its kind lies inside it: the columns
// by name, and the content of its data block.
struct GoodReply {
  Kind kind;
  const char* message;
  Span data;

  const char* Text(ReplyColumn column) const { return message + ReplyColumnOf(kind, column).offset; }
  bool IsYes(ReplyColumn column) const { return *Text(column) == 'Y'; }
};

// Without a trailer the body ends the message; with one, the trailer block follows and ends it.
bool BodyEndsMessage(const char* message, std::int64_t bodyEnd, std::int32_t length, bool trailer) {
  if (!trailer) return bodyEnd == length;
  Span content;
  return ReadBlock(message, bodyEnd, length, kTrailerLengthWidth, &content) != 0 && content.End() == length;
}

// A data block holding one record: narrows the block's span to the record's bytes.
bool UnwrapRecord(const char* message, Span* data) {
  if (data->length < kRecordLengthWidth) return false;
  if (ReadNumber(message + data->offset, kRecordLengthWidth) + kRecordLengthWidth != data->length) return false;
  data->offset += kRecordLengthWidth;
  data->length -= kRecordLengthWidth;
  return true;
}

// The shape check, then the kind's own fields when the server's code is 1.
template <class Reply, class ReadFields>
int ReadReply(Kind kind, const char* message, std::int32_t length, Reply* out, ReadFields readFields) {
  *out = {};
  ReplyShape shape;
  const int result = CheckReply(kind, message, length, &shape);
  out->rc = shape.rc;
  if (result == TARN_RC_SUCCESS && shape.rc == TARN_RC_SUCCESS) readFields(GoodReply{kind, message, shape.data});
  return result;
}

int ReadStatus(Kind kind, const char* message, std::int32_t length, StatusReply* out) {
  return ReadReply(kind, message, length, out, [](const GoodReply&) {});
}

int ReadOpen(Kind kind, const char* message, std::int32_t length, OpenReply* out) {
  return ReadReply(kind, message, length, out, [&](const GoodReply& reply) { out->id = reply.Text(ReplyColumn::kId); });
}

int ReadRecord(Kind kind, const char* message, std::int32_t length, RecordReply* out) {
  return ReadReply(kind, message, length, out, [&](const GoodReply& reply) {
    if (kind == Kind::kCsqrsp) out->csid = reply.Text(ReplyColumn::kId);
    out->record = reply.data;
  });
}

}  // namespace

const char* ReplyRequestId(const char* message, std::int32_t length) {
  if (message == nullptr || length < kReplyRequestId.End()) return nullptr;
  return message + kReplyRequestId.offset;
}

bool IsErrorReply(const char* message, std::int32_t length) {
  return message != nullptr && length >= kReplyFlag.End() && message[kReplyFlag.offset] != ' ';
}

int ErrorReplyCode(const char* message, std::int32_t length) {
  if (message == nullptr || length < kErrorReplyCode.End()) return -TARN_RC_PROTERR;
  const auto code = static_cast<int>(ReadNumber(message, kErrorReplyCode));
  // An error reply cannot report success: the request would then be read from a body it lacks.
  return code == TARN_RC_SUCCESS ? -TARN_RC_PROTERR : code;
}

int CheckReply(Kind kind, const char* message, std::int32_t length, ReplyShape* shape) {
  *shape = {};
  if (IsErrorReply(message, length)) return ErrorReplyCode(message, length);
  if (message == nullptr || length < kReplyHeaderLength) return -TARN_RC_PROTERR;
  const KindLayout& layout = LayoutOf(kind);
  const std::int64_t bodyLength = ReadNumber(message, kReplyBodyLength);
  const std::int64_t bodyEnd = kReplyHeaderLength + bodyLength;
  if (bodyLength < 0 || !BodyEndsMessage(message, bodyEnd, length, layout.trailer)) return -TARN_RC_PROTERR;
  const Span extensionLength = ReplyColumnOf(kind, ReplyColumn::kExtension);
  Span extension;
  if (!ReadBlock(message, extensionLength.offset, bodyEnd, extensionLength.length, &extension))
    return -TARN_RC_PROTERR;
  if (layout.replyData != ReplyData::kNone) {
    Span& data = shape->data;
    if (!ReadBlock(message, extension.End(), bodyEnd, kDataBlockLengthWidth, &data) || data.End() != bodyEnd)
      return -TARN_RC_PROTERR;
    if (layout.replyData == ReplyData::kRecord && !UnwrapRecord(message, &data)) return -TARN_RC_PROTERR;
  }
  shape->rc = static_cast<std::int32_t>(ReadNumber(message, kReplyCode));
  return TARN_RC_SUCCESS;
}

int ReadCsconsReply(const char* message, std::int32_t length, OpenReply* out) {
  return ReadOpen(Kind::kCscons, message, length, out);
}

int ReadCsconrReply(const char* message, std::int32_t length, CsconrReply* out) {
  return ReadReply(Kind::kCsconr, message, length, out, [&](const GoodReply& reply) {
    out->csid = reply.Text(ReplyColumn::kId);
    out->initiator = reply.Text(ReplyColumn::kInitiator);
    out->sendertag = reply.Text(ReplyColumn::kSendertag);
  });
}

int ReadCssendReply(const char* message, std::int32_t length, StatusReply* out) {
  return ReadStatus(Kind::kCssend, message, length, out);
}

int ReadCsrecvReply(const char* message, std::int32_t length, RecordReply* out) {
  return ReadRecord(Kind::kCsrecv, message, length, out);
}

int ReadCsrlseReply(const char* message, std::int32_t length, StatusReply* out) {
  return ReadStatus(Kind::kCsrlse, message, length, out);
}

int ReadCsqrspReply(const char* message, std::int32_t length, RecordReply* out) {
  return ReadRecord(Kind::kCsqrsp, message, length, out);
}

int ReadDsconsReply(const char* message, std::int32_t length, OpenReply* out) {
  return ReadOpen(Kind::kDscons, message, length, out);
}

int ReadDscrcvReply(const char* message, std::int32_t length, DscrcvReply* out) {
  const int result = ReadReply(Kind::kDscrcv, message, length, out, [&](const GoodReply& reply) {
    out->dsid = reply.Text(ReplyColumn::kId);
    out->initiator = reply.Text(ReplyColumn::kInitiator);
    out->sendertag = reply.Text(ReplyColumn::kSendertag);
    out->dstype = *reply.Text(ReplyColumn::kDstype);
    out->chunk = reply.data;
  });
  // The receiving side keeps the last-chunk mark even from a reply that fails.
  if (result == TARN_RC_SUCCESS) out->lastChunk = GoodReply{Kind::kDscrcv, message, {}}.IsYes(ReplyColumn::kLastChunk);
  return result;
}

int ReadDssrlsReply(const char* message, std::int32_t length, StatusReply* out) {
  return ReadStatus(Kind::kDssrls, message, length, out);
}

int ReadDsrecvReply(const char* message, std::int32_t length, DsrecvReply* out) {
  return ReadReply(Kind::kDsrecv, message, length, out, [&](const GoodReply& reply) {
    out->lastChunk = reply.IsYes(ReplyColumn::kLastChunk);
    out->chunk = reply.data;
  });
}

int ReadDsrcnsReply(const char* message, std::int32_t length, DsrcnsReply* out) {
  return ReadReply(Kind::kDsrcns, message, length, out, [&](const GoodReply& reply) {
    out->dsid = reply.Text(ReplyColumn::kId);
    out->partner = reply.Text(ReplyColumn::kPartner);
    out->initiator = reply.Text(ReplyColumn::kInitiator);
  });
}

}  // namespace wire
