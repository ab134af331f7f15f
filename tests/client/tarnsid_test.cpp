/*
 * Exercises the TARNSID session object: creation from eight sequence digits and a buffer size, the
 * temporary identifier it starts with, and replacing and comparing the 34-byte identifier. It also
 * covers the in-use mark, the chunk area inside the message buffer and the replaceable work
 * buffer. TakeSequence hands out the digits from a counter that wraps, and New takes those digits.
 * The fixture compares MEMCLS::BlockCount before and after each test, so every allocation a
 * session makes must be released when it is destroyed.
 */
#include "client/engine/tarnsid.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

// Reads exactly the identifier's 34 bytes, as the comparisons need.
std::string Identifier(const TARNSID& session) {
  return std::string(session.Identifier(), TARNSID::kIdentifierLength);
}

// Pads a text with blanks to the 34 characters of an identifier.
std::string Padded(const std::string& text) {
  // Expects text of at most 34 characters.
  return text + std::string(TARNSID::kIdentifierLength - text.size(), ' ');
}

struct SessionTest : ::testing::Test {
  void SetUp() override { blocksBefore = MEMCLS::BlockCount(); }
  // The session a test leaves in session is destroyed here, so a test that fails midway still
  // releases it before the block count is compared.
  void TearDown() override {
    DestroyAndClear(session);
    EXPECT_EQ(MEMCLS::BlockCount(), blocksBefore) << "a session left memory behind";
  }
  std::int32_t blocksBefore = 0;
  TARNSID* session = nullptr;
};

TEST_F(SessionTest, NewSessionIsInUseWithItsTemporaryIdentifier) {
  // The last argument becomes the Initiating flag (1 here), and the 20000-byte message buffer is
  // allocated along with the object.
  session = TARNSID::New(__FILE__, __LINE__, "00000042", 20000, 1);
  ASSERT_NE(session, nullptr);
  // The temporary identifier is "TempID_" plus the sequence digits, 15 characters, padded with 19
  // blanks to 34.
  EXPECT_EQ(Identifier(*session), Padded("TempID_00000042"));
  EXPECT_STREQ(session->SequenceNumber(), "00000042");
  EXPECT_EQ(session->InUse(), 1);
  EXPECT_EQ(session->Initiating(), 1);
  EXPECT_EQ(session->SendingSide(), 0);
  EXPECT_EQ(session->BufferSize(), 20000);
  EXPECT_FALSE(session->HasChunkArea());
  EXPECT_EQ(session->LastChunk(), 0);
  EXPECT_EQ(session->WorkBuffer(), nullptr);
  // The whole buffer is the session's to write.
  session->Buffer()[0] = 'A';
  session->Buffer()[19999] = 'Z';
}

// TakeSequence writes the counter as eight digits and advances it. 99999999 is the last value and
// is followed by 0; a counter outside 0..99999999 is written as 00000000 and becomes 1.
TEST_F(SessionTest, SequenceNumbersFollowTheCounterAndWrapAfterTheLast) {
  struct Case {
    std::int32_t counter;
    const char* digits;
    std::int32_t next;
  };
  const Case cases[] = {
      {0, "00000000", 1},
      {41, "00000041", 42},
      {99999998, "99999998", 99999999},
      {99999999, "99999999", 0},
      {-3, "00000000", 1},         // a counter out of range starts again at 0
      {100000000, "00000000", 1},
  };
  for (const Case& c : cases) {
    std::int32_t counter = c.counter;
    // One extra byte for the terminator that the string comparison reads.
    char digits[TARNSID::kSequenceLength + 1];
    TARNSID::TakeSequence(&counter, digits);
    EXPECT_STREQ(digits, c.digits) << c.counter;
    EXPECT_EQ(counter, c.next) << c.counter;
  }
}

TEST_F(SessionTest, ConsecutiveSessionsGetConsecutiveIdentifiers) {
  // Starting at 99999999 shows the wrap across two sessions: the first gets that number, the
  // second gets 00000000.
  std::int32_t counter = 99999999;
  std::string identifiers;
  for (int i = 0; i < 2; ++i) {
    char digits[TARNSID::kSequenceLength + 1];
    TARNSID::TakeSequence(&counter, digits);
    TARNSID* next = TARNSID::New(__FILE__, __LINE__, digits, 100, i);
    ASSERT_NE(next, nullptr);
    identifiers += Identifier(*next) + "|";
    // Destroyed at once, since the fixture only destroys session and then compares block counts.
    next->Destroy();
  }
  EXPECT_EQ(identifiers, Padded("TempID_99999999") + "|" + Padded("TempID_00000000") + "|");
}

