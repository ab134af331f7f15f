#include "client/engine/tarnserv.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "base/log.h"
#include "client/apitrace/apitrace.h"
#include "client/transport/nctcpip.h"
#include "tarncl.h"

namespace {

constexpr char kLogFileName[] = "tarncl.log";

// A name of at most 8 characters, terminated; null stores an empty name.
void CopyName(char (&field)[TARNSERV::kNameSize], const char* name) {
  std::memset(field, 0, sizeof field);
  for (std::size_t i = 0; name != nullptr && i + 1 < sizeof field && name[i] != '\0'; ++i) field[i] = name[i];
}

std::int64_t Deadline(std::int32_t timeout) {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count() + std::int64_t{timeout} * 1000;
}

// Whole seconds left until the deadline, rounded up, never negative.
std::int32_t SecondsLeft(std::int64_t deadline) {
  using namespace std::chrono;
  const std::int64_t left = deadline - duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
  return left <= 0 ? 0 : static_cast<std::int32_t>((left + 999) / 1000);
}

}  // namespace

int TARNSERV::Init(TRNCLINI* settings, ZVLOCK* libraryLock) {
  settings_ = settings;
  libraryLock_ = libraryLock;
  if (settings_ == nullptr) return 0;
  for (STRZ** text : {&authPlugin_, &authParameters1_, &authParameters2_, &userPlugin_}) {
    *text = STRZ::New(__FILE__, __LINE__, kStringCapacity);
    if (*text == nullptr) return 0;
  }
  if (!reader_.Init(this)) return 0;
  queue_ = THREADQ::New(__FILE__, __LINE__, &RequestReader::Receive, &reader_);
  conversations_ = SLIST::New(__FILE__, __LINE__);
  distributions_ = SLIST::New(__FILE__, __LINE__);
  connectionLock_ = ZVLOCK::Create(__FILE__, __LINE__);
  if (queue_ == nullptr || conversations_ == nullptr || distributions_ == nullptr || connectionLock_ == nullptr) {
    return 0;
  }
  conversations_->SetOwnership(BASCOLL::kDestroyPayloads);
  distributions_->SetOwnership(BASCOLL::kDestroyPayloads);
  Reset();
  return 1;
}

void TARNSERV::Destroy() {
  if (channel_ != nullptr) {
    channel_->Release();
    DestroyAndClear(channel_);
  }
  for (STRZ** text : {&authPlugin_, &authParameters1_, &authParameters2_, &userPlugin_}) DestroyAndClear(*text);
  DestroyAndClear(conversations_);
  DestroyAndClear(distributions_);
  DestroyAndClear(connectionLock_);
  DestroyAndClear(queue_);
  reader_.Destroy();
  ZOBJ::Destroy();
}

int TARNSERV::HasName(const char* name) const { return name != nullptr && std::strcmp(name_, name) == 0 ? 1 : 0; }

void TARNSERV::SetName(const char* name) { CopyName(name_, name); }

// ---- settings

int TARNSERV::Setup() {
  if (IsConnected()) return 1;
  queue_->Lock();
  settings_->Lock();
  const int found = settings_->Read(name_);
  if (found) CopySettings(settings_->General(), settings_->Server());
  settings_->Unlock();
  queue_->Unlock();
  return found;
}

// With the thread-queue lock and the settings lock held.
void TARNSERV::CopySettings(const TRNCLINI::GeneralRecord& general, const TRNCLINI::ServerRecord& server) {
  connectTimeout_.store(general.connectTimeout);
  receiveTimeout_.store(general.receiveTimeout);
  keepChannel_.store(general.keepChannel);
  if (LOG* log = LOG::SystemLog()) log->SetFileName(general.disableLog ? nullptr : kLogFileName);
  CopyName(startName_, name_);
  CopyName(failoverName_, server.failover);
  codePage_.store(server.codePage);
  authPlugin_->Assign(server.authenticationPlugin);
  authParameters1_->Assign(server.authenticationParameters1);
  authParameters2_->Assign(server.authenticationParameters2);
  userPlugin_->Assign(server.userPlugin);
  APITRACE::TakeSettings(general, settings_->SettingsFileName());
}

