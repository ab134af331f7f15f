// The frame reader over literal byte strings: whole messages out of any slicing of the stream,
// over-long messages kept in part, and a negative prefix.
#include "client/transport/framereader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

// Prepends the body length as four bytes, most significant first. A 300-byte body gets 00 00 01
// 2C.
std::string Framed(const std::string& body) {
  const auto n = static_cast<std::uint32_t>(body.size());
  std::string prefix = {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                        static_cast<char>(n)};
  return prefix + body;
}

// The body holds the bytes kept and length holds the length announced. The two differ only for a
// message cut short by the keep limit or the buffer.
struct Cut {
  std::string body;
  std::int32_t length;
};

// Feeds `stream` in slices ending at `cuts` (positions in ascending order) and collects every
// message the reader yields.
std::vector<Cut> CutStream(FrameReader& reader, const std::string& stream, const std::vector<size_t>& cuts) {
  std::vector<Cut> out;
  size_t from = 0;
  auto drain = [&] {
    FrameReader::Frame frame;
    // Draining after every Feed empties the reader's buffer before the next slice is offered, so a
    // 1024-byte reader can take a longer stream.
    while (reader.Next(&frame) == FrameReader::Status::kFrame) {
      out.push_back({std::string(frame.body, static_cast<size_t>(frame.kept)), frame.length});
    }
  };
  std::vector<size_t> ends = cuts;
  // The stream's end closes the last slice, so an empty cuts list feeds the whole stream in one
  // go.
  ends.push_back(stream.size());
  for (const size_t to : ends) {
    while (from < to) {
      // Feed returns how many bytes it took, which can be fewer than offered. The rest is offered
      // again after draining.
      from += reader.Feed(stream.data() + from, to - from);
      drain();
    }
  }
  drain();
  return out;
}

// One of each shape: empty, short, with zero bytes and high bytes, and a long one.
const std::vector<std::string> kMessages = {
    ""s, "A"s, "0000004400      CSSEND"s, "\0\0\0\x01\xff\x80"s, std::string(300, 'x'), "TARN"s,
};

std::string Stream() {
  std::string stream;
  for (const auto& message : kMessages) stream += Framed(message);
  return stream;
}

void ExpectAllMessages(const std::vector<Cut>& got) {
  ASSERT_EQ(got.size(), kMessages.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].body, kMessages[i]) << "message " << i;
    EXPECT_EQ(got[i].length, static_cast<std::int32_t>(kMessages[i].size()));
  }
}

class FrameReaderTest : public ::testing::Test {
 protected:
  // Init gives the reader a 1024-byte buffer and returns 1 on success.
  void SetUp() override { ASSERT_EQ(reader_.Init(1024), 1); }
  FrameReader reader_;
};

TEST_F(FrameReaderTest, WholeStreamAtOnce) { ExpectAllMessages(CutStream(reader_, Stream(), {})); }

TEST_F(FrameReaderTest, OneByteAtATime) {
  const std::string stream = Stream();
  std::vector<size_t> cuts;
  for (size_t i = 1; i < stream.size(); ++i) cuts.push_back(i);
  ExpectAllMessages(CutStream(reader_, stream, cuts));
}

TEST_F(FrameReaderTest, SplitAtEveryPosition) {
  const std::string stream = Stream();
  for (size_t at = 1; at < stream.size(); ++at) {
    // A fresh reader for each split point, so nothing left from one split affects the next.
    FrameReader reader;
    ASSERT_EQ(reader.Init(1024), 1);
    SCOPED_TRACE("split at " + std::to_string(at));
    ExpectAllMessages(CutStream(reader, stream, {at}));
  }
}

