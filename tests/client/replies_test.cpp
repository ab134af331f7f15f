// Replies written out by hand for every kind: the good form is accepted, and each way of breaking its
// shape gives -52.
#include "client/wire/replies.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tarncl.h"

namespace {

std::string Blanks(int n) { return std::string(static_cast<std::size_t>(n), ' '); }
// Left-pads with zeros to width; the value must have at most width digits.
std::string Digits(std::size_t value, int width) {
  std::string text = std::to_string(value);
  return std::string(static_cast<std::size_t>(width) - text.size(), '0') + text;
}

// The readers hand ids back as pointers into the reply, which the tests compare over 34 bytes.
const std::string kId34 = "ID-0000000000000000000000000000042";  // 34
const std::string kInitiator = "INITIATR";
const std::string kSendertag = "SENDERTAG-20-CHARS!!";

// A normal reply: the 44-byte header for request id 00000007 around body (from offset 44, the code
// first), then the trailer bytes as given.
std::string Reply(const std::string& body, const std::string& trailer = "") {
  // The total counts header, body and trailer, while the body-length field counts the body alone;
  // a 9-byte body with trailer "00000" gives total 58.
  const std::size_t total = 44 + body.size() + trailer.size();
  // Header layout: 5-digit total at offset 0, a blank at 5 where an error reply has another byte,
  // 25 blanks, request id at 31, body length at 39.
  return Digits(total, 5) + " " + Blanks(25) + "00000007" + Digits(body.size(), 5) + body + trailer;
}

int Check(wire::Kind kind, const std::string& message) {
  wire::ReplyShape shape;
  // CheckReply fills the shape but only its 1 or -TARN_RC_PROTERR result is checked.
  return wire::CheckReply(kind, message.data(), static_cast<std::int32_t>(message.size()), &shape);
}

// Each kind's good body (code 00001), whether it has a trailer, and where its extension block lies.
struct KindCase {
  wire::Kind kind;
  std::string body;
  bool trailer;
  // Message offset of the 4-digit extension length; for CSCONS it is 44 plus code 5, id 34 and
  // flag 1, so 84.
  std::size_t extensionAt;
  bool data;  // a data block ends the body
};

// A data block is a 5-digit length then its bytes; in CSRECV and CSQRSP those bytes are an
// 11-digit record length then the record, as "00016" "00000000005" "hello" shows with 11 plus 5
// making 16.
const KindCase kKinds[] = {
    {wire::Kind::kCscons, "00001" + kId34 + "x" + "0000", true, 84, false},
    {wire::Kind::kCsconr, "00001" + kId34 + kInitiator + kSendertag + "x" + "0003ext", true, 112, false},
    {wire::Kind::kCssend, "00001" "0000", false, 49, false},
    {wire::Kind::kCsrecv, "00001" "0000" "00016" "00000000005" "hello", false, 49, true},
    {wire::Kind::kCsrlse, "00001" "0000", false, 49, false},
    {wire::Kind::kCsqrsp, "00001" + kId34 + "x" + "0000" + "00013" "00000000002" "ok", true, 84, true},
    {wire::Kind::kDscons, "00001" + kId34 + "x" + "0000", true, 84, false},
    {wire::Kind::kDscrcv, "00001" + kId34 + "x" + kInitiator + kSendertag + "R" + "Y" + "0000" + "00004" "abcd",
     true, 114, true},
    {wire::Kind::kDssrls, "00001" "0000", false, 49, false},
    {wire::Kind::kDsrecv, "00001" "N" "0001e" "00005" "chunk", false, 50, true},
    {wire::Kind::kDsrcns, "00001" + kId34 + "PARTNER1" + kInitiator + Blanks(21) + "0000", true, 120, false},
};

// Kinds with a trailer get the empty trailer "00000", a 5-digit length of zero.
std::string GoodReply(const KindCase& k) { return Reply(k.body, k.trailer ? "00000" : ""); }

TEST(WireReplyShape, GoodFormOfEveryKindIsAccepted) {
  for (const KindCase& k : kKinds) {
    EXPECT_EQ(Check(k.kind, GoodReply(k)), 1) << static_cast<int>(k.kind);
    if (k.trailer) {
      // A trailer with content, length 3 then "abc", is equally acceptable.
      EXPECT_EQ(Check(k.kind, Reply(k.body, "00003abc")), 1) << static_cast<int>(k.kind);
    }
  }
}

TEST(WireReplyShape, EveryBrokenFormOfEveryKindGivesProtocolError) {
  for (const KindCase& k : kKinds) {
    const std::string good = GoodReply(k);
    const std::string trailer = k.trailer ? "00000" : "";
    std::string extensionOutside = k.body;
    // 9999 claims an extension block far longer than the body holds.
    extensionOutside.replace(k.extensionAt - 44, 4, "9999");
    std::string negativeBody = good;
    // Overwrites the body-length field at offset 39 in a copy of the good reply.
    negativeBody.replace(39, 5, "-0001");
    std::vector<std::pair<const char*, std::string>> broken = {
        {"too short", good.substr(0, 43)},
        {"header only", good.substr(0, 44)},
        {"body past the end", Reply(k.body, trailer).substr(0, 44 + k.body.size() - 1) + trailer},
        {"bytes after the end", good + "!"},
        {"negative body length", negativeBody},
        {"extension block outside the body", Reply(extensionOutside, trailer)},
        {"body ends before the extension block", Reply(k.body.substr(0, k.extensionAt - 44 + 2), trailer)},
    };
    if (k.trailer) {
      // Kinds needing a trailer refuse one that is absent, one whose bytes fall short of its
      // length, and one whose length field has only 3 of 5 digits.
      broken.push_back({"trailer missing", Reply(k.body)});
      broken.push_back({"trailer past the end", Reply(k.body, "00004abc")});
      broken.push_back({"trailer cut", Reply(k.body, "000")});
    }
    if (k.data) {
      // The data block must end the body: a byte after it, or a block one byte short of its
      // length, is refused.
      broken.push_back({"data block not ending the body", Reply(k.body + "!", trailer)});
      broken.push_back({"data block cut", Reply(k.body.substr(0, k.body.size() - 1), trailer)});
    }
    for (const auto& [what, message] : broken)
      EXPECT_EQ(Check(k.kind, message), -TARN_RC_PROTERR) << static_cast<int>(k.kind) << ": " << what;
  }
}

TEST(WireReplyShape, RecordMustFillItsDataBlockExactly) {
  struct Case {
    const char* what;
    std::string block;
    int expected;
  } cases[] = {
      {"record of 9 in a block of 20", "00020" "00000000009" "123456789", 1},
      {"record says 10 in a block of 20", "00020" "00000000010" "123456789", -TARN_RC_PROTERR},
      {"record says 8 in a block of 20", "00020" "00000000008" "123456789", -TARN_RC_PROTERR},
      {"block shorter than a record length", "00010" "0000000000", -TARN_RC_PROTERR},
      {"empty record", "00011" "00000000000", 1},
  };
  for (const Case& c : cases) {
    // Both record-carrying kinds apply the rule, CSQRSP with its id, flag, extension and empty
    // trailer around the block.
    EXPECT_EQ(Check(wire::Kind::kCsrecv, Reply("00001" "0000" + c.block)), c.expected) << c.what;
    EXPECT_EQ(Check(wire::Kind::kCsqrsp, Reply("00001" + kId34 + "x" + "0000" + c.block, "00000")), c.expected)
        << c.what;
  }
  // A chunk is not a record: the same block is a good DSRECV reply.
  EXPECT_EQ(Check(wire::Kind::kDsrecv, Reply("00001" "N" "0000" "00020" "00000000010" "123456789")), 1);
}

TEST(WireErrorReply, CodeAtOffset39IsTheResult) {
  // 44 bytes with X at offset 5 marking an error reply, and the code -0749 where a normal reply
  // keeps its body length.
  const std::string error = "00044" "X" + Blanks(25) + "00000007" + "-0749";
  EXPECT_TRUE(wire::IsErrorReply(error.data(), 44));
  EXPECT_EQ(wire::ErrorReplyCode(error.data(), 44), -749);
  wire::StatusReply status;
  // The status reader passes an error reply's code straight through as its result.
  EXPECT_EQ(wire::ReadCssendReply(error.data(), 44, &status), -749);
  // One byte short of the full code field is a protocol error.
  EXPECT_EQ(wire::ErrorReplyCode(error.data(), 43), -TARN_RC_PROTERR);

  // An error reply cannot report success.
  const std::string success = error.substr(0, 39) + "00001";
  EXPECT_EQ(wire::ErrorReplyCode(success.data(), 44), -TARN_RC_PROTERR);

  const std::string normal = Reply("00001" "0000");
  EXPECT_FALSE(wire::IsErrorReply(normal.data(), static_cast<std::int32_t>(normal.size())));
  // Five bytes do not reach the marker at offset 5, so they are not taken as an error reply.
  EXPECT_FALSE(wire::IsErrorReply(normal.data(), 5));
}

TEST(WireReplyHeader, RequestIdIsReadAtOffset31) {
  const std::string reply = Reply("00001" "0000");
  // The id comes back as a pointer into the reply and needs 39 bytes, offset 31 plus 8; with 38
  // the result is null.
  EXPECT_EQ(std::string(wire::ReplyRequestId(reply.data(), 39), 8), "00000007");
  EXPECT_EQ(wire::ReplyRequestId(reply.data(), 38), nullptr);
}

TEST(WireReplyReaders, FieldsOfEachKind) {
  const std::string csconr = GoodReply(kKinds[1]);
  wire::CsconrReply conr;
  ASSERT_EQ(wire::ReadCsconrReply(csconr.data(), static_cast<std::int32_t>(csconr.size()), &conr), 1);
  EXPECT_EQ(conr.rc, 1);
  EXPECT_EQ(std::string(conr.csid, 34), kId34);
  EXPECT_EQ(std::string(conr.initiator, 8), kInitiator);
  EXPECT_EQ(std::string(conr.sendertag, 20), kSendertag);

  // CSCONS and DSCONS replies share OpenReply, so one loop runs both readers.
  for (const auto& [good, read] :
       {std::pair{GoodReply(kKinds[0]), &wire::ReadCsconsReply}, std::pair{GoodReply(kKinds[6]), &wire::ReadDsconsReply}}) {
    wire::OpenReply open;
    ASSERT_EQ(read(good.data(), static_cast<std::int32_t>(good.size()), &open), 1);
    EXPECT_EQ(std::string(open.id, 34), kId34);
  }

  const std::string csrecv = GoodReply(kKinds[3]);
  wire::RecordReply record;
  ASSERT_EQ(wire::ReadCsrecvReply(csrecv.data(), static_cast<std::int32_t>(csrecv.size()), &record), 1);
  // Offsets count from the message start: 44, code 5, extension 4, block length 5 and record
  // length 11 put "hello" at 69.
  EXPECT_EQ(csrecv.substr(static_cast<std::size_t>(record.record.offset), static_cast<std::size_t>(record.record.length)),
            "hello");
  // CSRECV carries no id, so csid stays null.
  EXPECT_EQ(record.csid, nullptr);

  const std::string csqrsp = GoodReply(kKinds[5]);
  ASSERT_EQ(wire::ReadCsqrspReply(csqrsp.data(), static_cast<std::int32_t>(csqrsp.size()), &record), 1);
  EXPECT_EQ(std::string(record.csid, 34), kId34);
  // 44 + 5 + 34 + 1 + 4 + 5 + 11 gives 104, and the record is the 2 bytes "ok".
  EXPECT_EQ(record.record.offset, 104);
  EXPECT_EQ(record.record.length, 2);

  const std::string dscrcv = GoodReply(kKinds[7]);
  wire::DscrcvReply crcv;
  ASSERT_EQ(wire::ReadDscrcvReply(dscrcv.data(), static_cast<std::int32_t>(dscrcv.size()), &crcv), 1);
  EXPECT_EQ(std::string(crcv.dsid, 34), kId34);
  EXPECT_EQ(std::string(crcv.initiator, 8), kInitiator);
  EXPECT_EQ(std::string(crcv.sendertag, 20), kSendertag);
  // R is the type byte and Y sets lastChunk; the chunk follows the extension length and its own
  // 5-digit length, at 114 + 4 + 5 = 123.
  EXPECT_EQ(crcv.dstype, 'R');
  EXPECT_TRUE(crcv.lastChunk);
  EXPECT_EQ(crcv.chunk.offset, 123);
  EXPECT_EQ(crcv.chunk.length, 4);

  const std::string dsrecv = GoodReply(kKinds[9]);
  wire::DsrecvReply recv;
  ASSERT_EQ(wire::ReadDsrecvReply(dsrecv.data(), static_cast<std::int32_t>(dsrecv.size()), &recv), 1);
  // N clears lastChunk; a chunk has no record length, so its bytes start right after the block
  // length.
  EXPECT_FALSE(recv.lastChunk);
  EXPECT_EQ(dsrecv.substr(static_cast<std::size_t>(recv.chunk.offset), 5), "chunk");

  const std::string dsrcns = GoodReply(kKinds[10]);
  wire::DsrcnsReply rcns;
  ASSERT_EQ(wire::ReadDsrcnsReply(dsrcns.data(), static_cast<std::int32_t>(dsrcns.size()), &rcns), 1);
  EXPECT_EQ(std::string(rcns.dsid, 34), kId34);
  EXPECT_EQ(std::string(rcns.partner, 8), "PARTNER1");
  EXPECT_EQ(std::string(rcns.initiator, 8), kInitiator);

  for (auto read : {&wire::ReadCssendReply, &wire::ReadCsrlseReply, &wire::ReadDssrlsReply}) {
    // A failing code is still a well-formed reply: the reader returns 1 and puts the code in rc.
    const std::string status = Reply("-0035" "0000");
    wire::StatusReply out;
    ASSERT_EQ(read(status.data(), static_cast<std::int32_t>(status.size()), &out), 1);
    EXPECT_EQ(out.rc, -35);
  }
}

TEST(WireReplyReaders, FailedCodeLeavesFieldsUnsetButDscrcvKeepsItsLastChunkMark) {
  std::string body = kKinds[7].body;
  // Changes only the code, keeping every other byte of the good DSCRCV body.
  body.replace(0, 5, "-0031");
  const std::string dscrcv = Reply(body, "00000");
  wire::DscrcvReply crcv;
  ASSERT_EQ(wire::ReadDscrcvReply(dscrcv.data(), static_cast<std::int32_t>(dscrcv.size()), &crcv), 1);
  EXPECT_EQ(crcv.rc, -31);
  // Even with a failing code the last-chunk mark is read, while the id and chunk stay unset.
  EXPECT_TRUE(crcv.lastChunk);
  EXPECT_EQ(crcv.dsid, nullptr);
  EXPECT_EQ(crcv.chunk.length, 0);

  const std::string cscons = Reply("-0020" + kId34 + "x" + "0000", "00000");
  wire::OpenReply open;
  ASSERT_EQ(wire::ReadCsconsReply(cscons.data(), static_cast<std::int32_t>(cscons.size()), &open), 1);
  EXPECT_EQ(open.rc, -20);
  EXPECT_EQ(open.id, nullptr);

  // A record that does not fill its block is a protocol error whatever the code says.
  const std::string csrecv = Reply("-0031" "0000" "00020" "00000000010" "123456789");
  wire::RecordReply record;
  EXPECT_EQ(wire::ReadCsrecvReply(csrecv.data(), static_cast<std::int32_t>(csrecv.size()), &record),
            -TARN_RC_PROTERR);
}

}  // namespace
