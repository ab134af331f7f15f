#pragma once
// SLIST: a singly linked list of SLINK objects, each carrying one payload pointer. The caller creates
// the links and hands them over; the list destroys the links it still holds when it is destroyed,
// and treats their payloads by its ownership mode.
//
// A link belongs to at most one list at a time: handing over a link that is already in a list is
// refused, so a careless caller cannot turn the list into a cycle.
#include "base/bascoll.h"

class SLIST;

class SLINK : public ZOBJ {
 public:
  static constexpr const char kClassName[] = "SLINK";
  const char* ClassName() const override { return kClassName; }

  static SLINK* New(const char* file, int line, void* payload = nullptr) {
    return NewObject<SLINK>(file, line, payload);
  }
  int Init(void* payload = nullptr);

  virtual void* Payload() const { return payload_; }
  virtual void SetPayload(void* payload) { payload_ = payload; }
  bool InList() const { return list_ != nullptr; }

 private:
  friend class SLIST;
  SLINK* next_ = nullptr;
  void* payload_ = nullptr;
  const SLIST* list_ = nullptr;
};

class SLIST : public BASCOLL {
 public:
  static constexpr const char kClassName[] = "SLIST";
  const char* ClassName() const override { return kClassName; }

  static SLIST* New(const char* file, int line) { return NewObject<SLIST>(file, line); }
  int Init();
  void Destroy() override;

  // Each returns 1, or 0 for a null link or one already in a list.
  virtual int Append(SLINK* link);
  virtual int Prepend(SLINK* link);
  // Inserts newLink after link, which must be in this list; after the last link this is Append.
  virtual int InsertAfter(SLINK* link, SLINK* newLink);
  // Each returns the link taken out of the list, or null (empty list, or not a link of this list).
  virtual SLINK* RemoveFirst();
  virtual SLINK* RemoveLast();
  virtual SLINK* Remove(SLINK* link);
  virtual SLINK* First() const { return first_; }
  virtual SLINK* Next(const SLINK* link) const { return link != nullptr ? link->next_ : nullptr; }
  virtual bool IsEnd(const SLINK* link) const { return link == nullptr; }
  virtual void* Payload(const SLINK* link) const { return link != nullptr ? link->payload_ : nullptr; }
  SLINK* Last() const { return last_; }

  void* FirstPosition() const override { return first_; }
  void* NextPosition(void* position) const override { return Next(static_cast<SLINK*>(position)); }
  void* PayloadAt(void* position) const override { return Payload(static_cast<SLINK*>(position)); }

 private:
  bool Accepts(const SLINK* link) const { return link != nullptr && link->list_ == nullptr; }
  void Adopt(SLINK* link);
  // Unlinks link, whose predecessor is previous (null for the first link).
  SLINK* Unlink(SLINK* previous, SLINK* link);

  SLINK* first_ = nullptr;
  SLINK* last_ = nullptr;
};
