#pragma once
// The built programs as child processes: the reference server on a port of its choosing, and
// TARNEDU run to its end with a given keyboard, in the current (scratch) folder.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "support/server_program.h"

namespace programs {

// Waits for a child; one that has not ended after two minutes is killed (a guard against a hang,
// not a measure of speed). Gives its exit status, or -1.
inline int Finish(pid_t pid) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Run {
  int status = -1;
  std::string output;  // standard output
};

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs a program to its end in the current folder, standard input read from the file `input` and
// standard output written to the file `output`; standard error too goes to a file when `errors` is
// given, else where this process's goes. Gives the exit status, or -1.
inline int RunWithFiles(const std::vector<std::string>& argv, const char* input, const char* output,
                        const char* errors = nullptr) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, input, O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, output, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (errors != nullptr) posix_spawn_file_actions_addopen(&actions, 2, errors, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const pid_t pid = Spawn(argv, &actions);
  posix_spawn_file_actions_destroy(&actions);
  return pid > 0 ? Finish(pid) : -1;
}

// Runs TARNEDU with these arguments; keys is its standard input (a pipe's worth of lines).
inline Run RunTarnedu(const std::vector<std::string>& arguments, const std::string& keys = "") {
  std::ofstream("tarnedu.keys", std::ios::binary) << keys;
  std::vector<std::string> argv{TARNEDU_PROGRAM};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  Run run;
  run.status = RunWithFiles(argv, "tarnedu.keys", "tarnedu.out");
  run.output = ReadFile("tarnedu.out");
  return run;
}

}  // namespace programs
