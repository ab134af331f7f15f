/*
 * Routes each verb to the server. A request is built in the session's message buffer, exchanged
 * through the server object, and its reply is decoded into the verb's outputs, with every result
 * narrowed to a 16-bit code by ToRc. Connecting verbs go through Connected: ConnectFirst opens the
 * connection, the request is built under the library lock from the sign-in data, and Transaction
 * exchanges it and reads the reply. Distribution records go through the chunks helpers, which get
 * the router as their ChunkLink and use SendChunk and FetchChunk below. Init builds the log, the
 * lock, the shared settings and the server, and Destroy releases them.
 */
#include "client/engine/tarnrot.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <utility>

#include "base/memcls.h"
#include "client/apitrace/apitrace.h"
#include "client/engine/connstart.h"
#include "client/plugins/cluser.h"
#include "client/plugins/pluginloader.h"
#include "client/wire/replies.h"
#include "tarncl.h"

namespace {

constexpr int kIdWidth = wire::kSessionIdWidth;
constexpr std::int32_t kNoLimit = -1;
// The byte count of a receipt's data array, used as the upper bound when a receipt's length is
// clamped.
constexpr std::int32_t kMaxReceiptData = sizeof(TARNRECEIPT::data);

// The settings object every router of the process shares; created by the first.
TRNCLINI* processSettings = nullptr;

// Built fresh at each use, so it always carries the session's current buffer, size and sequence
// number.
wire::RequestBuffer Out(TARNSID* session) {
  return {session->Buffer(), session->BufferSize(), session->SequenceNumber()};
}

// A server code that a 16-bit return code cannot carry is a protocol error.
std::int16_t ToRc(std::int32_t code) {
  // A code outside the 16-bit range becomes a protocol error: 40000 is above 32767, so the verb
  // gets -TARN_RC_PROTERR instead of a truncated value.
  return code >= INT16_MIN && code <= INT16_MAX ? static_cast<std::int16_t>(code)
                                                : static_cast<std::int16_t>(-TARN_RC_PROTERR);
}

// Copies exactly `width` bytes with no terminator; a null output is skipped, so outputs the caller
// passed as null are left untouched.
void CopyField(char* out, const char* field, int width) {
  if (out != nullptr && field != nullptr) std::memcpy(out, field, static_cast<std::size_t>(width));
}

// Up to `width` characters of text, or up to its NUL, terminated.
void CopyText(char* out, const char* text, int width) {
  // Clears width+1 bytes, so `out` must hold one more than `width`; the sign-in arrays get their
  // size minus one, e.g. a 30-character user id keeps its first 24 and a terminator.
  std::memset(out, 0, static_cast<std::size_t>(width) + 1);
  if (text == nullptr) return;
  for (int i = 0; i < width && text[i] != '\0'; ++i) out[i] = text[i];
}

// The secur record: usdlen (16 bits) and the usdata bytes behind it.
wire::Secur SecurOf(const void* record) {
  wire::Secur secur;
  if (record == nullptr) return secur;
  std::uint16_t usdlen = 0;
  // Copied byte-wise because the caller's record need not be aligned for a 16-bit read.
  std::memcpy(&usdlen, record, sizeof usdlen);
  secur.data = static_cast<const char*>(record) + sizeof usdlen;
  secur.length = usdlen;
  return secur;
}

// The receipt record as tarncl.h lays it out. A partner that begins with a blank asks for no
// receipt, so its length is not checked; it is kept within the record's data so that nothing past
// the record is read.
wire::Receipt ReceiptOf(const void* record) {
  const char* bytes = static_cast<const char*>(record);
  wire::Receipt receipt;
  std::int16_t length = 0;
  // Fields are read at the tarncl.h offsets with memcpy, so an unaligned caller record is read
  // correctly.
  std::memcpy(&receipt.rc, bytes + offsetof(TARNRECEIPT, rc), sizeof receipt.rc);
  std::memcpy(&length, bytes + offsetof(TARNRECEIPT, length), sizeof length);
  receipt.partner = bytes + offsetof(TARNRECEIPT, partner);
  receipt.data = bytes + offsetof(TARNRECEIPT, data);
  // With a blank partner a length of 300 is clamped to the data array's size and -5 becomes 0;
  // with any other partner the length is passed on unchanged.
  receipt.length = receipt.partner[0] == ' ' ? std::clamp<std::int32_t>(length, 0, kMaxReceiptData) : length;
  return receipt;
}

// The record of a CSRECV or CSQRSP reply into the caller's buffer, when it fits.
std::int32_t TakeRecord(TARNSID* session, wire::Span record, std::int32_t lenMax, std::int32_t* len, void* data) {
  *len = record.length;
  // *len already holds the full record length, so on -TARN_RC_DAO the caller learns how much room
  // is needed; nothing is copied.
  if (record.length > lenMax) return -TARN_RC_DAO;
  std::memcpy(data, session->Buffer() + record.offset, static_cast<std::size_t>(record.length));
  return TARN_RC_SUCCESS;
}

}  // namespace

