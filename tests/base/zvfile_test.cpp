/*
 * Tests ZVFILE, a file object from ZVFILE::Create that is opened with a mix of kRead, kWrite,
 * kAppend, kText and kExclusive. Open answers 1 or 0, the read and write calls answer byte counts,
 * and a refused open leaves no stream. Relative names resolve to the files that ScratchDir writes
 * and reads, and opening again on the same object first closes its previous file.
 */
#include "base/zvfile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/scratch_dir.h"

namespace {

// A file object that is destroyed (and so closed) with the scope.
struct File {
  ZVFILE* object = ZVFILE::Create(__FILE__, __LINE__);
  File() { EXPECT_NE(object, nullptr); }
  ~File() { DestroyAndClear(object); }
  ZVFILE* operator->() const { return object; }
};

// Reads the file in text mode through a buffer of size bytes filled with '#'. Every nonzero count
// must be followed by a terminator, and the final 0 must leave an empty string.
std::vector<std::string> ReadAllLines(const std::string& name, std::size_t size) {
  File file;
  EXPECT_EQ(file->Open(name.c_str(), ZVFILE::kRead | ZVFILE::kText), 1);
  std::vector<std::string> lines;
  std::vector<char> buffer(size, '#');
  while (std::size_t count = file->ReadLine(buffer.data(), size)) {
    EXPECT_EQ(buffer[count], '\0');
    lines.emplace_back(buffer.data(), count);
  }
  EXPECT_EQ(buffer[0], '\0');
  return lines;
}

TEST(ZvFileReadLine, DeliversNonEmptyLinesCutToTheBuffer) {
  struct Case {
    const char* name;
    std::string content;
    std::size_t size;
    std::vector<std::string> lines;
  };
  const std::string longLine(2000, 'x');
  // CR LF, LF and a lone CR each end a line, and empty lines are never delivered. A 2000-character
  // line read into a 1024-byte buffer arrives as 1023 characters, and the other 977 follow as a
  // line of their own.
  const Case cases[] = {
      {"CR LF", "alpha\r\nbeta\r\n", 64, {"alpha", "beta"}},
      {"LF", "alpha\nbeta\n", 64, {"alpha", "beta"}},
      {"CR alone", "alpha\rbeta", 64, {"alpha", "beta"}},
      {"only empty lines", "\n\r\n\n\r", 64, {}},
      {"empty file", "", 64, {}},
      {"empty lines between", "\n\na\n\n\r\nb\n\n", 64, {"a", "b"}},
      {"last line without line end", "one\ntwo", 64, {"one", "two"}},
      {"2000 characters, 1024 buffer", longLine + "\nnext\n", 1024,
       {std::string(1023, 'x'), std::string(977, 'x'), "next"}},
      {"line of exactly size - 1", "abc\ndef\n", 4, {"abc", "def"}},
  };
  ScratchDir scratch;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    scratch.Write("lines.txt", c.content);
    EXPECT_EQ(ReadAllLines(scratch.File("lines.txt"), c.size), c.lines);
  }
}

TEST(ZvFileReadLine, RefusesUnusableBuffers) {
  ScratchDir scratch;
  scratch.Write("a.txt", "abc\n");
  File file;
  ASSERT_EQ(file->Open("a.txt", ZVFILE::kRead), 1);
  // A null buffer or a size of 0 reads nothing and writes nothing.
  EXPECT_EQ(file->ReadLine(nullptr, 10), 0u);
  char one = 'z';
  EXPECT_EQ(file->ReadLine(&one, 0), 0u);
  EXPECT_EQ(one, 'z');
}

TEST(ZvFileOpen, ModesCreateEmptyAppendAndRead) {
  ScratchDir scratch;
  File file;
  EXPECT_EQ(file->Open("missing.txt", ZVFILE::kRead), 0);
  EXPECT_EQ(file->Handle(), nullptr);
  // A directory cannot be opened for reading, and kText alone, with no read or write mode, is
  // refused.
  EXPECT_EQ(file->Open(".", ZVFILE::kRead), 0);
  EXPECT_EQ(file->Open("x.txt", ZVFILE::kText), 0);

  scratch.Write("data.txt", "old content");
  // kWrite empties an existing file.
  ASSERT_EQ(file->Open("data.txt", ZVFILE::kWrite), 1);
  EXPECT_NE(file->Handle(), nullptr);
  EXPECT_EQ(file->Close(), 1);
  EXPECT_EQ(scratch.Read("data.txt"), "");

  ASSERT_EQ(file->Open("new.txt", ZVFILE::kWrite | ZVFILE::kText), 1);
  EXPECT_EQ(file->WriteString("first\n"), 6u);
  ASSERT_EQ(file->Open("new.txt", ZVFILE::kAppend), 1);  // closes the first stream
  EXPECT_EQ(file->WriteString("second\n"), 7u);
  // kRead together with kAppend still appends, so the third line lands at the end.
  ASSERT_EQ(file->Open("new.txt", ZVFILE::kRead | ZVFILE::kAppend), 1);
  EXPECT_EQ(file->WriteString("third\n"), 6u);
  file->Close();
  EXPECT_EQ(scratch.Read("new.txt"), "first\nsecond\nthird\n");

  ASSERT_EQ(file->Open("new.txt", ZVFILE::kRead | ZVFILE::kWrite), 1);  // read and write keeps
  char buffer[6] = {};
  EXPECT_EQ(file->Read(buffer, 5), 5u);
  EXPECT_STREQ(buffer, "first");
}

