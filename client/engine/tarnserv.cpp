/*
 * Keeps one server's selected name, the settings copied from the settings object, the shared
 * connection and two owned session lists. Init allocates the four setting strings and both lists
 * and then calls Reset. Setup reads the section for the selected name and copies it under
 * fieldsMutex_ while the settings lock is held. The START code takes its fields with
 * TakeStartFields, opens a channel with OpenChannel outside every lock and writes the plug-in
 * state back with KeepAuthState. Requests go through Exchange, which drops the connection when the
 * link was lost, and sessions are numbered from sequence_ under fieldsMutex_.
 */
#include "client/engine/tarnserv.h"

#include <cstdio>
#include <cstring>

#include "base/log.h"
#include "client/apitrace/apitrace.h"
#include "client/transport/nctcpip.h"
#include "tarncl.h"

namespace {

// Given to the system log as its file name unless the General record's disableLog is set.
constexpr char kLogFileName[] = "tarncl.log";

// Also before a refusal of the settings, so that its message goes where they ask the log to go.
void UseLog(const TRNCLINI::GeneralRecord& general) {
  // A null file name is passed when logging is disabled; when there is no system log, nothing
  // happens.
  if (LOG* log = LOG::SystemLog()) log->SetFileName(general.disableLog ? nullptr : kLogFileName);
}

// A name of at most 8 characters, terminated; null stores an empty name.
void CopyName(char (&field)[TARNSERV::kNameSize], const char* name) {
  // Zeroing the whole field first leaves a terminator after any copied prefix and clears leftover
  // characters of a longer earlier name.
  std::memset(field, 0, sizeof field);
  // The bound i + 1 < 9 copies at most 8 characters, so "ABCDEFGHIJ" is stored as "ABCDEFGH".
  for (std::size_t i = 0; name != nullptr && i + 1 < sizeof field && name[i] != '\0'; ++i) field[i] = name[i];
}

// Up to the array's size less one, terminated.
template <std::size_t N>
void CopyText(char (&field)[N], const char* text) {
  // With N = 201 at most 200 characters are copied; snprintf always terminates, and a null text
  // becomes an empty string.
  std::snprintf(field, N, "%s", text != nullptr ? text : "");
}

}  // namespace

// Returns 0 on a null settings object or on the first failed allocation; whatever was allocated
// before that stays in its fields.
int TARNSERV::Init(TRNCLINI* settings) {
  settings_ = settings;
  if (settings_ == nullptr) return 0;
  for (STRZ** text : {&authPlugin_, &authParameters1_, &authParameters2_, &userPlugin_}) {
    *text = STRZ::New(__FILE__, __LINE__, kStringCapacity);
    if (*text == nullptr) return 0;
  }
  conversations_ = SLIST::New(__FILE__, __LINE__);
  distributions_ = SLIST::New(__FILE__, __LINE__);
  if (conversations_ == nullptr || distributions_ == nullptr) return 0;
  // Both lists are set to BASCOLL::kDestroyPayloads, so sessions still listed are destroyed along
  // with their lists.
  conversations_->SetOwnership(BASCOLL::kDestroyPayloads);
  distributions_->SetOwnership(BASCOLL::kDestroyPayloads);
  // Reset must come after the allocations, because it assigns an empty text to each of the four
  // strings.
  Reset();
  return 1;
}

void TARNSERV::Destroy() {
  // The connection is closed first, before the strings and the session lists are destroyed.
  connection_.Close();
  {
    // The four strings are guarded by fieldsMutex_, so they are cleared under it.
    MutexLock hold(fieldsMutex_);
    for (STRZ** text : {&authPlugin_, &authParameters1_, &authParameters2_, &userPlugin_}) DestroyAndClear(*text);
  }
  DestroyAndClear(conversations_);
  DestroyAndClear(distributions_);
  ZOBJ::Destroy();
}

int TARNSERV::HasName(const char* name) const { return name != nullptr && std::strcmp(name_, name) == 0 ? 1 : 0; }

