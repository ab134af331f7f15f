/*
 * Builds every reply in the builder's one reused buffer. Open reserves the 4-byte length prefix,
 * the field writers append after it, and Frame fills in the prefix last, once the size is known.
 * Request replies go through Reply: Begin lays down the header with blank length fields, Reply
 * appends the kind's columns, the empty extension block and any data block, and Finish writes the
 * two lengths into the blanks Begin left. ExtensionOffset and ChunkRoom restate the same column
 * layouts as numbers, so a change to a column list must be made in both places.
 */
#include "server/replies.h"

#include "server/wireio.h"

namespace tarnserver {
namespace {

// Both offsets count from just after the prefix: the body length sits in columns 39 to 43, and the
// body it measures starts at 44 with the return code.
constexpr size_t kPrefix = 4;
constexpr size_t kReplyHeader = 44;
constexpr size_t kBodyLengthAt = 39;
constexpr std::string_view kEmptyExtension = "0000";
constexpr std::string_view kEmptyTrailer = "00000";

// A fresh reply in `out`: room for the length prefix, and a writer after it.
FieldWriter Open(std::vector<char>& out) {
  // assign discards the previous reply, so a view returned by an earlier call no longer shows it.
  out.assign(kPrefix, '\0');
  return FieldWriter(out);
}

std::string_view Frame(std::vector<char>& out) {
  // The prefix counts only the bytes after itself: a 44-byte error reply is framed as 48 bytes
  // with 44 in the prefix.
  WritePrefix(static_cast<uint32_t>(out.size() - kPrefix), out.data());
  return {out.data(), out.size()};
}

// The first fields of every START reply: total length, flag, "START " and the code.
FieldWriter StartHead(std::vector<char>& out, int64_t total, char flag, int code) {
  FieldWriter w = Open(out);
  w.Number(total, 5);
  w.Char(flag);
  w.Bytes("START ");
  w.Number(code, 5);
  return w;
}

// A request's reply up to its return code; the lengths are written by Finish.
FieldWriter Begin(std::vector<char>& out, const ReplyHead& head) {
  FieldWriter w = Open(out);
  w.Blanks(5);  // total length
  w.Blanks(26);
  w.Text(head.requestId, 8);
  w.Blanks(5);  // body length
  w.Number(head.rc, 5);
  return w;
}

std::string_view Finish(std::vector<char>& out, Kind kind) {
  FieldWriter w(out);
  // The body length runs from offset 44 up to here, before the trailer. For a Plain reply, 49
  // header bytes plus the 4-byte extension give 53, so the body length is 9. The total length is
  // written after the trailer and includes it: 58 with the 5-byte trailer, 53 without.
  w.NumberAt(kPrefix + kBodyLengthAt, static_cast<int64_t>(out.size() - kPrefix - kReplyHeader), 5);
  if (HasTrailer(kind)) w.Bytes(kEmptyTrailer);
  w.NumberAt(kPrefix, static_cast<int64_t>(out.size() - kPrefix), 5);
  return Frame(out);
}

std::string_view LastChunkFlag(bool last) { return last ? "Y" : "N"; }

}  // namespace

std::string_view ReplyBuilder::Start(const StartReplyFields& fields) {
  // The zero is overwritten once all blocks are in place.
  FieldWriter w = StartHead(out_, 0, fields.flag, fields.code);  // the total length is written below
  w.Number(fields.messageLimit, 5);
  w.Number(fields.secondSize, 5);
  w.Blanks(1);
  w.Block(5, fields.authReply);
  w.Block(5, "");
  w.Block(4, "");
  w.NumberAt(kPrefix, static_cast<int64_t>(out_.size() - kPrefix), 5);
  return Frame(out_);
}

std::string_view ReplyBuilder::StartShort(char flag, int code) {
  // 17 is the head alone: 5 + 1 + 6 + 5 columns.
  StartHead(out_, 17, flag, code);
  return Frame(out_);
}

std::string_view ReplyBuilder::StartError(int code) {
  // 44 is the 17 head columns, 22 blanks and the 5-column code, so the code lands at offset 39.
  FieldWriter w = StartHead(out_, 44, 'E', code);
  w.Blanks(22);
  w.Number(code, 5);
  return Frame(out_);
}

std::string_view ReplyBuilder::Error(std::string_view requestId, int code) {
  FieldWriter w = Open(out_);
  // The same 44 bytes: 5 + 1 + 25 columns put the request id at 31 and the code at 39.
  w.Number(44, 5);
  w.Char('E');
  w.Blanks(25);
  w.Text(requestId, 8);
  w.Number(code, 5);
  return Frame(out_);
}

std::string_view ReplyBuilder::Reply(const ReplyHead& head, std::initializer_list<Column> columns, Data data,
                                     std::string_view bytes) {
  FieldWriter w = Begin(out_, head);
  for (const Column& column : columns) w.Text(column.value, column.width);
  w.Bytes(kEmptyExtension);
  if (data == Data::Record) w.RecordBlock(bytes);
  if (data == Data::Chunk) w.Block(5, bytes);
  return Finish(out_, head.kind);
}

std::string_view ReplyBuilder::Cscons(const ReplyHead& head, std::string_view csid) {
  return Reply(head, {{csid, 34}, {"", 1}});
}

std::string_view ReplyBuilder::Csconr(const ReplyHead& head, std::string_view csid, std::string_view initiator,
                                      std::string_view sendertag) {
  return Reply(head, {{csid, 34}, {initiator, 8}, {sendertag, 20}, {"", 1}});
}

std::string_view ReplyBuilder::Plain(const ReplyHead& head) { return Reply(head, {}); }

std::string_view ReplyBuilder::Csrecv(const ReplyHead& head, std::string_view data) {
  return Reply(head, {}, Data::Record, data);
}

std::string_view ReplyBuilder::Csqrsp(const ReplyHead& head, std::string_view csid, std::string_view data) {
  return Reply(head, {{csid, 34}, {"", 1}}, Data::Record, data);
}

std::string_view ReplyBuilder::Dscons(const ReplyHead& head, std::string_view dsid) { return Cscons(head, dsid); }

std::string_view ReplyBuilder::Dscrcv(const ReplyHead& head, const DeliveryFields& fields, std::string_view chunk,
                                      bool last) {
  // A one-character view over the field itself; it is only read while this call builds the reply.
  std::string_view dstype(&fields.dstype, 1);
  return Reply(head,
               {{fields.dsid, 34}, {"", 1}, {fields.initiator, 8}, {fields.sendertag, 20}, {dstype, 1},
                {LastChunkFlag(last), 1}},
               Data::Chunk, chunk);
}

std::string_view ReplyBuilder::Dsrecv(const ReplyHead& head, std::string_view chunk, bool last) {
  return Reply(head, {{LastChunkFlag(last), 1}}, Data::Chunk, chunk);
}

std::string_view ReplyBuilder::Dsrcns(const ReplyHead& head, std::string_view dsid, std::string_view partner,
                                      std::string_view initiator) {
  return Reply(head, {{dsid, 34}, {partner, 8}, {initiator, 8}, {"", 21}});
}

// Each offset is 49 header bytes plus the widths of the columns the builder writes for that kind.
// CSCONR's 34+8+20+1 give 112, DSCRCV's 34+1+8+20+1+1 give 114, and DSRCNS's 34+8+8+21 give 120.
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
  // The overhead is everything except the records: the columns up to the extension, the 4-byte
  // empty extension, 5 columns for the chunk's block length, and the trailer where the kind has
  // one. A DSRECV reply without a trailer under a 20000-byte limit leaves 20000 - (50+4+5) = 19941
  // bytes.
  size_t overhead = ExtensionOffset(kind) + kEmptyExtension.size() + 5 + (HasTrailer(kind) ? kEmptyTrailer.size() : 0);
  // A limit that does not exceed the overhead gives 0 rather than a wrapped-around size.
  return replyLimit > overhead ? replyLimit - overhead : 0;
}

}  // namespace tarnserver
