/*
 * Checks the line trace of a channel. First it tests the formatter that turns up to 16 bytes into
 * one fixed-layout dump line. Then it tests the trace file a channel writes, with line tracing on
 * and with it off. Every write and read gets a header line with node, direction and length,
 * followed by its dump lines. The time stamp and source line in each header are masked so that the
 * expected text can be written out in full.
 */
#include "client/transport/linetrace.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "client/channel_fixture.h"
#include "tarncl.h"

namespace channeltest {
namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // getline drops the empty piece after a final newline, so text ending in a newline gives no
  // blank last line.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Masks the time stamp and the source line of header lines.
std::string Masked(const std::string& line) {
  // The patterns are static so they are compiled once. The time stamp is matched only at the start
  // of a line, and the source line only as a parenthesised number at the end.
  static const std::regex timestamp(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3})");
  static const std::regex sourceLine(R"(\(\d+\)$)");
  return std::regex_replace(std::regex_replace(line, timestamp, "<time>"), sourceLine, "(<line>)");
}

// Builds the masked header for node TARNSRV, exactly as Masked turns a real header line into it.
std::string Header(char direction, int length) {
  return "<time> I NCTCPIP  TRACEHDR   <Node=TARNSRV Direction=" + std::string(1, direction) +
         " Length=" + std::to_string(length) + "> (<line>)";
}

TEST(LineTraceDump, LinesOfFiveAndSeventeenBytes) {
  // A dump line holds a hex offset, up to four groups of four bytes in hex, and the same bytes as
  // characters in four barred columns. Bytes outside space to tilde show as dots: 1F, 7F and FF
  // do, while space and ~ are printed as themselves. Short lines are padded in both parts. An
  // offset over four hex digits, such as 12345, widens the line.
  const struct {
    std::string bytes;
    long offset;
    const char* expected;
  } cases[] = {
      {std::string("AB\0CD", 5), 0, "  0000: 41420043 44                         |AB.C|D   |    |    |"},
      {"ABCDEFGHIJKLMNOP", 0, "  0000: 41424344 45464748 494a4b4c 4d4e4f50 |ABCD|EFGH|IJKL|MNOP|"},
      {"Q", 16, "  0010: 51                                  |Q   |    |    |    |"},
      {"\x1f \x7e\x7f\xff", 0, "  0000: 1f207e7f ff                         |. ~.|.   |    |    |"},
      {"", 0x12345, "  12345:                                     |    |    |    |    |"},
  };
  for (const auto& test : cases) {
    char line[LINETRACE::kDumpLineSize];
    LINETRACE::FormatDumpLine(line, reinterpret_cast<const unsigned char*>(test.bytes.data()),
                              static_cast<int>(test.bytes.size()), test.offset);
    EXPECT_STREQ(line, test.expected);
  }
  // Every line with a four-digit offset has kDumpLineLength characters, checked here on the first
  // case.
  EXPECT_EQ(std::string(cases[0].expected).size(), static_cast<std::size_t>(LINETRACE::kDumpLineLength));
}

using LineTraceTest = ChannelTest;

TEST_F(LineTraceTest, TracesEveryWriteAndReadOfAChannel) {
  // Text left from an earlier run, which the channel must remove when it is created.
  scratch_.Write(LINETRACE::kFileName, "left from before\n");
  LoopbackPeer peer([](int fd) {
    ReadAll(fd, 4 + 5);
    // A 17-byte reply needs two dump lines: 16 bytes at offset 0000 and one at offset 0010.
    WriteAll(fd, Frame("ABCDEFGHIJKLMNOPQ"));
  });
  NCTCPIP::Settings settings;
  settings.lineTrace = 1;
  Channel channel = Make("127.0.0.1", peer.Port(), settings);
  ASSERT_TRUE(channel && channel->Connect());
  ASSERT_TRUE(Send(*channel, std::string("AB\0CD", 5)));
  EXPECT_EQ(Receive(*channel, 30, 64).body, "ABCDEFGHIJKLMNOPQ");
  // The peer closes after its reply, so this receive reports the released session and logs TCP010.
  // The read that finds the close is traced as the zero-length input header at the end.
  EXPECT_EQ(Receive(*channel, 30).code, -TARN_RC_CL_RLSE_SESS);

  std::vector<std::string> trace;
  for (const std::string& line : Lines(scratch_.Read(LINETRACE::kFileName))) trace.push_back(Masked(line));
  // The prefix and the body are traced as separate writes and reads, each with its own header:
  // 00000005 announces 5 bytes and 00000011 announces 17.
  const std::vector<std::string> expected = {
      Header('O', 4),
      "  0000: 00000005                            |....|    |    |    |",
      Header('O', 5),
      "  0000: 41420043 44                         |AB.C|D   |    |    |",
      Header('I', 4),
      "  0000: 00000011                            |....|    |    |    |",
      Header('I', 17),
      "  0000: 41424344 45464748 494a4b4c 4d4e4f50 |ABCD|EFGH|IJKL|MNOP|",
      "  0010: 51                                  |Q   |    |    |    |",
      Header('I', 0),
  };
  EXPECT_EQ(trace, expected);
  // The header lines are formatted like log lines but never reach the log.
  EXPECT_EQ(log_.Tags(), std::vector<std::string>{"TCP010"});
}

TEST_F(LineTraceTest, WithTheTraceOffAChannelOnlyEmptiesTheFile) {
  scratch_.Write(LINETRACE::kFileName, "left from before\n");
  LoopbackPeer peer([](int fd) {
    ReadAll(fd, 4 + 2);
    WriteAll(fd, Frame("back"));
  });
  Channel channel = Make("127.0.0.1", peer.Port());
  ASSERT_TRUE(channel);
  // Creating the channel alone empties the file even with tracing off, and nothing is written to
  // it afterwards.
  EXPECT_EQ(scratch_.Read(LINETRACE::kFileName), "");
  ASSERT_TRUE(channel->Connect());
  ASSERT_TRUE(Send(*channel, "hi"));
  EXPECT_EQ(Receive(*channel, 30).body, "back");
  EXPECT_EQ(scratch_.Read(LINETRACE::kFileName), "");
}

}  // namespace
}  // namespace channeltest
