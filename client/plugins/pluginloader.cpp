/*
 * Loads plug-in libraries on demand and routes every plug-in call through one path. Call checks
 * the name and kind, takes the loader lock, finds or opens the library through Lookup, resolves
 * and caches the entry point, and runs it inside Enter. Invoke wraps Call with a message buffer of
 * its own, an optional length check and a report. Libraries live in a singly linked list headed by
 * newest, which Find searches and UnloadAll drains.
 */
#include "client/plugins/pluginloader.h"

#include <dlfcn.h>

#include <cstring>
#include <mutex>

#include "base/log.h"
#include "base/memcls.h"
#include "client/include/tarnplugin.h"

namespace {

// Indexed by PLUGLDR::Kind, so the order here must match the enum exactly; a shifted name would
// resolve the wrong symbol for a kind.
constexpr const char* kEntryNames[PLUGLDR::kKindCount] = {
    "clauth", "clencr", "cluser", "srvauth", "srvencr", "srvlencr",
    "srvuser", "srvjobst", "trnaldst", "trnalusr", "trnsecpl"};

// Not noexcept: a plug-in written in C++ may throw, and the call site catches it.
using Entry = std::int32_t (*)(std::int32_t, char*, std::int32_t, std::intptr_t*);

struct Library {
  void* handle;
  Entry entries[PLUGLDR::kKindCount];
  Library* next;
  char* name;  // as it was asked for
};

// The loader's own lock: callers reach it from different threads without a common lock (a
// connection start, a session start).
std::recursive_mutex loaderLock;
Library* newest = nullptr;

Library* Find(const char* name) {
  for (Library* library = newest; library != nullptr; library = library->next) {
    if (std::strcmp(library->name, name) == 0) return library;
  }
  return nullptr;
}

Library* Load(const char* name, std::int32_t* failure) {
  void* handle = dlopen(name, RTLD_NOW);
  if (handle == nullptr) {
    *failure = TARN_PLUGIN_NOT_LOADED;
    return nullptr;
  }
  const std::size_t size = std::strlen(name) + 1;
  // Zeroed so that every cached entry starts null, which Lookup reads as not yet resolved.
  auto* library = static_cast<Library*>(MEMCLS::AllocateZeroed(1, sizeof(Library), __FILE__, __LINE__));
  char* copy = static_cast<char*>(TARN_ALLOC(static_cast<std::int64_t>(size)));
  if (library == nullptr || copy == nullptr) {
    // Not listed, so closed now rather than left loaded with nothing to unload it.
    TARN_FREE(copy);
    TARN_FREE(library);
    dlclose(handle);
    *failure = TARN_PLUGIN_NO_MEMORY;
    return nullptr;
  }
  std::memcpy(copy, name, size);
  library->handle = handle;
  library->name = copy;
  // Pushed at the head, so Find meets the most recent load first.
  library->next = newest;
  newest = library;
  return library;
}

Entry Lookup(int kind, const char* name, std::int32_t* failure) {
  Library* library = Find(name);
  if (library == nullptr) library = Load(name, failure);
  if (library == nullptr) return nullptr;
  // An entry point is resolved only on its first use; a missing symbol fails that call but leaves
  // the library open and listed.
  if (library->entries[kind] == nullptr) {
    void* symbol = dlsym(library->handle, kEntryNames[kind]);
    if (symbol == nullptr) {
      *failure = TARN_PLUGIN_NO_ENTRY;
      return nullptr;
    }
    library->entries[kind] = reinterpret_cast<Entry>(symbol);
  }
  return library->entries[kind];
}

std::int32_t Enter(Entry entry, std::int32_t operation, char* message, std::int32_t argc,
                   std::intptr_t* argv) {
  try {
    return entry(operation, message, argc, argv);
  } catch (...) {
    return TARN_PLUGIN_FAULT;
  }
}

}  // namespace

const char* PLUGLDR::EntryName(int kind) {
  return kind >= 0 && kind < kKindCount ? kEntryNames[kind] : nullptr;
}

std::int32_t PLUGLDR::Call(int kind, const char* library, std::int32_t operation, char* message,
                           std::int32_t argc, std::intptr_t* argv) {
  char spare[kMessageSize];
  if (message == nullptr) message = spare;
  // Emptied before the call, so any message present afterwards was written by the plug-in.
  message[0] = '\0';
  // A null name would make dlopen hand back the program itself.
  if (!Named(library)) return TARN_PLUGIN_NOT_LOADED;
  if (EntryName(kind) == nullptr) return TARN_PLUGIN_NO_ENTRY;
  // Held across the plug-in call; because it is re-entrant, the same thread can enter the loader
  // again without deadlocking.
  std::lock_guard<std::recursive_mutex> hold(loaderLock);
  std::int32_t result = 0;
  Entry entry = Lookup(kind, library, &result);
  if (entry != nullptr) result = Enter(entry, operation, message, argc, argv);
  // Forces a terminator in case the plug-in filled the whole buffer without one.
  message[kMessageSize - 1] = '\0';
  return result;
}

void PLUGLDR::Report(const Operation& operation, std::int32_t result, const char* message) {
  // Only a success with no message stays silent; any other outcome is logged, including a success
  // that left a message.
  if (result == TARN_PLUGIN_OK && message[0] == '\0') return;
  TARN_MESSAGE(operation.moduleTag, 'E', operation.messageTag,
               "Plug-in %.512s:(%s): rc = %d, msg = '%.512s'",
               operation.plugin != nullptr ? operation.plugin : "", operation.name,
               static_cast<int>(result), message);
}

std::int32_t PLUGLDR::Invoke(const Operation& operation, std::int32_t argc, std::intptr_t* argv) {
  char message[kMessageSize];
  const std::int32_t result =
      Call(operation.kind, operation.plugin, operation.code, message, argc, argv);
  Report(operation, result, message);
  return result;
}

std::int32_t PLUGLDR::Invoke(const Operation& operation, std::int32_t argc, std::intptr_t* argv,
                             const std::int32_t& working, std::int32_t room, std::int32_t* length) {
  char message[kMessageSize];
  std::int32_t result = Call(operation.kind, operation.plugin, operation.code, message, argc, argv);
  // The range check does not depend on the result: with room 100, a working length of 8 is taken
  // even after a failure, while 101 keeps *length and turns a result of 1 into -5.
  if (working >= 0 && working <= room) {
    *length = working;
  } else if (result == TARN_PLUGIN_OK) {
    result = TARN_PLUGIN_BAD_LENGTH;
  }
  Report(operation, result, message);
  return result;
}

void PLUGLDR::UnloadAll() {
  std::lock_guard<std::recursive_mutex> hold(loaderLock);
  while (newest != nullptr) {
    Library* library = newest;
    newest = library->next;
    // Closing invalidates every entry point cached in this node, so no call may run at the same
    // time.
    dlclose(library->handle);
    TARN_FREE(library->name);
    TARN_FREE(library);
  }
}

int PLUGLDR::LoadedCount() {
  std::lock_guard<std::recursive_mutex> hold(loaderLock);
  int count = 0;
  for (Library* library = newest; library != nullptr; library = library->next) ++count;
  return count;
}
