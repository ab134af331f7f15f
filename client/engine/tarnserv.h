#pragma once
// TARNSERV: the one server the client library talks to. It holds the selected server's name and
// settings, the connection (one channel, or none), the thread queue through which every thread's
// requests share that connection, the reader that matches responses to requests, and the two lists
// of open sessions.
//
// Opening a connection (authentication plug-in, START exchange, failover) is in connstart.h; the
// reader that runs in the thread queue's leader is in reader.h.
//
// Ownership: the server object owns its channel (created anew for each connection), its thread
// queue, its reader (with the pending requests), its four setting strings, its session lists (and
// the sessions in them) and its connection lock. The settings object and the library lock belong to
// the router and are only used here.
//
// Locks, outermost first (a thread never takes an outer lock while holding an inner one):
//   library lock (the router's)  the session lists and every session's in-use mark, the name, and
//                                every call of SetName, Setup, SwitchToFailover, CreateSession,
//                                FindSession, RemoveSession, RemoveIdleSessions, CountSessions and
//                                the user plug-in fields. The callers (the verbs) hold it.
//   thread-queue lock            the connection start (START exchange and authentication plug-in),
//                                the sequence counter, and the fields the connection start reads
//                                (START name, code page, authentication fields and strings), which
//                                Setup and Reset therefore write under it as well.
//   connection lock              the channel field and the closing flag.
//   settings lock (TRNCLINI)     the settings records, while Setup copies them.
// The time-outs, the keep-channel flag and the message limit are read by request threads without
// a lock and are atomic. Disconnect, Exchange, Connect and IsConnected may be called by any thread
// holding no lock; Disconnect must not be called from inside the thread queue or while holding the
// thread-queue lock (it waits for the queue to drain).
//
// A channel is destroyed only when the thread queue is idle and under the thread-queue lock, so a
// thread inside the queue (the leader) and the START exchange may use the channel they found
// usable without holding the connection lock.
#include <atomic>
#include <cstdint>

#include "base/slist.h"
#include "base/strz.h"
#include "base/zobj.h"
#include "base/zvlock.h"
#include "client/engine/reader.h"
#include "client/engine/tarnsid.h"
#include "client/plugins/clauth.h"
#include "client/transport/netchan.h"
#include "client/transport/threadq.h"
#include "config/trnclini.h"

class TARNSERV : public ZOBJ {
 public:
  static constexpr const char kClassName[] = "TARNSERV";
  static constexpr const char kModuleTag[] = "TARNSERV";
  static constexpr int kNameSize = 9;  // 8 characters and the terminator
  static constexpr std::int32_t kDefaultMessageLimit = 20000;
  static constexpr std::int32_t kDefaultTimeout = 10;
  static constexpr int kStringCapacity = 200;
  // How often a disconnect looks whether the thread queue has drained.
  static constexpr int kDrainPollMilliseconds = 200;

  // `settings`: the process-wide settings object; `libraryLock`: the router's lock, taken around
  // the switch to the failover server (null: the caller holds it). Neither is owned; both must
  // outlive the server object.
  static TARNSERV* New(const char* file, int line, TRNCLINI* settings, ZVLOCK* libraryLock) {
    return NewObject<TARNSERV>(file, line, settings, libraryLock);
  }
  int Init(TRNCLINI* settings, ZVLOCK* libraryLock);

  const char* ClassName() const override { return kClassName; }
  // Destroys the channel (releasing it first), the strings, both session lists and their
  // sessions, the connection lock, the thread queue and the reader.
  void Destroy() override;

