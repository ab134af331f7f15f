#pragma once
// The server's log: one line per event worth telling an operator (a malformed request and what was
// wrong with it, a connection that failed). Lines go to standard error unless a sink is given.
#include <functional>
#include <string_view>

namespace tarnserver {

class Log {
 public:
  using Sink = std::function<void(std::string_view line)>;

  explicit Log(Sink sink = nullptr) : sink_(std::move(sink)) {}

  void Line(const char* format, ...) __attribute__((format(printf, 2, 3)));

 private:
  Sink sink_;
};

}  // namespace tarnserver
