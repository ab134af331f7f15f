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

#include "server/server.h"

namespace {

void Usage() {
  std::fprintf(stderr,
               "usage: tarnserver [--port N] [--message-limit N] [--name NAME] "
               "[--tls-cert FILE --tls-key FILE [--tls-ca FILE]] [--auth-token TOKEN] [--auth-answer TEXT]\n");
}

bool ParseNumber(const char* text, long low, long high, long* value) {
  char* end = nullptr;
  long parsed = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || parsed < low || parsed > high) return false;
  *value = parsed;
  return true;
}

// Fills the options from the command line; false on anything it does not understand.
bool ParseArguments(int argc, char** argv, tarnserver::ServerOptions* options) {
  for (int i = 1; i < argc; ++i) {
    std::string option = argv[i];
    if (i + 1 >= argc) return false;
    const char* value = argv[++i];
    long number = 0;
    if (option == "--port" && ParseNumber(value, 0, 65535, &number)) {
      options->port = static_cast<uint16_t>(number);
    } else if (option == "--message-limit" && ParseNumber(value, 256, 99999, &number)) {
      options->messageLimit = static_cast<int>(number);
    } else if (option == "--name" && std::strlen(value) <= 8) {
      options->name = value;
    } else if (option == "--tls-cert") {
      options->tlsCert = value;
    } else if (option == "--tls-key") {
      options->tlsKey = value;
    } else if (option == "--tls-ca") {
      options->tlsCa = value;
    } else if (option == "--auth-token" && value[0] != '\0' && std::strchr(value, ';') == nullptr) {
      options->expectAuthToken = value;
    } else if (option == "--auth-answer" && std::strlen(value) <= 99999) {
      options->answerAuth = value;
    } else {
      return false;
    }
  }
  bool tlsHalf = options->tlsCert.empty() != options->tlsKey.empty();
  bool caAlone = !options->tlsCa.empty() && options->tlsCert.empty();
  return !tlsHalf && !caAlone;
}

}  // namespace

int main(int argc, char** argv) {
  tarnserver::ServerOptions options;
  if (!ParseArguments(argc, argv, &options)) {
    Usage();
    return 2;
  }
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
