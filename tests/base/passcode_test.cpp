/*
 * Tests PASSCODE::Scramble and Unscramble. Scramble pads the password with blanks, or cuts it, to
 * 16 bytes and enciphers it with RC4, checked against the openssl command-line tool; Unscramble
 * deciphers 1 to 16 bytes back. Both return a pointer to a result buffer the library holds, so the
 * tests copy it into a string before the next call, and the threaded test shows each thread's
 * result stays its own until it is read.
 */
#include "base/passcode.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <latch>
#include <string>
#include <thread>

#include "support/scratch_dir.h"

namespace {

// Mirrors the 16-byte field: longer passwords are cut and shorter ones blank-filled, e.g. 'abcde'
// gets 11 spaces.
std::string Padded(const std::string& password) {
  std::string field = password.substr(0, 16);
  field.resize(16, ' ');
  return field;
}

// RC4 of the blank-padded password by an independent implementation. The 16-byte key is "qelMortu"
// twice, which gives the same key schedule as the 8-byte key.
std::string ReferenceScramble(const ScratchDir& dir, const std::string& password) {
  // The padded bytes go through a file read with -in. RC4 comes from the legacy provider, and
  // naming any provider drops the default one, so both are listed.
  dir.Write("plain.bin", Padded(password));
  const std::string command = "openssl enc -rc4 -K 71656c4d6f72747571656c4d6f727475 -provider legacy "
                              "-provider default -in '" + dir.File("plain.bin") + "'";
  FILE* pipe = popen(command.c_str(), "r");
  // A failed popen gives an empty string, which the size check in the test then reports.
  if (pipe == nullptr) return {};
  char bytes[64];
  // RC4 output is as long as its input, so 16 bytes are expected.
  const std::size_t n = std::fread(bytes, 1, sizeof bytes, pipe);
  pclose(pipe);
  return std::string(bytes, n);
}

std::string AsString(const unsigned char* bytes, int n) {
  // A null result prints as '<null>', so a refused call fails its comparison readably.
  return bytes != nullptr ? std::string(reinterpret_cast<const char*>(bytes), n) : std::string("<null>");
}

TEST(Passcode, ScrambleMatchesRc4OfTheBlankPaddedPassword) {
  ScratchDir dir;
  // Covers an empty password, a short one, exactly 16 characters and 20 characters, which is cut
  // before enciphering.
  for (const std::string password : {"", "abcde", "Sixteen-Chars-16", "twenty-characters-20"}) {
    const std::string expected = ReferenceScramble(dir, password);
    ASSERT_EQ(expected.size(), 16u) << "openssl gave no RC4 output";
    EXPECT_EQ(AsString(PASSCODE::Scramble(password.c_str()), 16), expected) << password;
  }
}

TEST(Passcode, UnscrambleReversesScramble) {
  const std::string scrambled = AsString(PASSCODE::Scramble("s3cret"), 16);
  const auto* bytes = reinterpret_cast<const unsigned char*>(scrambled.data());
  EXPECT_EQ(AsString(PASSCODE::Unscramble(bytes, 16), 16), Padded("s3cret"));
  EXPECT_EQ(AsString(PASSCODE::Unscramble(bytes, 3), 3), "s3c");  // a prefix deciphers alone
  // The result buffer itself may be handed back in.
  const unsigned char* result = PASSCODE::Scramble("inplace");
  EXPECT_EQ(AsString(PASSCODE::Unscramble(result, 16), 16), Padded("inplace"));
}

// Lengths 0, 17 and -1 are refused with null, as are null inputs to both calls; the last check
// shows that bytes scrambled before those refusals still decipher.
TEST(Passcode, RefusesLengthsOutsideOneToSixteen) {
  const unsigned char bytes[17] = {};
  const std::string before = AsString(PASSCODE::Scramble("untouched"), 16);
  for (int length : {0, 17, -1}) EXPECT_EQ(PASSCODE::Unscramble(bytes, length), nullptr) << length;
  EXPECT_EQ(PASSCODE::Unscramble(nullptr, 4), nullptr);
  EXPECT_EQ(PASSCODE::Scramble(nullptr), nullptr);
  EXPECT_EQ(AsString(PASSCODE::Unscramble(reinterpret_cast<const unsigned char*>(before.data()), 16), 16),
            Padded("untouched"));
}

// Both threads scramble, wait until the other has scrambled too, and only then read their result.
TEST(Passcode, ConcurrentThreadsEachKeepTheirOwnResult) {
  const std::string expectedA = AsString(PASSCODE::Scramble("alpha-password"), 16);
  const std::string expectedB = AsString(PASSCODE::Scramble("bravo"), 16);
  std::latch bothScrambled(2);
  std::string seenA, seenB;
  auto run = [&bothScrambled](const char* password, std::string* seen) {
    const unsigned char* result = PASSCODE::Scramble(password);
    // Each thread holds its result pointer across the latch, so if the two calls shared one
    // buffer, one reader would see the other's bytes.
    bothScrambled.arrive_and_wait();
    *seen = AsString(result, 16);
  };
  std::thread a(run, "alpha-password", &seenA);
  std::thread b(run, "bravo", &seenB);
  a.join();
  b.join();
  EXPECT_EQ(seenA, expectedA);
  EXPECT_EQ(seenB, expectedB);
}

}  // namespace
