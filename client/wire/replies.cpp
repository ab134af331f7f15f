#include "client/wire/replies.h"

#include "tarncl.h"

namespace wire {
namespace {

constexpr std::int32_t kFlagOffset = 5;
constexpr int kTrailerLengthWidth = 5;

// Without a trailer the body ends the message; with one, the trailer block follows and ends it.
bool BodyEndsMessage(const char* message, std::int64_t bodyEnd, std::int32_t length, bool trailer) {
  if (!trailer) return bodyEnd == length;
  Span content;
  return ReadBlock(message, bodyEnd, length, kTrailerLengthWidth, &content) != 0 &&
         content.offset + content.length == length;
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
  if (result == TARN_RC_SUCCESS && shape.rc == TARN_RC_SUCCESS) readFields(shape);
  return result;
}

int ReadStatus(Kind kind, const char* message, std::int32_t length, StatusReply* out) {
  return ReadReply(kind, message, length, out, [](const ReplyShape&) {});
}

int ReadOpen(Kind kind, const char* message, std::int32_t length, OpenReply* out) {
  return ReadReply(kind, message, length, out, [&](const ReplyShape&) { out->id = message + 49; });
}

int ReadRecord(Kind kind, const char* message, std::int32_t length, RecordReply* out) {
  return ReadReply(kind, message, length, out, [&](const ReplyShape& shape) {
    if (kind == Kind::kCsqrsp) out->csid = message + 49;
    out->record = shape.data;
  });
}

}  // namespace

const char* ReplyRequestId(const char* message, std::int32_t length) {
  if (message == nullptr || length < kReplyRequestIdOffset + 8) return nullptr;
  return message + kReplyRequestIdOffset;
}

bool IsErrorReply(const char* message, std::int32_t length) {
  return message != nullptr && length > kFlagOffset && message[kFlagOffset] != ' ';
}

int ErrorReplyCode(const char* message, std::int32_t length) {
  if (message == nullptr || length < kErrorCodeOffset + 5) return -TARN_RC_PROTERR;
  const auto code = static_cast<int>(ReadNumber(message + kErrorCodeOffset, 5));
  // An error reply cannot report success: the request would then be read from a body it lacks.
  return code == TARN_RC_SUCCESS ? -TARN_RC_PROTERR : code;
}

int CheckReply(Kind kind, const char* message, std::int32_t length, ReplyShape* shape) {
  *shape = {};
  if (IsErrorReply(message, length)) return ErrorReplyCode(message, length);
  if (message == nullptr || length < kReplyHeaderLength) return -TARN_RC_PROTERR;
  const KindLayout& layout = LayoutOf(kind);
  const std::int64_t bodyLength = ReadNumber(message + kReplyBodyLengthOffset, 5);
  const std::int64_t bodyEnd = kReplyHeaderLength + bodyLength;
  if (bodyLength < 0 || !BodyEndsMessage(message, bodyEnd, length, layout.trailer)) return -TARN_RC_PROTERR;
  Span extension;
  if (!ReadBlock(message, layout.replyExtensionAt, bodyEnd, kExtensionLengthWidth, &extension))
    return -TARN_RC_PROTERR;
  if (layout.replyData != ReplyData::kNone) {
    Span& data = shape->data;
    if (!ReadBlock(message, extension.offset + extension.length, bodyEnd, kDataBlockLengthWidth, &data) ||
        data.offset + data.length != bodyEnd)
      return -TARN_RC_PROTERR;
    if (layout.replyData == ReplyData::kRecord && !UnwrapRecord(message, &data)) return -TARN_RC_PROTERR;
  }
  shape->rc = static_cast<std::int32_t>(ReadNumber(message + kReplyCodeOffset, 5));
  return TARN_RC_SUCCESS;
}

int ReadCsconsReply(const char* message, std::int32_t length, OpenReply* out) {
  return ReadOpen(Kind::kCscons, message, length, out);
}

int ReadCsconrReply(const char* message, std::int32_t length, CsconrReply* out) {
  return ReadReply(Kind::kCsconr, message, length, out, [&](const ReplyShape&) {
    out->csid = message + 49;
    out->initiator = message + 83;
    out->sendertag = message + 91;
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
  const int result = ReadReply(Kind::kDscrcv, message, length, out, [&](const ReplyShape& shape) {
    out->dsid = message + 49;
    out->initiator = message + 84;
    out->sendertag = message + 92;
    out->dstype = message[112];
    out->chunk = shape.data;
  });
  // The receiving side keeps the last-chunk mark even from a reply that fails.
  if (result == TARN_RC_SUCCESS) out->lastChunk = message[113] == 'Y';
  return result;
}

int ReadDssrlsReply(const char* message, std::int32_t length, StatusReply* out) {
  return ReadStatus(Kind::kDssrls, message, length, out);
}

int ReadDsrecvReply(const char* message, std::int32_t length, DsrecvReply* out) {
  return ReadReply(Kind::kDsrecv, message, length, out, [&](const ReplyShape& shape) {
    out->lastChunk = message[49] == 'Y';
    out->chunk = shape.data;
  });
}

int ReadDsrcnsReply(const char* message, std::int32_t length, DsrcnsReply* out) {
  return ReadReply(Kind::kDsrcns, message, length, out, [&](const ReplyShape&) {
    out->dsid = message + 49;
    out->partner = message + 83;
    out->initiator = message + 91;
  });
}

}  // namespace wire
