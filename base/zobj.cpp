/*
 * Base Destroy: runs the destructor, then returns an owned object's block to the pool.
 */
#include "base/zobj.h"

void ZOBJ::Destroy() {
  if (!owned_) return;
  void* block = dynamic_cast<void*>(this);
  this->~ZOBJ();
  MEMCLS::Free(block, __FILE__, __LINE__);
}