// Each failure returns 0 at once, leaving whatever was made so far for Destroy to release.
int TARNROT::Init() {
  MEMCLS::Init(kApplicationName);
  log_ = LOG::New(__FILE__, __LINE__);
  if (log_ == nullptr || !log_->SetFileName(kLogFileName)) return 0;
  LOG::RegisterSystemLog(log_);
  libraryLock_ = ZVLOCK::Create(__FILE__, __LINE__);
  if (libraryLock_ == nullptr) return 0;
  // Only the first router creates the shared settings and owns them; later routers reuse them.
  // Reading with kNoServerName leaves only the general settings, read under the settings' own
  // lock.
  if (processSettings == nullptr) {
    processSettings = TRNCLINI::New(__FILE__, __LINE__);
    if (processSettings == nullptr) return 0;
    ownsSettings_ = true;
    processSettings->Lock();
    processSettings->Read(kNoServerName);
    APITRACE::TakeSettings(processSettings->General(), processSettings->SettingsFileName());
    processSettings->Unlock();
  }
  settings_ = processSettings;
  server_ = TARNSERV::New(__FILE__, __LINE__, settings_);
  return server_ != nullptr ? 1 : 0;
}

// No other thread can reach the router any more, so the sign-in data is freed without its lock
// (which may not even exist when Init failed early).
void TARNROT::Destroy() NO_THREAD_SAFETY_ANALYSIS {
  // The server goes first, taking the connection and sessions with it, before the log and the lock
  // they may still use.
  DestroyAndClear(server_);
  TARN_FREE(securityData_);
  securityData_ = nullptr;
  securityLength_ = 0;
  // The system log is cleared only when it is still this router's log, so a log registered by
  // another router is left in place.
  if (LOG::SystemLog() == log_) LOG::RegisterSystemLog(nullptr);
  DestroyAndClear(log_);
  DestroyAndClear(libraryLock_);
  if (ownsSettings_) {
    DestroyAndClear(processSettings);
    ownsSettings_ = false;
  }
  settings_ = nullptr;
  ZOBJ::Destroy();
}

// ---- sign-in data

void TARNROT::SetSignIn(const char* userId, const char* password) {
  // One less than the array size leaves room for the terminator CopyText always writes.
  CopyText(userId_, userId, kUserIdSize - 1);
  CopyText(password_, password, kPasswordSize - 1);
}

void TARNROT::ResetSignIn() {
  std::memset(userId_, 0, sizeof userId_);
  std::memset(password_, 0, sizeof password_);
  TARN_FREE(securityData_);
  securityData_ = nullptr;
  securityLength_ = 0;
  // Besides clearing the sign-in data, the server object is reset, so nothing of the previous
  // sign-in survives in it.
  server_->Reset();
}

int TARNROT::SetSecurityDataSize(std::int32_t n) {
  // The old block is freed before allocating, so a failed allocation leaves no security data and
  // length 0.
  TARN_FREE(securityData_);
  securityData_ = n > 0 ? static_cast<unsigned char*>(TARN_ALLOC(n)) : nullptr;
  securityLength_ = securityData_ != nullptr ? n : 0;
  return securityData_ != nullptr ? 1 : 0;
}

