#pragma once
// TARNSERV: the one server the client library talks to. It holds the selected server's name and
// settings, the connection (connection.h: the channel, the requests waiting for their responses
// and the state of the link), and the two lists of open sessions.
//
// Opening a connection (authentication plug-in, START exchange, failover) is in connstart.h; it
// takes the START fields as one struct (StartFields) and opens the channel through OpenChannel.
//
// Ownership: the server object owns its connection, its four setting strings and its session lists
// (and the sessions in them). The settings object and the library lock belong to the router and
// are only used here.
//
// Locks, outermost first (a thread never takes an outer lock while holding an inner one):
//   library lock (the router's)  the session lists and every session's in-use mark, the name, the
//                                failover name, and every call of SetName, Setup, SwitchToFailover,
//                                CreateSession, FindSession, RemoveSession, RemoveIdleSessions,
//                                CountSessions and the user plug-in fields. The verbs hold it.
//   fieldsMutex_                 the START fields (START name, authentication fields and strings)
//                                and the sequence counter; held only to copy them.
//   the connection's locks       see connection.h.
//   settings lock (TRNCLINI)     the settings records, while Setup copies them.
// The time-outs, the keep-channel flag, the code page and the message limit are atomic. No lock of
// this object is held across network I/O or a plug-in call. Disconnect, Exchange, OpenChannel and
// IsConnected may be called by any thread holding no lock.
#include <atomic>
#include <cstdint>

#include "base/slist.h"
#include "base/strz.h"
#include "base/threadsafety.h"
#include "base/zobj.h"
#include "base/zvlock.h"
#include "client/engine/connection.h"
#include "client/engine/tarnsid.h"
#include "client/plugins/clauth.h"
#include "client/transport/netchan.h"
#include "config/trnclini.h"

// What the START exchange needs of the server object, copied in one piece. The authentication
// plug-in may change the context field and the initialised flag; KeepAuthState stores them back.
struct StartFields {
  static constexpr int kTextSize = 201;
  char startName[9] = {};
  std::int32_t codePage = 1;
  std::int32_t receiveTimeout = 10;
  char authPlugin[kTextSize] = {};
  char authParameters1[kTextSize] = {};
  char authParameters2[kTextSize] = {};
  char authField[CLAUTH::kContextSize] = {};
  std::int32_t authInitialised = 0;
};

class TARNSERV : public ZOBJ {
 public:
  static constexpr const char kClassName[] = "TARNSERV";
  static constexpr const char kModuleTag[] = "TARNSERV";
  static constexpr int kNameSize = 9;  // 8 characters and the terminator
  static constexpr std::int32_t kDefaultMessageLimit = 20000;
  static constexpr std::int32_t kDefaultTimeout = 10;
  static constexpr int kStringCapacity = 200;

  // Whether a disconnect leaves a connection that "Keep Channel" keeps.
  enum class DisconnectMode { kUnlessKept, kForce };

  // `settings`: the process-wide settings object, not owned; it must outlive the server object.
  static TARNSERV* New(const char* file, int line, TRNCLINI* settings) {
    return NewObject<TARNSERV>(file, line, settings);
  }
  int Init(TRNCLINI* settings);

  const char* ClassName() const override { return kClassName; }
  // Destroys the connection (and its channel), the strings, and both session lists and their
  // sessions.
  void Destroy() override;

