#pragma once
// CLUSER: the calls of the user plug-in named in a server's settings, made when a connecting verb
// creates a session (client/include/tarnplugin.h is the plug-in's side of the contract).
//
// Class-level operations only. Init and SesCon call the plug-in through the loader, report a
// failure or a plug-in's message (module "CLUSER", tags INITERR, SESCONERR) and return the
// plug-in's or the loader's result. SessionStart is the whole step of session creation.
//
// The server object owns the initialised flag; the router owns the sign-in security data. The
// router hands copies of both to SessionStart and stores the outcome back under the library lock.
// Texts may be null (passed to the plug-in as empty).
#include <cstdint>

#include "client/include/tarnplugin.h"

class CLUSER {
 public:
  static constexpr const char kClassName[] = "CLUSER";
  static constexpr const char kModuleTag[] = "CLUSER";
  static constexpr std::int32_t kDataSize = TARN_PLUGIN_SESCON_DATA_SIZE;

  CLUSER() = delete;

  static std::int32_t Init(const char* plugin);
  // `data` holds kDataSize bytes and *length bytes of security data. The plug-in's new length is
  // copied back when it fits (see PLUGLDR::Invoke).
  static std::int32_t SesCon(const char* plugin, const char* userId, const char* password,
                             unsigned char* data, std::int32_t* length);

  // Init while *initialised is clear (set when Init returns 1; SesCon is skipped while it fails),
  // then SesCon on a fresh kDataSize buffer holding a copy of the security data. On 1 that buffer
  // replaces *securityData (a block of the tracked pool, freed here; may be null) and its length
  // *securityLength; on any other result the sign-in data stays as it was. Returns the plug-in's
  // result, 1 for an empty or null plug-in name, -3 when the buffer cannot be had. The caller's
  // verb goes on whatever the result.
  static std::int32_t SessionStart(const char* plugin, std::int32_t* initialised, const char* userId,
                                   const char* password, unsigned char** securityData,
                                   std::int32_t* securityLength);
};
