#pragma once
// BASCOLL: what every collection shares, the element count and what becomes of the payloads when the
// collection is destroyed; and ITER, which walks any collection with the first/next/end protocol.
#include "base/zobj.h"

class BASCOLL : public ZOBJ {
 public:
  static constexpr const char kClassName[] = "BASCOLL";
  // Ownership modes: on destruction each payload is left alone, freed as a pool block, or destroyed
  // as an object. A mode 2 payload must be stored as the address of its ZOBJ.
  static constexpr int kLeavePayloads = 0;
  static constexpr int kFreePayloads = 1;
  static constexpr int kDestroyPayloads = 2;

  const char* ClassName() const override { return kClassName; }

  virtual int Count() const { return count_; }
  virtual int Ownership() const { return ownership_; }
  // A mode other than 0, 1 or 2 is refused (0).
  virtual int SetOwnership(int mode);

  // The walk every collection offers to ITER: an opaque position, null at the end.
  virtual void* FirstPosition() const = 0;
  virtual void* NextPosition(void* position) const = 0;
  virtual void* PayloadAt(void* position) const = 0;

 protected:
  int Init();
  // Treats one payload as the ownership mode says.
  void ReleasePayload(void* payload) const;

  int count_ = 0;

 private:
  int ownership_ = kLeavePayloads;
};

// Walks a collection: for (void* p = it.First(); !it.IsEnd(); p = it.Next()). The element at the
// current position must not be removed while the walk goes on. The collection is not owned.
class ITER : public ZOBJ {
 public:
  static constexpr const char kClassName[] = "ITER";
  const char* ClassName() const override { return kClassName; }

  static ITER* New(const char* file, int line, const BASCOLL* collection) {
    return NewObject<ITER>(file, line, collection);
  }
  // A null collection makes creation fail.
  int Init(const BASCOLL* collection);

  // Each returns the payload at the new position, or null at the end.
  virtual void* First();
  virtual void* Next();
  virtual bool IsEnd() const { return position_ == nullptr; }
  virtual void* Payload() const;

 private:
  const BASCOLL* collection_ = nullptr;
  void* position_ = nullptr;
};