// The plug-in works on copies, outside the library lock, so that other threads' verbs go on while it
// runs; its calls are one at a time, in the order of the sessions.
std::int32_t TARNROT::StartUserSession() {
  // Held for the whole call, so plug-in calls run one at a time; it is taken before the library
  // lock, never inside it.
  MutexLock calls(userPluginCalls_);
  char plugin[TARNSERV::kStringCapacity + 1];
  std::int32_t initialised = 0;
  char userId[kUserIdSize];
  char password[kPasswordSize];
  unsigned char* data = nullptr;
  std::int32_t length = 0;
  {
    ZVLockGuard guard(libraryLock_);
    // Without a named user plug-in there is nothing to run and the step succeeds.
    if (!PLUGLDR::Named(server_->UserPlugin())) return TARN_RC_SUCCESS;
    std::snprintf(plugin, sizeof plugin, "%s", server_->UserPlugin());
    initialised = *server_->UserPluginInitialised();
    std::memcpy(userId, userId_, sizeof userId);
    std::memcpy(password, password_, sizeof password);
    if (securityData_ != nullptr && securityLength_ > 0) {
      // The plug-in gets its own copy and may replace it through &data; if the copy cannot be
      // made, TARN_PLUGIN_NO_MEMORY is returned before the plug-in runs.
      data = static_cast<unsigned char*>(TARN_ALLOC(securityLength_));
      if (data == nullptr) return TARN_PLUGIN_NO_MEMORY;
      std::memcpy(data, securityData_, static_cast<std::size_t>(securityLength_));
      length = securityLength_;
    }
  }
  // Runs without the library lock, so verbs on other threads continue; it may change
  // `initialised`, `data` and `length`.
  const std::int32_t result = CLUSER::SessionStart(plugin, &initialised, userId, password, &data, &length);
  {
    ZVLockGuard guard(libraryLock_);
    *server_->UserPluginInitialised() = initialised;
    if (result == TARN_PLUGIN_OK) {
      // On success the router takes the plug-in's block and the old one lands in `data`, freed
      // below; on failure the copy is freed and the router's block is kept.
      std::swap(securityData_, data);
      securityLength_ = length;
    }
  }
  TARN_FREE(data);
  return result;
}

// ---- the transaction

// The security data is copied under the library lock: a verb on another thread may replace it.
std::int32_t TARNROT::ConnectFirst() {
  // An open connection is reused without touching the lock or the security data.
  if (server_->IsConnected()) return TARN_RC_SUCCESS;
  StartSecurity security;
  unsigned char* copy = nullptr;
  {
    ZVLockGuard guard(libraryLock_);
    if (securityData_ != nullptr && securityLength_ > 0) {
      copy = static_cast<unsigned char*>(TARN_ALLOC(securityLength_));
      // Without memory for the copy no connection is attempted.
      if (copy == nullptr) return -TARN_RC_CL_MALLOC;
      std::memcpy(copy, securityData_, static_cast<std::size_t>(securityLength_));
      security = {copy, securityLength_};
    }
  }
  // The lock is passed on for the failover to use; the copy is freed afterwards whatever the
  // result.
  const std::int32_t result = StartWithFailover(server_, security, libraryLock_);
  TARN_FREE(copy);
  return result;
}

std::int32_t TARNROT::CallTimeout(std::int32_t verbTimeout) const {
  if (verbTimeout < 0) return kNoLimit;
  // Summed in 64 bits: a receive timeout of 30 plus a verb timeout of 2147483647 would overflow 32
  // bits, so it is clamped to INT32_MAX.
  const std::int64_t total = std::int64_t{server_->ReceiveTimeout()} + verbTimeout;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(total, kNoLimit, INT32_MAX));
}

template <class Reply>
std::int32_t TARNROT::Transaction(const wire::RequestBuffer& out, std::int32_t length, std::int32_t timeout,
                                  int (*read)(const char*, std::int32_t, Reply*), Reply* reply) {
  // A builder's negative length is its error code and is returned without sending anything.
  if (length < 0) return length;
  std::int32_t replyLength = 0;
  // The reply comes back into the same buffer, which is why `read` parses out.data with the
  // reply's length.
  const std::int32_t result = server_->Exchange(out.data, out.size, length, &replyLength, timeout);
  if (result != TARN_RC_SUCCESS) return result;
  return read(out.data, replyLength, reply);
}

// The connecting requests: the connection first, then the request built with the sign-in data
// (copied under the library lock, since a verb on another thread may change it), then the exchange.
template <class Reply, class Build>
std::int32_t TARNROT::Connected(TARNSID* session, Build build, std::int32_t timeout,
                                int (*read)(const char*, std::int32_t, Reply*), Reply* reply) {
  // The connection is started before the lock is taken; the lock is held only while the request is
  // built.
  const std::int32_t connected = ConnectFirst();
  if (connected != TARN_RC_SUCCESS) return connected;
  std::int32_t length;
  {
    ZVLockGuard guard(libraryLock_);
    // SignIn points straight at the router's arrays and block, so the build must finish under the
    // lock.
    length = build(Out(session), SignIn());
  }
  return Transaction(Out(session), length, timeout, read, reply);
}

