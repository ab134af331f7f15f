#pragma once
// Common header of every object of the system.
//
// A class's operation table is its virtual functions: slot 1 is ClassName, slot 2 is Destroy, the
// class's own operations follow in their fixed order. Objects are created in two ways:
//   - New(file, line, ...): a static factory that allocates the object from the tracked memory pool
//     under the class name, runs Init, and marks the object as owned. When Init fails the object is
//     destroyed and New returns null.
//   - embedded in another record: the owner runs Init alone; Destroy then releases what the object
//     holds but not the object's own memory.
// Internal operations report success as 1 and failure as 0; nothing throws.
#include <new>
#include <utility>

#include "base/memcls.h"

class ZOBJ {
 public:
  ZOBJ() noexcept = default;
  ZOBJ(const ZOBJ&) = delete;
  ZOBJ& operator=(const ZOBJ&) = delete;

  virtual const char* ClassName() const = 0;

  // Releases what the object holds; an overriding Destroy releases its own fields first and then
  // calls its parent's Destroy. The last step frees an owned object's memory.
  virtual void Destroy();

  bool IsOwned() const { return owned_; }

 protected:
  virtual ~ZOBJ() = default;

 private:
  template <class T, class... Args>
  friend T* NewObject(const char* file, int line, Args&&... args);
  bool owned_ = false;
};

// Allocates a T from the tracked memory pool under T::kClassName, runs T::Init(args...) and returns
// the object, or null when memory or Init fails. T's default constructor must not allocate.
template <class T, class... Args>
T* NewObject(const char* file, int line, Args&&... args) {
  void* block = MEMCLS::Allocate(sizeof(T), file, line, T::kClassName);
  if (block == nullptr) return nullptr;
  T* object = ::new (block) T();
  object->owned_ = true;
  if (!object->Init(std::forward<Args>(args)...)) {
    object->Destroy();
    return nullptr;
  }
  return object;
}

// Destroys the object a reference points to and sets the reference to none.
template <class T>
void DestroyAndClear(T*& reference) {
  if (reference != nullptr) reference->Destroy();
  reference = nullptr;
}
