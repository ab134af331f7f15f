// Command files as streams of words, and keyboard lines.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/scratch_dir.h"
#include "testconsole/answers.h"

namespace {

using tarnedu::CommandFile;
using tarnedu::kAnswerMax;

// Words writes the bytes to a file in a fresh scratch folder, reads words until ReadWord fails,
// and also checks that the file then reports its end. The CommandFile is declared after the
// ScratchDir, so it goes before the folder is removed.
std::vector<std::string> Words(const std::string& bytes) {
  ScratchDir scratch;
  scratch.Write("words.tcf", bytes);
  CommandFile file(std::fopen(scratch.File("words.tcf").c_str(), "r"));
  std::vector<std::string> words;
  std::string word;
  while (file.ReadWord(&word)) words.push_back(word);
  EXPECT_TRUE(file.Ended());
  return words;
}

// The cases set the word rules: blanks, tabs, line ends and NUL separate words, and a lone dot
// reads as an empty word. Quotes join blanks and lines into one word, even in the middle of a
// word, and an unclosed quote runs to the end. A carriage return is dropped only before a line
// feed.
TEST(CommandFileTest, WordsSeparatorsQuotesAndDots) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> words;
  } cases[] = {
      {"blanks tabs and lines", "cscons  .\t.\n\n  x\n", {"cscons", "", "", "x"}},
      {"carriage return before line feed", "show\r\nlist\r\n", {"show", "list"}},
      {"lone carriage return is a character", "a\rb c", {"a\rb", "c"}},
      {"NUL separates", std::string("a\0b", 3), {"a", "b"}},
      {"quotes keep blanks tabs and lines", "\"hello world\" \"a\tb\nc\"", {"hello world", "a\tb\nc"}},
      {"quotes inside a word", "ab\"c d\"e", {"abc de"}},
      {"quoted blank", "\" \" .", {" ", ""}},
      {"quoted dot is a dot", "\".\"", {""}},
      {"empty quotes", "\"\" x", {"", "x"}},
      {"quoted NUL is kept", std::string("\"a\0b\"", 5), {std::string("a\0b", 3)}},
      {"last word without line end", "show", {"show"}},
      {"unclosed quote runs to the end", "\"abc def", {"abc def"}},
      {"only blanks", " \n\t ", {}},
  };
  // Each case is checked on its own and named on failure, so one bad rule does not hide the
  // others.
  for (const Case& c : cases) {
    EXPECT_EQ(Words(c.bytes), c.words) << c.name;
  }
}

// The long word keeps only its first kAnswerMax characters, and its other 500 are dropped rather
// than read as a second word, so "next" comes second. The quoted word is cut the same way: its
// tail, " quoted" included, is lost, which leaves exactly four words.
TEST(CommandFileTest, LongWordIsCutAndItsRestDropped) {
  const std::string longWord(kAnswerMax + 500, 'x');
  const std::vector<std::string> words = Words(longWord + " next \"" + longWord + " quoted\" last");
  ASSERT_EQ(words.size(), 4u);
  EXPECT_EQ(words[0], std::string(kAnswerMax, 'x'));
  EXPECT_EQ(words[1], "next");
  EXPECT_EQ(words[2].size(), kAnswerMax);
  EXPECT_EQ(words[3], "last");
}

// Position is taken after "one", so it marks the start of "two". A failed read past the end leaves
// the word empty, and Seek clears Ended so the same word can be read again.
TEST(CommandFileTest, SeekGoesBackAfterTheEnd) {
  ScratchDir scratch;
  scratch.Write("f.tcf", "one two");
  CommandFile file(std::fopen(scratch.File("f.tcf").c_str(), "r"));
  std::string word;
  ASSERT_TRUE(file.ReadWord(&word));
  const size_t second = file.Position();
  ASSERT_TRUE(file.ReadWord(&word));
  EXPECT_EQ(word, "two");
  EXPECT_TRUE(file.Ended());
  EXPECT_FALSE(file.ReadWord(&word));
  EXPECT_EQ(word, "");
  file.Seek(second);
  EXPECT_FALSE(file.Ended());
  ASSERT_TRUE(file.ReadWord(&word));
  EXPECT_EQ(word, "two");
}

// The stream comes from a pipe, which cannot be rewound, yet the test requires Seek to return to
// the loop body twice. After "loop" and "2", Position marks "show".
TEST(CommandFileTest, PipeGoesBackToo) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const std::string text = "loop 2\r\nshow endloop";
  ASSERT_EQ(write(ends[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
  close(ends[1]);
  CommandFile file(fdopen(ends[0], "r"));
  std::string word;
  ASSERT_TRUE(file.ReadWord(&word));
  ASSERT_TRUE(file.ReadWord(&word));
  const size_t body = file.Position();
  for (int pass = 0; pass < 2; ++pass) {
    file.Seek(body);
    ASSERT_TRUE(file.ReadWord(&word));
    EXPECT_EQ(word, "show");
    ASSERT_TRUE(file.ReadWord(&word));
    EXPECT_EQ(word, "endloop");
    EXPECT_TRUE(file.Ended());
  }
}

// A line ends at a line feed, and a carriage return before it is dropped. An empty line is kept,
// and the last line is read even without a line end. The long line is cut to kAnswerMax, and its
// ten extra 'y's never become a line.
TEST(StreamLineReaderTest, LinesWithoutLineEndsAndCutAtTheAnswerSize) {
  FILE* in = std::tmpfile();
  const std::string longLine(kAnswerMax + 10, 'y');
  const std::string text = "first\r\n\n" + longLine + "\nlast";
  std::fwrite(text.data(), 1, text.size(), in);
  std::rewind(in);
  tarnedu::StreamLineReader reader(in);
  std::string line;
  std::vector<std::string> lines;
  while (reader.ReadLine("", &line)) lines.push_back(line);
  std::fclose(in);
  EXPECT_EQ(lines, (std::vector<std::string>{"first", "", std::string(kAnswerMax, 'y'), "last"}));
}

}  // namespace
