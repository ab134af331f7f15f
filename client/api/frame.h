#pragma once
// The frame every verb runs in: the one-time library start, the return code, the API trace record,
// and the session rules (server selection and session creation, the end of a connecting verb,
// taking and giving back an open session, the closing rule that ends the implicit connection).
//
// A verb is a call of RunVerb with its trace descriptors and a body:
//
//   api::RunVerb({"cssend", __FILE__, __LINE__}, rc,
//                {{"csid", APITRACE::kConversationId, csid}, {"len", APITRACE::kLong, len},
//                 {"data", APITRACE::kData, data, 0, len}},
//                {},
//                [&](api::Frame& frame) {
//                  if (!frame.Check(api::ValidateCssend(csid, len, data))) return;
//                  frame.WithSession(csid, TARNSID::kConversation, api::AfterUse::kGiveBack,
//                                    [&](TARNSID* session) { frame.Router().Cssend(session, rc, csid, len, data); });
//                });
//
// RunVerb starts the library (-701 and nothing else when it cannot), writes 1 into rc, opens the
// trace record with the inputs, runs the body, then adds the outputs and closes the record.
//
// Library state (one per process): the router, built in static storage at the first verb call and
// destroyed by the library's destructor; the initialised flag and the trace flag (atomics); the
// explicit-connection flag (library lock). The start runs under a mutex of its own, so two threads
// making the first call together start the library once; a start that failed is tried again by
// the next call.
//
// Locks: the frame takes the library lock (the router's Lock/Unlock) around every look at the
// session lists, the in-use marks, the server selection, the user plug-in call and the sign-in
// data; the request operations and the forced disconnect run outside it.
#include <cstdint>
#include <initializer_list>

#include "client/apitrace/apitrace.h"
#include "client/engine/tarnrot.h"
#include "client/engine/tarnsid.h"

namespace api {

// One parameter as the API trace shows it. A data descriptor names its count parameter in `count`
// (null for none): the byte count is read when the descriptor is filled (inputs before the work,
// outputs after it), and a null count pointer counts as 0.
struct TraceParameter {
  const char* name;
  APITRACE::Kind kind;
  const void* address;
  std::int32_t width = 0;
  const std::int32_t* count = nullptr;
};
using TraceList = std::initializer_list<TraceParameter>;

struct VerbSite {
  const char* name;
  const char* file;
  int line;
  // tarnrc: rc is its input and is left as it came; its trace record closes without a code.
  bool describesCode = false;
};

// What becomes of an existing session after the verb's request.
enum class AfterUse { kGiveBack, kClose };

// Whether a connecting verb marks its new session as the sending side.
enum class Side { kReceiving, kSending };

// Holds the library lock for a scope.
class SCOPED_CAPABILITY LibraryLock {
 public:
  explicit LibraryLock(TARNROT& router) ACQUIRE(router.LibraryLockObject()) : router_(router) { router_.Lock(); }
  ~LibraryLock() RELEASE() { router_.Unlock(); }
  LibraryLock(const LibraryLock&) = delete;
  LibraryLock& operator=(const LibraryLock&) = delete;

 private:
  TARNROT& router_;
};

// Starts the library once (retried after a failure); the router, or null when it cannot start.
TARNROT* StartLibrary();

class Frame {
 public:
  Frame(TARNROT* router, std::int16_t* rc) : router_(router), rc_(rc) {}
  Frame(const Frame&) = delete;
  Frame& operator=(const Frame&) = delete;

  TARNROT& Router() const { return *router_; }
  std::int16_t Code() const { return *rc_; }
  // Writes a failing check's code into rc; true when code is 1.
  bool Check(std::int16_t code);

  // Server selection: the name rule, then under the lock the name (kept while a
  // connection is open) and the server's settings; refreshes the trace flag. 1 or -719.
  std::int16_t SelectServer(const char* requested);

  // A connecting verb: selects the default server, creates a session of `kind` in use (with the
  // user plug-in step), runs request(session), and finishes: the new identifier (read from
  // `identifier`, where the request wrote it) is taken over when rc is 1 and no open session of the
  // kind carries it already (-85 otherwise); any failure removes the session by the closing rule,
  // with force for codes 700 to 799. Failures before the request (-702, -701) are written to rc.
  template <class Request>
  void Open(int kind, int initiating, Side side, const char* identifier, Request&& request) {
    TARNSID* session = CreateSession(kind, initiating, side);
    if (session == nullptr) return;
    request(session);
    FinishOpen(session, kind, identifier);
  }

  // csqrsp: as Open, but the session ends with the request whatever it gave.
  template <class Request>
  void OpenAndClose(int kind, int initiating, Request&& request) {
    TARNSID* session = CreateSession(kind, initiating, Side::kReceiving);
    if (session == nullptr) return;
    request(session);
    Close(session, ForcesDisconnectOnFailure());
  }

  // A verb on an open session: takes the session of `kind` named `identifier` (-23 when there is
  // none, -85 while another call uses it), runs request(session), then gives it back or closes it.
  template <class Request>
  void WithSession(const char* identifier, int kind, AfterUse after, Request&& request) {
    TARNSID* session = TakeSession(identifier, kind);
    if (session == nullptr) return;
    request(session);
    if (after == AfterUse::kClose) {
      Close(session, false);
    } else {
      GiveBack(session);
    }
  }

  // Whether a session of `kind` named `identifier` is open in this process (dsrcns).
  bool IsOpen(const char* identifier, int kind) const;
  // The closing rule: removes the session (if given) and drops the connection when forced, or when
  // no session is left in implicit mode (unless the server keeps its channel).
  void Close(TARNSID* session, bool force);
  // consrv: removes the idle sessions left from a lost connection (only while not connected).
  void RemoveSessionsOfLostConnection();
  // consrv: from now on the library stays in explicit mode.
  void SetExplicitConnection();

  // Run by RunVerb.
  static bool Begin(const VerbSite& site, TraceList inputs, std::int16_t* rc, TARNROT** router, APITRACE** trace);
  static void End(const VerbSite& site, TraceList outputs, std::int16_t* rc, APITRACE* trace);

 private:
  // The name and the settings read, with the library lock held: 0 when the server is configured
  // with usable values, -719 when it is not configured, -779 when a value cannot be used.
  std::int16_t SelectLocked(const char* name);
  TARNSID* CreateSession(int kind, int initiating, Side side);
  void FinishOpen(TARNSID* session, int kind, const char* identifier);
  TARNSID* TakeSession(const char* identifier, int kind);
  void GiveBack(TARNSID* session);
  bool ForcesDisconnectOnFailure() const;

  TARNROT* router_;
  std::int16_t* rc_;
};

// The whole frame around a verb body (see the top of this file). A null rc leaves the verb
// nothing to report into: it does nothing at all.
template <class Body>
void RunVerb(const VerbSite& site, std::int16_t* rc, TraceList inputs, TraceList outputs, Body&& body) {
  TARNROT* router = nullptr;
  APITRACE* trace = nullptr;
  if (!Frame::Begin(site, inputs, rc, &router, &trace)) return;
  {
    Frame frame(router, rc);
    body(frame);
  }
  Frame::End(site, outputs, rc, trace);
}

}  // namespace api
