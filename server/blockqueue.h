#pragma once
// A first-in first-out queue of conversation blocks kept in one byte area (each block behind its
// 4-byte length), so that a steady flow of blocks allocates nothing once the area has grown.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace tarnserver {

class BlockQueue {
 public:
  bool Empty() const { return count_ == 0; }
  size_t Count() const { return count_; }

  void Push(std::string_view block) {
    uint32_t length = static_cast<uint32_t>(block.size());
    size_t at = bytes_.size();
    bytes_.resize(at + sizeof length + block.size());
    std::memcpy(bytes_.data() + at, &length, sizeof length);
    if (!block.empty()) std::memcpy(bytes_.data() + at + sizeof length, block.data(), block.size());
    ++count_;
  }

  // The oldest block; valid until the next Push or Pop.
  std::string_view Front() const {
    uint32_t length = 0;
    std::memcpy(&length, bytes_.data() + head_, sizeof length);
    return {bytes_.data() + head_ + sizeof length, length};
  }

  void Pop() {
    head_ += sizeof(uint32_t) + Front().size();
    if (--count_ == 0) {
      Clear();
    } else if (head_ > kCompactAt && head_ > bytes_.size() / 2) {
      bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(head_));
      head_ = 0;
    }
  }

  void Clear() {
    bytes_.clear();
    head_ = 0;
    count_ = 0;
  }

 private:
  static constexpr size_t kCompactAt = 1 << 16;

  std::vector<char> bytes_;
  size_t head_ = 0;
  size_t count_ = 0;
};

}  // namespace tarnserver
