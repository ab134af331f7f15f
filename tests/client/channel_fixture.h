#pragma once
// A channel test: a scratch folder (the trace file lands there), a captured log, and channels that
// are destroyed when the test ends.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "client/channel_peers.h"
#include "client/transport/nctcpip.h"
#include "config/trnclini.h"
#include "support/scratch_dir.h"

namespace channeltest {

struct ChannelDeleter {
  void operator()(NCTCPIP* channel) const { channel->Destroy(); }
};
using Channel = std::unique_ptr<NCTCPIP, ChannelDeleter>;

struct Received {
  int result;
  std::int32_t code;
  std::string body;
};

inline Received Receive(NCTCPIP& channel, std::int32_t timeout, std::int32_t maxLength = 1024) {
  std::string buffer(static_cast<std::size_t>(maxLength > 0 ? maxLength : 1), '\0');
  std::int32_t length = -1;
  const int result = channel.Receive(timeout, maxLength, &length, buffer.data());
  buffer.resize(static_cast<std::size_t>(length >= 0 ? length : 0));
  return {result, result ? 1 : channel.ReturnCode(), buffer};
}

inline int Send(NCTCPIP& channel, const std::string& body) {
  return channel.Send(static_cast<std::int32_t>(body.size()), body.data());
}

class ChannelTest : public ::testing::Test {
 protected:
  // A channel for the server "TARNSRV" at address:port with its wake-up pair open, not connected.
  Channel Make(const std::string& address, std::uint16_t port, NCTCPIP::Settings settings = {}) {
    Channel channel(NCTCPIP::New(__FILE__, __LINE__));
    if (!channel) return channel;
    settings.address = address.c_str();
    settings.port = port;
    if (!channel->Configure("TARNSRV", settings) || !channel->OpenWakeup()) channel.reset();
    return channel;
  }

  // A channel set up by Init for `server` from `ini`, written as the local settings file of the
  // scratch folder (the machine policy allows it); its wake-up pair is not open. Null when the
  // server is not found or Init fails.
  Channel FromSettings(const std::string& ini, const char* server) {
    scratch_.Write("machine.reg", "[Software\\Zentu\\TARN Client]\n\"Allow local settings\"=dword:00000001\n");
    scratch_.Write("tarncl.ini", ini);
    TRNCLINI* settings = TRNCLINI::New(__FILE__, __LINE__);
    if (settings == nullptr) return Channel();
    settings->Lock();
    const bool found = settings->Read(server) == 1;
    settings->Unlock();
    Channel channel(NCTCPIP::New(__FILE__, __LINE__));
    if (!found || !channel || channel->Init(server, settings) != 1) channel.reset();
    settings->Destroy();
    return channel;
  }

  ScratchDir scratch_;
  LogCapture log_;
};

}  // namespace channeltest