  // True when `name` equals the selected name exactly.
  virtual int HasName(const char* name) const;
  // 1 at once when connected. Otherwise reads the settings for the selected name and, when its
  // section is found, takes the time-outs, keep channel, the log file name (none when "Disable
  // Log" is on), failover, code page, plug-in names and parameters, and the API trace switch and
  // data limit. Returns the found flag, or -779 (and logs BADVALUE, taking nothing) when a port or
  // time-out of those settings cannot be used.
  virtual int Setup();
  // Moves to the failover server of the current one (logs FAILOVER, drops the connection, selects
  // and sets up the failover server); when that has no settings, the current server is selected
  // again (FAILOVER_BADINI) and 0 returned. 0 without a switch when the failover name is empty or
  // names the current server in any letter case.
  virtual int SwitchToFailover();
  // 1 when a channel exists and no disconnect is in progress.
  virtual int IsConnected() const;
  // Opens a new channel for the selected server (wake-up pair, then the TCP connect and TLS
  // handshake, bounded by "Connect Timeout"), not yet shared with anyone: 1 with *channel set, -701
  // without memory, else the channel's code (-770, -728, -702, -740, -749, -760). Run outside every
  // lock by the thread whose turn it is to start the connection.
  virtual int OpenChannel(NETCHAN** channel);
  // Sends the request of `length` bytes in `buffer` (which holds `capacity` bytes) on the shared
  // connection and puts the response in its place. `timeout` in seconds, negative: no limit. 1 with
  // *responseLength set, or the code the request got (connection.h). An exchange that ends on a lost
  // link drops the connection.
  virtual int Exchange(char* buffer, std::int32_t capacity, std::int32_t length, std::int32_t* responseLength,
                       std::int32_t timeout);
  // Drops the connection, unless the mode is kUnlessKept and keep channel is on: waiting requests
  // get -748, and once none is inside the channel is destroyed. A disconnect that finds another in
  // progress returns at once.
  virtual void Disconnect(DisconnectMode mode);
  virtual int CountSessions() const;
  // The first session of the kind (TARNSID::Kind; anything but kConversation is a distribution)
  // whose 34-character identifier equals `identifier`, or null.
  virtual TARNSID* FindSession(const char* identifier, int kind) const;
  // A new session in use with the next sequence number (taken under fieldsMutex_) and a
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
  std::int32_t SequenceCounter() const EXCLUDES(fieldsMutex_);

  // The START fields as they stand, and the authentication plug-in's state after a start.
  StartFields TakeStartFields() const EXCLUDES(fieldsMutex_);
  void KeepAuthState(const StartFields& fields) EXCLUDES(fieldsMutex_);
  // The limits the START reply announced.
  void SetLimits(std::int32_t messageLimit, std::int32_t secondSize);
  Connection& Link() { return connection_; }

 private:
  void CopySettings(const TRNCLINI::GeneralRecord& general, const TRNCLINI::ServerRecord& server)
      REQUIRES(fieldsMutex_);
  SLIST* ListOf(int kind) const { return kind == TARNSID::kConversation ? conversations_ : distributions_; }
  static SLINK* LinkOf(SLIST* list, const TARNSID* session);

  mutable Mutex fieldsMutex_;
  char name_[kNameSize] = {};
  char startName_[kNameSize] GUARDED_BY(fieldsMutex_) = {};
  char failoverName_[kNameSize] = {};
  std::atomic<std::int32_t> codePage_{1};
  std::atomic<std::int32_t> connectTimeout_{kDefaultTimeout};
  std::atomic<std::int32_t> receiveTimeout_{kDefaultTimeout};
  std::atomic<int> keepChannel_{0};
  std::atomic<std::int32_t> secondSize_{kDefaultMessageLimit};
  std::atomic<std::int32_t> messageLimit_{kDefaultMessageLimit};
  STRZ* authPlugin_ PT_GUARDED_BY(fieldsMutex_) = nullptr;
  std::int32_t authInitialised_ GUARDED_BY(fieldsMutex_) = 0;
  char authField_[CLAUTH::kContextSize] GUARDED_BY(fieldsMutex_) = {};
  STRZ* authParameters1_ PT_GUARDED_BY(fieldsMutex_) = nullptr;
  STRZ* authParameters2_ PT_GUARDED_BY(fieldsMutex_) = nullptr;
  STRZ* userPlugin_ = nullptr;
  std::int32_t userPluginInitialised_ = 0;
  Connection connection_;
  std::int32_t sequence_ GUARDED_BY(fieldsMutex_) = 0;
  SLIST* conversations_ = nullptr;
  SLIST* distributions_ = nullptr;
  TRNCLINI* settings_ = nullptr;
};
