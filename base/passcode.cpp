/*
 * Enciphers and deciphers the 16-byte password field with RC4 under a fixed key. RC4 XORs the
 * bytes with a key stream that every call restarts, so one routine serves both directions.
 */
#include "base/passcode.h"

#include <cstdint>
#include <cstring>
#include <utility>

#include "base/strz.h"

namespace {

constexpr char kKey[] = "qelMortu";
constexpr int kKeyLength = 8;

// One result per thread; every call overwrites it.
thread_local unsigned char result[PASSCODE::kResultSize];

// RC4 from the start of its key stream: every call sets the state up anew.
void Rc4InPlace(unsigned char* bytes, int n) {
  unsigned char state[256];
  for (int k = 0; k < 256; ++k) state[k] = static_cast<unsigned char>(k);
  std::uint8_t j = 0;
  for (int k = 0; k < 256; ++k) {
    j = static_cast<std::uint8_t>(j + state[k] + static_cast<unsigned char>(kKey[k % kKeyLength]));
    std::swap(state[k], state[j]);
  }
  std::uint8_t i = 0;
  j = 0;
  for (int k = 0; k < n; ++k) {
    i = static_cast<std::uint8_t>(i + 1);
    j = static_cast<std::uint8_t>(j + state[i]);
    std::swap(state[i], state[j]);
    bytes[k] ^= state[static_cast<std::uint8_t>(state[i] + state[j])];
  }
}

}  // namespace

const unsigned char* PASSCODE::Scramble(const char* password) {
  if (password == nullptr) return nullptr;
  // Whatever the copy leaves, all 16 bytes of the result are then enciphered.
  STRZ::CopyBlankPadded(reinterpret_cast<char*>(result), password, kResultSize);
  Rc4InPlace(result, kResultSize);
  return result;
}

const unsigned char* PASSCODE::Unscramble(const unsigned char* bytes, int length) {
  if (bytes == nullptr || length < 1 || length > kResultSize) return nullptr;
  // memmove, because a caller may pass this thread's result buffer back in.
  std::memmove(result, bytes, static_cast<std::size_t>(length));
  Rc4InPlace(result, length);
  return result;
}
