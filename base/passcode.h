#pragma once
// PASSCODE: turns the sign-in password into the 16 scrambled bytes a request carries, and back. The
// server applies the same RC4 transformation under the same fixed key, so neither may change.
//
// The result lives in a buffer of the calling thread, valid until that thread's next call; threads
// that build requests at the same time never see each other's results.
class PASSCODE {
 public:
  static constexpr const char kClassName[] = "PASSCODE";
  static constexpr int kResultSize = 16;

  // The password cut to 16 characters and blank-padded to 16, then enciphered: 16 bytes, no
  // terminator, possibly holding 0 bytes. Null for a null password.
  static const unsigned char* Scramble(const char* password);
  // Deciphers length bytes (1 to 16) into the result; any other length, or null bytes, gives null
  // and leaves the result as it was.
  static const unsigned char* Unscramble(const unsigned char* bytes, int length);

  PASSCODE() = delete;
};
