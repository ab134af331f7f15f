#pragma once
// A router test: a scratch folder with a registry policy that allows the local tarncl.ini, that file
// pointing the server "TARNSRV" at a reference server started in-process on an ephemeral port, and
// a router built on it. The helpers do what the verb frame does around a request operation:
// select the server, create the session in use, take over the identifier, give the session back.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "client/engine/tarnrot.h"
#include "support/reference_server_test.h"
#include "support/scratch_dir.h"
#include "tarncl.h"

namespace enginetest {

// A conversation or distribution opened through the router; empty id when the open failed.
struct Opened {
  TARNSID* session = nullptr;
  std::int16_t rc = 0;
};

struct Received {
  std::int16_t rc = 0;
  std::int32_t len = -1;
  std::string data;
};

inline int Occurrences(const std::string& text, const std::string& what) {
  int count = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

class EngineTest : public ReferenceServerTest {
 protected:
  void SetUp() override {
    StartServer(Options());
    WriteSettings();
  }
  void TearDown() override {
    DestroyRouter();
    ReferenceServerTest::TearDown();
  }

  // The settings file: the log on, `general` in [GENERAL], the server "TARNSRV" at the test server
  // with `server` lines, then `more` (further sections).
  void WriteSettings(const std::string& general = "", const std::string& server = "", const std::string& more = "") {
    WriteSettingsFile("[GENERAL]\nDisable Log=N\nKeep Channel=N\n" + general + "[SERVER TARNSRV]\nPort=" +
                      std::to_string(Port()) + "\n" + server + more);
  }

  void WriteSettingsFile(const std::string& ini) {
    const std::string key = "[Software\\Zentu\\TARN Client]\n";
    scratch_.Write("machine.reg", key + "\"Allow local settings\"=dword:00000001\n\"Settings file\"=\"" +
                                      scratch_.File("tarncl.ini") + "\"\n");
    scratch_.Write("user.reg", key);
    scratch_.Write("tarncl.ini", ini);
  }

  // Built on first use, which must be on the test's own thread before other threads share it.
  TARNROT& Router() {
    if (router_ == nullptr) router_ = TARNROT::New(__FILE__, __LINE__);
    EXPECT_NE(router_, nullptr);
    return *router_;
  }
  TARNSERV& Server() { return *Router().Server(); }
  void DestroyRouter() {
    if (router_ != nullptr) router_->Destroy();
    router_ = nullptr;
  }

  // The server selection of the verb frame; the found flag.
  int Select(const char* name) {
    Router().Lock();
    Server().SetName(name);
    const int found = Server().Setup();
    Router().Unlock();
    return found;
  }

  // Selects the server and creates a session in use, as a connecting verb does; null when the
  // server is not configured.
  TARNSID* NewSession(int kind, int initiating = 1, bool sending = false, const char* name = "TARNSRV") {
    TARNROT& router = Router();
    router.Lock();
    TARNSERV* server = router.Server();
    server->SetName(name);
    TARNSID* session = server->Setup() ? server->CreateSession(initiating, kind) : nullptr;
    if (session != nullptr && sending) session->SetSendingSide();
    router.Unlock();
    return session;
  }
  // The end of a connecting verb: the session takes the identifier and is given back, or goes.
  void Finish(TARNSID* session, std::int16_t rc, const char* id) {
    Router().Lock();
    if (rc == TARN_RC_SUCCESS) {
      session->SetIdentifier(id);
      session->ClearInUse();
    } else {
      Server().RemoveSession(session);
    }
    Router().Unlock();
  }
  void Remove(TARNSID* session) {
    Router().Lock();
    Server().RemoveSession(session);
    Router().Unlock();
  }

  // A conversation with the server's ECHO partner.
  Opened OpenEcho() {
    Opened opened;
    TARNSID* session = NewSession(TARNSID::kConversation);
    if (session == nullptr) return opened;
    char csid[34];
    const std::int32_t timeout = 10;
    Router().Cscons(session, &opened.rc, csid, nullptr, &timeout, nullptr, "ECHO", nullptr);
    Finish(session, opened.rc, csid);
    if (opened.rc == TARN_RC_SUCCESS) opened.session = session;
    return opened;
  }
  std::int16_t Send(TARNSID* session, const std::string& data) {
    std::int16_t rc = 0;
    const auto len = static_cast<std::int32_t>(data.size());
    Router().Cssend(session, &rc, session->Identifier(), &len, data.data());
    return rc;
  }
  Received Receive(TARNSID* session, std::int32_t timeout, std::int32_t lenMax = 9999) {
    Received got;
    std::string buffer(static_cast<std::size_t>(lenMax), '\0');
    Router().Csrecv(session, &got.rc, session->Identifier(), &timeout, &lenMax, &got.len, buffer.data());
    if (got.rc == TARN_RC_SUCCESS) got.data = buffer.substr(0, static_cast<std::size_t>(got.len));
    return got;
  }

  std::string Log() const { return scratch_.Read("tarncl.log"); }
  std::string ServerLog() const { return log_.All(); }

  ScratchDir scratch_;
  TARNROT* router_ = nullptr;
};

}  // namespace enginetest
