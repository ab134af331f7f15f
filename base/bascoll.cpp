/*
 * BASCOLL keeps the element count and the ownership mode that ReleasePayload applies when a
 * subclass lets a payload go. ITER walks any collection through its FirstPosition, NextPosition
 * and PayloadAt, and a null position means the end.
 */
#include "base/bascoll.h"

int BASCOLL::Init() {
  count_ = 0;
  ownership_ = kLeavePayloads;
  return 1;
}

int BASCOLL::SetOwnership(int mode) {
  if (mode < kLeavePayloads || mode > kDestroyPayloads) return 0;
  ownership_ = mode;
  return 1;
}

void BASCOLL::ReleasePayload(void* payload) const {
  if (payload == nullptr) return;
  if (ownership_ == kFreePayloads) MEMCLS::Free(payload, __FILE__, __LINE__);
  if (ownership_ == kDestroyPayloads) static_cast<ZOBJ*>(payload)->Destroy();
}

int ITER::Init(const BASCOLL* collection) {
  collection_ = collection;
  position_ = nullptr;
  return collection != nullptr ? 1 : 0;
}

void* ITER::First() {
  position_ = collection_ != nullptr ? collection_->FirstPosition() : nullptr;
  return Payload();
}

void* ITER::Next() {
  // At the end, Next stays there without asking the collection again.
  if (position_ != nullptr) position_ = collection_->NextPosition(position_);
  return Payload();
}

void* ITER::Payload() const { return position_ != nullptr ? collection_->PayloadAt(position_) : nullptr; }
