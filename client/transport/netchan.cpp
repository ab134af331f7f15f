/*
 * Creates the node name with the connected and line-trace flags cleared, and frees the name on
 * destruction.
 */
#include "client/transport/netchan.h"

int NETCHAN::InitBase() {
  connected_ = 0;
  lineTrace_ = 0;
  nodeName_ = STRZ::New(__FILE__, __LINE__);
  // Returns 0 when the node name cannot be created.
  return nodeName_ != nullptr ? 1 : 0;
}

void NETCHAN::Destroy() {
  DestroyAndClear(nodeName_);
  ZOBJ::Destroy();
}
