#include "client/engine/connstart.h"

#include <algorithm>
#include <cstring>

#include "base/memcls.h"
#include "client/engine/tarnserv.h"
#include "client/plugins/clauth.h"
#include "client/wire/startmsg.h"
#include "tarncl.h"

// The steps of the connection start, with access to the server's START fields.
class ConnectionStart {
 public:
  static constexpr std::int32_t kWorkSize = 20000;

  static std::int32_t Run(TARNSERV* s, StartSecurity security) {
    char* work = static_cast<char*>(TARN_ALLOC(kWorkSize));
    if (work == nullptr) return -TARN_RC_CL_MALLOC;
    bool closing = false;
    s->queue_->Lock();
    const std::int32_t result = s->IsConnected() ? TARN_RC_SUCCESS : Locked(s, work, security, &closing);
    s->queue_->Unlock();
    if (closing) s->FinishClosing();
    TARN_FREE(work);
    return result;
  }

  // The switch changes the selection, which belongs to the library lock.
  static int SwitchToFailover(TARNSERV* s) {
    if (s->libraryLock_ == nullptr) return s->SwitchToFailover();
    ZVLockGuard guard(s->libraryLock_);
    return s->SwitchToFailover();
  }

 private:
  // The authentication plug-in's Con gets the security data in place, behind the START header.
  static unsigned char* AuthData(char* work) {
    return reinterpret_cast<unsigned char*>(work + wire::kStartAuthDataOffset);
  }

  // Under the thread-queue lock. *closing is set when the channel was released and is to be
  // destroyed once the lock is given back (the disconnect waits for threads that wait for it).
  static std::int32_t Locked(TARNSERV* s, char* work, StartSecurity security, bool* closing) {
    std::int32_t dataLength = 0;
    if (security.data != nullptr && security.length > 0) {
      dataLength = std::min(security.length, CLAUTH::kConDataSize);
      std::memcpy(AuthData(work), security.data, static_cast<std::size_t>(dataLength));
    }
    std::int32_t result =
        CLAUTH::StartConnect(s->authPlugin_->Text(), s->startName_, &s->authInitialised_, s->authField_,
                             s->authParameters1_->Text(), s->authParameters2_->Text(), AuthData(work), &dataLength);
    if (result != TARN_RC_SUCCESS) return result;
    wire::StartRequest start;
    start.serverName = s->startName_;
    start.codePage = s->codePage_.load();
    start.authField = s->authField_;
    start.authData = AuthData(work);
    start.authLength = dataLength;
    const std::int32_t length = wire::BuildStart(work, kWorkSize, start);
    if (length < 0) return length;
    result = s->Connect();
    if (result != TARN_RC_SUCCESS) return result;
    result = Exchange(s, work, length);
    // A connection that the server or the plug-in did not accept must not carry requests.
    if (result != TARN_RC_SUCCESS) *closing = s->BeginClosing();
    return result;
  }

  // START out, its reply in, the plug-in's verdict on the reply.
  static std::int32_t Exchange(TARNSERV* s, char* work, std::int32_t length) {
    std::int32_t replyLength = 0;
    std::int32_t result = s->Exchange(work, kWorkSize, length, &replyLength, s->ReceiveTimeout(), 1);
    if (result != TARN_RC_SUCCESS) return result;
    wire::StartReply reply;
    result = wire::ReadStartReply(work, replyLength, &reply);
    if (result != TARN_RC_SUCCESS) return result;
    s->messageLimit_.store(reply.messageLimit);
    s->secondSize_.store(reply.secondSize);
    return CLAUTH::CheckReply(s->authPlugin_->Text(), s->startName_, s->authField_, s->authParameters1_->Text(),
                              s->authParameters2_->Text(),
                              reinterpret_cast<const unsigned char*>(work + reply.authReply.offset),
                              reply.authReply.length);
  }
};

std::int32_t StartConnection(TARNSERV* server, StartSecurity security) {
  return ConnectionStart::Run(server, security);
}

std::int32_t StartWithFailover(TARNSERV* server, StartSecurity security) {
  const std::int32_t result = ConnectionStart::Run(server, security);
  if (result == TARN_RC_SUCCESS || !ConnectionStart::SwitchToFailover(server)) return result;
  return ConnectionStart::Run(server, security);
}
