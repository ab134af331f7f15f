/*
 * Keeps a fixed table of entries, each with a key slot in one block of keyLength + 1 byte slots,
 * and bucket heads whose chains run through the entries' chain fields. Insert, Lookup and Remove
 * measure the key with KeyBytes, hash those bytes to a bucket and search its chain with Find. Find
 * returns the link to patch, so insertion appends at the chain's end and removal unlinks in place.
 * Walks scan the table in slot order for used entries, apart from the chains.
 */
#include "base/dict.h"

#include <cstring>

struct DICT::Entry {
  Entry* chain;
  void* payload;
  char* key;
  bool used;
};

std::uint32_t DICT::Hash(const void* bytes, std::size_t n) {
  const auto* c = static_cast<const signed char*>(bytes);
  std::uint32_t h = 0;
  for (std::size_t i = 0; i < n; ++i) {
    h = (h << 4) + static_cast<std::uint32_t>(c[i]);
    const std::uint32_t g = h & 0xF0000000u;
    if (g != 0) h ^= g >> 24;
    // Bytes are sign-extended, so those above 0x7F wrap downwards; once set, the top four bits are
    // folded into bits 4 to 7 and cleared, keeping h below 2^28.
    h &= ~g;
  }
  return h;
}

int DICT::Init(int keyKind, int keyLength, int buckets, int capacity) {
  if (BASCOLL::Init() == 0) return 0;
  if ((keyKind != kTextKeys && keyKind != kBinaryKeys) || keyLength < 1 || buckets < 1 || capacity < 1) return 0;
  keyKind_ = keyKind;
  keyLength_ = keyLength;
  bucketCount_ = buckets;
  capacity_ = capacity;
  lastSlot_ = capacity - 1;  // the first entry handed out is slot 0
  status_ = kSuccess;
  buckets_ = static_cast<Entry**>(MEMCLS::AllocateZeroed(buckets, sizeof(Entry*), __FILE__, __LINE__));
  entries_ = static_cast<Entry*>(MEMCLS::AllocateZeroed(capacity, sizeof(Entry), __FILE__, __LINE__));
  keyStore_ = static_cast<char*>(MEMCLS::AllocateZeroed(capacity, keyLength + std::int64_t{1}, __FILE__, __LINE__));
  if (buckets_ == nullptr || entries_ == nullptr || keyStore_ == nullptr) return 0;
  // Each entry's key pointer is fixed here; Insert copies into it.
  for (int slot = 0; slot < capacity; ++slot) entries_[slot].key = keyStore_ + std::size_t(slot) * (keyLength + 1);
  return 1;
}

void DICT::Destroy() {
  for (Entry* entry = First(); entry != nullptr; entry = Next(entry)) ReleasePayload(entry->payload);
  MEMCLS::Free(buckets_, __FILE__, __LINE__);
  MEMCLS::Free(entries_, __FILE__, __LINE__);
  MEMCLS::Free(keyStore_, __FILE__, __LINE__);
  buckets_ = nullptr;
  entries_ = nullptr;
  keyStore_ = nullptr;
  capacity_ = 0;
  count_ = 0;
  BASCOLL::Destroy();
}

int DICT::KeyBytes(const void* key) const {
  if (key == nullptr) return -1;
  if (keyKind_ == kBinaryKeys) return keyLength_;
  // strnlen reads at most keyLength + 1 bytes: with key length 8, "abcdefgh" gives 8 and
  // "abcdefghi" gives -1.
  const std::size_t length = strnlen(static_cast<const char*>(key), std::size_t(keyLength_) + 1);
  return length <= std::size_t(keyLength_) ? static_cast<int>(length) : -1;
}

DICT::Entry** DICT::ChainOf(const void* key, int keyBytes) const {
  return &buckets_[Hash(key, std::size_t(keyBytes)) % std::uint32_t(bucketCount_)];
}

bool DICT::SameKey(const Entry* entry, const void* key, int keyBytes) const {
  // A nonzero byte at keyBytes means the stored text is longer, so "abc" does not match a stored
  // "abcd".
  if (keyKind_ == kTextKeys && entry->key[keyBytes] != '\0') return false;
  return std::memcmp(entry->key, key, std::size_t(keyBytes)) == 0;
}

DICT::Entry** DICT::Find(const void* key, int keyBytes) const {
  Entry** link = ChainOf(key, keyBytes);
  while (*link != nullptr && !SameKey(*link, key, keyBytes)) link = &(*link)->chain;
  return link;
}

DICT::Entry* DICT::FreeEntry() {
  for (int step = 1; step <= capacity_; ++step) {
    // Starts one past the last slot handed out: with capacity 4 and lastSlot_ 1, the search goes
    // 2, 3, 0, 1.
    const int slot = (lastSlot_ + step) % capacity_;
    if (!entries_[slot].used) {
      lastSlot_ = slot;
      return &entries_[slot];
    }
  }
  return nullptr;
}

int DICT::Insert(const void* key, void* payload) {
  const int keyBytes = KeyBytes(key);
  if (keyBytes < 0) return status_ = kKeyTooLong;
  Entry** link = Find(key, keyBytes);
  // A duplicate is found before a free entry is sought, so a full table still reports kKeyPresent.
  if (*link != nullptr) return status_ = kKeyPresent;
  Entry* entry = FreeEntry();
  if (entry == nullptr) return status_ = kNoFreeEntry;
  std::memcpy(entry->key, key, std::size_t(keyBytes));
  // For binary keys this terminator falls in the slot's extra byte.
  entry->key[keyBytes] = '\0';
  entry->payload = payload;
  entry->chain = nullptr;
  entry->used = true;
  *link = entry;
  ++count_;
  return status_ = kSuccess;
}

int DICT::Lookup(const void* key, void** payload) const {
  const int keyBytes = KeyBytes(key);
  if (keyBytes < 0) return 0;
  const Entry* entry = *Find(key, keyBytes);
  if (entry == nullptr) return 0;
  if (payload != nullptr) *payload = entry->payload;
  return 1;
}

int DICT::Remove(const void* key, void** payload) {
  const int keyBytes = KeyBytes(key);
  if (keyBytes < 0) return 0;
  Entry** link = Find(key, keyBytes);
  Entry* entry = *link;
  if (entry == nullptr) return 0;
  *link = entry->chain;
  if (payload != nullptr) *payload = entry->payload;
  else ReleasePayload(entry->payload);
  entry->chain = nullptr;
  entry->payload = nullptr;
  entry->used = false;
  --count_;
  return 1;
}

DICT::Entry* DICT::UsedFrom(std::ptrdiff_t slot) const {
  if (entries_ == nullptr) return nullptr;
  for (; slot < capacity_; ++slot) {
    if (entries_[slot].used) return &entries_[slot];
  }
  return nullptr;
}

DICT::Entry* DICT::First() const { return UsedFrom(0); }

DICT::Entry* DICT::Next(const Entry* entry) const {
  return entry != nullptr ? UsedFrom(entry - entries_ + 1) : nullptr;
}

const void* DICT::Key(const Entry* entry) const { return entry != nullptr ? entry->key : nullptr; }

void* DICT::Payload(const Entry* entry) const { return entry != nullptr ? entry->payload : nullptr; }
