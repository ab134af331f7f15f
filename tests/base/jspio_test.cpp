/*
 * Tests the record writer JSPPRY, which writes name=value; records to a C stream, escaping with
 * '/' and indenting by level, and MSGPROD, a producer that forwards its writes to a bound writer.
 * The fixture makes a fresh writer per test and checks the MEMCLS block count afterwards;
 * WrittenBy binds a new file, runs the body, closes the file so the bytes are flushed, and returns
 * them. Later tests swap in failing streams to check that a failed write returns 0.
 */
#include "base/jspio.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/scratch_dir.h"

namespace {

struct RecordWriterTest : ::testing::Test {
  void SetUp() override {
    blocksBefore = MEMCLS::BlockCount();
    writer = JSPPRY::New(__FILE__, __LINE__);
    ASSERT_NE(writer, nullptr);
  }
  void TearDown() override {
    writer->Destroy();
    EXPECT_EQ(MEMCLS::BlockCount(), blocksBefore);
  }
  // Runs body with the writer bound to a fresh file and returns the bytes that reached the file.
  template <class Body>
  std::string WrittenBy(Body body) {
    // Each call reopens the file in "w" mode, so only the current body's bytes are returned.
    FILE* file = std::fopen(dir.File("record.txt").c_str(), "w");
    writer->SetStream(file);
    body();
    std::fclose(file);
    return dir.Read("record.txt");
  }

  ScratchDir dir;
  std::int32_t blocksBefore = 0;
  JSPPRY* writer = nullptr;
};

TEST_F(RecordWriterTest, ProducerWritesPairsThroughTheFileWriter) {
  MSGPROD* producer = MSGPROD::New(__FILE__, __LINE__);
  ASSERT_NE(producer, nullptr);
  EXPECT_EQ(producer->WritePair("Version", "3.1.0"), 0);  // not bound yet
  producer->Bind(writer);
  const std::string written = WrittenBy([&] {
    EXPECT_EQ(producer->WritePair("Producer", "tarncl32.dll"), 1);
    EXPECT_EQ(producer->WritePair("Version", "3.1.0"), 1);
    // WriteEscaped writes the text with only the given terminator escaped and adds no terminator
    // or line feed, so the next pair follows it directly.
    EXPECT_EQ(producer->WriteEscaped("a;b", ';'), 1);
    producer->Destroy();  // leaves the writer alive
    EXPECT_EQ(writer->WritePair("Config", "/home/u/tarncl.ini"), 1);
  });
  EXPECT_EQ(written, "Producer=tarncl32.dll;\nVersion=3.1.0;\na/;b;Config=//home//u//tarncl.ini;\n");
}

TEST_F(RecordWriterTest, EscapesTheSlashAndEachFieldsTerminator) {
  struct Case {
    const char* name;
    const char* value;
    const char* line;
  };
  const Case cases[] = {
      {"a=b", "c;d", "a/=b=c/;d;\n"},
      {"a/b", "c/d", "a//b=c//d;\n"},
      {"x;y", "p=q", "x;y=p=q;\n"},  // each field escapes only its own terminator
      {" \\ Ab", "", " \\ Ab=;\n"},
      {"==", "//;", "/=/==/////;;\n"},
      {"", "", "=;\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WrittenBy([&] { EXPECT_EQ(writer->WritePair(c.name, c.value), 1); }), c.line) << c.name;
  }
}

TEST_F(RecordWriterTest, IndentsByLevelAndObeysTheSwitches) {
  const std::string written = WrittenBy([&] {
    // Two blanks are written per indent level.
    writer->Indent(2);  // at level 0 nothing is written; the level rises afterwards
    writer->WritePair("deep", "1");
    writer->Indent(-1);  // the level drops first, then two blanks
    writer->WritePair("mid", "2");
    writer->SetIndentEachLine(false);
    writer->SetEndEachRecord(false);
    writer->WritePair("flat", "3");
    // A drop below zero stops at level 0.
    writer->Indent(-5);
    EXPECT_EQ(writer->Level(), 0);
  });
  EXPECT_EQ(written, "    deep=1;\n" "  " "  mid=2;\n" "flat=3;");
}

TEST_F(RecordWriterTest, RefusesMissingTextsAndStream) {
  EXPECT_EQ(writer->WritePair("name", "value"), 0);  // no stream yet
  const std::string written = WrittenBy([&] {
    EXPECT_EQ(writer->WritePair(nullptr, "value"), 0);
    EXPECT_EQ(writer->WritePair("name", nullptr), 0);
  });
  EXPECT_EQ(written, "");
}

TEST_F(RecordWriterTest, FullDiskFailsThePair) {
  FILE* full = std::fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  // Unbuffered, so the error from /dev/full reaches the writing call instead of a later flush.
  std::setvbuf(full, nullptr, _IONBF, 0);
  writer->SetStream(full);
  EXPECT_EQ(writer->WritePair("Version", "3.1.0"), 0);
  std::fclose(full);
}

// A stream that accepts a budget of bytes and then fails, keeping what it accepted.
struct Budget {
  std::size_t left;
  std::string accepted;
};

// Returns fewer bytes than asked for once the budget runs out, which the stream reports as a write
// error.
ssize_t WriteWithinBudget(void* cookie, const char* bytes, std::size_t n) {
  auto* budget = static_cast<Budget*>(cookie);
  const std::size_t taken = n < budget->left ? n : budget->left;
  budget->accepted.append(bytes, taken);
  budget->left -= taken;
  return static_cast<ssize_t>(taken);
}

TEST_F(RecordWriterTest, FailureStopsTheRecordBeforeItsLineFeed) {
  // A budget of 5 cuts the record inside its name; a budget of 14 takes the whole record but not
  // its line feed, and the failure still returns 0. The following pair fails with nothing left.
  for (const auto& [budget, accepted] : {std::pair<std::size_t, std::string>{5, "Versi"},
                                        std::pair<std::size_t, std::string>{14, "Version=3.1.0;"}}) {
    Budget sink{budget, {}};
    FILE* stream = fopencookie(&sink, "w", cookie_io_functions_t{nullptr, WriteWithinBudget, nullptr, nullptr});
    ASSERT_NE(stream, nullptr);
    std::setvbuf(stream, nullptr, _IONBF, 0);
    writer->SetStream(stream);
    EXPECT_EQ(writer->WritePair("Version", "3.1.0"), 0) << budget;
    EXPECT_EQ(writer->WritePair("Next", "x"), 0) << budget;
    std::fclose(stream);
    EXPECT_EQ(sink.accepted, accepted);
  }
}

}  // namespace
