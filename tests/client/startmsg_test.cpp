/*
 * Checks the START message that opens a connection, and the reading of its reply, against byte
 * strings laid out column by column. BuildStart writes the server name, an optional authentication
 * field and authentication data into a caller's buffer, and refuses data that would not fit before
 * touching the buffer. StartAuthDataCapacity gives the largest data a buffer can take.
 * ReadStartReply reads the reply's length and flag and turns its result code into a return value.
 * On success it stores the limits plus the offset and length of the authentication reply inside
 * the reply itself, and it refuses malformed blocks with a protocol error.
 */
#include "client/wire/startmsg.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tarncl.h"

namespace {

std::string Blanks(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

// Builds into the whole vector and turns a negative result into "refused <code>", so each test
// compares a single string.
std::string BuildStart(const wire::StartRequest& start, std::vector<char>& buffer) {
  const std::int32_t length = wire::BuildStart(buffer.data(), static_cast<std::int32_t>(buffer.size()), start);
  if (length < 0) return "refused " + std::to_string(length);
  return std::string(buffer.data(), static_cast<std::size_t>(length));
}

// With no authentication data the message is 65 fixed bytes. They are the header up to offset 20,
// two five-digit size columns, the two-digit value "01", two blank eight-column fields, "001", a
// zero data length and trailing zero fields.
TEST(WireStart, WithoutAuthenticationData) {
  std::vector<char> buffer(20000, '#');
  wire::StartRequest start;
  start.serverName = "TARNSRV";
  EXPECT_EQ(BuildStart(start, buffer), std::string("00065") + "3" + "START " + "TARNSRV " +  // 0, 5, 6, 12
                                           "20000" + "20000" + "01" + Blanks(8) + Blanks(8) +  // 20, 25, 30, 32, 40
                                           "001" + "00000" + "00000" + "0000");                // 48, 51, 56, 61
}

// The server name is cut to its eight columns ("LONGSERV"), 37 fills the two-digit column, and
// three data bytes lengthen the message to 68.
TEST(WireStart, WithAuthenticationFieldAndData) {
  std::vector<char> buffer(20000, '#');
  wire::StartRequest start{"LONGSERVERNAME", 37, "AUTHFLD1", "abc", 3};
  EXPECT_EQ(BuildStart(start, buffer), std::string("00068") + "3" + "START " + "LONGSERV" + "20000" + "20000" +
                                           "37" + "AUTHFLD1" + Blanks(8) + "001" + "00003" + "abc" +  // 56
                                           "00000" + "0000");                                        // 59, 64
}

// The connection start lets the plug-in rewrite the data where START carries it, then builds around it.
TEST(WireStart, AuthenticationDataAlreadyInPlaceStaysWhereItIs) {
  // The data pointer aims into the buffer at kStartAuthDataOffset itself. The expected message
  // carries "token" at offset 56 behind its length at 51, so the data stays in place while the
  // fixed columns are written around it.
  std::vector<char> buffer(20000, '#');
  std::memcpy(buffer.data() + wire::kStartAuthDataOffset, "token", 5);
  wire::StartRequest start{"S", 1, nullptr, buffer.data() + wire::kStartAuthDataOffset, 5};
  const std::string message = BuildStart(start, buffer);
  ASSERT_EQ(message.size(), 70u);
  EXPECT_EQ(message.substr(51), "00005token000000000");
}

TEST(WireStart, DataThatDoesNotFitIsRefusedBeforeAnyByteIsWritten) {
  // Capacity is the buffer less the 65 fixed bytes: 20000 - 65 = 19935.
  EXPECT_EQ(wire::StartAuthDataCapacity(20000), 19935);
  // One byte over capacity must be refused, with the buffer still all '#'.
  const std::string data(19936, 'a');
  std::vector<char> buffer(20000, '#');
  wire::StartRequest start{"S", 1, nullptr, data.data(), 19936};
  EXPECT_EQ(BuildStart(start, buffer), "refused " + std::to_string(-TARN_RC_LENEXCEEDED));
  EXPECT_EQ(buffer, std::vector<char>(20000, '#'));
  start.authLength = 19935;
  // At capacity the message fills all 20000 bytes.
  EXPECT_EQ(BuildStart(start, buffer).size(), 20000u);
  start.authLength = -1;
  EXPECT_EQ(BuildStart(start, buffer), "refused " + std::to_string(-TARN_RC_INVLEN));
}

// A well-formed reply: header, result code, limits, authentication reply "abc", a skipped block "xy",
// a skipped extension "z".
const std::string kGoodReply = std::string("00048") + "3" + "START " + "00000" + "30000" + "20000" + " " +  // 0-27
                               "00003" + "abc" + "00002" + "xy" + "0001" + "z";  // 28, 33, 36, 41, 43, 47

// The two limits are read from offsets 17 and 22. authReply reports where "abc" lies in the reply,
// offset 33 and length 3, rather than holding a copy.
TEST(WireStartReply, GoodReplyGivesLimitsAndAuthenticationReply) {
  wire::StartReply reply;
  ASSERT_EQ(wire::ReadStartReply(kGoodReply.data(), static_cast<std::int32_t>(kGoodReply.size()), &reply), 1);
  EXPECT_EQ(reply.messageLimit, 30000);
  EXPECT_EQ(reply.secondSize, 20000);
  EXPECT_EQ(reply.authReply.offset, 33);
  EXPECT_EQ(reply.authReply.length, 3);

  // This is the shortest accepted form: all three blocks empty and a message limit of 110, which
  // is accepted while 109 is refused below. Its code 00001 gives 1, as the 00000 of kGoodReply
  // does.
  const std::string bare = std::string("00042") + "3" + "START " + "00001" + "00110" + "00000" + " " + "00000" +
                           "00000" + "0000";
  ASSERT_EQ(wire::ReadStartReply(bare.data(), static_cast<std::int32_t>(bare.size()), &reply), 1);
  EXPECT_EQ(reply.messageLimit, 110);
  EXPECT_EQ(reply.authReply.length, 0);
}

// Under 17 bytes nothing can be read. At exactly 17 the code at offset 12 decides whatever the
// flag: a positive code is returned negated, and a success is refused for lacking the limits.
// Longer replies need flag 3 or E; other flags give the version error.
TEST(WireStartReply, ResultRules) {
  // An error reply with flag E keeps its code at offset 39, since 5 + 1 + 6 + 5 + 22 = 39. A full
  // code therefore needs 44 bytes, and 43 are too few.
  const std::string errorHeader = std::string("00044") + "E" + Blanks(6) + "00001" + Blanks(22);  // code at 39
  struct Case {
    const char* what;
    std::string reply;
    int expected;
  } cases[] = {
      {"16 bytes", kGoodReply.substr(0, 16), -TARN_RC_PROTERR},
      {"17 bytes judged by offset 12 whatever the flag", "00017Q      00031", -31},
      {"17 bytes with a negative code", "00017E      -0077", -77},
      {"17 bytes with success has no limits", "000173START 00001", -TARN_RC_PROTERR},
      {"unknown flag on a longer reply", "00018Q      00000 ", -TARN_RC_WRONG_VER},
      {"flag 3 with code 2 or more is negated", "00048" "3" "START " "00031" + kGoodReply.substr(17), -31},
      {"flag 3 with a negative code", "00048" "3" "START " "-0052" + kGoodReply.substr(17), -52},
      {"flag 3 with code 1", "00048" "3" "START " "00001" + kGoodReply.substr(17), 1},
      {"flag E reads offset 39", errorHeader + "00078", -78},
      {"flag E, code negative", errorHeader + "-0749", -749},
      {"flag E too short for its code", errorHeader + "0007", -TARN_RC_PROTERR},
      {"a byte after the extension block", kGoodReply + "!", -TARN_RC_PROTERR},
      {"extension block cut short", kGoodReply.substr(0, 47), -TARN_RC_PROTERR},
      {"extension length field cut", kGoodReply.substr(0, 44), -TARN_RC_PROTERR},
      {"authentication reply past the end", kGoodReply.substr(0, 28) + "00099abc", -TARN_RC_PROTERR},
      {"negative authentication length", kGoodReply.substr(0, 28) + "-0001" + kGoodReply.substr(33),
       -TARN_RC_PROTERR},
      {"message limit below a usable size", kGoodReply.substr(0, 17) + "00109" + kGoodReply.substr(22),
       -TARN_RC_PROTERR},
  };
  // A fresh reply record per case, so no case sees fields a previous one filled.
  for (const Case& c : cases) {
    wire::StartReply reply;
    EXPECT_EQ(wire::ReadStartReply(c.reply.data(), static_cast<std::int32_t>(c.reply.size()), &reply), c.expected)
        << c.what;
  }
}

}  // namespace
