// Every request kind built against byte strings written out column by column (offsets in comments).
#include "client/wire/requests.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tarncl.h"

namespace {

// Builds a run of n blanks, the filler that every text column gets after its value in the expected
// messages.
std::string Blanks(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

// "secret" after the scrambler, as an outside RC4 implementation gives it.
const std::string kSecret("\xc3\x95\x4f\xc6\x2a\x81\xc2\x4a\xd8\xd1\x9a\x1c\x29\x46\xf0\x17", 16);
const std::string kCsid = "CSID-000000000000000000000000000001";  // 35: cut to 34 on the wire
// Exactly 34 characters, so the data-session requests below carry it whole, while kCsid is cut.
const std::string kDsid = "DSID-00000000000000000000000000002";

// Each test builds into one 20000-byte buffer filled with '#', so any column the builder leaves
// unwritten would show up as '#' in the compared string.
class WireRequestTest : public ::testing::Test {
 protected:
  // Runs one builder with the whole buffer and the request id "00000007", and turns a negative
  // result into "refused <code>", so success and refusal are both checked by one string
  // comparison.
  std::string Build(const std::function<std::int32_t(const wire::RequestBuffer&)>& build) {
    // The id lands at offset 30, after the five-digit length, one blank and 24 blanks, which is
    // why every expected header below reads "00000007" there.
    const std::int32_t length = build({buffer_.data(), static_cast<std::int32_t>(buffer_.size()), "00000007"});
    if (length < 0) return "refused " + std::to_string(length);
    return std::string(buffer_.data(), static_cast<std::size_t>(length));
  }

  std::vector<char> buffer_ = std::vector<char>(20000, '#');
  // Shared sign-in whose three bytes of security data come back as "00003XYZ" near the end of
  // CSCONS and DSRCNS.
  wire::SignIn signIn_{"USER01", "secret", "XYZ", 3};
};

// Worked total: 49 bytes of header and kind, 24 of user, 16 scrambled bytes plus 14 blanks, 8 of
// initiator, 20 of sendertag and 9 of timeout, then the short fields, reach 173. The second length
// field is that total less 48, which gives 125.
TEST_F(WireRequestTest, CsconsWithSecurAndSecurityData) {
  wire::CallFields call;
  // A two-byte secur value goes out as its two-digit length "02" followed by the bytes.
  call.secur = {"AB", 2};
  // The timeout is written in nine digits, "000000030".
  call.timeout = 30;
  call.sendertag = "TAG";
  // Partner text is padded to eight columns behind a three-digit "008".
  call.partner = "ECHO";
  call.initiator = "INIT";
  const std::string expected = std::string("00173") + " " + Blanks(24) + "00000007" + "00125" +  // 0 - 42
                               "CSCONS" +                                                     // 43
                               "USER01" + Blanks(18) + kSecret + Blanks(14) +                 // 49, 73, 89
                               "INIT    " + "TAG" + Blanks(17) + "000000030" + "N" +          // 103, 111, 131, 140
                               "02" + "AB" + "008" + "ECHO    " +                             // 141, 143, 145, 148
                               "00003" + "XYZ" + "0000" + "00000";                            // 156, 161, 164, 168
  EXPECT_EQ(Build([&](const wire::RequestBuffer& out) { return wire::BuildCscons(out, signIn_, call); }), expected);
}

// With no secur, no initiator and no security data, the same layout shrinks by those five bytes to
// 168. Each missing text becomes blanks or a zero length.
TEST_F(WireRequestTest, CsconsWithoutSecurNegativeTimeoutAndBlankLedSendertag) {
  // Null security data with length 0 goes out as the length "00000" and no bytes.
  wire::SignIn bare{"U", "secret", nullptr, 0};
  // A sendertag that begins with a blank, an empty one and a null one must all give the same 20
  // blank columns.
  for (const char* tag : {" TAG", "", static_cast<const char*>(nullptr)}) {
    wire::CallFields call;
    // A negative timeout keeps its sign in the first of the nine columns, so -1 becomes
    // "-00000001".
    call.timeout = -1;
    call.sendertag = tag;
    call.partner = "ECHO";
    const std::string expected = std::string("00168") + " " + Blanks(24) + "00000007" + "00120" + "CSCONS" +
                                 "U" + Blanks(23) + kSecret + Blanks(14) + Blanks(8) + Blanks(20) +  // 49 - 130
                                 "-00000001" + "N" + "00" + "008" + "ECHO    " +  // 131, 140, 141, 143, 146
                                 "00000" + "0000" + "00000";                      // 154, 159, 163
    EXPECT_EQ(Build([&](const wire::RequestBuffer& out) { return wire::BuildCscons(out, bare, call); }), expected)
        << (tag != nullptr ? tag : "null");
  }
}

// CSCONR and DSCRCV share the answer fields. DSCRCV puts 48 blank columns after the password block
// where CSCONR puts 14, so the expediter moves from offset 103 to 137.
TEST_F(WireRequestTest, CsconrAndDscrcvDifferInKindAndBlankColumns) {
  wire::SignIn signIn{"U", "secret", "S", 1};
  wire::AnswerFields answer;
  answer.expediter = "EXPED";
  const std::string csconr = std::string("00138") + " " + Blanks(24) + "00000007" + "00090" + "CSCONR" +
                             "U" + Blanks(23) + kSecret + Blanks(14) + "EXPED   " +  // 49, 73, 89, 103
                             "000000000" + "N" + "00" + "00001" + "S" + "0000" +     // 111, 120, 121, 123, 128, 129
                             "00000";                                                // 133
  EXPECT_EQ(Build([&](const wire::RequestBuffer& out) { return wire::BuildCsconr(out, signIn, answer); }), csconr);

  // The same answer is reused with a timeout and a one-byte secur added, so 138 plus 34 more blank
  // columns plus 1 byte of secur gives 173.
  answer.timeout = 15;
  answer.secur = {"k", 1};
  const std::string dscrcv = std::string("00173") + " " + Blanks(24) + "00000007" + "00125" + "DSCRCV" +
                             "U" + Blanks(23) + kSecret + Blanks(48) + "EXPED   " +  // 49, 73, 89, 137
                             "000000015" + "N" + "01" + "k" + "00001" + "S" +        // 145, 154, 155, 157, 158, 163
                             "0000" + "00000";                                       // 164, 168
  EXPECT_EQ(Build([&](const wire::RequestBuffer& out) { return wire::BuildDscrcv(out, signIn, answer); }), dscrcv);
}

// Requests on an open session carry the identifier instead of the sign-in. For these kinds the
// second length is the first less 43 (108 - 43 = 65), not less 48.
TEST_F(WireRequestTest, ConversationSessionRequests) {
  const std::string header = " " + Blanks(24) + "00000007";
  // For CSSEND, "00016" counts the 11-digit data length plus the five data bytes.
  EXPECT_EQ(Build([&](const wire::RequestBuffer& out) { return wire::BuildCssend(out, kCsid.c_str(), "hello", 5); }),
            "00108" + header + "00065" + "CSSEND" + kCsid.substr(0, 34) + "0000" +  // 43, 49, 83
                "00016" + "00000000005" + "hello");                                  // 87, 92, 103
  // The receive timeout 60 is written as "000000060".
  EXPECT_EQ(Build([&](const wire::RequestBuffer& out) { return wire::BuildCsrecv(out, kCsid.c_str(), 60); }),
            "00096" + header + "00053" + "CSRECV" + kCsid.substr(0, 34) + "000000060" + "0000");
  EXPECT_EQ(Build([&](const wire::RequestBuffer& out) { return wire::BuildCsrlse(out, kCsid.c_str()); }),
            "00087" + header + "00044" + "CSRLSE" + kCsid.substr(0, 34) + "0000");
  // kDsid is already 34 characters, so DSRECV shows it unshortened.
  EXPECT_EQ(Build([&](const wire::RequestBuffer& out) { return wire::BuildDsrecv(out, kDsid.c_str()); }),
            "00087" + header + "00044" + "DSRECV" + kDsid + "0000");
}

// CSQRSP repeats the CSCONS columns up to offset 163, then appends one record. The record's
// five-digit length, 13, covers the 11-digit data length and the two data bytes, giving 168 + 13 +
// 5 = 186.
TEST_F(WireRequestTest, CsqrspCarriesTheCsconsFieldsAndOneRecord) {
  wire::SignIn bare{"U", "secret", nullptr, 0};
  wire::CallFields call;
  call.timeout = 5;
  // An empty sendertag gives 20 blanks, as a null one does.
  call.sendertag = "";
  call.partner = "ECHO";
  const std::string expected = std::string("00186") + " " + Blanks(24) + "00000007" + "00138" + "CSQRSP" + "U" +
                               Blanks(23) + kSecret + Blanks(14) + Blanks(8) + Blanks(20) + "000000005" + "N" +
                               "00" + "008" + "ECHO    " + "00000" + "0000" +  // 141, 143, 146, 154, 159
                               "00013" + "00000000002" + "Q?" + "00000";       // 163, 168, 179, 181
  EXPECT_EQ(Build([&](const wire::RequestBuffer& out) { return wire::BuildCsqrsp(out, bare, call, "Q?", 2); }),
            expected);
}

// With a receipt, DSCONS adds several fields after the timeout and "N": the priority, the
// receipt's number in five signed columns (-5 as "-0005"), its text padded to eight behind "008",
// and its data behind a three-digit length.
TEST_F(WireRequestTest, DsconsWithReceipt) {
  wire::SignIn bare{"U", "secret", nullptr, 0};
  const wire::Receipt receipt{-5, "RCPT", "ok", 2};
  wire::DsconsFields fields;
  fields.call.timeout = 10;
  fields.call.sendertag = "TAG";
  fields.call.partner = "DEST";
  fields.call.initiator = "INIT";
  fields.receipt = &receipt;
  fields.prio = "E";
  const std::string expected = std::string("00190") + " " + Blanks(24) + "00000007" + "00142" + "DSCONS" + "U" +
                               Blanks(23) + kSecret + Blanks(14) + "INIT    " + "TAG" + Blanks(17) +  // 49 - 130
                               "000000010" + "N" + "E" + "-0005" + "00" +          // 131, 140, 141, 142, 147
                               "008" + "DEST    " + "008" + "RCPT    " + "002" +  // 149, 152, 160, 163, 171
                               "ok" + "00000" + "0000" + "00000";                  // 174, 176, 181, 185
  EXPECT_EQ(Build([&](const wire::RequestBuffer& out) { return wire::BuildDscons(out, bare, fields); }), expected);
}

// Without a receipt the priority column still reads "N" although prio is unset. The number column
// becomes five blanks and both receipt lengths are zero with no text, so the total falls by the
// eight padded text bytes and the two data bytes, to 180.
TEST_F(WireRequestTest, DsconsWithoutReceiptSendsPrioNAndEmptyReceiptFields) {
  wire::SignIn bare{"U", "secret", nullptr, 0};
  wire::DsconsFields fields;
  fields.call.partner = "DEST";
  const std::string expected = std::string("00180") + " " + Blanks(24) + "00000007" + "00132" + "DSCONS" + "U" +
                               Blanks(23) + kSecret + Blanks(14) + Blanks(8) + Blanks(20) + "000000000" + "N" +
                               "N" + Blanks(5) + "00" + "008" + "DEST    " +  // 141, 142, 147, 149, 152
                               "000" + "000" + "00000" + "0000" + "00000";    // 160, 163, 166, 171, 175
  EXPECT_EQ(Build([&](const wire::RequestBuffer& out) { return wire::BuildDscons(out, bare, fields); }), expected);
}

// DSSRLS does not take its records as an argument. They must already lie in the buffer at
// kChunkAreaOffset, and the builder writes the columns before them and counts packedLength of them
// into both lengths.
TEST_F(WireRequestTest, DssrlsWritesAroundTheRecordsAlreadyPacked) {
  const std::string records = "00000000002hi";
  // Placed before the build; the expected string finds them at offset 99, right after the
  // record-area length.
  records.copy(buffer_.data() + wire::kChunkAreaOffset, records.size());
  const std::string header = " " + Blanks(24) + "00000007";
  // kMore writes "N", a blank and five blank columns; the chunk number 0 is not written.
  wire::ChunkFields chunk{kDsid.c_str(), wire::ChunkEnd::kMore, 0, static_cast<std::int32_t>(records.size())};
  EXPECT_EQ(Build([&](const wire::RequestBuffer& out) { return wire::BuildDssrls(out, chunk); }),
            "00112" + header + "00069" + "DSSRLS" + kDsid + "N" + " " + Blanks(5) +  // 49, 83, 84, 85
                "0000" + "00013" + records);                                          // 90, 94, 99

  // kRelease writes "Y", "R" and the number in five signed columns, -1 as "-0001". With no packed
  // records the message is 99 bytes.
  chunk = {kDsid.c_str(), wire::ChunkEnd::kRelease, -1, 0};
  EXPECT_EQ(Build([&](const wire::RequestBuffer& out) { return wire::BuildDssrls(out, chunk); }),
            "00099" + header + "00056" + "DSSRLS" + kDsid + "Y" + "R" + "-0001" + "0000" + "00000");
  // kPrepare writes "Y" and "P" and leaves the number 7 out, as five blanks.
  chunk = {kDsid.c_str(), wire::ChunkEnd::kPrepare, 7, 0};
  EXPECT_EQ(Build([&](const wire::RequestBuffer& out) { return wire::BuildDssrls(out, chunk); }),
            "00099" + header + "00056" + "DSSRLS" + kDsid + "Y" + "P" + Blanks(5) + "0000" + "00000");
}

// An unset partner still goes out with its length "008" followed by eight blanks, unlike the zero
// lengths of other missing texts.
TEST_F(WireRequestTest, DsrcnsWithBlankPartner) {
  wire::DsrcnsFields fields;
  fields.dsid = kDsid.c_str();
  fields.initiator = "INIT";
  fields.secur = {"AB", 2};
  const std::string expected = std::string("00178") + " " + Blanks(24) + "00000007" + "00130" + "DSRCNS" +
                               "USER01" + Blanks(18) + kSecret + Blanks(14) + kDsid + "INIT    " +  // 49 - 144
                               "N" + "02" + "AB" + "008" + Blanks(8) +          // 145, 146, 148, 150, 153
                               "00003" + "XYZ" + "0000" + "00000";              // 161, 166, 169, 173
  EXPECT_EQ(Build([&](const wire::RequestBuffer& out) { return wire::BuildDsrcns(out, signIn_, fields); }), expected);
}

// RequestIdOf looks for the 8-byte id at offset 30, so a message must reach byte 38. A length of
// 37 therefore gives null.
TEST_F(WireRequestTest, RequestIdIsFoundWhereItWasWritten) {
  const std::int32_t length = wire::BuildCsrlse({buffer_.data(), 20000, "12345678"}, kCsid.c_str());
  ASSERT_EQ(length, 87);
  EXPECT_EQ(std::string(wire::RequestIdOf(buffer_.data(), length), 8), "12345678");
  EXPECT_EQ(wire::RequestIdOf(buffer_.data(), 37), nullptr);
}

// Each kind, built into a buffer one byte too small, is refused and leaves the buffer as it was; into a
// buffer of exactly its length it is built.
TEST_F(WireRequestTest, RequestThatDoesNotFitIsRefusedBeforeAnyByteIsWritten) {
  // A secur of 99 bytes and receipt data of 256 bytes are accepted here, one below the sizes
  // refused in InputsTheFieldsCannotCarryAreRefused.
  const std::string big(9999, 'd');
  const wire::Receipt receipt{0, "R", big.data(), 256};
  wire::CallFields call;
  call.secur = {big.data(), 99};
  wire::DsconsFields dscons{call, &receipt, "N"};
  wire::SignIn signIn{"U", "p", big.data(), 1024};
  // DSSRLS with 19901 packed bytes needs 99 + 19901 = 20000 bytes, exactly the full buffer. Its
  // records are whatever bytes already lie in the buffer.
  const std::vector<std::function<std::int32_t(const wire::RequestBuffer&)>> builders = {
      [&](const wire::RequestBuffer& out) { return wire::BuildCscons(out, signIn, call); },
      [&](const wire::RequestBuffer& out) { return wire::BuildCsconr(out, signIn, {}); },
      [&](const wire::RequestBuffer& out) { return wire::BuildCssend(out, "C", big.data(), 9999); },
      [&](const wire::RequestBuffer& out) { return wire::BuildCsrecv(out, "C", 1); },
      [&](const wire::RequestBuffer& out) { return wire::BuildCsrlse(out, "C"); },
      [&](const wire::RequestBuffer& out) { return wire::BuildCsqrsp(out, signIn, call, big.data(), 9999); },
      [&](const wire::RequestBuffer& out) { return wire::BuildDscons(out, signIn, dscons); },
      [&](const wire::RequestBuffer& out) { return wire::BuildDscrcv(out, signIn, {}); },
      [&](const wire::RequestBuffer& out) { return wire::BuildDssrls(out, {"D", wire::ChunkEnd::kMore, 0, 19901}); },
      [&](const wire::RequestBuffer& out) { return wire::BuildDsrecv(out, "D"); },
      [&](const wire::RequestBuffer& out) { return wire::BuildDsrcns(out, signIn, {}); },
  };
  for (std::size_t i = 0; i < builders.size(); ++i) {
    // Each message's length is first learned by building it in the full buffer.
    const std::int32_t length = builders[i]({buffer_.data(), 20000, "00000001"});
    ASSERT_GT(length, 0) << i;
    std::vector<char> small(static_cast<std::size_t>(length), '#');
    // The vector is one byte larger than the size passed, so a builder that wrote anyway would
    // change a byte the next check can see.
    EXPECT_EQ(builders[i]({small.data(), length - 1, "00000001"}), -TARN_RC_LENEXCEEDED) << i;
    EXPECT_EQ(small, std::vector<char>(small.size(), '#')) << i;
    // The same small buffer given its full length must now be enough, which shows the refusal came
    // from exactly one missing byte.
    EXPECT_EQ(builders[i]({small.data(), length, "00000001"}), length) << i;
  }
}

// The length field has five digits, so 99999 is the longest message. 99 columns plus 99900 packed
// bytes fit; one more byte is refused even though the 200000-byte buffer has room.
TEST_F(WireRequestTest, NoMessageIsLongerThanItsFiveDigitLength) {
  std::vector<char> large(200000, '#');
  wire::ChunkFields chunk{"D", wire::ChunkEnd::kMore, 0, 99999 - 99};
  EXPECT_EQ(wire::BuildDssrls({large.data(), 200000, "00000001"}, chunk), 99999);
  chunk.packedLength += 1;
  EXPECT_EQ(wire::BuildDssrls({large.data(), 200000, "00000001"}, chunk), -TARN_RC_LENEXCEEDED);
}

// Each case either exceeds what a fixed-width length column can hold, passes a negative length, or
// passes a null pointer with a nonzero length, and must be refused with its own code.
TEST_F(WireRequestTest, InputsTheFieldsCannotCarryAreRefused) {
  const std::string data(300, 'r');
  wire::CallFields call;
  // 100 bytes need three digits where secur has two, so 100 is refused while 99 is accepted above.
  call.secur = {data.data(), 100};
  // 257 is one past the 256 bytes of receipt data built in
  // RequestThatDoesNotFitIsRefusedBeforeAnyByteIsWritten.
  const wire::Receipt longReceipt{0, " ", data.data(), 257};
  const wire::Receipt negativeReceipt{0, "R", data.data(), -1};
  wire::SignIn negativeSecurity{"U", "p", data.data(), -1};
  // Null security data with length 4 is refused as missing data, while null with length 0 is built
  // without complaint in CsconsWithoutSecurNegativeTimeoutAndBlankLedSendertag.
  wire::SignIn missingSecurity{"U", "p", nullptr, 4};
  struct Case {
    const char* what;
    std::function<std::int32_t(const wire::RequestBuffer&)> build;
    std::int32_t expected;
  } cases[] = {
      {"secur 100", [&](const auto& out) { return wire::BuildCscons(out, signIn_, call); }, -TARN_RC_INVSECURLEN},
      {"secur 100 answer", [&](const auto& out) { return wire::BuildDscrcv(out, signIn_, {call.secur, 0, "E"}); },
       -TARN_RC_INVSECURLEN},
      {"receipt 257", [&](const auto& out) { return wire::BuildDscons(out, signIn_, {{}, &longReceipt, "N"}); },
       -TARN_RC_INVRCPLEN},
      {"receipt -1", [&](const auto& out) { return wire::BuildDscons(out, signIn_, {{}, &negativeReceipt, "N"}); },
       -TARN_RC_INVRCPLEN},
      {"data -1", [&](const auto& out) { return wire::BuildCssend(out, "C", data.data(), -1); }, -TARN_RC_INVLEN},
      {"data null", [&](const auto& out) { return wire::BuildCssend(out, "C", nullptr, 3); }, -TARN_RC_NODATA},
      {"security -1", [&](const auto& out) { return wire::BuildCsconr(out, negativeSecurity, {}); }, -TARN_RC_INVLEN},
      {"security null", [&](const auto& out) { return wire::BuildCsconr(out, missingSecurity, {}); },
       -TARN_RC_NODATA},
      {"packed -1",
       [&](const auto& out) { return wire::BuildDssrls(out, {"D", wire::ChunkEnd::kMore, 0, -1}); },
       -TARN_RC_INVLEN},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Build(c.build), "refused " + std::to_string(c.expected)) << c.what;
    // Refusal happens before the first byte is written, so the buffer's first byte keeps its '#'.
    EXPECT_EQ(buffer_[0], '#') << c.what;
  }
}

}  // namespace
