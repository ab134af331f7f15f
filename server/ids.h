#pragma once
// Conversation and distribution ids: 34 characters, the server name (8, blank-padded), the number of
// the conversation or distribution (8 digits), the date (YYYYMMDD), the time (HHMMSS) and a 4-digit
// counter that tells apart the ids of one number (the two sides of a conversation).
#include <array>
#include <cstdint>
#include <functional>
#include <string_view>

namespace tarnserver {

using Id = std::array<char, 34>;
using Name = std::array<char, 8>;
using Sendertag = std::array<char, 20>;

// Copies a field of exactly N characters, or blank-pads a shorter one.
template <size_t N>
std::array<char, N> Fixed(std::string_view text) {
  std::array<char, N> fixed;
  fixed.fill(' ');
  text.copy(fixed.data(), N);
  return fixed;
}

template <size_t N>
std::string_view View(const std::array<char, N>& fixed) {
  return {fixed.data(), N};
}

inline bool IsBlank(std::string_view text) { return text.find_first_not_of(' ') == std::string_view::npos; }

struct FixedHash {
  template <size_t N>
  size_t operator()(const std::array<char, N>& fixed) const {
    return std::hash<std::string_view>{}(View(fixed));
  }
};

class IdMaker {
 public:
  explicit IdMaker(std::string_view serverName) : name_(Fixed<8>(serverName)) {}
  Id Make(uint32_t number);

 private:
  Name name_;
  uint32_t counter_ = 0;
};

}  // namespace tarnserver
