#pragma once
// CLAUTH: the calls of the authentication plug-in named in a server's settings, made on every
// connection to that server (client/include/tarnplugin.h is the plug-in's side of the contract).
//
// Class-level operations only. Init, Con and ConRsp call the plug-in through the loader, report a
// failure or a plug-in's message (module "CLAUTH", tags INITERR, CONERR, CONRSPERR) and return the
// plug-in's or the loader's result. StartConnect and CheckReply are the server object's two steps
// around the connect exchange and return its return codes.
//
// The server object owns what the calls share: the initialised flag and the context area
// (kContextSize bytes, the connect request's authentication field), copied out for the one thread
// whose turn it is to start the connection and stored back afterwards. Texts may be null (passed to
// the plug-in as empty).
#include <cstdint>

#include "client/include/tarnplugin.h"

class CLAUTH {
 public:
  static constexpr const char kClassName[] = "CLAUTH";
  static constexpr const char kModuleTag[] = "CLAUTH";
  static constexpr std::int32_t kContextSize = TARN_PLUGIN_CONTEXT_SIZE;
  // Room the connect request leaves for the security data; Con's buffer must hold this much.
  static constexpr std::int32_t kConDataSize = TARN_PLUGIN_CON_DATA_SIZE;

  CLAUTH() = delete;

  static std::int32_t Init(const char* plugin, const char* server, char* context,
                           const char* parameters1, const char* parameters2);
  // `data` holds kConDataSize bytes and *length bytes of security data. The plug-in's new length
  // is copied back when it fits (see PLUGLDR::Invoke).
  static std::int32_t Con(const char* plugin, const char* server, char* context,
                          const char* parameters1, const char* parameters2, unsigned char* data,
                          std::int32_t* length);
  // `reply`: the authentication reply bytes inside the server's connect reply.
  static std::int32_t ConRsp(const char* plugin, const char* server, char* context,
                             const char* parameters1, const char* parameters2,
                             const unsigned char* reply, std::int32_t length);

  // Before the connect request is sent: Init while *initialised is clear (set when Init returns
  // 1), then Con on the request's security data. 1, or -77 (TARN_RC_AUTH_ERROR). An empty or null
  // plug-in name calls nothing and gives 1.
  static std::int16_t StartConnect(const char* plugin, const char* server, std::int32_t* initialised,
                                   char* context, const char* parameters1, const char* parameters2,
                                   unsigned char* data, std::int32_t* length);
  // After the server accepted the connect request: ConRsp. 1, -78 (TARN_RC_AUTH_REJECT) when the
  // plug-in rejects with -4, else -77. An empty or null plug-in name gives 1.
  static std::int16_t CheckReply(const char* plugin, const char* server, char* context,
                                 const char* parameters1, const char* parameters2,
                                 const unsigned char* reply, std::int32_t length);
};
