#include "client/api/frame.h"

#include <atomic>
#include <mutex>
#include <new>
#include <type_traits>

#include "client/api/fields.h"
#include "client/plugins/pluginloader.h"
#include "tarncl.h"

namespace api {
namespace {

// The library's state. Never destroyed: the library's destructor runs after the C++ static
// destructors of the process and must still find it.
struct LibraryState {
  std::mutex startLock;
  std::atomic<bool> initialised{false};
  std::atomic<bool> traceOn{false};
  bool explicitConnection = false;  // library lock
  alignas(TARNROT) unsigned char routerStorage[sizeof(TARNROT)] = {};
};
static_assert(std::is_trivially_destructible_v<LibraryState>);
constinit LibraryState library;

TARNROT* RouterObject() { return std::launder(reinterpret_cast<TARNROT*>(library.routerStorage)); }

void RefreshTraceFlag() { library.traceOn.store(APITRACE::IsOn()); }

void Fill(APITRACE* trace, TraceList parameters, bool inputs) {
  for (const TraceParameter& p : parameters) {
    const std::int32_t length = p.kind == APITRACE::kData ? APITRACE::CountAt(p.count) : p.width;
    if (inputs) {
      trace->AddInput(p.name, p.kind, p.address, length);
    } else {
      trace->AddOutput(p.name, p.kind, p.address, length);
    }
  }
}

// Process detach: the trace file gets its closing tags, the router goes (and with it the server
// object, the connection and the sessions), then the plug-in libraries.
__attribute__((destructor)) void ShutDownLibrary() {
  std::lock_guard<std::mutex> guard(library.startLock);
  APITRACE::Switch(false, nullptr);
  if (library.initialised.exchange(false)) RouterObject()->Destroy();
  PLUGLDR::UnloadAll();
}

}  // namespace

TARNROT* StartLibrary() {
  if (library.initialised.load(std::memory_order_acquire)) return RouterObject();
  std::lock_guard<std::mutex> guard(library.startLock);
  if (!library.initialised.load(std::memory_order_relaxed)) {
    TARNROT* router = ::new (library.routerStorage) TARNROT();
    if (!router->Init()) {
      router->Destroy();
      return nullptr;
    }
    RefreshTraceFlag();
    library.initialised.store(true, std::memory_order_release);
  }
  return RouterObject();
}

bool Frame::Begin(const VerbSite& site, TraceList inputs, std::int16_t* rc, TARNROT** router, APITRACE** trace) {
  if (rc == nullptr) return false;
  const std::int16_t given = *rc;
  *router = StartLibrary();
  if (*router == nullptr) {
    *rc = -TARN_RC_CL_MALLOC;
    return false;
  }
  *rc = site.describesCode ? given : static_cast<std::int16_t>(TARN_RC_SUCCESS);
  *trace = library.traceOn.load() ? APITRACE::New(site.file, site.line) : nullptr;
  if (*trace != nullptr) {
    Fill(*trace, inputs, true);
    (*trace)->Begin(site.name);
  }
  return true;
}

void Frame::End(const VerbSite& site, TraceList outputs, std::int16_t* rc, APITRACE* trace) {
  if (trace == nullptr) return;
  Fill(trace, outputs, false);
  trace->End(site.describesCode ? nullptr : rc);
  trace->Destroy();
}

bool Frame::Check(std::int16_t code) {
  if (code == TARN_RC_SUCCESS) return true;
  *rc_ = code;
  return false;
}

// While a connection is open the name stays that of the open connection, so that a later switch
// to the failover server starts from the server really in use.
std::int16_t Frame::SelectLocked(const char* name) {
  TARNSERV* server = router_->Server();
  if (!server->IsConnected()) server->SetName(name);
  const int found = server->Setup();
  RefreshTraceFlag();
  if (found > 0) return TARN_RC_SUCCESS;
  return static_cast<std::int16_t>(found < 0 ? found : -TARN_RC_CL_SERVER);
}

std::int16_t Frame::SelectServer(const char* requested) {
  const char* name = nullptr;
  const std::int16_t code = SelectServerName(requested, &name);
  if (code != TARN_RC_SUCCESS) return code;
  LibraryLock lock(*router_);
  return SelectLocked(name);
}

TARNSID* Frame::CreateSession(int kind, int initiating, Side side) {
  TARNSERV* server = router_->Server();
  std::int16_t failure = TARN_RC_SUCCESS;
  TARNSID* session = nullptr;
  {
    LibraryLock lock(*router_);
    if (const std::int16_t selected = SelectLocked(kDefaultServer); selected != TARN_RC_SUCCESS) {
      *rc_ = selected;
      return nullptr;
    }
    if (library.explicitConnection && !server->IsConnected()) {
      failure = -TARN_RC_CL_NONET_AVAIL;
    } else if ((session = server->CreateSession(initiating, kind)) == nullptr) {
      failure = -TARN_RC_CL_MALLOC;
    } else {
      if (side == Side::kSending) session->SetSendingSide();
    }
  }
  // The plug-in's own result is reported by the plug-in call; the verb goes on whatever it is.
  if (session != nullptr) router_->StartUserSession();
  if (failure != TARN_RC_SUCCESS) {
    Close(nullptr, false);
    *rc_ = failure;
  }
  return session;
}

// A session whose identifier another open session already carries is removed as well: nothing
// else would ever give it back, and it would hold the connection open for good.
void Frame::FinishOpen(TARNSID* session, int kind, const char* identifier) {
  {
    LibraryLock lock(*router_);
    if (*rc_ == TARN_RC_SUCCESS) {
      const TARNSID* holder = router_->Server()->FindSession(identifier, kind);
      if (holder != nullptr && holder != session) {
        *rc_ = -TARN_RC_SESSION_IN_USE;
      } else {
        session->SetIdentifier(identifier);
        session->ClearInUse();
        return;
      }
    }
  }
  Close(session, ForcesDisconnectOnFailure());
}

bool Frame::ForcesDisconnectOnFailure() const { return *rc_ != TARN_RC_SUCCESS && ForcesDisconnect(*rc_); }

TARNSID* Frame::TakeSession(const char* identifier, int kind) {
  LibraryLock lock(*router_);
  TARNSID* session = router_->Server()->FindSession(identifier, kind);
  if (session == nullptr) {
    *rc_ = -TARN_RC_SESSION;
  } else if (!session->TryMarkInUse()) {
    *rc_ = -TARN_RC_SESSION_IN_USE;
    session = nullptr;
  }
  return session;
}

void Frame::GiveBack(TARNSID* session) {
  LibraryLock lock(*router_);
  session->ClearInUse();
}

bool Frame::IsOpen(const char* identifier, int kind) const {
  LibraryLock lock(*router_);
  return router_->Server()->FindSession(identifier, kind) != nullptr;
}

// The implicit connection is dropped under the library lock, so that no connecting verb creates a
// session between the count and the disconnect and then finds its new connection cut. With no
// session left no request is under way, so the disconnect does not wait. A forced disconnect
// waits for the requests of the other sessions to end and runs outside the lock.
void Frame::Close(TARNSID* session, bool force) {
  TARNSERV* server = router_->Server();
  {
    LibraryLock lock(*router_);
    if (session != nullptr) server->RemoveSession(session);
    if (!force && server->CountSessions() == 0 && !library.explicitConnection) server->Disconnect(TARNSERV::DisconnectMode::kUnlessKept);
  }
  if (force) server->Disconnect(TARNSERV::DisconnectMode::kForce);
}

void Frame::RemoveSessionsOfLostConnection() {
  LibraryLock lock(*router_);
  if (!router_->Server()->IsConnected()) router_->Server()->RemoveIdleSessions();
}

void Frame::SetExplicitConnection() {
  LibraryLock lock(*router_);
  library.explicitConnection = true;
}

}  // namespace api
