#pragma once
// TARNROT: the request router, the one object through which the verbs reach the server. For each
// verb it has a request operation that builds the verb's request in the session's message buffer,
// hands it to the server object for the exchange, and writes the reply's results into the verb's
// output parameters. The library keeps exactly one router, built at initialisation.
//
// Ownership: the router owns the server object, the log object it makes the system log, the
// library lock, the sign-in data (user id, password, security data block) and the process-wide
// settings object when it created it.
//
// Locking: the library lock (Lock/Unlock) guards the sign-in data, the session lists and in-use
// marks, and the server selection (see tarnserv.h for the full order). The verbs call ResetSignIn,
// SetSignIn, SetSecurityDataSize and SecurityData under it, and StartUserSession without it (no
// plug-in call and no drain of the connection runs under the library lock). The request
// operations are called WITHOUT it, by the one verb call that holds the session's in-use mark;
// they take it briefly themselves to copy the sign-in data into a request, and never across an
// exchange, so requests on different sessions proceed in parallel.
//
// Request operations take the session, the verb's return code, then the verb's own parameters in
// the verb's order, checked by the verb beforehand (pointers the verb requires are not null, counts
// and time-outs are in range). A secur record is given as its address: usdlen (16 bits, at most
// 99) followed by the usdata bytes; a receipt record as its address: distid[34], partner[8], rc
// (16 bits), length (16 bits), data[256]. Fixed-width outputs are written blank-padded, without a
// terminator, only when the reply's code is 1 (except where said).
//
// The connecting operations (Cscons, Csconr, Csqrsp, Dscons, Dsconr, Dsrcns) first start the
// connection with failover; a failure is their return code and nothing is sent. The others assume
// the session's connection is open (without one they get -748).
#include <cstdint>

#include "base/log.h"
#include "base/zobj.h"
#include "base/zvlock.h"
#include "client/engine/chunks.h"
#include "client/engine/tarnserv.h"
#include "client/engine/tarnsid.h"
#include "client/wire/requests.h"
#include "config/trnclini.h"

class TARNROT : public ZOBJ, private ChunkLink {
 public:
  static constexpr const char kClassName[] = "TARNROT";
  static constexpr const char kApplicationName[] = "TarnCl";
  static constexpr const char kLogFileName[] = "tarncl.log";
  // A server name that no section carries: reading it leaves only the general settings.
  static constexpr const char kNoServerName[] = "_-_-_-_-_-_";
  static constexpr int kUserIdSize = 25;    // 24 characters and a terminator
  static constexpr int kPasswordSize = 17;  // 16 characters and a terminator
  // The buffer in which a session that does not send records builds its DSSRLS, so that the
  // chunk it is reading stays intact.
  static constexpr std::int32_t kStatusRequestSize = 512;

  static TARNROT* New(const char* file, int line) { return NewObject<TARNROT>(file, line); }
  // Starts the tracked memory pool as "TarnCl", makes a log writing "tarncl.log" the system log,
  // creates the library lock, the process-wide settings object when there is none (reading the
  // general settings and handing the API trace switch and data limit over), and the server object.
  int Init();

  const char* ClassName() const override { return kClassName; }
  // Destroys the server object (and with it the connection and the sessions), frees the security
  // data, destroys the log (no system log is left), the library lock and the settings object.
  void Destroy() override;