void TARNSERV::SetName(const char* name) { CopyName(name_, name); }

// ---- settings

int TARNSERV::Setup() {
  // While connected, the settings in use are kept: nothing is reread and 1 is returned.
  if (IsConnected()) return 1;
  // fieldsMutex_ is taken before the settings lock, the order the header's lock list gives;
  // CopySettings requires it.
  MutexLock hold(fieldsMutex_);
  settings_->Lock();
  // Read's result is the found flag for the selected name's section; a 0 skips both branches and
  // is returned as it is.
  int result = settings_->Read(name_);
  TRNCLINI::BadValue bad{};
  if (result && settings_->FindBadValue(&bad)) {
    // The log is pointed where the General record asks before the message is written, even though
    // no other setting is taken.
    UseLog(settings_->General());
    TARN_MESSAGE(kModuleTag, 'E', "BADVALUE",
                 "The value (%.512s) of the key (%.512s) cannot be used for the server '%.512s': %.512s.", bad.value,
                 bad.key, name_, bad.rule);
    // The code is negative, so a caller that tests for a result above 0 (such as SwitchToFailover)
    // treats it as a failure.
    result = -TARN_RC_CL_CONFIGVALUE;
  } else if (result) {
    CopySettings(settings_->General(), settings_->Server());
  }
  settings_->Unlock();
  return result;
}

void TARNSERV::CopySettings(const TRNCLINI::GeneralRecord& general, const TRNCLINI::ServerRecord& server) {
  connectTimeout_.store(general.connectTimeout);
  receiveTimeout_.store(general.receiveTimeout);
  keepChannel_.store(general.keepChannel);
  UseLog(general);
  // The START name is the selected name as it stands at this setup; a later SetName leaves it
  // unchanged until the next Setup.
  CopyName(startName_, name_);
  // This overwrites failoverName_ with the failover of the server just set up, so SwitchToFailover
  // must copy it out before calling Setup.
  CopyName(failoverName_, server.failover);
  codePage_.store(server.codePage);
  authPlugin_->Assign(server.authenticationPlugin);
  authParameters1_->Assign(server.authenticationParameters1);
  authParameters2_->Assign(server.authenticationParameters2);
  userPlugin_->Assign(server.userPlugin);
  APITRACE::TakeSettings(general, settings_->SettingsFileName());
}

// The state of the link is not the sign-in's: a lost connection stays lost until it is closed. A
// session numbered anew may repeat the number (and so the request id) of one still listed; the
// connection refuses a request whose id is already waiting, so no response can go astray.
void TARNSERV::Reset() {
  MutexLock hold(fieldsMutex_);
  CopyName(name_, nullptr);
  CopyName(startName_, nullptr);
  CopyName(failoverName_, nullptr);
  std::memset(authField_, 0, sizeof authField_);
  connectTimeout_.store(kDefaultTimeout);
  receiveTimeout_.store(kDefaultTimeout);
  keepChannel_.store(0);
  authInitialised_ = 0;
  userPluginInitialised_ = 0;
  sequence_ = 0;
  messageLimit_.store(kDefaultMessageLimit);
  secondSize_.store(kDefaultMessageLimit);
  connection_.SetMessageLimit(kDefaultMessageLimit);
  codePage_.store(1);
  for (STRZ* text : {authPlugin_, authParameters1_, authParameters2_, userPlugin_}) text->Assign("");
}