void TARNROT::Connect(std::int16_t* rc) { *rc = ToRc(ConnectFirst()); }

// ---- conversations

void TARNROT::Cscons(TARNSID* session, std::int16_t* rc, char* csid, const void* secinfo, const std::int32_t* timeout,
                     const char* sendertag, const char* partner, const char* initiator) {
  // The verb's timeout goes into the request and also extends the exchange's limit through
  // CallTimeout.
  const wire::CallFields call{SecurOf(secinfo), *timeout, sendertag, partner, initiator};
  wire::OpenReply reply;
  std::int32_t result = Connected(
      session,
      [&](const wire::RequestBuffer& out, const wire::SignIn& signIn) { return wire::BuildCscons(out, signIn, call); },
      CallTimeout(*timeout), &wire::ReadCsconsReply, &reply);
  // The assignment inside the condition makes the reply's code the result once the exchange
  // succeeds; csid is written only when both codes are 1.
  if (result == TARN_RC_SUCCESS && (result = reply.rc) == TARN_RC_SUCCESS) CopyField(csid, reply.id, kIdWidth);
  *rc = ToRc(result);
}

void TARNROT::Csconr(TARNSID* session, std::int16_t* rc, char* csid, const void* secinfo, const std::int32_t* timeout,
                     char* sendertag, const char* expediter, char* initiator) {
  const wire::AnswerFields answer{SecurOf(secinfo), *timeout, expediter};
  wire::CsconrReply reply;
  std::int32_t result = Connected(
      session,
      [&](const wire::RequestBuffer& out, const wire::SignIn& signIn) {
        return wire::BuildCsconr(out, signIn, answer);
      },
      CallTimeout(*timeout), &wire::ReadCsconrReply, &reply);
  // The outputs are written only when the exchange and the reply's code both give 1.
  if (result == TARN_RC_SUCCESS && (result = reply.rc) == TARN_RC_SUCCESS) {
    CopyField(csid, reply.csid, kIdWidth);
    // Fixed widths: sendertag 20 bytes, initiator 8 bytes.
    CopyField(sendertag, reply.sendertag, 20);
    CopyField(initiator, reply.initiator, 8);
  }
  *rc = ToRc(result);
}

void TARNROT::Cssend(TARNSID* session, std::int16_t* rc, const char*, const std::int32_t* len, const void* data) {
  const std::int32_t length = wire::BuildCssend(Out(session), session->Identifier(), data, *len);
  wire::StatusReply reply;
  // No time limit is passed for the exchange.
  std::int32_t result = Transaction(Out(session), length, kNoLimit, &wire::ReadCssendReply, &reply);
  if (result == TARN_RC_SUCCESS) result = reply.rc;
  *rc = ToRc(result);
}

void TARNROT::Csrecv(TARNSID* session, std::int16_t* rc, const char*, const std::int32_t* timeout,
                     const std::int32_t* lenMax, std::int32_t* len, void* data) {
  const std::int32_t length = wire::BuildCsrecv(Out(session), session->Identifier(), *timeout);
  wire::RecordReply reply;
  std::int32_t result = Transaction(Out(session), length, CallTimeout(*timeout), &wire::ReadCsrecvReply, &reply);
  if (result == TARN_RC_SUCCESS) {
    result = reply.rc == TARN_RC_SUCCESS ? TakeRecord(session, reply.record, *lenMax, len, data) : reply.rc;
  }
  // *len is zeroed on every failure except DAO: with lenMax 100 and a record of 150, *len stays
  // 150 and the code is -38.
  if (result != TARN_RC_SUCCESS && result != -TARN_RC_DAO) *len = 0;
  *rc = ToRc(result);
}

void TARNROT::Csrlse(TARNSID* session, std::int16_t* rc, const char*) {
  const std::int32_t length = wire::BuildCsrlse(Out(session), session->Identifier());
  wire::StatusReply reply;
  std::int32_t result = Transaction(Out(session), length, kNoLimit, &wire::ReadCsrlseReply, &reply);
  if (result == TARN_RC_SUCCESS) result = reply.rc;
  *rc = ToRc(result);
}

