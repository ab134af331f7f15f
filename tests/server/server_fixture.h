#pragma once
// A reference server started in-process on an ephemeral port for one test, its log lines kept for
// the test to read, and raw clients connected to it with the START exchange done.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "server/raw_client.h"
#include "server/server.h"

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

class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override { StartServer(Options()); }
  void TearDown() override {
    if (server_) server_->Stop();
  }

  tarnserver::ServerOptions Options() {
    tarnserver::ServerOptions options;
    options.port = 0;
    options.log = [this](std::string_view line) { log_.Add(line); };
    return options;
  }

  void StartServer(tarnserver::ServerOptions options) {
    if (server_) server_->Stop();
    server_ = std::make_unique<tarnserver::Server>(std::move(options));
    std::string error;
    ASSERT_TRUE(server_->Start(&error)) << error;
  }

  tarnserver::FaultScript& Script() { return server_->Script(); }

  // A connected client, before START.
  rawtarn::RawClient Raw() {
    rawtarn::RawClient client;
    EXPECT_TRUE(client.Connect(server_->Port()));
    return client;
  }

  // A connected client whose START exchange succeeded.
  rawtarn::RawClient Client() {
    rawtarn::RawClient client = Raw();
    rawtarn::Reply reply = client.Call(rawtarn::StartMessage());
    EXPECT_EQ(reply.Flag(), '3') << reply.bytes;
    EXPECT_EQ(reply.Number(12, 5), 1) << reply.bytes;
    return client;
  }

  LogLines log_;  // outlives the server, which writes to it
  std::unique_ptr<tarnserver::Server> server_;
};
