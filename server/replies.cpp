#include "server/replies.h"

#include "server/wireio.h"

namespace tarnserver {
namespace {

constexpr size_t kPrefix = 4;
constexpr size_t kReplyHeader = 44;
constexpr size_t kBodyLengthAt = 39;
constexpr std::string_view kEmptyExtension = "0000";
constexpr std::string_view kEmptyTrailer = "00000";

}  // namespace

std::string_view ReplyBuilder::Frame() {
  WritePrefix(static_cast<uint32_t>(out_.size() - kPrefix), out_.data());
  return {out_.data(), out_.size()};
}

std::string_view ReplyBuilder::Start(const StartReplyFields& fields) {
  out_.assign(kPrefix, '\0');
  FieldWriter w(out_);
  w.Blanks(5);  // total length, written below
  w.Char(fields.flag);
  w.Bytes("START ");
  w.Number(fields.code, 5);
  w.Number(fields.messageLimit, 5);
  w.Number(fields.secondSize, 5);
  w.Blanks(1);
  w.Block(5, fields.authReply);
  w.Block(5, "");
  w.Block(4, "");
  w.NumberAt(kPrefix, static_cast<int64_t>(out_.size() - kPrefix), 5);
  return Frame();
}

std::string_view ReplyBuilder::StartShort(char flag, int code) {
  out_.assign(kPrefix, '\0');
  FieldWriter w(out_);
  w.Number(17, 5);
  w.Char(flag);
  w.Bytes("START ");
  w.Number(code, 5);
  return Frame();
}

std::string_view ReplyBuilder::StartError(int code) {
  out_.assign(kPrefix, '\0');
  FieldWriter w(out_);
  w.Number(44, 5);
  w.Char('E');
  w.Bytes("START ");
  w.Number(code, 5);
  w.Blanks(22);
  w.Number(code, 5);
  return Frame();
}

std::string_view ReplyBuilder::Error(std::string_view requestId, int code) {
  out_.assign(kPrefix, '\0');
  FieldWriter w(out_);
  w.Number(44, 5);
  w.Char('E');
  w.Blanks(25);
  w.Text(requestId, 8);
  w.Number(code, 5);
  return Frame();
}

void ReplyBuilder::Begin(const ReplyHead& head) {
  out_.assign(kPrefix, '\0');
  FieldWriter w(out_);
  w.Blanks(5);  // total length, written by Finish
  w.Blanks(26);
  w.Text(head.requestId, 8);
  w.Blanks(5);  // body length, written by Finish
  w.Number(head.rc, 5);
}

std::string_view ReplyBuilder::Finish(Kind kind) {
  FieldWriter w(out_);
  w.NumberAt(kPrefix + kBodyLengthAt, static_cast<int64_t>(out_.size() - kPrefix - kReplyHeader), 5);
  if (HasTrailer(kind)) w.Bytes(kEmptyTrailer);
  w.NumberAt(kPrefix, static_cast<int64_t>(out_.size() - kPrefix), 5);
  return Frame();
}

std::string_view ReplyBuilder::Cscons(const ReplyHead& head, std::string_view csid) {
  Begin(head);
  FieldWriter w(out_);
  w.Text(csid, 34);
  w.Blanks(1);
  w.Bytes(kEmptyExtension);
  return Finish(head.kind);
}

std::string_view ReplyBuilder::Csconr(const ReplyHead& head, std::string_view csid, std::string_view initiator,
                                      std::string_view sendertag) {
  Begin(head);
  FieldWriter w(out_);
  w.Text(csid, 34);
  w.Text(initiator, 8);
  w.Text(sendertag, 20);
  w.Blanks(1);
  w.Bytes(kEmptyExtension);
  return Finish(head.kind);
}

std::string_view ReplyBuilder::Plain(const ReplyHead& head) {
  Begin(head);
  FieldWriter(out_).Bytes(kEmptyExtension);
  return Finish(head.kind);
}

std::string_view ReplyBuilder::Csrecv(const ReplyHead& head, std::string_view data) {
  Begin(head);
  FieldWriter w(out_);
  w.Bytes(kEmptyExtension);
  w.Number(static_cast<int64_t>(data.size() + 11), 5);
  w.Block(11, data);
  return Finish(head.kind);
}

std::string_view ReplyBuilder::Csqrsp(const ReplyHead& head, std::string_view csid, std::string_view data) {
  Begin(head);
  FieldWriter w(out_);
  w.Text(csid, 34);
  w.Blanks(1);
  w.Bytes(kEmptyExtension);
  w.Number(static_cast<int64_t>(data.size() + 11), 5);
  w.Block(11, data);
  return Finish(head.kind);
}

std::string_view ReplyBuilder::Dscons(const ReplyHead& head, std::string_view dsid) { return Cscons(head, dsid); }

std::string_view ReplyBuilder::Dscrcv(const ReplyHead& head, const DeliveryFields& fields, std::string_view chunk,
                                      bool last) {
  Begin(head);
  FieldWriter w(out_);
  w.Text(fields.dsid, 34);
  w.Blanks(1);
  w.Text(fields.initiator, 8);
  w.Text(fields.sendertag, 20);
  w.Char(fields.dstype);
  w.Char(last ? 'Y' : 'N');
  w.Bytes(kEmptyExtension);
  w.Block(5, chunk);
  return Finish(head.kind);
}

std::string_view ReplyBuilder::Dsrecv(const ReplyHead& head, std::string_view chunk, bool last) {
  Begin(head);
  FieldWriter w(out_);
  w.Char(last ? 'Y' : 'N');
  w.Bytes(kEmptyExtension);
  w.Block(5, chunk);
  return Finish(head.kind);
}

std::string_view ReplyBuilder::Dsrcns(const ReplyHead& head, std::string_view dsid, std::string_view partner,
                                      std::string_view initiator) {
  Begin(head);
  FieldWriter w(out_);
  w.Text(dsid, 34);
  w.Text(partner, 8);
  w.Text(initiator, 8);
  w.Blanks(21);
  w.Bytes(kEmptyExtension);
  return Finish(head.kind);
}

size_t ExtensionOffset(Kind kind) {
  switch (kind) {
    case Kind::Cscons:
    case Kind::Csqrsp:
    case Kind::Dscons: return 84;
    case Kind::Csconr: return 112;
    case Kind::Dscrcv: return 114;
    case Kind::Dsrecv: return 50;
    case Kind::Dsrcns: return 120;
    case Kind::Cssend:
    case Kind::Csrecv:
    case Kind::Csrlse:
    case Kind::Dssrls: return 49;
  }
  return 49;
}

size_t ChunkRoom(Kind kind, size_t replyLimit) {
  size_t overhead = ExtensionOffset(kind) + kEmptyExtension.size() + 5 + (HasTrailer(kind) ? kEmptyTrailer.size() : 0);
  return replyLimit > overhead ? replyLimit - overhead : 0;
}

}  // namespace tarnserver
