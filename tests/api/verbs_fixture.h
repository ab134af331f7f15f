#pragma once
// A verb test: a scratch folder whose registry policy allows the local tarncl.ini, and that file
// pointing the server "TARNSRV" at a reference server started in-process on an ephemeral port. The
// library reads both at its first verb call. It starts once per process and keeps its connection
// mode for life, so the suite relies on CTest running every test in a process of its own.
//
// Everything goes through the exported verbs; the helpers only bundle their outputs.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>

#include "support/reference_server_test.h"
#include "support/scratch_dir.h"
#include "tarncl.h"

namespace verbtest {

constexpr std::int32_t kWait = 20;  // seconds: long enough never to end a test that works

// A fixed-width output field as text, and a text blank-padded to a field's width.
inline std::string Field(const char* field, std::size_t width) { return std::string(field, width); }
inline std::string Padded(std::string text, std::size_t width) {
  text.resize(width, ' ');
  return text;
}

struct Opened {
  std::int16_t rc = 0;
  char id[34] = {};
  std::string Id() const { return Field(id, sizeof id); }
};

struct Received {
  std::int16_t rc = 0;
  std::int32_t len = -1;
  std::string data;
};

// A conversation between two of this process's own sessions: the caller's and the expediter's
// ends, with what the expediter was told about the caller.
struct Pair {
  Opened caller;
  Opened expediter;
  char sendertag[20] = {};
  char initiator[8] = {};
};

class VerbTest : public ReferenceServerTest {
 protected:
  void SetUp() override {
    StartServer(Options());
    WriteSettings();
  }
  // The policy allowing the local settings file, and that file: `general` in [GENERAL], the server
  // "TARNSRV" at `port` (the test server's when 0) with `server` lines, then `more`.
  void WriteSettings(const std::string& general = "", const std::string& server = "", const std::string& more = "",
                     std::uint16_t port = 0) {
    scratch_.Write("machine.reg", "[Software\\Zentu\\TARN Client]\n\"Allow local settings\"=dword:00000001\n");
    scratch_.Write("tarncl.ini", "[GENERAL]\nDisable Log=Y\nKeep Channel=N\n" + general + "[SERVER TARNSRV]\nPort=" +
                                     std::to_string(port != 0 ? port : Port()) + "\n" + server + more);
  }

  static Opened Call(const char* partner, std::int32_t timeout = kWait) {
    Opened opened;
    cscons(&opened.rc, opened.id, nullptr, &timeout, nullptr, partner, nullptr);
    return opened;
  }
  static Opened OpenEcho() { return Call("ECHO"); }

  // The expediter answers on a thread of its own while this one calls.
  static Pair OpenPair(const char* name, const char* sendertag = nullptr, const char* initiator = nullptr) {
    Pair pair;
    std::thread answer([&] {
      const std::int32_t timeout = kWait;
      csconr(&pair.expediter.rc, pair.expediter.id, nullptr, &timeout, pair.sendertag, name, pair.initiator);
    });
    const std::int32_t timeout = kWait;
    cscons(&pair.caller.rc, pair.caller.id, nullptr, &timeout, sendertag, name, initiator);
    answer.join();
    return pair;
  }

  // Hands data to the session through cssend or dssend, which take the same arguments.
  static std::int16_t SendThrough(decltype(&cssend) verb, const std::string& id, const std::string& data) {
    std::int16_t rc = 0;
    const auto len = static_cast<std::int32_t>(data.size());
    verb(&rc, id.data(), &len, data.data());
    return rc;
  }
  static std::int16_t Send(const std::string& csid, const std::string& data) { return SendThrough(cssend, csid, data); }
  // What a receiving verb gave: receive(rc, len, buffer) calls it. The buffer starts as '#' bytes, so
  // that what the call did not write shows.
  template <class ReceiveInto>
  static Received Collect(ReceiveInto receive) {
    Received got;
    std::string buffer(9999, '#');
    receive(&got.rc, &got.len, buffer.data());
    got.data = buffer.substr(0, got.rc == TARN_RC_SUCCESS ? static_cast<std::size_t>(got.len) : 16);
    return got;
  }
  static Received Receive(const std::string& csid, std::int32_t timeout = kWait, std::int32_t lenMax = 9999) {
    return Collect([&](std::int16_t* rc, std::int32_t* len, char* buffer) {
      csrecv(rc, csid.data(), &timeout, &lenMax, len, buffer);
    });
  }
  // A receive that waits for data, made again while another thread's poll holds the session.
  static Received ReceiveWhenFree(const std::string& csid) {
    Received got = Receive(csid);
    for (int attempt = 0; attempt < 2000 && got.rc == -TARN_RC_SESSION_IN_USE; ++attempt) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      got = Receive(csid);
    }
    return got;
  }
  // Polls with a receive that cannot wait (time-out 0) until another thread's call holds the
  // session; false if none ever did.
  static bool WaitUntilBusy(const std::string& csid) {
    for (int attempt = 0; attempt < 2000; ++attempt) {
      if (Receive(csid, 0).rc == -TARN_RC_SESSION_IN_USE) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  static std::int16_t Release(const std::string& csid) {
    std::int16_t rc = 0;
    csrlse(&rc, csid.data());
    return rc;
  }

  ScratchDir scratch_;
};

}  // namespace verbtest
