/*
 * Tests the LOG class: the fixed layout of one formatted line, where lines go (an appended file,
 * standard error, a separate stream or a sink), how failed writes are reported, and the
 * process-wide system log that LOG::Message routes through. The line tests call the static
 * FormatLine and Timestamp directly through two printf-style wrappers. The LogTest fixture makes a
 * fresh LOG for each test and, on teardown, unregisters any system log before destroying it, so no
 * test leaves a registered pointer to a freed object. Relative log names end up in the fixture's
 * ScratchDir, and Masked hides the times so whole outputs can be compared.
 */
#include "base/log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdarg>
#include <cstring>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/scratch_dir.h"

namespace {

// Matches the 23-character timestamp that starts each line, e.g. 2003-09-17 10:11:12.123: the
// date, a space, then the time with milliseconds.
const char kTimestampPattern[] = R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3})";

// Replaces the timestamp at the start of every line with "<time>".
std::string Masked(const std::string& text) {
  // Static, so the pattern is compiled once. The (^|\n) group lets a match start at the text's
  // start or just after a newline, and $1 puts that newline back, so only the timestamps change
  // and a text with none is returned as it was.
  static const std::regex timestamp(std::string("(^|\n)") + kTimestampPattern);
  return std::regex_replace(text, timestamp, "$1<time>");
}

// The format attribute makes the compiler check each call's arguments against its format string; 6
// is the format and 7 the first variadic argument. Write takes a va_list, so this wrapper builds
// one and ends it after the call.
__attribute__((format(printf, 6, 7))) void WriteTo(LOG* log, const char* moduleTag, int line,
                                                   char severity, const char* messageTag,
                                                   const char* format, ...) {
  va_list args;
  va_start(args, format);
  log->Write(moduleTag, line, severity, messageTag, format, args);
  va_end(args);
}

// Same wrapper for the static FormatLine, whose format is argument 8; the line is written into
// buffer and size bounds it.
__attribute__((format(printf, 8, 9))) void FormatInto(char* buffer, std::size_t size,
                                                      const char* timestamp, const char* moduleTag,
                                                      int line, char severity,
                                                      const char* messageTag, const char* format,
                                                      ...) {
  va_list args;
  va_start(args, format);
  LOG::FormatLine(buffer, size, timestamp, moduleTag, line, severity, messageTag, format, args);
  va_end(args);
}

// Each case fixes the layout: timestamp, severity, module tag padded or cut to 8 characters,
// message tag padded or cut to 10, each followed by one space, then <text> and the line number in
// brackets. For example 'TRNCLINIX' loses its ninth letter and 'FAILOVER_BADINI' becomes
// 'FAILOVER_B'; null tags are written as blanks of the same widths, and a negative line number is
// printed as given.
TEST(LogLine, LayoutPadsAndCutsTheTags) {
  const struct {
    const char* moduleTag;
    char severity;
    const char* messageTag;
    int line;
    const char* expected;
  } cases[] = {
      {"TRNCLINI", 'E', "NONAMEW32", 12,
       "2003-09-17 10:11:12.123 E TRNCLINI NONAMEW32  <text 7> (12)"},
      {"TRNCLINIX", 'W', "ABCD", 3, "2003-09-17 10:11:12.123 W TRNCLINI ABCD       <text 7> (3)"},
      {"CLAUTH", 'I', "FAILOVER_BADINI", 0,
       "2003-09-17 10:11:12.123 I CLAUTH   FAILOVER_B <text 7> (0)"},
      {nullptr, 'I', nullptr, -4, "2003-09-17 10:11:12.123 I                     <text 7> (-4)"},
  };
  for (const auto& c : cases) {
    char buffer[LOG::kBufferSize];
    FormatInto(buffer, sizeof buffer, "2003-09-17 10:11:12.123", c.moduleTag, c.line, c.severity,
               c.messageTag, "text %d", 7);
    EXPECT_STREQ(buffer, c.expected);
  }
}

