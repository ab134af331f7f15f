/*
 * Exercises the base collections: SLIST, a singly linked list of SLINK nodes that each carry a
 * payload pointer; DICT, a fixed-capacity hash dictionary with text or binary keys; and ITER,
 * which walks either through their common BASCOLL base. Every test runs under a fixture that
 * compares the MEMCLS block count before and after, so each test must destroy every collection,
 * link and payload it made, including links it has already removed from a list. Ownership modes
 * set on a collection decide whether its Destroy also frees or destroys the payloads.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/bascoll.h"
#include "base/dict.h"
#include "base/slist.h"

namespace {

// A payload object that counts how often it is destroyed.
class Counted : public ZOBJ {
 public:
  // The class name is what ClassName reports for this payload type.
  static constexpr const char kClassName[] = "COUNTED";
  const char* ClassName() const override { return kClassName; }
  // NewObject is handed the counter pointer that Init then keeps, so each object reports to the
  // caller's own counter.
  static Counted* New(int* destroyed) { return NewObject<Counted>(__FILE__, __LINE__, destroyed); }
  int Init(int* destroyed) {
    destroyed_ = destroyed;
    return 1;
  }
  // The count is raised before the base Destroy gives the memory back, so the count still reaches
  // the caller's variable.
  void Destroy() override {
    ++*destroyed_;
    ZOBJ::Destroy();
  }

 private:
  int* destroyed_ = nullptr;
};

// SetUp and TearDown bracket each test with the allocator's block count, so any block left over
// fails the test even when every expectation passed.
struct CollectionTest : ::testing::Test {
  void SetUp() override { blocksBefore = MEMCLS::BlockCount(); }
  void TearDown() override { EXPECT_EQ(MEMCLS::BlockCount(), blocksBefore); }

  // Reads each link's payload as a C string, in list order from First until IsEnd.
  static std::vector<std::string> Walk(const SLIST& list) {
    std::vector<std::string> names;
    for (SLINK* link = list.First(); !list.IsEnd(link); link = list.Next(link)) {
      names.emplace_back(static_cast<const char*>(list.Payload(link)));
    }
    return names;
  }
  // Reads the keys in the dictionary's own iteration order, which the tests below show to be entry
  // slot order rather than insertion or hash order.
  static std::vector<std::string> Walk(const DICT& dict) {
    std::vector<std::string> keys;
    for (DICT::Entry* entry = dict.First(); !dict.IsEnd(entry); entry = dict.Next(entry)) {
      keys.emplace_back(static_cast<const char*>(dict.Key(entry)));
    }
    return keys;
  }

  std::int32_t blocksBefore = 0;
};

using Strings = std::vector<std::string>;

TEST_F(CollectionTest, ListKeepsOrderAndItsEnds) {
  SLIST* list = SLIST::New(__FILE__, __LINE__);
  ASSERT_NE(list, nullptr);
  char a[] = "a", b[] = "b", c[] = "c", d[] = "d", e[] = "e";
  SLINK* links[] = {SLINK::New(__FILE__, __LINE__, a), SLINK::New(__FILE__, __LINE__, b),
                    SLINK::New(__FILE__, __LINE__, c)};
  // The payloads are stack arrays and the list's default ownership leaves them alone; only the
  // links are heap blocks.
  for (SLINK* link : links) ASSERT_EQ(list->Append(link), 1);
  EXPECT_EQ(Walk(*list), (Strings{"a", "b", "c"}));
  // With a, b, c appended, RemoveLast hands back c's link and Last must move back to b, whose Next
  // becomes null.
  SLINK* removed = list->RemoveLast();
  EXPECT_EQ(removed, links[2]);
  EXPECT_EQ(list->Count(), 2);
  EXPECT_EQ(list->Last(), links[1]);
  EXPECT_EQ(list->Next(links[1]), nullptr);

  // c is prepended to give c, a, b; d is inserted after b and e after c, which gives c, e, a, b,
  // d.
  ASSERT_EQ(list->Prepend(removed), 1);
  SLINK* tail = SLINK::New(__FILE__, __LINE__, d);
  SLINK* middle = SLINK::New(__FILE__, __LINE__, e);
  ASSERT_EQ(list->InsertAfter(links[1], tail), 1);  // after the last: becomes the last
  ASSERT_EQ(list->InsertAfter(removed, middle), 1);
  EXPECT_EQ(Walk(*list), (Strings{"c", "e", "a", "b", "d"}));
  EXPECT_EQ(list->Last(), tail);

  // Removing b, then the head c, leaves e, a, d; the two removed links are no longer the list's,
  // so they are destroyed here by hand, while the list's Destroy takes the three still in it.
  EXPECT_EQ(list->Remove(links[1]), links[1]);
  EXPECT_EQ(list->Remove(links[1]), nullptr);  // no longer in the list
  EXPECT_EQ(list->RemoveFirst(), removed);
  EXPECT_EQ(Walk(*list), (Strings{"e", "a", "d"}));
  EXPECT_EQ(list->Count(), 3);
  links[1]->Destroy();
  removed->Destroy();
  list->Destroy();
}

TEST_F(CollectionTest, ListRefusesLinksItCannotTake) {
  SLIST* first = SLIST::New(__FILE__, __LINE__);
  SLIST* second = SLIST::New(__FILE__, __LINE__);
  SLINK* link = SLINK::New(__FILE__, __LINE__);
  SLINK* stranger = SLINK::New(__FILE__, __LINE__);
  // A link can belong to one list at a time: every further Append, Prepend or insert of it into
  // either list is refused with 0, and a null link is refused as well.
  ASSERT_EQ(first->Append(link), 1);
  EXPECT_EQ(first->Append(link), 0);  // would close a cycle
  EXPECT_EQ(first->Prepend(link), 0);
  EXPECT_EQ(second->Append(link), 0);
  EXPECT_EQ(second->Remove(link), nullptr);
  EXPECT_EQ(second->InsertAfter(link, stranger), 0);  // the anchor is not in this list
  EXPECT_EQ(first->Append(nullptr), 0);
  // Removing from an empty list yields null rather than failing.
  EXPECT_EQ(second->RemoveFirst(), nullptr);
  EXPECT_EQ(second->RemoveLast(), nullptr);
  EXPECT_EQ(first->Count(), 1);
  EXPECT_EQ(second->Count(), 0);
  // Once the only link is removed, both ends of the first list are null; the link then moves to
  // the second list, whose Destroy releases it.
  ASSERT_EQ(first->RemoveLast(), link);
  EXPECT_EQ(first->First(), nullptr);
  EXPECT_EQ(first->Last(), nullptr);
  ASSERT_EQ(second->Append(link), 1);  // free again once removed
  stranger->Destroy();
  first->Destroy();
  second->Destroy();
}

TEST_F(CollectionTest, DestroyTreatsPayloadsByOwnershipMode) {
  // Each pass builds three payloads that match the mode: Counted objects for kDestroyPayloads and
  // raw MEMCLS blocks for the other two.
  for (int mode : {BASCOLL::kLeavePayloads, BASCOLL::kFreePayloads, BASCOLL::kDestroyPayloads}) {
    int destroyed = 0;
    std::vector<void*> payloads;
    for (int i = 0; i < 3; ++i) {
      // The pointer is stored as a ZOBJ pointer inside void*, so a collection that turns it back
      // into ZOBJ* gets the base pointer it expects.
      if (mode == BASCOLL::kDestroyPayloads) payloads.push_back(static_cast<ZOBJ*>(Counted::New(&destroyed)));
      else payloads.push_back(MEMCLS::Allocate(8, __FILE__, __LINE__));
    }
    SLIST* list = SLIST::New(__FILE__, __LINE__);
    DICT* dict = DICT::New(__FILE__, __LINE__, DICT::kTextKeys, 8, 4, 4);
    ASSERT_EQ(list->SetOwnership(mode), 1);
    ASSERT_EQ(dict->SetOwnership(mode), 1);
    // The list owns the first two payloads, the dictionary the third.
    list->Append(SLINK::New(__FILE__, __LINE__, payloads[0]));
    list->Append(SLINK::New(__FILE__, __LINE__, payloads[1]));
    dict->Insert("k", payloads[2]);
    list->Destroy();
    dict->Destroy();
    // In kLeavePayloads mode the collections free nothing, so the test frees the three blocks
    // itself before the block count is compared.
    if (mode == BASCOLL::kLeavePayloads) {
      for (void* payload : payloads) MEMCLS::Free(payload, __FILE__, __LINE__);
    }
    EXPECT_EQ(MEMCLS::BlockCount(), blocksBefore) << "mode " << mode;
    EXPECT_EQ(destroyed, mode == BASCOLL::kDestroyPayloads ? 3 : 0) << "mode " << mode;
  }
  SLIST* list = SLIST::New(__FILE__, __LINE__);
  // An unknown mode is refused and the ownership stays at its default, kLeavePayloads.
  EXPECT_EQ(list->SetOwnership(3), 0);
  EXPECT_EQ(list->Ownership(), BASCOLL::kLeavePayloads);
  list->Destroy();
}

TEST_F(CollectionTest, DictionaryStatusesAndKeyLength) {
  // The sizes are key length 5, seven buckets and room for three entries.
  DICT* dict = DICT::New(__FILE__, __LINE__, DICT::kTextKeys, 5, 7, 3);
  ASSERT_NE(dict, nullptr);
  int one = 1, two = 2;
  EXPECT_EQ(dict->Insert("fiver", &one), DICT::kSuccess);  // exactly the key length
  EXPECT_EQ(dict->Insert("sixers", &two), DICT::kKeyTooLong);
  // A null key reports the same status as a key that is too long.
  EXPECT_EQ(dict->Insert(nullptr, &two), DICT::kKeyTooLong);
  // A duplicate insert keeps the first payload and leaves kKeyPresent as the last status.
  EXPECT_EQ(dict->Insert("fiver", &two), DICT::kKeyPresent);
  EXPECT_EQ(dict->Status(), DICT::kKeyPresent);
  void* found = nullptr;
  ASSERT_EQ(dict->Lookup("fiver", &found), 1);
  EXPECT_EQ(found, &one);  // the first payload stays
  EXPECT_EQ(dict->Lookup("five", &found), 0);
  EXPECT_EQ(dict->Lookup("sixers", &found), 0);
  EXPECT_EQ(dict->Insert("", &two), DICT::kSuccess);  // the empty key is a key like any other
  EXPECT_EQ(dict->Insert("x", &two), DICT::kSuccess);
  // With three entries already in use there is no free entry for a fourth key.
  EXPECT_EQ(dict->Insert("y", &two), DICT::kNoFreeEntry);
  EXPECT_EQ(dict->Count(), 3);
  EXPECT_EQ(Walk(*dict), (Strings{"fiver", "", "x"}));
  ASSERT_EQ(dict->Remove(""), 1);
  EXPECT_EQ(dict->Remove(""), 0);
  // Freeing the middle entry lets the next insert reuse it, so y sits between fiver and x.
  EXPECT_EQ(dict->Insert("y", &two), DICT::kSuccess);  // takes the freed entry
  EXPECT_EQ(Walk(*dict), (Strings{"fiver", "y", "x"}));
  dict->Destroy();
}

TEST_F(CollectionTest, DictionaryHandsOutEntriesAfterTheLastOne) {
  // Four entries in three buckets: entries are handed out after the last one used, so a freed slot
  // is reused only once the search wraps round.
  DICT* dict = DICT::New(__FILE__, __LINE__, DICT::kTextKeys, 4, 3, 4);
  dict->Insert("a", nullptr);
  dict->Insert("b", nullptr);
  dict->Remove("a");
  dict->Insert("c", nullptr);  // slot 2, not the freed slot 0
  dict->Insert("d", nullptr);
  dict->Insert("e", nullptr);  // wraps round to slot 0
  EXPECT_EQ(Walk(*dict), (Strings{"e", "b", "c", "d"}));
  dict->Destroy();
}

TEST_F(CollectionTest, DictionaryChainsCollidingKeys) {
  // With a single bucket every key shares one chain, so removals from the middle and from the head
  // both have to relink it.
  DICT* dict = DICT::New(__FILE__, __LINE__, DICT::kTextKeys, 8, 1, 8);  // one bucket: one chain
  const char* keys[] = {"alpha", "beta", "gamma", "delta"};
  for (const char* key : keys) ASSERT_EQ(dict->Insert(key, const_cast<char*>(key)), DICT::kSuccess);
  void* payload = nullptr;
  ASSERT_EQ(dict->Remove("beta", &payload), 1);
  EXPECT_STREQ(static_cast<char*>(payload), "beta");
  ASSERT_EQ(dict->Remove("alpha"), 1);  // the chain's head
  for (const char* key : {"gamma", "delta"}) {
    ASSERT_EQ(dict->Lookup(key, &payload), 1) << key;
    EXPECT_EQ(payload, key);
  }
  EXPECT_EQ(dict->Lookup("alpha", nullptr), 0);
  EXPECT_EQ(dict->Insert("delta", nullptr), DICT::kKeyPresent);  // found at the chain's end
  dict->Destroy();
}

TEST_F(CollectionTest, DictionaryBinaryKeysUseTheWholeLength) {
  // Binary keys are compared over all four bytes, so a leading zero byte does not end the key, and
  // keys that differ only in their last byte stay distinct.
  DICT* dict = DICT::New(__FILE__, __LINE__, DICT::kBinaryKeys, 4, 5, 4);
  const unsigned char first[4] = {0, 1, 2, 3}, second[4] = {0, 1, 2, 4};
  int one = 1, two = 2;
  EXPECT_EQ(dict->Insert(first, &one), DICT::kSuccess);
  EXPECT_EQ(dict->Insert(second, &two), DICT::kSuccess);
  EXPECT_EQ(dict->Insert(second, &one), DICT::kKeyPresent);
  void* payload = nullptr;
  ASSERT_EQ(dict->Lookup(second, &payload), 1);
  EXPECT_EQ(payload, &two);
  EXPECT_EQ(std::memcmp(dict->Key(dict->First()), first, 4), 0);
  dict->Destroy();
}

TEST_F(CollectionTest, DictionaryCreationChecksItsSizes) {
  // Creation fails for an unknown key type and for a zero key length, bucket count or entry count.
  EXPECT_EQ(DICT::New(__FILE__, __LINE__, 3, 8, 4, 4), nullptr);
  EXPECT_EQ(DICT::New(__FILE__, __LINE__, DICT::kTextKeys, 0, 4, 4), nullptr);
  EXPECT_EQ(DICT::New(__FILE__, __LINE__, DICT::kTextKeys, 8, 0, 4), nullptr);
  EXPECT_EQ(DICT::New(__FILE__, __LINE__, DICT::kTextKeys, 8, 4, 0), nullptr);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(DICT::New(__FILE__, __LINE__, DICT::kTextKeys, 100000, 4, 100), nullptr);  // key store too big
  ::testing::internal::GetCapturedStderr();
}

// Hash follows the ELF scheme: h = (h << 4) + byte, then any top nibble is folded back in by XOR
// at bit 4 and cleared.
TEST(DictHash, ElfHashTakesBytesAsSigned) {
  EXPECT_EQ(DICT::Hash("", 0), 0u);
  EXPECT_EQ(DICT::Hash("abc", 3), 26499u);  // ((97 * 16) + 98) * 16 + 99
  // Taken as signed, 0xff is -1, so h becomes 0xFFFFFFFF; its top nibble 0xF0000000 is XORed back
  // in as 0xF0, giving 0xFFFFFF0F, and clearing the nibble leaves 0x0FFFFF0F.
  EXPECT_EQ(DICT::Hash("\xff", 1), 0x0FFFFF0Fu);
  // Long keys fold the top nibble back in and never set it.
  EXPECT_EQ(DICT::Hash("abcdefghij", 10) & 0xF0000000u, 0u);
  EXPECT_EQ(DICT::Hash("abcdefghij", 10), 0x0abaa66au);
}

TEST_F(CollectionTest, IteratorWalksListAndDictionary) {
  SLIST* list = SLIST::New(__FILE__, __LINE__);
  DICT* dict = DICT::New(__FILE__, __LINE__, DICT::kTextKeys, 8, 4, 4);
  char x[] = "x", y[] = "y";
  list->Append(SLINK::New(__FILE__, __LINE__, x));
  list->Append(SLINK::New(__FILE__, __LINE__, y));
  dict->Insert("one", y);
  dict->Insert("two", x);
  // The same ITER code walks both collection types through their BASCOLL base; the dictionary
  // yields its payloads in entry order, one then two.
  for (const auto& [collection, expected] :
       {std::pair<BASCOLL*, Strings>{list, {"x", "y"}}, std::pair<BASCOLL*, Strings>{dict, {"y", "x"}}}) {
    ITER* it = ITER::New(__FILE__, __LINE__, collection);
    ASSERT_NE(it, nullptr);
    Strings seen;
    for (void* p = it->First(); !it->IsEnd(); p = it->Next()) seen.emplace_back(static_cast<char*>(p));
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(it->Next(), nullptr);  // stays at the end
    it->Destroy();
  }
  // An iterator over no collection is not created.
  EXPECT_EQ(ITER::New(__FILE__, __LINE__, nullptr), nullptr);
  list->Destroy();
  dict->Destroy();
}

}  // namespace
