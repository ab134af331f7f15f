#pragma once
// Opening a connection to the selected server: the authentication plug-in's Init (once per server
// object until it succeeds) and Con, the channel, the START exchange and its reply, the plug-in's
// ConRsp, and one retry on the failover server.
//
// One thread at a time starts the connection (the connection's starting state); others that want
// to start meanwhile wait for its outcome. The channel is opened and START exchanged on it before
// any other thread can see it, and without any lock held. A channel whose start fails (no START
// reply, a refusing or malformed reply, or a plug-in that rejects the reply) is destroyed before
// the result is returned: such a connection was never accepted and must not carry requests.
#include <cstdint>

#include "base/zvlock.h"

class TARNSERV;

// The router's sign-in security data, copied by the caller (it may change under the library lock
// while the start runs).
struct StartSecurity {
  const void* data = nullptr;
  std::int32_t length = 0;
};

// 1 when the connection is started (at once when it already is), or: -714 while a disconnect is in
// progress, -701 without memory, -77 (TARN_RC_AUTH_ERROR) when the plug-in fails, -78
// (TARN_RC_AUTH_REJECT) when it rejects the reply, the channel's code, -52/-58 for a malformed
// reply, or the server's refusing code.
std::int32_t StartConnection(TARNSERV* server, StartSecurity security);
// StartConnection, and when it fails and the server switches to its failover (under
// `libraryLock`, which guards the selection), once more.
std::int32_t StartWithFailover(TARNSERV* server, StartSecurity security, ZVLOCK* libraryLock);