int TARNSERV::SwitchToFailover() {
  // A failover naming the current server in another letter case, such as "srv1" while "SRV1" is
  // selected, is not a switch.
  if (failoverName_[0] == '\0' || STRZ::CompareNoCase(failoverName_, name_) == 0) return 0;
  TARN_MESSAGE(kModuleTag, 'W', "FAILOVER", "Trying to switch from server '%.512s' to the failover server '%.512s'",
               name_, failoverName_);
  // The disconnect is forced so that Setup below does not return 1 at once because a kept channel
  // is still connected.
  Disconnect(DisconnectMode::kForce);
  char previous[kNameSize];
  char failover[kNameSize];
  // Both names are copied out because SetName overwrites name_ and the Setup that follows
  // overwrites failoverName_.
  std::memcpy(previous, name_, sizeof previous);
  std::memcpy(failover, failoverName_, sizeof failover);
  SetName(failover);
  // Only a result above 0 counts as success: 0 means a missing section and a negative value means
  // a refused setting.
  if (Setup() > 0) return 1;
  SetName(previous);
  // Rereads the previous server's settings so that the copied fields match the selected name
  // again; the result is not used.
  Setup();
  TARN_MESSAGE(kModuleTag, 'E', "FAILOVER_BADINI", "Couldn't find the settings for the failover server '%.512s'",
               failover);
  return 0;
}

std::int32_t TARNSERV::SequenceCounter() const {
  // Read under fieldsMutex_ because CreateSession advances the counter under the same lock.
  MutexLock hold(fieldsMutex_);
  return sequence_;
}

// Everything is copied into the returned struct under fieldsMutex_, so the START exchange and the
// plug-in can run with no lock held; each text is cut to 200 characters.
StartFields TARNSERV::TakeStartFields() const {
  StartFields fields;
  MutexLock hold(fieldsMutex_);
  std::memcpy(fields.startName, startName_, sizeof fields.startName);
  fields.codePage = codePage_.load();
  fields.receiveTimeout = receiveTimeout_.load();
  CopyText(fields.authPlugin, authPlugin_->Text());
  CopyText(fields.authParameters1, authParameters1_->Text());
  CopyText(fields.authParameters2, authParameters2_->Text());
  std::memcpy(fields.authField, authField_, sizeof fields.authField);
  fields.authInitialised = authInitialised_;
  return fields;
}

// Only the context field and the initialised flag are written back; the rest of the struct is
// ignored.
void TARNSERV::KeepAuthState(const StartFields& fields) {
  MutexLock hold(fieldsMutex_);
  std::memcpy(authField_, fields.authField, sizeof authField_);
  authInitialised_ = fields.authInitialised;
}

void TARNSERV::SetLimits(std::int32_t messageLimit, std::int32_t secondSize) {
  messageLimit_.store(messageLimit);
  secondSize_.store(secondSize);
  // The connection gets the new message limit as well, and sessions created from now on get
  // buffers of that size.
  connection_.SetMessageLimit(messageLimit);
}

// ---- connection

int TARNSERV::IsConnected() const { return connection_.IsConnected() ? 1 : 0; }

// *channel stays null on every failure path and is set only after the connect has succeeded.
int TARNSERV::OpenChannel(NETCHAN** channel) {
  *channel = nullptr;
  char startName[kNameSize];
  {
    MutexLock hold(fieldsMutex_);
    // The START name is copied under the lock because the connect itself runs outside every lock.
    std::memcpy(startName, startName_, sizeof startName);
  }
  NCTCPIP* opened = NCTCPIP::New(__FILE__, __LINE__);
  if (opened == nullptr) return -TARN_RC_CL_MALLOC;
  if (!opened->Init(startName, settings_)) {
    opened->Destroy();
    // A failed Init is reported as lack of memory, the same as a failed New.
    return -TARN_RC_CL_MALLOC;
  }
  if (!opened->OpenWakeup() || !opened->Connect()) {
    // The code is read before Destroy, because Destroy ends the object it comes from.
    const std::int32_t code = opened->ReturnCode();
    opened->Destroy();
    return code;
  }
  // The stall limit is the connection's slice times 1000, so a 5-second slice gives 5000.
  opened->SetStallLimit(connection_.SliceSeconds() * 1000);
  *channel = opened;
  return TARN_RC_SUCCESS;
}