  // Starts the connection with failover; the result is the return code.
  virtual void Connect(std::int16_t* rc);
  virtual void Cscons(TARNSID* session, std::int16_t* rc, char* csid, const void* secinfo,
                      const std::int32_t* timeout, const char* sendertag, const char* partner,
                      const char* initiator);
  // Also writes sendertag (20) and initiator (8) when they are not null.
  virtual void Csconr(TARNSID* session, std::int16_t* rc, char* csid, const void* secinfo,
                      const std::int32_t* timeout, char* sendertag, const char* expediter, char* initiator);
  virtual void Cssend(TARNSID* session, std::int16_t* rc, const char* csid, const std::int32_t* len,
                      const void* data);
  // *len gets the block's length (0 when the call fails otherwise than with -38); the block is
  // copied when it fits lenMax, else -38 (TARN_RC_DAO).
  virtual void Csrecv(TARNSID* session, std::int16_t* rc, const char* csid, const std::int32_t* timeout,
                      const std::int32_t* lenMax, std::int32_t* len, void* data);
  virtual void Csrlse(TARNSID* session, std::int16_t* rc, const char* csid);
  // sdata and rdata may be the same buffer.
  virtual void Csqrsp(TARNSID* session, std::int16_t* rc, char* csid, const void* secur,
                      const std::int32_t* timeout, const char* sendertag, const char* partner,
                      const char* initiator, const std::int32_t* slen, const void* sdata,
                      const std::int32_t* rlenMax, std::int32_t* rlen, void* rdata);
  // On 1 also makes the session's chunk area the empty sending area.
  virtual void Dscons(TARNSID* session, std::int16_t* rc, char* dsid, const void* secinfo,
                      const std::int32_t* timeout, const char* sendertag, const char* partner,
                      const void* receipt, const char* prio, const char* initiator);
  // The last-chunk flag follows the reply whatever its code; on 1 the reply's chunk becomes the
  // session's chunk area, and sendertag and initiator are written when not null.
  virtual void Dsconr(TARNSID* session, std::int16_t* rc, char* dsid, const void* secinfo,
                      const std::int32_t* timeout, char* sendertag, const char* expediter, char* dstype,
                      char* initiator);
  virtual void Dssend(TARNSID* session, std::int16_t* rc, const char* dsid, const std::int32_t* len,
                      const void* data);
  virtual void Dsrecv(TARNSID* session, std::int16_t* rc, const char* dsid, const std::int32_t* lenMax,
                      std::int32_t* len, void* data);
  virtual void Dsrlse(TARNSID* session, std::int16_t* rc, const char* dsid, const std::int16_t* rvalue);
  // dsid is sent as given; dsid, partner and initiator are written back each when not null.
  virtual void Dsrcns(TARNSID* session, std::int16_t* rc, char* dsid, const void* secinfo, char* partner,
                      char* initiator);
  virtual void Dsprls(TARNSID* session, std::int16_t* rc, const char* dsid);
  // Empties user id and password, frees the security data, resets the server object.
  virtual void ResetSignIn() REQUIRES(libraryLock_);
  // Replaces the security data by a block of n bytes (contents undefined, length n); 1 when n is
  // not 0 and the block was had, else 0 (no block, length 0).
  virtual int SetSecurityDataSize(std::int32_t n) REQUIRES(libraryLock_);
  virtual void Lock() ACQUIRE(libraryLock_) { libraryLock_->Lock(); }
  virtual void Unlock() RELEASE(libraryLock_) { libraryLock_->Unlock(); }

  TARNSERV* Server() const { return server_; }
  // The library lock itself, for scoped holders the compiler checks.
  ZVLOCK* LibraryLockObject() const RETURN_CAPABILITY(libraryLock_) { return libraryLock_; }
  // Sign-in data (library lock). Texts end at their width or a NUL.
  void SetSignIn(const char* userId, const char* password) REQUIRES(libraryLock_);
  unsigned char* SecurityData() const REQUIRES(libraryLock_) { return securityData_; }
  std::int32_t SecurityLength() const REQUIRES(libraryLock_) { return securityLength_; }
  // The user plug-in step of session creation (see CLUSER::SessionStart), on copies of the sign-in
  // data taken under the library lock; the plug-in itself runs outside it.
  std::int32_t StartUserSession() EXCLUDES(userPluginCalls_);
  // The receive slice of the server's reader in seconds (10 unless a test shortens it).
  void SetReceiveSlice(std::int32_t seconds) { server_->Link().SetSliceSeconds(seconds); }

 private:
  std::int32_t SendChunk(TARNSID* session) override;
  std::int32_t FetchChunk(TARNSID* session) override;
  std::int32_t SendChunkAs(TARNSID* session, wire::ChunkEnd end, std::int16_t rvalue);

  std::int32_t ConnectFirst();
  wire::SignIn SignIn() const REQUIRES(libraryLock_) { return {userId_, password_, securityData_, securityLength_}; }
  // The time-out of a request that waits for the partner: the verb's plus the server's receive
  // timeout; no limit for a negative one.
  std::int32_t CallTimeout(std::int32_t verbTimeout) const;
  // Exchanges the request of `length` bytes (a builder's refusal when negative) in `out` and reads
  // the reply with `read`: the exchange's code, or the reader's (1 with *reply filled).
  // A connecting request: ConnectFirst's failure, or Transaction's result for the request that
  // `build(out, signIn)` makes.
  template <class Reply, class Build>
  std::int32_t Connected(TARNSID* session, Build build, std::int32_t timeout,
                         int (*read)(const char*, std::int32_t, Reply*), Reply* reply);
  template <class Reply>
  std::int32_t Transaction(const wire::RequestBuffer& out, std::int32_t length, std::int32_t timeout,
                           int (*read)(const char*, std::int32_t, Reply*), Reply* reply);

  TARNSERV* server_ = nullptr;
  ZVLOCK* libraryLock_ = nullptr;
  Mutex userPluginCalls_;  // held across a user plug-in call, so that they come one at a time
  char userId_[kUserIdSize] GUARDED_BY(libraryLock_) = {};
  char password_[kPasswordSize] GUARDED_BY(libraryLock_) = {};
  unsigned char* securityData_ GUARDED_BY(libraryLock_) = nullptr;
  std::int32_t securityLength_ GUARDED_BY(libraryLock_) = 0;
  LOG* log_ = nullptr;
  TRNCLINI* settings_ = nullptr;
  bool ownsSettings_ = false;
};
