#pragma once
// Runs a shell command and gives back its exit status and everything it wrote (both streams).
#include <sys/wait.h>

#include <cstdio>
#include <string>

struct ProcessOutput {
  int status = -1;  // the exit status; -1 when the command could not run or did not exit
  std::string text;
};

inline ProcessOutput RunCommand(const std::string& command) {
  ProcessOutput result;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.text.append(buffer, n);
  const int wait = pclose(pipe);
  if (wait != -1 && WIFEXITED(wait)) result.status = WEXITSTATUS(wait);
  return result;
}
