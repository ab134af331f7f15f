/*
 * Opens the connection to the selected server for the one thread that wins the Connection's start
 * turn. StartConnection takes the turn and lends RunStart one work buffer that holds, in turn, the
 * security data, the built START request and its reply. RunStart runs the plug-in's Con,
 * BuildStart, OpenChannel, ExchangeStart and CheckStartReply in that order. Every outcome reaches
 * FinishStart, which publishes the channel only on success, so other waiting starters are released
 * either way. StartWithFailover repeats the whole start once after the server switches.
 */
#include "client/engine/connstart.h"

#include <algorithm>
#include <cstring>

#include "base/memcls.h"
#include "base/platform/ztposix.h"
#include "client/engine/tarnserv.h"
#include "client/plugins/clauth.h"
#include "client/wire/startmsg.h"
#include "tarncl.h"

namespace {

// The work buffer's size is also the START reply's keep limit, so a reply copied back into the
// buffer always fits.
constexpr std::int32_t kWorkSize = 20000;

// The authentication plug-in's Con gets the security data in place, behind the START header.
unsigned char* AuthData(char* work) { return reinterpret_cast<unsigned char*>(work + wire::kStartAuthDataOffset); }

// START out and its reply in, on a channel nobody else uses yet. A wake-up can only be a stray one,
// so the receive simply goes on until the time-out.
std::int32_t ExchangeStart(NETCHAN* channel, char* work, std::int32_t length, std::int32_t timeout,
                           std::int32_t* replyLength) {
  if (!channel->Send(length, work)) return channel->ReturnCode();
  // With a timeout of 5, the deadline is now plus 5000 ms; a negative timeout gives -1 instead.
  const std::int64_t deadline = timeout < 0 ? -1 : ZTPOSIX::MonotonicMilliseconds() + std::int64_t{timeout} * 1000;
  channel->SetKeepLimit(kWorkSize);
  for (;;) {
    FrameReader::Frame frame;
    if (channel->ReceiveFrame(deadline, &frame)) {
      std::memcpy(work, frame.body, static_cast<std::size_t>(frame.kept));
      *replyLength = frame.kept;
      return TARN_RC_SUCCESS;
    }
    // Only an interruption repeats the receive, and it keeps the same deadline; any other failure
    // ends the start with the channel's code.
    if (channel->ReturnCode() != -TARN_RC_CL_INTERRUPTED) return channel->ReturnCode();
  }
}

// The START reply's limits go to the server; the plug-in has the last word on its authentication
// reply.
std::int32_t CheckStartReply(TARNSERV* server, StartFields& fields, char* work, std::int32_t replyLength) {
  wire::StartReply reply;
  const std::int32_t result = wire::ReadStartReply(work, replyLength, &reply);
  if (result != TARN_RC_SUCCESS) return result;
  // The limits are stored before the plug-in judges the reply, so they are set even when the
  // verdict rejects it.
  server->SetLimits(reply.messageLimit, reply.secondSize);
  const std::int32_t verdict = CLAUTH::CheckReply(
      fields.authPlugin, fields.startName, fields.authField, fields.authParameters1, fields.authParameters2,
      reinterpret_cast<const unsigned char*>(work + reply.authReply.offset), reply.authReply.length);
  server->KeepAuthState(fields);
  return verdict;
}

// The whole start in the work buffer; *channel is the opened channel (null when none was opened).
std::int32_t RunStart(TARNSERV* server, StartSecurity security, char* work, NETCHAN** channel) {
  StartFields fields = server->TakeStartFields();
  std::int32_t dataLength = 0;
  if (security.data != nullptr && security.length > 0) {
    // Security data longer than the plug-in's Con area is cut to kConDataSize; dataLength then
    // goes into and out of StartConnect.
    dataLength = std::min(security.length, CLAUTH::kConDataSize);
    std::memcpy(AuthData(work), security.data, static_cast<std::size_t>(dataLength));
  }
  std::int32_t result =
      CLAUTH::StartConnect(fields.authPlugin, fields.startName, &fields.authInitialised, fields.authField,
                           fields.authParameters1, fields.authParameters2, AuthData(work), &dataLength);
  // The plug-in state, including authInitialised, is kept before the result is checked, so it
  // survives a failed Con.
  server->KeepAuthState(fields);
  if (result != TARN_RC_SUCCESS) return result;
  wire::StartRequest start;
  start.serverName = fields.startName;
  start.codePage = fields.codePage;
  start.authField = fields.authField;
  start.authData = AuthData(work);
  start.authLength = dataLength;
  const std::int32_t length = wire::BuildStart(work, kWorkSize, start);
  // A negative length is BuildStart's error code, returned before any channel is opened.
  if (length < 0) return length;
  result = server->OpenChannel(channel);
  if (result != TARN_RC_SUCCESS) return result;
  std::int32_t replyLength = 0;
  result = ExchangeStart(*channel, work, length, fields.receiveTimeout, &replyLength);
  // *channel may already be set when this fails; the caller destroys it.
  return result == TARN_RC_SUCCESS ? CheckStartReply(server, fields, work, replyLength) : result;
}

}  // namespace

std::int32_t StartConnection(TARNSERV* server, StartSecurity security) {
  Connection& link = server->Link();
  switch (link.BeginStart()) {
    case Connection::StartTurn::kAlreadyOpen:
      return TARN_RC_SUCCESS;
    case Connection::StartTurn::kClosing:
      return -TARN_RC_CL_NET_SHUT;
    case Connection::StartTurn::kMine:
      break;
  }
  NETCHAN* channel = nullptr;
  char* work = static_cast<char*>(TARN_ALLOC(kWorkSize));
  // A failed allocation skips RunStart but still reaches FinishStart, which puts the connection
  // back offline.
  const std::int32_t result = work != nullptr ? RunStart(server, security, work, &channel) : -TARN_RC_CL_MALLOC;
  TARN_FREE(work);
  if (result != TARN_RC_SUCCESS && channel != nullptr) {
    channel->Destroy();
    channel = nullptr;
  }
  link.FinishStart(channel);
  return result;
}

std::int32_t StartWithFailover(TARNSERV* server, StartSecurity security, ZVLOCK* libraryLock) {
  const std::int32_t result = StartConnection(server, security);
  if (result == TARN_RC_SUCCESS) return result;
  int switched;
  {
    // Only the server switch holds the library lock; both starts run without it.
    ZVLockGuard guard(libraryLock);
    switched = server->SwitchToFailover();
  }
  return switched ? StartConnection(server, security) : result;
}