TEST_F(FrameReaderTest, PartialMessageIsReportedUntilComplete) {
  const std::string framed = Framed("HELLO");
  EXPECT_FALSE(reader_.HasPartial());
  reader_.Feed(framed.data(), 2);
  FrameReader::Frame frame;
  EXPECT_EQ(reader_.Next(&frame), FrameReader::Status::kNeedMore);
  EXPECT_TRUE(reader_.HasPartial());
  // Only the two prefix bytes have arrived, and PartialBytes exposes exactly those.
  EXPECT_EQ(std::string(reader_.PartialBytes(), reader_.PartialSize()), framed.substr(0, 2));
  reader_.Feed(framed.data() + 2, framed.size() - 2);
  ASSERT_EQ(reader_.Next(&frame), FrameReader::Status::kFrame);
  EXPECT_FALSE(reader_.HasPartial());
  // Once the only frame is taken, nothing is pending and HasPartial turns false.
  EXPECT_EQ(reader_.Next(&frame), FrameReader::Status::kNeedMore);
}

TEST_F(FrameReaderTest, NegativePrefixBreaksTheStream) {
  // Read as a signed big-endian 32-bit value, FF FF FF FE is -2.
  const std::string stream = "\xff\xff\xff\xfe"s + Framed("after");
  reader_.Feed(stream.data(), stream.size());
  FrameReader::Frame frame;
  EXPECT_EQ(reader_.Next(&frame), FrameReader::Status::kBadLength);
  // kBadLength persists: the valid frame behind the bad prefix is never reached.
  EXPECT_EQ(reader_.Next(&frame), FrameReader::Status::kBadLength);
  // Clear discards everything held, including the framed "after", so the next Feed starts on a
  // fresh prefix.
  reader_.Clear();
  const std::string next = Framed("ok");
  reader_.Feed(next.data(), next.size());
  ASSERT_EQ(reader_.Next(&frame), FrameReader::Status::kFrame);
  EXPECT_EQ(std::string(frame.body, 2), "ok");
}

// A message over the keep limit gives its first bytes and its announced length; the rest is dropped
// however it is sliced, and the next message is cut from the right place.
TEST_F(FrameReaderTest, OverLongMessageKeepsItsHeadAndTheNextMessageFollows) {
  const std::string longBody = "HEAD" + std::string(2000, 'z');
  const std::string stream = Framed(longBody) + Framed("next");
  // Slices of 1, 7 and 100 bytes and the whole stream, so the dropped tail crosses many Feed
  // boundaries.
  for (const size_t slice : {size_t{1}, size_t{7}, size_t{100}, stream.size()}) {
    FrameReader reader;
    ASSERT_EQ(reader.Init(1024), 1);
    // With a keep limit of 4 the kept body is exactly HEAD. The announced length stays 2004, that
    // is 4 plus 2000.
    reader.SetKeepLimit(4);
    std::vector<size_t> cuts;
    for (size_t at = slice; at < stream.size(); at += slice) cuts.push_back(at);
    const std::vector<Cut> got = CutStream(reader, stream, cuts);
    ASSERT_EQ(got.size(), 2u) << "slice " << slice;
    EXPECT_EQ(got[0].body, "HEAD");
    EXPECT_EQ(got[0].length, 2004);
    EXPECT_EQ(got[1].body, "next");
  }
}

TEST_F(FrameReaderTest, MessageLongerThanTheBufferIsCutAtItsCapacity) {
  const std::string stream = Framed(std::string(5000, 'q')) + Framed("tail");
  std::vector<size_t> cuts;
  // Cuts every 512 bytes, so the 5000-byte body arrives in several slices while the buffer is
  // full.
  for (size_t at = 512; at < stream.size(); at += 512) cuts.push_back(at);
  const std::vector<Cut> got = CutStream(reader_, stream, cuts);
  ASSERT_EQ(got.size(), 2u);
  // For a 1024-byte buffer the kept head is 1019 bytes, while the length still reports all 5000.
  EXPECT_EQ(got[0].body.size(), 1019u);
  EXPECT_EQ(got[0].length, 5000);
  EXPECT_EQ(got[1].body, "tail");
}

}  // namespace
