/*
 * Implements SLIST's bookkeeping: first_, last_ and the inherited count_ change together, and each
 * link's list_ points back to the list holding it. Insertion goes through Accepts and Adopt, and
 * removal through Unlink, which keeps these in step.
 */
#include "base/slist.h"

int SLINK::Init(void* payload) {
  next_ = nullptr;
  payload_ = payload;
  list_ = nullptr;
  return 1;
}

int SLIST::Init() {
  first_ = nullptr;
  last_ = nullptr;
  return BASCOLL::Init();
}

// Reads next before destroying each link; each payload is released by the collection's ownership
// mode.
void SLIST::Destroy() {
  SLINK* link = first_;
  while (link != nullptr) {
    SLINK* next = link->next_;
    ReleasePayload(link->payload_);
    link->next_ = nullptr;
    link->list_ = nullptr;
    link->Destroy();
    link = next;
  }
  first_ = last_ = nullptr;
  count_ = 0;
  BASCOLL::Destroy();
}

void SLIST::Adopt(SLINK* link) {
  link->list_ = this;
  ++count_;
}

int SLIST::Append(SLINK* link) {
  if (!Accepts(link)) return 0;
  link->next_ = nullptr;
  if (last_ != nullptr) last_->next_ = link;
  else first_ = link;
  last_ = link;
  Adopt(link);
  return 1;
}

int SLIST::Prepend(SLINK* link) {
  if (!Accepts(link)) return 0;
  link->next_ = first_;
  first_ = link;
  if (last_ == nullptr) last_ = link;
  Adopt(link);
  return 1;
}

int SLIST::InsertAfter(SLINK* link, SLINK* newLink) {
  if (link == nullptr || link->list_ != this || !Accepts(newLink)) return 0;
  if (link == last_) return Append(newLink);
  newLink->next_ = link->next_;
  link->next_ = newLink;
  Adopt(newLink);
  return 1;
}

// When the last link leaves, last_ falls back to previous, which is null when the list becomes
// empty, so both ends reset together.
SLINK* SLIST::Unlink(SLINK* previous, SLINK* link) {
  if (previous != nullptr) previous->next_ = link->next_;
  else first_ = link->next_;
  if (last_ == link) last_ = previous;
  link->next_ = nullptr;
  link->list_ = nullptr;
  --count_;
  return link;
}

SLINK* SLIST::RemoveFirst() { return first_ != nullptr ? Unlink(nullptr, first_) : nullptr; }

SLINK* SLIST::RemoveLast() { return Remove(last_); }

SLINK* SLIST::Remove(SLINK* link) {
  if (link == nullptr || link->list_ != this) return nullptr;
  SLINK* previous = nullptr;
  // Finds the predecessor by walking from the head, so removing the last or a middle link takes
  // linear time; the list_ check above ensures the walk reaches link.
  for (SLINK* walk = first_; walk != link; walk = walk->next_) previous = walk;
  return Unlink(previous, link);
}
