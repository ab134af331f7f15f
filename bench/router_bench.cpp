// Requests through the router against the reference server in-process on loopback, each beside a
// plain-socket figure of the same run: a raw client that does the same framed exchange on a socket
// of its own, with nothing between the thread and the socket.
//   Echo:          one cssend and one csrecv of 100 bytes to ECHO per iteration, 1, 4 and 16 threads;
//                  the router's threads share one connection, each raw thread has its own.
//   Distribution:  100 records of 9999 bytes sent (dscons, dssend, dsrlse) and read back (dsconr,
//                  dsrecv) per iteration; bytes counted once.
// The settings file, registry hives and log live in a scratch folder.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "client/engine/tarnrot.h"
#include "server/server.h"
#include "tarncl.h"
#include "tests/server/raw_client.h"
#include "tests/support/scratch_dir.h"

namespace {

constexpr int kEchoBytes = 100;
constexpr int kRecords = 100;
constexpr int kRecordBytes = 9999;

// The server, the settings and the router, made once for the whole program.
struct Environment {
  ScratchDir scratch;
  tarnserver::Server server{[] {
    tarnserver::ServerOptions options;
    options.port = 0;
    options.log = [](std::string_view) {};
    return options;
  }()};
  TARNROT* router = nullptr;

  Environment() {
    std::string error;
    if (!server.Start(&error)) std::abort();
    const std::string key = "[Software\\Zentu\\TARN Client]\n";
    scratch.Write("machine.reg", key + "\"Allow local settings\"=dword:00000001\n\"Settings file\"=\"" +
                                     scratch.File("tarncl.ini") + "\"\n");
    scratch.Write("user.reg", key);
    scratch.Write("tarncl.ini", "[GENERAL]\nDisable Log=Y\nKeep Channel=Y\n[SERVER TARNSRV]\nPort=" +
                                    std::to_string(server.Port()) + "\n");
    router = TARNROT::New(__FILE__, __LINE__);
    if (router == nullptr) std::abort();
  }
};

Environment& Env() {
  static Environment* environment = new Environment();  // lives until the program ends
  return *environment;
}

// What the verb frame does around a connecting request: select, create, then adopt or remove.
TARNSID* NewSession(int kind, int initiating, bool sending) {
  TARNROT* router = Env().router;
  router->Lock();
  router->Server()->SetName("TARNSRV");
  TARNSID* session = router->Server()->Setup() ? router->Server()->CreateSession(initiating, kind) : nullptr;
  if (session != nullptr && sending) session->SetSendingSide();
  router->Unlock();
  return session;
}

bool Finish(TARNSID* session, std::int16_t rc, const char* id) {
  TARNROT* router = Env().router;
  router->Lock();
  if (rc == TARN_RC_SUCCESS) {
    session->SetIdentifier(id);
  } else {
    router->Server()->RemoveSession(session);
  }
  router->Unlock();
  return rc == TARN_RC_SUCCESS;
}

void Remove(TARNSID* session) {
  TARNROT* router = Env().router;
  router->Lock();
  router->Server()->RemoveSession(session);
  router->Unlock();
}

void BM_RouterEcho(benchmark::State& state) {
  TARNROT* router = Env().router;
  TARNSID* session = NewSession(TARNSID::kConversation, 1, false);
  char csid[34];
  const std::int32_t timeout = 30, len = kEchoBytes, lenMax = kEchoBytes;
  std::int16_t rc = 0;
  router->Cscons(session, &rc, csid, nullptr, &timeout, nullptr, "ECHO", nullptr);
  if (!Finish(session, rc, csid)) return state.SkipWithError("cscons failed");
  const std::string block(kEchoBytes, 'e');
  char received[kEchoBytes];
  std::int32_t got = 0;
  for (auto _ : state) {
    router->Cssend(session, &rc, csid, &len, block.data());
    router->Csrecv(session, &rc, csid, &timeout, &lenMax, &got, received);
    if (rc != TARN_RC_SUCCESS) return state.SkipWithError("csrecv failed");
  }
  router->Csrlse(session, &rc, csid);
  Remove(session);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RouterEcho)->Threads(1)->Threads(4)->Threads(16)->UseRealTime();

// A raw client of its own: START, then CSCONS to ECHO.
bool RawConnect(rawtarn::RawClient& client, std::string* csid) {
  if (!client.Connect(Env().server.Port())) return false;
  if (client.Call(rawtarn::StartMessage()).Number(12, 5) != 1) return false;
  rawtarn::Reply opened = client.Call(rawtarn::Cscons("00000001", "ECHO", 30));
  *csid = opened.Id();
  return opened.Rc() == 1;
}

void BM_RawEcho(benchmark::State& state) {
  Env();
  rawtarn::RawClient client;
  std::string csid;
  if (!RawConnect(client, &csid)) return state.SkipWithError("raw connect failed");
  const std::string block(kEchoBytes, 'e');
  const std::string send = rawtarn::Cssend("00000001", csid, block);
  const std::string receive = rawtarn::Csrecv("00000001", csid, 30);
  for (auto _ : state) {
    client.Call(send);
    if (client.Call(receive).RecordAt(49).size() != block.size()) return state.SkipWithError("raw csrecv failed");
  }
  client.Call(rawtarn::Csrlse("00000001", csid));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RawEcho)->Threads(1)->Threads(4)->Threads(16)->UseRealTime();

bool RouterDistribution(const std::string& record, std::string& readBack) {
  TARNROT* router = Env().router;
  const std::int32_t timeout = 30, len = kRecordBytes, lenMax = kRecordBytes;
  const std::int16_t rvalue = 0;
  char dsid[34];
  std::int16_t rc = 0;
  TARNSID* sender = NewSession(TARNSID::kDistribution, 1, true);
  router->Dscons(sender, &rc, dsid, nullptr, &timeout, nullptr, "BENCH", nullptr, nullptr, nullptr);
  if (!Finish(sender, rc, dsid)) return false;
  for (int i = 0; i < kRecords && rc == TARN_RC_SUCCESS; ++i) router->Dssend(sender, &rc, dsid, &len, record.data());
  if (rc == TARN_RC_SUCCESS) router->Dsrlse(sender, &rc, dsid, &rvalue);
  Remove(sender);
  if (rc != TARN_RC_SUCCESS) return false;
  TARNSID* receiver = NewSession(TARNSID::kDistribution, 0, false);
  char dstype = 0;
  router->Dsconr(receiver, &rc, dsid, nullptr, &timeout, nullptr, "BENCH", &dstype, nullptr);
  if (!Finish(receiver, rc, dsid)) return false;
  std::int32_t got = 0;
  int records = 0;
  for (;;) {
    router->Dsrecv(receiver, &rc, dsid, &lenMax, &got, readBack.data());
    if (rc != TARN_RC_SUCCESS) break;
    ++records;
  }
  const bool complete = rc == -TARN_RC_DB_EOF && records == kRecords;
  router->Dsrlse(receiver, &rc, dsid, &rvalue);
  Remove(receiver);
  return complete;
}

void BM_RouterDistribution(benchmark::State& state) {
  Env();
  const std::string record(kRecordBytes, 'r');
  std::string readBack(kRecordBytes, '\0');
  for (auto _ : state) {
    if (!RouterDistribution(record, readBack)) return state.SkipWithError("distribution failed");
  }
  state.SetBytesProcessed(state.iterations() * kRecords * kRecordBytes);
}
BENCHMARK(BM_RouterDistribution)->UseRealTime()->Unit(benchmark::kMillisecond);

// The same distribution as framed messages on a raw socket: records packed into chunks of the
// same room (19901 bytes), then read back chunk by chunk.
bool RawDistribution(rawtarn::RawClient& client, const std::string& record) {
  rawtarn::Reply opened = client.Call(rawtarn::Dscons("00000002", "RAWBENCH", 30));
  if (opened.Rc() != 1) return false;
  const std::string dsid = opened.Id();
  const std::string packed = rawtarn::Record(record);
  constexpr std::size_t kRoom = 19901;
  std::string chunk;
  for (int i = 0; i < kRecords; ++i) {
    for (std::size_t at = 0; at < packed.size();) {
      if (chunk.size() == kRoom || (at == 0 && kRoom - chunk.size() < 11)) {
        if (client.Call(rawtarn::Dssrls("00000002", dsid, ' ', chunk)).Rc() != 1) return false;
        chunk.clear();
      }
      const std::size_t take = std::min(kRoom - chunk.size(), packed.size() - at);
      chunk.append(packed, at, take);
      at += take;
    }
  }
  if (client.Call(rawtarn::Dssrls("00000002", dsid, 'R', chunk, 0)).Rc() != 1) return false;
  rawtarn::Reply delivered = client.Call(rawtarn::Dscrcv("00000003", "RAWBENCH", 30));
  if (delivered.Rc() != 1) return false;
  const std::string readerId = delivered.Id();
  std::size_t bytes = delivered.ChunkAt(114).size();
  bool last = delivered.Field(113, 1) == "Y";  // after dsid, a blank, initiator, sendertag, dstype
  while (!last) {
    rawtarn::Reply next = client.Call(rawtarn::Dsrecv("00000003", readerId));
    if (next.Rc() != 1) return false;
    bytes += next.ChunkAt(50).size();
    last = next.Field(49, 1) == "Y";
  }
  client.Call(rawtarn::Dssrls("00000003", readerId, 'R', "", 0));
  return bytes == static_cast<std::size_t>(kRecords) * packed.size();
}

void BM_RawDistribution(benchmark::State& state) {
  Env();
  rawtarn::RawClient client;
  if (!client.Connect(Env().server.Port()) || client.Call(rawtarn::StartMessage()).Number(12, 5) != 1) {
    return state.SkipWithError("raw connect failed");
  }
  const std::string record(kRecordBytes, 'r');
  for (auto _ : state) {
    if (!RawDistribution(client, record)) return state.SkipWithError("raw distribution failed");
  }
  state.SetBytesProcessed(state.iterations() * kRecords * kRecordBytes);
}
BENCHMARK(BM_RawDistribution)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