  // True when `name` equals the selected name exactly.
  virtual int HasName(const char* name) const;
  // 1 at once when connected. Otherwise reads the settings for the selected name and, when its
  // section is found, takes the time-outs, keep channel, the log file name (none when "Disable
  // Log" is on), failover, code page, plug-in names and parameters, and the API trace switch and
  // data limit. Returns the found flag.
  virtual int Setup();
  // Moves to the failover server of the current one (logs FAILOVER, drops the connection, selects
  // and sets up the failover server); when that has no settings, the current server is selected
  // again (FAILOVER_BADINI) and 0 returned. 0 without a switch when the failover name is empty or
  // names the current server in any letter case.
  virtual int SwitchToFailover();
  // 1 when a channel exists and no disconnect is in progress.
  virtual int IsConnected() const;
  // Opens a new channel (wake-up pair, then the TCP connect, bounded by "Connect Timeout"): 1 when
  // connected (also when a channel exists already), -714 while a disconnect is in progress, -701
  // without memory, else the channel's code (-770, -728, -702, -740, -749, -760).
  virtual int Connect();
  // Sends the request of `length` bytes in `buffer` (which holds `capacity` bytes) and puts the
  // response in its place. Direct: on the channel at once (only under the thread-queue lock, for
  // START); queued: through the thread queue and the reader. `timeout` in seconds, negative: no
  // limit. 1 with *responseLength set, or -748 without a usable connection, or the code the
  // request got. A queued exchange that ends on a lost connection drops the connection.
  virtual int Exchange(char* buffer, std::int32_t capacity, std::int32_t length, std::int32_t* responseLength,
                       std::int32_t timeout, int direct);
  // Drops the connection unless force is clear and keep channel is on. The thread that begins the
  // disconnect releases the channel, waits for the thread queue to drain and destroys the channel;
  // a disconnect that finds another in progress returns at once.
  virtual void Disconnect(int force);
  virtual int CountSessions() const;
  // The first session of the kind (TARNSID::Kind; anything but kConversation is a distribution)
  // whose 34-character identifier equals `identifier`, or null.
  virtual TARNSID* FindSession(const char* identifier, int kind) const;
  // A new session in use with the next sequence number (taken under the thread-queue lock) and a
  // message buffer of the message limit, at the end of its kind's list; null without memory.
  virtual TARNSID* CreateSession(int initiating, int kind);
  // Unlinks and destroys the session; 1 when it was in a list.
  virtual int RemoveSession(TARNSID* session);
  // Removes and destroys every session whose in-use mark is clear.
  virtual void RemoveIdleSessions();
  // Empties the names, fields and strings and puts every value back to its default.
  virtual void Reset();

  // Stores the selected name, cut to 8 characters (null: empty).
  void SetName(const char* name);
  const char* Name() const { return name_; }
  const char* FailoverName() const { return failoverName_; }
  std::int32_t ReceiveTimeout() const { return receiveTimeout_.load(); }
  std::int32_t ConnectTimeout() const { return connectTimeout_.load(); }
  int KeepChannel() const { return keepChannel_.load(); }
  std::int32_t MessageLimit() const { return messageLimit_.load(); }
  std::int32_t SecondSize() const { return secondSize_.load(); }
  // The user plug-in of the selected server and its initialised flag (library lock).
  const char* UserPlugin() const { return userPlugin_->Text(); }
  std::int32_t* UserPluginInitialised() { return &userPluginInitialised_; }
  std::int32_t SequenceCounter() const { return sequence_; }

  // For the reader, which runs inside the thread queue: the queue, and the channel when one exists
  // and no disconnect is in progress (null otherwise).
  THREADQ* Queue() { return queue_; }
  NETCHAN* UsableChannel();
  RequestReader& Reader() { return reader_; }

 private:
  // The connection start (connstart.cpp) works on the START fields under the thread-queue lock.
  friend class ConnectionStart;

  // The queue's callback: a thread that joins the queue wakes a leader waiting in receive.
  static void WakeLeader(void* server);
  int ExchangeDirect(char* buffer, std::int32_t capacity, std::int32_t length, std::int32_t* responseLength,
                     std::int32_t timeout);
  void CopySettings(const TRNCLINI::GeneralRecord& general, const TRNCLINI::ServerRecord& server);
  // The two halves of a disconnect: releasing the channel (true for the thread that did it), and,
  // once the queue is idle, destroying it.
  bool BeginClosing();
  void FinishClosing();
  bool HasChannel() const;
  SLIST* ListOf(int kind) const { return kind == TARNSID::kConversation ? conversations_ : distributions_; }
  static SLINK* LinkOf(SLIST* list, const TARNSID* session);

  char name_[kNameSize] = {};
  char startName_[kNameSize] = {};
  char failoverName_[kNameSize] = {};
  std::atomic<std::int32_t> codePage_{1};
  std::atomic<std::int32_t> connectTimeout_{kDefaultTimeout};
  std::atomic<std::int32_t> receiveTimeout_{kDefaultTimeout};
  std::atomic<int> keepChannel_{0};
  NETCHAN* channel_ = nullptr;  // connection lock
  std::atomic<std::int32_t> secondSize_{kDefaultMessageLimit};
  std::atomic<std::int32_t> messageLimit_{kDefaultMessageLimit};
  STRZ* authPlugin_ = nullptr;
  std::int32_t authInitialised_ = 0;
  char authField_[CLAUTH::kContextSize] = {};
  STRZ* authParameters1_ = nullptr;
  STRZ* authParameters2_ = nullptr;
  STRZ* userPlugin_ = nullptr;
  std::int32_t userPluginInitialised_ = 0;
  RequestReader reader_;
  THREADQ* queue_ = nullptr;
  std::int32_t sequence_ = 0;  // thread-queue lock
  SLIST* conversations_ = nullptr;
  SLIST* distributions_ = nullptr;
  int closing_ = 0;  // connection lock
  ZVLOCK* connectionLock_ = nullptr;
  TRNCLINI* settings_ = nullptr;
  ZVLOCK* libraryLock_ = nullptr;
};