void TARNROT::Csqrsp(TARNSID* session, std::int16_t* rc, char* csid, const void* secur, const std::int32_t* timeout,
                     const char* sendertag, const char* partner, const char* initiator, const std::int32_t* slen,
                     const void* sdata, const std::int32_t* rlenMax, std::int32_t* rlen, void* rdata) {
  const wire::CallFields call{SecurOf(secur), *timeout, sendertag, partner, initiator};
  wire::RecordReply reply;
  std::int32_t result = Connected(
      session,
      [&](const wire::RequestBuffer& out, const wire::SignIn& signIn) {
        return wire::BuildCsqrsp(out, signIn, call, sdata, *slen);
      },
      CallTimeout(*timeout), &wire::ReadCsqrspReply, &reply);
  // csid is written before the record is taken, so a record too long for rlenMax still leaves csid
  // filled.
  if (result == TARN_RC_SUCCESS && (result = reply.rc) == TARN_RC_SUCCESS) {
    CopyField(csid, reply.csid, kIdWidth);
    result = TakeRecord(session, reply.record, *rlenMax, rlen, rdata);
  }
  // As in Csrecv, rlen keeps the record's length only on DAO.
  if (result != TARN_RC_SUCCESS && result != -TARN_RC_DAO) *rlen = 0;
  *rc = ToRc(result);
}

// ---- distributions

void TARNROT::Dscons(TARNSID* session, std::int16_t* rc, char* dsid, const void* secinfo, const std::int32_t* timeout,
                     const char* sendertag, const char* partner, const void* receipt, const char* prio,
                     const char* initiator) {
  // A null receipt leaves fields.receipt null so no receipt is sent; receiptFields outlives the
  // build that points to it.
  const wire::Receipt receiptFields = receipt != nullptr ? ReceiptOf(receipt) : wire::Receipt{};
  wire::DsconsFields fields;
  fields.call = {SecurOf(secinfo), *timeout, sendertag, partner, initiator};
  fields.receipt = receipt != nullptr ? &receiptFields : nullptr;
  fields.prio = prio;
  wire::OpenReply reply;
  std::int32_t result = Connected(
      session,
      [&](const wire::RequestBuffer& out, const wire::SignIn& signIn) {
        return wire::BuildDscons(out, signIn, fields);
      },
      server_->ReceiveTimeout(), &wire::ReadDsconsReply, &reply);
  if (result == TARN_RC_SUCCESS && (result = reply.rc) == TARN_RC_SUCCESS) {
    CopyField(dsid, reply.id, kIdWidth);
    // The session's chunk area becomes the empty sending area that Dssend fills.
    chunks::RestartSendArea(session, server_->MessageLimit());
  }
  *rc = ToRc(result);
}

void TARNROT::Dsconr(TARNSID* session, std::int16_t* rc, char* dsid, const void* secinfo, const std::int32_t* timeout,
                     char* sendertag, const char* expediter, char* dstype, char* initiator) {
  const wire::AnswerFields answer{SecurOf(secinfo), *timeout, expediter};
  wire::DscrcvReply reply;
  std::int32_t result = Connected(
      session,
      [&](const wire::RequestBuffer& out, const wire::SignIn& signIn) {
        return wire::BuildDscrcv(out, signIn, answer);
      },
      CallTimeout(*timeout), &wire::ReadDscrcvReply, &reply);
  // The last-chunk flag follows any reply that arrived, even one with an error code.
  if (result == TARN_RC_SUCCESS) session->SetLastChunk(reply.lastChunk);
  if (result == TARN_RC_SUCCESS && (result = reply.rc) == TARN_RC_SUCCESS) {
    CopyField(dsid, reply.dsid, kIdWidth);
    CopyField(dstype, &reply.dstype, 1);
    CopyField(initiator, reply.initiator, 8);
    CopyField(sendertag, reply.sendertag, 20);
    // The chunk area spans the reply's chunk inside the message buffer, from offset to offset plus
    // length.
    session->SetChunkArea(reply.chunk.offset, reply.chunk.offset + reply.chunk.length);
  }
  *rc = ToRc(result);
}

void TARNROT::Dssend(TARNSID* session, std::int16_t* rc, const char*, const std::int32_t* len, const void* data) {
  *rc = ToRc(chunks::PackRecord(session, data, *len, *this));
}