// With a 20000-character text the line is longer than the buffer. The length check shows the
// buffer is filled up to its terminator, and the 'x> (7)' ending shows the text itself is cut so
// that the closing '>' and the line number survive. The timestamp passed here is null.
TEST(LogLine, OverLongMessageIsCutAtTheBufferKeepingTheEnd) {
  const std::string longText(20000, 'x');
  std::vector<char> line(LOG::kBufferSize);
  FormatInto(line.data(), line.size(), nullptr, "MOD", 7, 'E', "TAG", "%s", longText.c_str());
  const std::string written(line.data());
  EXPECT_EQ(written.size(), LOG::kBufferSize - 1);
  EXPECT_EQ(written.substr(written.size() - 6), "x> (7)");

  // Here the size is 60 inside an 80-byte array: the text shrinks to 'xx' so the whole line, with
  // its six-digit line number, takes 59 characters plus the terminator, and the '#' fill checked
  // below shows nothing is written past the given size.
  char small[80];
  std::memset(small, '#', sizeof small);
  FormatInto(small, 60, "2003-09-17 10:11:12.123", "MOD", 123456, 'E', "TAG", "%s", longText.c_str());
  EXPECT_EQ(std::string(small), "2003-09-17 10:11:12.123 E MOD      TAG        <xx> (123456)");
  for (std::size_t i = 60; i < sizeof small; ++i) ASSERT_EQ(small[i], '#') << i;
}

// The whole result must match the 23-character pattern, so nothing may follow the milliseconds in
// the kTimestampSize buffer.
TEST(LogLine, TimestampIsTwentyThreeCharactersOfLocalTime) {
  char timestamp[LOG::kTimestampSize];
  LOG::Timestamp(timestamp, sizeof timestamp);
  EXPECT_TRUE(std::regex_match(timestamp, std::regex(kTimestampPattern))) << timestamp;
}

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test gets a new LOG tagged with this source position; the ASSERT_NE stops the test if
    // New returns null.
    log_ = LOG::New(__FILE__, __LINE__);
    ASSERT_NE(log_, nullptr);
  }
  void TearDown() override {
    // Unregistering first means no registered pointer is left to the LOG destroyed next;
    // DestroyAndClear also sets log_ back to null.
    LOG::RegisterSystemLog(nullptr);
    DestroyAndClear(log_);
  }

  // Relative names such as tarncl.log passed to SetFileName land in this folder, where Read finds
  // them.
  ScratchDir scratch_;
  LOG* log_ = nullptr;
};

TEST_F(LogTest, LinesAreAppendedToTheFile) {
  // The file already holds a line, so the expected text shows the log appends rather than
  // truncating. SetFileName returns 1 on success.
  scratch_.Write("tarncl.log", "earlier line\n");
  ASSERT_EQ(log_->SetFileName("tarncl.log"), 1);
  WriteTo(log_, "CLAUTH", 33, 'I', "AUTH001", "user %s", "fred");
  WriteTo(log_, "CNFPRD", 34, 'E', "CNF", "%d of %d", 1, 2);
  EXPECT_EQ(Masked(scratch_.Read("tarncl.log")),
            "earlier line\n"
            "<time> I CLAUTH   AUTH001    <user fred> (33)\n"
            "<time> E CNFPRD   CNF        <1 of 2> (34)\n");
}

TEST_F(LogTest, WithoutFileNameLinesGoToStandardErrorAndNoFileIsMade) {
  // Naming a file and then clearing the name with null sends lines back to standard error; the
  // exists check below shows that naming a file alone creates nothing.
  ASSERT_EQ(log_->SetFileName("tarncl.log"), 1);
  ASSERT_EQ(log_->SetFileName(nullptr), 1);
  testing::internal::CaptureStderr();
  WriteTo(log_, "TRNCLINI", 5, 'W', "DISABLED", "to stderr");
  EXPECT_EQ(Masked(testing::internal::GetCapturedStderr()),
            "<time> W TRNCLINI DISABLED   <to stderr> (5)\n");
  EXPECT_FALSE(std::filesystem::exists("tarncl.log"));
}

TEST_F(LogTest, LogFileThatCannotBeOpenedReportsOnStandardError) {
  // A directory stands in for a read-only file: it cannot be opened for writing, even by root.
  ASSERT_EQ(mkdir("tarncl.log", 0755), 0);
  ASSERT_EQ(log_->SetFileName("tarncl.log"), 1);
  testing::internal::CaptureStderr();
  WriteTo(log_, "MOD", 9, 'E', "TAG", "lost");
  const std::string captured = testing::internal::GetCapturedStderr();
  // Group 1 captures the line echoed on standard error, and the back-reference \1 requires the
  // report that follows to quote exactly that line, with the file name.
  const std::regex lineAndReport(std::string("(") + kTimestampPattern +
                                 R"re( E MOD      TAG        <lost> \(9\))\nFailed to write "\1" in the file tarncl.log\n)re");
  EXPECT_TRUE(std::regex_match(captured, lineAndReport)) << captured;
}