TEST(ZvFileWrite, ResultsOfTheWriteOperations) {
  ScratchDir scratch;
  File file;
  // Without a stream every write answers 0; an empty or null text and a zero count also write
  // nothing.
  EXPECT_EQ(file->WriteString("no stream"), 0u);
  EXPECT_EQ(file->Newline(), 0);
  ASSERT_EQ(file->Open("out.txt", ZVFILE::kWrite), 1);
  EXPECT_EQ(file->WriteString(""), 0u);
  EXPECT_EQ(file->WriteString(nullptr), 0u);
  EXPECT_EQ(file->Write("abc", 0), 0u);
  EXPECT_EQ(file->Write("abc", 3), 3u);
  EXPECT_EQ(file->WriteChar(' '), 1u);
  // WriteNumber answers the number of characters written: 3 for "-42" and 20 for LONG_MIN.
  EXPECT_EQ(file->WriteNumber(-42), 3u);
  EXPECT_EQ(file->WriteChar(' '), 1u);
  EXPECT_EQ(file->WriteNumber(-9223372036854775807L - 1), 20u);
  EXPECT_EQ(file->Newline(), 1);
  EXPECT_EQ(file->Read(nullptr, 1), 0u);
  EXPECT_EQ(file->Close(), 1);
  EXPECT_EQ(scratch.Read("out.txt"), "abc -42 -9223372036854775808\n");
}

TEST(ZvFileWrite, FullDeviceFailsTheWriteOrTheClose) {
  File file;
  if (file->Open("/dev/full", ZVFILE::kWrite) != 1) GTEST_SKIP() << "no /dev/full";
  const std::string block(256 * 1024, 'x');
  // A write this large fails at once on the full device.
  EXPECT_EQ(file->Write(block.data(), block.size()), 0u);
  EXPECT_EQ(file->WriteChar('y'), 0u);  // the failure sticks
  EXPECT_EQ(file->Close(), 0);

  ASSERT_EQ(file->Open("/dev/full", ZVFILE::kWrite), 1);
  EXPECT_EQ(file->WriteString("small"), 5u);  // still in the stream's buffer
  // The small write was only buffered, so the failure surfaces when Close flushes it.
  EXPECT_EQ(file->Close(), 0);
}

TEST(ZvFileSharing, SecondOpenerFollowsTheFirstOpenersSharing) {
  struct Case {
    int first;
    int second;
    bool secondOpens;
  };
  constexpr int R = ZVFILE::kRead, W = ZVFILE::kWrite, A = ZVFILE::kAppend, X = ZVFILE::kExclusive;
  // Readers share with each other and with one writer. Two writers conflict, counting kAppend and
  // kRead|kWrite as writers, and kExclusive on either side refuses the second opener. Each refusal
  // must end once the first opener closes.
  const Case cases[] = {
      {R, R, true},          {R, W, true},          {W, R, true},
      {W, W, false},         {W, A, false},         {A, R | W, false},
      {R | W, W, false},     {R | X, R, false},     {W | X, R, false},
      {R, R | X, false},     {W, W | X, false},     {R | X, W | X, false},
  };
  ScratchDir scratch;
  scratch.Write("shared.txt", "keep");
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.first << " then " << c.second);
    File first, second;
    ASSERT_EQ(first->Open("shared.txt", c.first), 1);
    EXPECT_EQ(second->Open("shared.txt", c.second), c.secondOpens ? 1 : 0);
    EXPECT_EQ(second->Handle() != nullptr, c.secondOpens);
    if (c.secondOpens) continue;
    first->Close();
    EXPECT_EQ(second->Open("shared.txt", c.second), 1);  // free again once the first closes
    second->Close();
    // The opens above may have emptied the file, so its content is put back.
    scratch.Write("shared.txt", "keep");
  }
}

TEST(ZvFileSharing, RefusedWriterLeavesTheFileAsItWas) {
  ScratchDir scratch;
  File holder, intruder;
  ASSERT_EQ(holder->Open("log.txt", ZVFILE::kWrite), 1);
  ASSERT_EQ(holder->WriteString("line one\n"), 9u);
  ASSERT_EQ(std::fflush(holder->Handle()), 0);
  // The refused writer must not empty the file, so the flushed line stays.
  EXPECT_EQ(intruder->Open("log.txt", ZVFILE::kWrite), 0);
  EXPECT_EQ(scratch.Read("log.txt"), "line one\n");
}

TEST(ZvFileSharing, ReopeningReleasesThePreviousFile) {
  ScratchDir scratch;
  scratch.Write("a.txt", "a");
  scratch.Write("b.txt", "b");
  File owner, other;
  ASSERT_EQ(owner->Open("a.txt", ZVFILE::kRead | ZVFILE::kExclusive), 1);
  EXPECT_EQ(other->Open("a.txt", ZVFILE::kRead), 0);
  // Opening b.txt releases the exclusive hold on a.txt, so another reader can get in.
  ASSERT_EQ(owner->Open("b.txt", ZVFILE::kRead | ZVFILE::kExclusive), 1);
  EXPECT_EQ(other->Open("a.txt", ZVFILE::kRead), 1);
}

}  // namespace