void TARNROT::Dsrecv(TARNSID* session, std::int16_t* rc, const char*, const std::int32_t* lenMax, std::int32_t* len,
                     void* data) {
  *rc = ToRc(chunks::UnpackRecord(session, data, *lenMax, len, *this));
}

void TARNROT::Dsrlse(TARNSID* session, std::int16_t* rc, const char*, const std::int16_t* rvalue) {
  *rc = ToRc(SendChunkAs(session, wire::ChunkEnd::kRelease, *rvalue));
}

void TARNROT::Dsprls(TARNSID* session, std::int16_t* rc, const char*) {
  *rc = ToRc(SendChunkAs(session, wire::ChunkEnd::kPrepare, 0));
}

void TARNROT::Dsrcns(TARNSID* session, std::int16_t* rc, char* dsid, const void* secinfo, char* partner,
                     char* initiator) {
  wire::DsrcnsFields fields;
  // dsid is sent as given and overwritten from the reply on success.
  fields.dsid = dsid;
  fields.secur = SecurOf(secinfo);
  fields.partner = partner;
  fields.initiator = initiator;
  wire::DsrcnsReply reply;
  std::int32_t result = Connected(
      session,
      [&](const wire::RequestBuffer& out, const wire::SignIn& signIn) {
        return wire::BuildDsrcns(out, signIn, fields);
      },
      kNoLimit, &wire::ReadDsrcnsReply, &reply);
  if (result == TARN_RC_SUCCESS && (result = reply.rc) == TARN_RC_SUCCESS) {
    CopyField(dsid, reply.dsid, kIdWidth);
    CopyField(partner, reply.partner, 8);
    CopyField(initiator, reply.initiator, 8);
  }
  *rc = ToRc(result);
}

// ---- chunks

std::int32_t TARNROT::SendChunk(TARNSID* session) { return SendChunkAs(session, wire::ChunkEnd::kMore, 0); }

// The sending side's chunk goes out from its place in the message buffer, and its area starts
// again. Any other session may still be reading a chunk in that buffer, so its DSSRLS (which
// carries no records) is built in the session's work buffer instead.
std::int32_t TARNROT::SendChunkAs(TARNSID* session, wire::ChunkEnd end, std::int16_t rvalue) {
  const bool sending = session->SendingSide() != 0;
  wire::RequestBuffer out = Out(session);
  if (!sending) {
    // An existing work buffer is reused, otherwise one of kStatusRequestSize bytes is allocated;
    // failing that, nothing is built or sent.
    out.data = static_cast<char*>(session->WorkBuffer() != nullptr ? session->WorkBuffer()
                                                                   : session->AllocateWorkBuffer(kStatusRequestSize));
    out.size = kStatusRequestSize;
    if (out.data == nullptr) return -TARN_RC_CL_MALLOC;
  }
  // The packed length tells the request how much of the message buffer the chunk occupies.
  const wire::ChunkFields fields{session->Identifier(), end, rvalue, chunks::PackedLength(session)};
  const std::int32_t length = wire::BuildDssrls(out, fields);
  // The send area restarts only after a successful build, so the next records start a fresh chunk
  // while this request goes out.
  if (sending && length >= 0) chunks::RestartSendArea(session, server_->MessageLimit());
  wire::StatusReply reply;
  const std::int32_t result = Transaction(out, length, server_->ReceiveTimeout(), &wire::ReadDssrlsReply, &reply);
  // The reply's code when the exchange succeeded, otherwise the exchange's own code.
  return result == TARN_RC_SUCCESS ? reply.rc : result;
}

std::int32_t TARNROT::FetchChunk(TARNSID* session) {
  // The flag is taken from any reply that arrived; the chunk area moves only when the reply's code
  // is 1.
  const std::int32_t length = wire::BuildDsrecv(Out(session), session->Identifier());
  wire::DsrecvReply reply;
  const std::int32_t result =
      Transaction(Out(session), length, server_->ReceiveTimeout(), &wire::ReadDsrecvReply, &reply);
  if (result != TARN_RC_SUCCESS) return result;
  session->SetLastChunk(reply.lastChunk);
  if (reply.rc == TARN_RC_SUCCESS) session->SetChunkArea(reply.chunk.offset, reply.chunk.offset + reply.chunk.length);
  return reply.rc;
}