TEST_F(LogTest, RefusedWriteReportsOnStandardError) {
  // /dev/full opens but refuses every write for lack of space, so this checks a failed write
  // rather than a failed open; systems without it skip the test.
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  ASSERT_EQ(log_->SetFileName("/dev/full"), 1);
  testing::internal::CaptureStderr();
  WriteTo(log_, "MOD", 10, 'E', "TAG", "no space");
  const std::string report = testing::internal::GetCapturedStderr();
  // Unlike the open failure above, only the report appears, with the refused line quoted inside
  // it.
  EXPECT_TRUE(std::regex_match(report, std::regex(std::string("Failed to write \"") + kTimestampPattern +
                                                  R"re( E MOD      TAG        <no space> \(10\)" in the file /dev/full\n)re")))
      << report;
}

TEST_F(LogTest, KeptOpenFileIsLeftWhenTheNameChanges) {
  // With close-after-write off the file stays open between writes; a new name must still send the
  // next line to the new file, and the first file keeps only its own line.
  log_->SetCloseAfterWrite(false);
  ASSERT_EQ(log_->SetFileName("first.log"), 1);
  WriteTo(log_, "MOD", 1, 'I', "TAG", "one");
  ASSERT_EQ(log_->SetFileName("second.log"), 1);
  WriteTo(log_, "MOD", 2, 'I', "TAG", "two");
  EXPECT_EQ(Masked(scratch_.Read("first.log")), "<time> I MOD      TAG        <one> (1)\n");
  EXPECT_EQ(Masked(scratch_.Read("second.log")), "<time> I MOD      TAG        <two> (2)\n");
}

// TARN_MESSAGE supplies the source line itself, hence the \d+ in its expected line. SetQuiet makes
// the next Message only format its line into LastLine without printing it, and the message after
// that is printed again, so quiet lasts for one message.
TEST(LogMessage, BeforeAnySystemLogGoesToStandardErrorAndQuietOnlyFormats) {
  LOG::RegisterSystemLog(nullptr);
  testing::internal::CaptureStderr();
  TARN_MESSAGE("EARLY", 'E', "FIRST", "seen %d", 1);
  LOG::SetQuiet();
  LOG::Message("EARLY", 77, 'I', "QUIET", "not seen");
  const std::string quietLine = LOG::LastLine();
  LOG::Message("EARLY", 78, 'I', "AGAIN", "seen again");
  const std::string captured = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(std::regex_match(captured, std::regex(std::string(kTimestampPattern) +
                                                    R"( E EARLY    FIRST      <seen 1> \(\d+\)\n)" +
                                                    kTimestampPattern +
                                                    R"( I EARLY    AGAIN      <seen again> \(78\)\n)")))
      << captured;
  EXPECT_EQ(Masked(quietLine), "<time> I EARLY    QUIET      <not seen> (77)");
}

// Quiet suppresses the file write too, shown by no log file existing, but the line still lands in
// LastLine, which a second LOG copies to a trace file with WriteRaw. WriteRaw adds only a newline,
// with no timestamp or tags, as the second trace line shows.
TEST_F(LogTest, QuietMessageReachesOnlyLastLineOfTheSystemLog) {
  ASSERT_EQ(log_->SetFileName("tarncl.log"), 1);
  LOG::RegisterSystemLog(log_);
  EXPECT_EQ(LOG::SystemLog(), log_);
  LOG::SetQuiet();
  LOG::Message("NCTCPIP", 40, 'I', "TRACEHDR", "Node=%.512s Direction=%c Length=%ld", "TARNSRV", 'O',
               4L);
  EXPECT_FALSE(std::filesystem::exists("tarncl.log"));

  LOG* trace = LOG::New(__FILE__, __LINE__);
  ASSERT_NE(trace, nullptr);
  ASSERT_EQ(trace->SetFileName("tarncl.trc"), 1);
  trace->WriteRaw(LOG::LastLine());
  trace->WriteRaw("  0000: 41420043 44");
  // The fixture's TearDown destroys only log_, so this second LOG is destroyed here.
  trace->Destroy();
  EXPECT_EQ(Masked(scratch_.Read("tarncl.trc")),
            "<time> I NCTCPIP  TRACEHDR   <Node=TARNSRV Direction=O Length=4> (40)\n"
            "  0000: 41420043 44\n");

  // This message reaches the file, so the earlier SetQuiet no longer applies.
  LOG::Message("MOD", 41, 'W', "LOUD", "written");
  EXPECT_EQ(Masked(scratch_.Read("tarncl.log")), "<time> W MOD      LOUD       <written> (41)\n");
}

// Comparing the MEMCLS block count before New and after Destroy shows the LOG returns every block
// it took from the pool, and destroying the registered log also clears SystemLog.
TEST_F(LogTest, DestroyUnregistersTheSystemLogAndFreesEverything) {
  const std::int32_t blocks = MEMCLS::BlockCount();
  LOG* log = LOG::New(__FILE__, __LINE__);
  ASSERT_NE(log, nullptr);
  ASSERT_EQ(log->SetFileName("tarncl.log"), 1);
  LOG::RegisterSystemLog(log);
  log->Destroy();
  EXPECT_EQ(LOG::SystemLog(), nullptr);
  EXPECT_EQ(MEMCLS::BlockCount(), blocks);
}

// Records what it is given and raises a message of its own while it has the line.
class EchoingSink : public LOGSINK {
 public:
  const char* ClassName() const override { return "ECHOSINK"; }
  // Called with the parts of one line while the log is still handling it.
  void Deliver(const char* timestamp, const char* moduleTag, char severity, const char* messageTag,
               const char* text) override {
    received = std::string(timestamp) + "|" + moduleTag + "|" + severity + "|" + messageTag + "|" + text;
    // Raising a message from inside Deliver is the case under test: the log must take it at once
    // rather than wait for the outer message to finish.
    LOG::Message("SINK", 99, 'W', "NESTED", "from %s", "inside");
  }
  std::string received;
};

// With both a sink and a stream set, the outer message reaches only the sink and the nested one
// only the stream: nested.out holds just the SINK line, received still holds the outer text rather
// than being overwritten by a nested delivery, and tarncl.log is never made. The sink gets the
// text with ' (12)' appended and no brackets, while LastLine keeps the outer line in full layout
// even after the nested message.
TEST_F(LogTest, MessageFromInsideTheSinkIsWrittenAtOnceWithoutDeadlock) {
  EchoingSink sink;
  ASSERT_EQ(log_->SetFileName("tarncl.log"), 1);
  FILE* stream = std::fopen("nested.out", "w+");
  ASSERT_NE(stream, nullptr);
  log_->SetStream(stream);
  log_->SetSink(&sink);
  LOG::RegisterSystemLog(log_);

  LOG::Message("OUTER", 12, 'E', "TAG", "outer %d", 1);

  EXPECT_EQ(Masked(sink.received), "<time>|OUTER|E|TAG|outer 1 (12)");
  EXPECT_EQ(Masked(LOG::LastLine()), "<time> E OUTER    TAG        <outer 1> (12)");
  // fclose flushes the buffered line before the file is read back.
  std::fclose(stream);
  EXPECT_EQ(Masked(scratch_.Read("nested.out")), "<time> W SINK     NESTED     <from inside> (99)\n");
  EXPECT_FALSE(std::filesystem::exists("tarncl.log"));
}

// Splits on newlines; getline drops each '\n', and a trailing newline adds no empty element.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Four threads of 200 messages give 800 lines to check.
constexpr int kThreads = 4;
constexpr int kMessagesPerThread = 200;

// Thread t uses line number 500 + t and ends its text with 100 to 149 copies of one letter, 'a'
// for thread 0 up to 'd' for thread 3, so lines mixed from two threads' pieces would not match.
void RaiseFromThreads() {
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kMessagesPerThread; ++i)
        LOG::Message("WORKER", 500 + t, 'I', "BUSY", "thread %d message %d %s", t, i,
                     std::string(100 + i % 50, 'a' + t).c_str());
    });
  }
  for (auto& thread : threads) thread.join();
}

