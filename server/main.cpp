// tarnserver: the reference TARN server.
//   tarnserver [--port N] [--message-limit N] [--name NAME] [--tls-cert F --tls-key F [--tls-ca F]]
//              [--auth-token TOKEN] [--auth-answer TEXT]
// Listens on 127.0.0.1 (port 20001 unless told otherwise; 0 takes a free one), prints
// "listening on 127.0.0.1:PORT" as its first line, and stops cleanly on SIGINT or SIGTERM.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cmdline/programargs.h"
#include "server/server.h"

namespace {

constexpr char kHelp[] =
    "usage: tarnserver [--port N] [--message-limit N] [--name NAME]\n"
    "                  [--tls-cert FILE --tls-key FILE [--tls-ca FILE]] [--auth-token TOKEN] [--auth-answer TEXT]\n"
    "The reference TARN server, on 127.0.0.1. Prints \"listening on 127.0.0.1:PORT\" first and runs\n"
    "until SIGINT or SIGTERM.\n"
    "  --port N             port to listen on, 0 to 65535 (default 20001; 0 takes a free one)\n"
    "  --message-limit N    largest message, 256 to 99999 (default 20000)\n"
    "  --name NAME          server name of at most 8 characters, the start of every id\n"
    "  --tls-cert FILE      TLS: the server's certificate (with --tls-key)\n"
    "  --tls-key FILE       TLS: its private key\n"
    "  --tls-ca FILE        TLS: ask for client certificates signed by this CA\n"
    "  --auth-token TOKEN   accept only a START whose authentication data holds TOKEN=<TOKEN>\n"
    "  --auth-answer TEXT   authentication data to send back in the START reply\n"
    "  --help               show this text\n"
    "  --version            show the version\n";

// A decimal number from low to high.
template <class Number>
bool TakeNumber(const char* text, long low, long high, Number* field) {
  char* end = nullptr;
  const long parsed = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || parsed < low || parsed > high) return false;
  *field = static_cast<Number>(parsed);
  return true;
}

bool TakeText(const char* text, std::size_t maxLength, std::string* field) {
  *field = text;
  return field->size() <= maxLength;
}

using tarnserver::ServerOptions;

constexpr std::size_t kAnyLength = std::string::npos;

// An option and how it stores its value; false when the value is not one the option takes.
struct ValueOption {
  const char* name;
  bool (*take)(const char* value, ServerOptions* options);
};

constexpr ValueOption kOptions[] = {
    {"--port", [](const char* v, ServerOptions* o) { return TakeNumber(v, 0, 65535, &o->port); }},
    {"--message-limit", [](const char* v, ServerOptions* o) { return TakeNumber(v, 256, 99999, &o->messageLimit); }},
    {"--name", [](const char* v, ServerOptions* o) { return TakeText(v, 8, &o->name); }},
    {"--tls-cert", [](const char* v, ServerOptions* o) { return TakeText(v, kAnyLength, &o->tlsCert); }},
    {"--tls-key", [](const char* v, ServerOptions* o) { return TakeText(v, kAnyLength, &o->tlsKey); }},
    {"--tls-ca", [](const char* v, ServerOptions* o) { return TakeText(v, kAnyLength, &o->tlsCa); }},
    {"--auth-token",
     [](const char* v, ServerOptions* o) {
       return v[0] != '\0' && std::strchr(v, ';') == nullptr && TakeText(v, kAnyLength, &o->expectAuthToken);
     }},
    {"--auth-answer", [](const char* v, ServerOptions* o) { return TakeText(v, 99999, &o->answerAuth); }},
};

const ValueOption* FindOption(const char* name) {
  for (const ValueOption& option : kOptions)
    if (std::strcmp(option.name, name) == 0) return &option;
  return nullptr;
}

// Fills the options from the command line. Returns -1 when the server should start, else the
// status to end with.
int ParseArguments(int argc, char** argv, const cmdline::ProgramArgs& args, ServerOptions* options) {
  // Every option but --help and --version takes the argument after it as its value.
  for (int i = 1; i < argc; i += 2) {
    if (args.Answers(argv[i])) return cmdline::kExitDone;
    const ValueOption* option = FindOption(argv[i]);
    if (option == nullptr) return args.Refuse(argv[i], "unknown argument");
    if (i + 1 >= argc) return args.Refuse(argv[i], "option without its value");
    if (!option->take(argv[i + 1], options))
      return args.Refuse(argv[i + 1], (std::string("bad value for ") + option->name).c_str());
  }
  if (options->tlsCert.empty() != options->tlsKey.empty())
    return args.Refuse(options->tlsCert.empty() ? "--tls-key" : "--tls-cert",
                       "needs both --tls-cert and --tls-key");
  if (!options->tlsCa.empty() && options->tlsCert.empty())
    return args.Refuse("--tls-ca", "needs --tls-cert and --tls-key");
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  ServerOptions options;
  const cmdline::ProgramArgs args("tarnserver", kHelp);
  if (const int status = ParseArguments(argc, argv, args, &options); status >= 0) return status;
  // The signals are taken by sigwait below; blocked before the event-loop thread starts, so that
  // no other thread receives them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  std::signal(SIGPIPE, SIG_IGN);

  tarnserver::Server server(options);
  std::string error;
  if (!server.Start(&error)) {
    std::fprintf(stderr, "tarnserver: %s\n", error.c_str());
    return 1;
  }
  std::printf("listening on %s:%u\n", options.address.c_str(), static_cast<unsigned>(server.Port()));
  std::fflush(stdout);
  int signal = 0;
  sigwait(&stopSignals, &signal);
  server.Stop();
  return 0;
}
