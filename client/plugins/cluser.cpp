/*
 * Calls the user plug-in's two operations. In SessionStart, it lets the plug-in rewrite the
 * sign-in security data before a conversation or distribution opens. SessionStart runs Init until
 * it succeeds, then runs SesCon on a zeroed heap copy of the current data, and swaps that copy in
 * only on success. Results are plug-in or loader codes, not client return codes.
 */
#include "client/plugins/cluser.h"

#include <cstring>

#include "base/memcls.h"
#include "client/plugins/pluginloader.h"

namespace {

PLUGLDR::Operation Operation(const char* plugin, std::int32_t code, const char* messageTag,
                             const char* name) {
  return {PLUGLDR::kCluser, plugin, code, CLUSER::kModuleTag, messageTag, name};
}

}  // namespace

std::int32_t CLUSER::Init(const char* plugin) {
  std::int32_t one = 1;
  std::intptr_t argv[TARN_USER_INIT_ARGC] = {PLUGLDR::Word(&one)};
  return PLUGLDR::Invoke(Operation(plugin, TARN_USER_INIT, "INITERR", "Init"), TARN_USER_INIT_ARGC,
                         argv);
}

std::int32_t CLUSER::SesCon(const char* plugin, const char* userId, const char* password,
                            unsigned char* data, std::int32_t* length) {
  // The plug-in's length goes into this local; Invoke copies it to *length only when it stays
  // within 0..kDataSize.
  std::int32_t working = *length;
  std::intptr_t argv[TARN_USER_SESCON_ARGC] = {PLUGLDR::TextWord(userId), PLUGLDR::TextWord(password),
                                               PLUGLDR::Word(data), PLUGLDR::Word(&working)};
  return PLUGLDR::Invoke(Operation(plugin, TARN_USER_SESCON, "SESCONERR", "SesCon"),
                         TARN_USER_SESCON_ARGC, argv, working, kDataSize, length);
}

std::int32_t CLUSER::SessionStart(const char* plugin, std::int32_t* initialised, const char* userId,
                                  const char* password, unsigned char** securityData,
                                  std::int32_t* securityLength) {
  if (!PLUGLDR::Named(plugin)) return TARN_PLUGIN_OK;
  if (!*initialised) {
    const std::int32_t result = Init(plugin);
    // On failure the flag stays clear, so Init is retried at the next session start and SesCon is
    // skipped this time.
    if (result != TARN_PLUGIN_OK) return result;
    *initialised = 1;
  }
  auto* fresh = static_cast<unsigned char*>(MEMCLS::AllocateZeroed(1, kDataSize, __FILE__, __LINE__));
  if (fresh == nullptr) return TARN_PLUGIN_NO_MEMORY;
  // The plug-in works on a copy, so that a failing one leaves the sign-in data as it was.
  std::int32_t length = 0;
  if (*securityData != nullptr && *securityLength > 0) {
    // Longer data is cut to the first kDataSize bytes. Null data or a length of 0 or less leaves
    // the plug-in a zeroed buffer with length 0.
    length = *securityLength < kDataSize ? *securityLength : kDataSize;
    std::memcpy(fresh, *securityData, static_cast<std::size_t>(length));
  }
  const std::int32_t result = SesCon(plugin, userId, password, fresh, &length);
  if (result != TARN_PLUGIN_OK) {
    TARN_FREE(fresh);
    return result;
  }
  // The old buffer is released with TARN_FREE and the caller's pointer takes ownership of fresh,
  // so both must come from the same allocator.
  TARN_FREE(*securityData);
  *securityData = fresh;
  *securityLength = length;
  return result;
}