int TARNSERV::Exchange(char* buffer, std::int32_t capacity, std::int32_t length, std::int32_t* responseLength,
                       std::int32_t timeout) {
  // A length above capacity, such as 300 with a capacity of 256, is refused before anything
  // reaches the connection.
  if (buffer == nullptr || length < 0 || length > capacity || responseLength == nullptr) {
    return -TARN_RC_CL_INTERNAL;
  }
  QueuedRequest request;
  request.buffer = buffer;
  request.capacity = capacity;
  request.length = length;
  request.timeout = timeout;
  const std::int32_t result = connection_.Exchange(&request);
  // This is checked whatever the result, so a lost link is dropped at once and IsConnected then
  // reports 0.
  if (connection_.IsLost()) Disconnect(DisconnectMode::kForce);
  // responseLength is written only on success; on failure the caller's value is left unchanged.
  if (result == TARN_RC_SUCCESS) *responseLength = request.responseLength;
  return result;
}

void TARNSERV::Disconnect(DisconnectMode mode) {
  // Only kForce overrides Keep Channel; kUnlessKept with that flag set leaves the connection open.
  if (mode == DisconnectMode::kUnlessKept && keepChannel_.load()) return;
  connection_.Close();
}

// ---- sessions

int TARNSERV::CountSessions() const { return conversations_->Count() + distributions_->Count(); }

TARNSID* TARNSERV::FindSession(const char* identifier, int kind) const {
  const SLIST* list = ListOf(kind);
  for (SLINK* link = list->First(); link != nullptr; link = list->Next(link)) {
    // The payload is stored as a ZOBJ*, so it is cast to ZOBJ* first and only then down to
    // TARNSID*.
    auto* session = static_cast<TARNSID*>(static_cast<ZOBJ*>(list->Payload(link)));
    if (session->SameIdentifier(identifier)) return session;
  }
  return nullptr;
}

TARNSID* TARNSERV::CreateSession(int initiating, int kind) {
  char digits[TARNSID::kSequenceLength + 1];
  {
    MutexLock hold(fieldsMutex_);
    // Each call takes the next number under fieldsMutex_; after 99999999 the count starts again
    // from 0.
    TARNSID::TakeSequence(&sequence_, digits);
  }
  // The buffer size is the message limit read now, so a session keeps the size it was created with
  // even after SetLimits changes the limit.
  const std::int32_t bufferSize = messageLimit_.load();
  TARNSID* session = TARNSID::New(__FILE__, __LINE__, digits, bufferSize, initiating);
  if (session == nullptr) return nullptr;
  SLINK* link = SLINK::New(__FILE__, __LINE__, static_cast<ZOBJ*>(session));
  // When the link or the append fails, both objects are destroyed here, since the list never took
  // them.
  if (link == nullptr || !ListOf(kind)->Append(link)) {
    if (link != nullptr) link->Destroy();
    session->Destroy();
    return nullptr;
  }
  return session;
}

SLINK* TARNSERV::LinkOf(SLIST* list, const TARNSID* session) {
  for (SLINK* link = list->First(); link != nullptr; link = list->Next(link)) {
    if (list->Payload(link) == static_cast<const ZOBJ*>(session)) return link;
  }
  return nullptr;
}

int TARNSERV::RemoveSession(TARNSID* session) {
  if (session == nullptr) return 0;
  // Both lists are searched because the session's kind is not known here; a session found in
  // neither is left alone and 0 is returned.
  for (SLIST* list : {distributions_, conversations_}) {
    SLINK* link = LinkOf(list, session);
    if (link == nullptr) continue;
    list->Remove(link);
    link->Destroy();
    session->Destroy();
    return 1;
  }
  return 0;
}

void TARNSERV::RemoveIdleSessions() {
  for (SLIST* list : {conversations_, distributions_}) {
    SLINK* link = list->First();
    while (link != nullptr) {
      // next is read before Remove and Destroy, because those end the current link.
      SLINK* next = list->Next(link);
      auto* session = static_cast<TARNSID*>(static_cast<ZOBJ*>(list->Payload(link)));
      // Only sessions with a clear in-use mark are removed; busy ones stay in place.
      if (!session->InUse()) {
        list->Remove(link);
        link->Destroy();
        session->Destroy();
      }
      link = next;
    }
  }
}
