#pragma once
// PLUGLDR: the process-wide list of loaded plug-in libraries and the one way into their entry
// points (client/include/tarnplugin.h is the contract a plug-in follows).
//
// A library is loaded with dlopen(RTLD_NOW) the first time its name is asked for and listed under
// that name exactly (byte for byte: two spellings of one file are two entries), newest first. Each
// entry point is looked up once, when its kind is first asked for. UnloadAll closes every library.
//
// Locking: the loader has a lock of its own (a re-entrant mutex) that guards the list and is held
// across the plug-in call, so one thread at a time is inside the loader and the plug-ins. It is the
// innermost lock: callers hold neither the library lock nor a lock of the connection, and nothing is taken
// under it. UnloadAll must not race with the program's verbs (it runs at library shutdown).
//
// Nothing escapes a call: a C++ exception from an entry point becomes TARN_PLUGIN_FAULT.
#include <cstdint>

class PLUGLDR {
 public:
  static constexpr const char kClassName[] = "PLUGLDR";
  // Kinds, by the index that fixes their entry point's name. The client calls kClauth and kCluser.
  enum Kind {
    kClauth = 0,
    kClencr,
    kCluser,
    kSrvauth,
    kSrvencr,
    kSrvlencr,
    kSrvuser,
    kSrvjobst,
    kTrnaldst,
    kTrnalusr,
    kTrnsecpl,
    kKindCount
  };
  static constexpr int kMessageSize = 100;

  PLUGLDR() = delete;

  // The entry point name of a kind, or null for an index outside the table.
  static const char* EntryName(int kind);
  // Finds or loads `library` and calls the kind's entry point with `message` (kMessageSize bytes,
  // emptied before and terminated after the call) and `argc` words at `argv`. Returns the entry
  // point's result, or -1 (not loaded; also a null or empty name), -2 (no such entry point; also a
  // kind outside the table), -3 (no memory to record the library), -6 (an exception left it).
  static std::int32_t Call(int kind, const char* library, std::int32_t operation, char* message,
                           std::int32_t argc, std::intptr_t* argv);
  // One operation of a plug-in as its caller makes it: what to call and how to report it.
  struct Operation {
    int kind;
    const char* plugin;
    std::int32_t code;
    const char* moduleTag;
    const char* messageTag;
    const char* name;  // as the report names it: "Init", "Con" ...
  };
  // Calls with a message buffer of its own; when the result is not 1 or the plug-in left a message,
  // reports through the message call: severity "E", the operation's module and message tags,
  // "Plug-in <library>:(<name>): rc = <result>, msg = '<message>'". Returns the result.
  static std::int32_t Invoke(const Operation& operation, std::int32_t argc, std::intptr_t* argv);
  // The same for an operation whose plug-in may change a data length: argv points the plug-in at
  // `working` (a copy of *length). Afterwards `working` is copied to *length only when it lies in
  // 0..room; otherwise *length is kept and a result of 1 becomes -5, so that no caller ever takes a
  // length its buffer cannot hold.
  static std::int32_t Invoke(const Operation& operation, std::int32_t argc, std::intptr_t* argv,
                             const std::int32_t& working, std::int32_t room, std::int32_t* length);
  // Whether a plug-in name from the settings names one (an empty name means no plug-in).
  static bool Named(const char* plugin) { return plugin != nullptr && plugin[0] != '\0'; }
  // Argument words: the address of a value; a null text goes as an empty one.
  static std::intptr_t Word(const void* address) { return reinterpret_cast<std::intptr_t>(address); }
  static std::intptr_t TextWord(const char* text) { return Word(text != nullptr ? text : ""); }
  // Closes every library, in list order, and frees the list.
  static void UnloadAll();
  // Number of libraries in the list.
  static int LoadedCount();

 private:
  static void Report(const Operation& operation, std::int32_t result, const char* message);
};
