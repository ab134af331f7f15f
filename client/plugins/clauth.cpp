/*
 * Wraps the three clauth operations of an authentication plug-in. Each method packs its arguments
 * as pointer-sized words, in the order tarnplugin.h fixes for that operation, and passes them to
 * PLUGLDR::Invoke. StartConnect and CheckReply build on these calls and turn the plug-in's results
 * into client return codes. StartConnect runs before the connect request is sent and CheckReply
 * after the server accepts it. Both use the same context area and initialised flag, which the
 * caller keeps between the two calls.
 */
#include "client/plugins/clauth.h"

#include "client/include/tarncl.h"
#include "client/plugins/pluginloader.h"

namespace {

// Fills a PLUGLDR::Operation for the clauth kind, so every report from these calls carries the
// module tag CLAUTH along with the caller's message tag and operation name.
PLUGLDR::Operation Operation(const char* plugin, std::int32_t code, const char* messageTag,
                             const char* name) {
  return {PLUGLDR::kClauth, plugin, code, CLAUTH::kModuleTag, messageTag, name};
}

}  // namespace

std::int32_t CLAUTH::Init(const char* plugin, const char* server, char* context,
                          const char* parameters1, const char* parameters2) {
  // The contract wants Init's first argument to be the address of an int32_t holding 1; this local
  // stays alive until Invoke returns.
  std::int32_t one = 1;
  std::intptr_t argv[TARN_AUTH_INIT_ARGC] = {PLUGLDR::Word(&one), PLUGLDR::TextWord(server),
                                             PLUGLDR::Word(context), PLUGLDR::TextWord(parameters1),
                                             PLUGLDR::TextWord(parameters2)};
  return PLUGLDR::Invoke(Operation(plugin, TARN_AUTH_INIT, "INITERR", "Init"), TARN_AUTH_INIT_ARGC,
                         argv);
}

std::int32_t CLAUTH::Con(const char* plugin, const char* server, char* context,
                         const char* parameters1, const char* parameters2, unsigned char* data,
                         std::int32_t* length) {
  // The plug-in writes its new length into this local copy, not into *length; Invoke gets both and
  // copies the value back only when it lies in 0..kConDataSize.
  std::int32_t working = *length;
  std::intptr_t argv[TARN_AUTH_CON_ARGC] = {PLUGLDR::TextWord(server), PLUGLDR::Word(context),
                                            PLUGLDR::TextWord(parameters1),
                                            PLUGLDR::TextWord(parameters2), PLUGLDR::Word(data),
                                            PLUGLDR::Word(&working)};
  return PLUGLDR::Invoke(Operation(plugin, TARN_AUTH_CON, "CONERR", "Con"), TARN_AUTH_CON_ARGC, argv,
                         working, kConDataSize, length);
}

std::int32_t CLAUTH::ConRsp(const char* plugin, const char* server, char* context,
                            const char* parameters1, const char* parameters2,
                            const unsigned char* reply, std::int32_t length) {
  // length arrives by value, so the contract's const int32_t* points at this parameter, which
  // stays valid for the whole Invoke call.
  std::intptr_t argv[TARN_AUTH_CONRSP_ARGC] = {PLUGLDR::TextWord(server), PLUGLDR::Word(context),
                                               PLUGLDR::TextWord(parameters1),
                                               PLUGLDR::TextWord(parameters2), PLUGLDR::Word(reply),
                                               PLUGLDR::Word(&length)};
  return PLUGLDR::Invoke(Operation(plugin, TARN_AUTH_CONRSP, "CONRSPERR", "ConRsp"),
                         TARN_AUTH_CONRSP_ARGC, argv);
}

std::int16_t CLAUTH::StartConnect(const char* plugin, const char* server, std::int32_t* initialised,
                                  char* context, const char* parameters1, const char* parameters2,
                                  unsigned char* data, std::int32_t* length) {
  if (!PLUGLDR::Named(plugin)) return TARN_RC_SUCCESS;
  // The flag is set only after Init returns 1, so a failed Init is retried on the next connection
  // and Con is not called this time.
  if (!*initialised) {
    if (Init(plugin, server, context, parameters1, parameters2) != TARN_PLUGIN_OK) {
      return -TARN_RC_AUTH_ERROR;
    }
    *initialised = 1;
  }
  const std::int32_t result = Con(plugin, server, context, parameters1, parameters2, data, length);
  return result == TARN_PLUGIN_OK ? TARN_RC_SUCCESS : -TARN_RC_AUTH_ERROR;
}

std::int16_t CLAUTH::CheckReply(const char* plugin, const char* server, char* context,
                                const char* parameters1, const char* parameters2,
                                const unsigned char* reply, std::int32_t length) {
  if (!PLUGLDR::Named(plugin)) return TARN_RC_SUCCESS;
  // For example, a plug-in returning -4 gives -78, while a loader result such as -6 for an
  // exception gives -77.
  switch (ConRsp(plugin, server, context, parameters1, parameters2, reply, length)) {
    case TARN_PLUGIN_OK:
      return TARN_RC_SUCCESS;
    case TARN_PLUGIN_REJECT:
      return -TARN_RC_AUTH_REJECT;
    default:
      return -TARN_RC_AUTH_ERROR;
  }
}