void TARNSERV::Reset() {
  queue_->Lock();
  CopyName(name_, nullptr);
  CopyName(startName_, nullptr);
  CopyName(failoverName_, nullptr);
  std::memset(authField_, 0, sizeof authField_);
  connectTimeout_.store(kDefaultTimeout);
  receiveTimeout_.store(kDefaultTimeout);
  keepChannel_.store(0);
  reader_.ClearConnectionLost();
  authInitialised_ = 0;
  userPluginInitialised_ = 0;
  sequence_ = 0;
  messageLimit_.store(kDefaultMessageLimit);
  secondSize_.store(kDefaultMessageLimit);
  codePage_.store(1);
  for (STRZ* text : {authPlugin_, authParameters1_, authParameters2_, userPlugin_}) text->Assign("");
  queue_->Unlock();
}

int TARNSERV::SwitchToFailover() {
  if (failoverName_[0] == '\0' || STRZ::CompareNoCase(failoverName_, name_) == 0) return 0;
  TARN_MESSAGE(kModuleTag, 'W', "FAILOVER", "Trying to switch from server '%.512s' to the failover server '%.512s'",
               name_, failoverName_);
  Disconnect(1);
  char previous[kNameSize];
  char failover[kNameSize];
  std::memcpy(previous, name_, sizeof previous);
  std::memcpy(failover, failoverName_, sizeof failover);
  SetName(failover);
  if (Setup()) return 1;
  SetName(previous);
  Setup();
  TARN_MESSAGE(kModuleTag, 'E', "FAILOVER_BADINI", "Couldn't find the settings for the failover server '%.512s'",
               failover);
  return 0;
}

// ---- connection

bool TARNSERV::HasChannel() const {
  ZVLockGuard guard(connectionLock_);
  return channel_ != nullptr;
}

int TARNSERV::IsConnected() const {
  ZVLockGuard guard(connectionLock_);
  return channel_ != nullptr && closing_ == 0 ? 1 : 0;
}

NETCHAN* TARNSERV::UsableChannel() {
  ZVLockGuard guard(connectionLock_);
  return closing_ == 0 ? channel_ : nullptr;
}

int TARNSERV::Connect() {
  ZVLockGuard guard(connectionLock_);
  if (closing_ != 0) return -TARN_RC_CL_NET_SHUT;
  if (channel_ != nullptr) return TARN_RC_SUCCESS;
  NCTCPIP* channel = NCTCPIP::New(__FILE__, __LINE__);
  if (channel == nullptr) return -TARN_RC_CL_MALLOC;
  if (!channel->Init(startName_, settings_)) {
    channel->Destroy();
    return -TARN_RC_CL_MALLOC;
  }
  if (!channel->OpenWakeup() || !channel->Connect()) {
    const std::int32_t code = channel->ReturnCode();
    channel->Destroy();
    return code;
  }
  channel_ = channel;
  reader_.ForgetWake();
  return TARN_RC_SUCCESS;
}

int TARNSERV::Exchange(char* buffer, std::int32_t capacity, std::int32_t length, std::int32_t* responseLength,
                       std::int32_t timeout, int direct) {
  if (buffer == nullptr || length < 0 || length > capacity || responseLength == nullptr) {
    return -TARN_RC_CL_INTERNAL;
  }
  if (!IsConnected()) return -TARN_RC_CL_LINK_OFFLINE;
  if (direct) return ExchangeDirect(buffer, capacity, length, responseLength, timeout);
  QueuedRequest request{buffer, capacity, length, 0, timeout};
  const std::int32_t result =
      queue_->Run(reinterpret_cast<std::intptr_t>(&request), 0, 0, 0, &TARNSERV::WakeLeader, this);
  if (reader_.ConnectionLost()) Disconnect(1);
  if (result == TARN_RC_SUCCESS) *responseLength = request.responseLength;
  return result;
}