// SameIdentifier compares all 34 bytes exactly, letter case included, and a null identifier never
// matches. SetIdentifier refuses null and keeps the identifier it had.
TEST_F(SessionTest, IdentifierMatchesOnlyAllThirtyFourBytesExactly) {
  session = TARNSID::New(__FILE__, __LINE__, "00000001", 100, 0);
  ASSERT_NE(session, nullptr);
  const std::string server = "TARNSRV 0000004220240101120000 0001";
  ASSERT_EQ(session->SetIdentifier(server.substr(0, 34).c_str()), 1);
  struct Case {
    std::string identifier;
    int same;
  };
  const Case cases[] = {
      {server.substr(0, 34), 1},
      {"tarnsrv 0000004220240101120000 000", 0},  // letter case
      {"TARNSRV 0000004220240101120000 00 ", 0},  // last character
      {"TARNSRV 00000042202401011200000001", 0},  // a blank in the middle
  };
  for (const Case& c : cases) {
    // Every case is exactly 34 characters, so a mismatch comes from content, not length.
    ASSERT_EQ(c.identifier.size(), 34u) << c.identifier;
    EXPECT_EQ(session->SameIdentifier(c.identifier.c_str()), c.same) << c.identifier;
  }
  EXPECT_EQ(session->SameIdentifier(nullptr), 0);
  EXPECT_EQ(session->SetIdentifier(nullptr), 0);
  EXPECT_EQ(Identifier(*session), server.substr(0, 34));
}

// A session starts marked in use, so TryMarkInUse fails until ClearInUse. A failed mark leaves the
// session still marked.
TEST_F(SessionTest, SecondMarkInUseFailsAndLeavesTheMark) {
  session = TARNSID::New(__FILE__, __LINE__, "00000001", 100, 0);
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(session->TryMarkInUse(), 0);  // in use from creation
  EXPECT_EQ(session->ClearInUse(), 1);
  EXPECT_EQ(session->InUse(), 0);
  EXPECT_EQ(session->TryMarkInUse(), 1);
  EXPECT_EQ(session->TryMarkInUse(), 0);
  EXPECT_EQ(session->InUse(), 1);
  session->SetSendingSide();
  EXPECT_EQ(session->SendingSide(), 1);
}

// New refuses null digits, fewer than eight digits, and a non-digit or sign among the first eight.
// It also refuses a buffer size of 0, a negative size, or one above MEMCLS::kMaxRequest.
TEST_F(SessionTest, CreationFailsForBadSequenceDigitsOrBufferSize) {
  struct Case {
    const char* digits;
    std::int32_t size;
  };
  const Case cases[] = {
      {nullptr, 100},     {"1234567", 100},  {"1234567a", 100}, {"-1234567", 100},
      {"00000001", 0},    {"00000001", -1},  {"00000001", static_cast<std::int32_t>(MEMCLS::kMaxRequest) + 1},
  };
  for (const Case& c : cases) {
    ::testing::internal::CaptureStderr();  // the pool reports a size it refuses
    EXPECT_EQ(TARNSID::New(__FILE__, __LINE__, c.digits, c.size, 0), nullptr)
        << (c.digits != nullptr ? c.digits : "null") << " " << c.size;
    ::testing::internal::GetCapturedStderr();
  }
  // Only the first eight characters are taken, and a buffer of one byte is allowed.
  session = TARNSID::New(__FILE__, __LINE__, "12345678 and more", 1, 0);
  ASSERT_NE(session, nullptr);
  EXPECT_STREQ(session->SequenceNumber(), "12345678");
}

// SetChunkArea needs 0 <= start <= second bound <= 20000, the buffer size, and a refused call sets
// no area. The position can then move anywhere from the start, 99, to 20000 inclusive.
TEST_F(SessionTest, ChunkAreaStaysInsideTheBuffer) {
  session = TARNSID::New(__FILE__, __LINE__, "00000001", 20000, 1);
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(session->SetChunkArea(99, 20001), 0);
  EXPECT_EQ(session->SetChunkArea(100, 99), 0);
  EXPECT_EQ(session->SetChunkArea(-1, 10), 0);
  EXPECT_FALSE(session->HasChunkArea());
  ASSERT_EQ(session->SetChunkArea(99, 20000), 1);
  EXPECT_EQ(session->ChunkPosition(), 99);
  EXPECT_EQ(session->SetChunkPosition(20001), 0);
  EXPECT_EQ(session->SetChunkPosition(98), 0);
  EXPECT_EQ(session->SetChunkPosition(20000), 1);
  EXPECT_EQ(session->ChunkPosition(), 20000);
  // Any nonzero value is kept as 1.
  session->SetLastChunk(7);
  EXPECT_EQ(session->LastChunk(), 1);
}

// The second allocation replaces the first: the count rises by three, not four. The fixture's
// check then shows the remaining work buffer is freed with the session.
TEST_F(SessionTest, WorkBufferIsReplacedAndFreedWithTheSession) {
  session = TARNSID::New(__FILE__, __LINE__, "00000001", 100, 1);
  ASSERT_NE(session, nullptr);
  ASSERT_NE(session->AllocateWorkBuffer(64), nullptr);
  ASSERT_NE(session->AllocateWorkBuffer(128), nullptr);
  EXPECT_EQ(MEMCLS::BlockCount(), blocksBefore + 3);  // object, message buffer, one work buffer
  session->SetWorkWord(1, 5);
  session->SetWorkWord(2, 9);
  EXPECT_EQ(session->WorkWord(1), 5);
  EXPECT_EQ(session->WorkWord(2), 0);
}

}  // namespace