void ExpectWholeLines(const std::string& text) {
  // Group 1 captures the thread number in the text and \1 requires the line number to be 50
  // followed by that digit, so both parts of a line must come from the same thread; the count
  // shows no line was lost or split.
  const std::regex whole(std::string(kTimestampPattern) +
                         R"( I WORKER   BUSY       <thread (\d) message \d+ ([a-d])+> \(50\1\))");
  const std::vector<std::string> lines = Lines(text);
  EXPECT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kMessagesPerThread));
  for (const std::string& line : lines) ASSERT_TRUE(std::regex_match(line, whole)) << line;
}

TEST_F(LogTest, ConcurrentWritersLeaveOnlyWholeLines) {
  ASSERT_EQ(log_->SetFileName("tarncl.log"), 1);
  LOG::RegisterSystemLog(log_);
  RaiseFromThreads();
  ExpectWholeLines(scratch_.Read("tarncl.log"));
}

// Without a system log the messages go to standard error, and they must still arrive as whole
// lines.
TEST(LogMessage, ConcurrentMessagesBeforeAnySystemLogStayWhole) {
  LOG::RegisterSystemLog(nullptr);
  testing::internal::CaptureStderr();
  RaiseFromThreads();
  ExpectWholeLines(testing::internal::GetCapturedStderr());
}

}  // namespace