// Only under the thread-queue lock: no leader runs meanwhile, and a wake-up can only be a stray
// one, so the receive simply goes on until its time-out.
int TARNSERV::ExchangeDirect(char* buffer, std::int32_t capacity, std::int32_t length, std::int32_t* responseLength,
                             std::int32_t timeout) {
  NETCHAN* channel = UsableChannel();
  if (channel == nullptr) return -TARN_RC_CL_LINK_OFFLINE;
  if (!channel->Send(length, buffer)) return channel->ReturnCode();
  const std::int64_t deadline = Deadline(timeout);
  for (;;) {
    const std::int32_t wait = timeout < 0 ? -1 : SecondsLeft(deadline);
    if (channel->Receive(wait, capacity, responseLength, buffer)) return TARN_RC_SUCCESS;
    if (channel->ReturnCode() != -TARN_RC_CL_INTERRUPTED) return channel->ReturnCode();
  }
}

void TARNSERV::WakeLeader(void* server) {
  auto* self = static_cast<TARNSERV*>(server);
  if (!self->reader_.TakeWakeTurn()) return;
  ZVLockGuard guard(self->connectionLock_);
  if (self->channel_ != nullptr && self->closing_ == 0) self->channel_->Wake();
}

void TARNSERV::Disconnect(int force) {
  if (!HasChannel() || (!force && keepChannel_.load())) return;
  if (BeginClosing()) FinishClosing();
}

// Releasing the channel makes a receive that waits on it return, so the queue drains.
bool TARNSERV::BeginClosing() {
  ZVLockGuard guard(connectionLock_);
  if (closing_ != 0 || channel_ == nullptr) return false;
  channel_->Release();
  closing_ = 1;
  return true;
}

// Destroys the channel once no thread is inside the queue. Under the thread-queue lock, so that no
// START exchange uses it either; a thread that joins the queue afterwards finds no channel.
void TARNSERV::FinishClosing() {
  for (;;) {
    if (queue_->IsIdle()) {
      queue_->Lock();
      if (queue_->IsIdle()) {
        ZVLockGuard guard(connectionLock_);
        DestroyAndClear(channel_);
        closing_ = 0;
        reader_.ClearConnectionLost();
        queue_->Unlock();
        return;
      }
      queue_->Unlock();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kDrainPollMilliseconds));
  }
}

// ---- sessions

int TARNSERV::CountSessions() const { return conversations_->Count() + distributions_->Count(); }

TARNSID* TARNSERV::FindSession(const char* identifier, int kind) const {
  const SLIST* list = ListOf(kind);
  for (SLINK* link = list->First(); link != nullptr; link = list->Next(link)) {
    auto* session = static_cast<TARNSID*>(static_cast<ZOBJ*>(list->Payload(link)));
    if (session->SameIdentifier(identifier)) return session;
  }
  return nullptr;
}

TARNSID* TARNSERV::CreateSession(int initiating, int kind) {
  char digits[TARNSID::kSequenceLength + 1];
  queue_->Lock();
  TARNSID::TakeSequence(&sequence_, digits);
  const std::int32_t bufferSize = messageLimit_.load();
  queue_->Unlock();
  TARNSID* session = TARNSID::New(__FILE__, __LINE__, digits, bufferSize, initiating);
  if (session == nullptr) return nullptr;
  SLINK* link = SLINK::New(__FILE__, __LINE__, static_cast<ZOBJ*>(session));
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
      SLINK* next = list->Next(link);
      auto* session = static_cast<TARNSID*>(static_cast<ZOBJ*>(list->Payload(link)));
      if (!session->InUse()) {
        list->Remove(link);
        link->Destroy();
        session->Destroy();
      }
      link = next;
    }
  }
}
