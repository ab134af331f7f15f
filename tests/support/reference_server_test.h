#pragma once
// A test against a reference server started in-process on an ephemeral port, its log lines kept for
// the test to read. The API, router and server fixtures derive from it; a fixture that overrides
// TearDown calls this one, which stops the server.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "server/server.h"

// Lines written from the server's thread and read from the test's.
class LogLines {
 public:
  void Add(std::string_view line) {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.emplace_back(line);
  }
  // True when some line holds `text`.
  bool Contains(std::string_view text) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const std::string& line : lines_) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }
  // Every line, each ended by a newline.
  std::string All() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string all;
    for (const std::string& line : lines_) all += line + "\n";
    return all;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

class ReferenceServerTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (server_) server_->Stop();
  }

  // An ephemeral port, and the log lines into log_; the test may change the rest before it starts
  // the server.
  tarnserver::ServerOptions Options() {
    tarnserver::ServerOptions options;
    options.port = 0;
    options.log = [this](std::string_view line) { log_.Add(line); };
    return options;
  }
  // Stops the server of the test, if one runs, and starts one with these options in its place.
  void StartServer(tarnserver::ServerOptions options) {
    if (server_) server_->Stop();
    server_ = std::make_unique<tarnserver::Server>(std::move(options));
    std::string error;
    ASSERT_TRUE(server_->Start(&error)) << error;
  }
  tarnserver::FaultScript& Script() { return server_->Script(); }
  std::uint16_t Port() const { return server_->Port(); }

  LogLines log_;  // the server's lines; outlives the server, which writes to it
  std::unique_ptr<tarnserver::Server> server_;
};
