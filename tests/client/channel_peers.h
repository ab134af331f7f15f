#pragma once
// Real peers for channel tests on the loopback interface: a scripted TCP peer in a thread of its own,
// an `openssl s_server` process for TLS, and a capture of the log lines the channel raises.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/log.h"

extern char** environ;

namespace channeltest {

// A message as it travels: 4-byte big-endian length, then the body.
inline std::string Frame(const std::string& body) {
  const std::uint32_t length = htonl(static_cast<std::uint32_t>(body.size()));
  return std::string(reinterpret_cast<const char*>(&length), 4) + body;
}

inline std::string Prefix(std::int32_t length) {
  const std::uint32_t network = htonl(static_cast<std::uint32_t>(length));
  return std::string(reinterpret_cast<const char*>(&network), 4);
}

// Writes all bytes, in pieces of `piece` bytes (0: at once).
inline bool WriteAll(int fd, const std::string& bytes, std::size_t piece = 0) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const std::size_t size = piece == 0 ? bytes.size() - done : std::min(piece, bytes.size() - done);
    const ssize_t written = send(fd, bytes.data() + done, size, MSG_NOSIGNAL);
    if (written <= 0) return false;
    done += static_cast<std::size_t>(written);
  }
  return true;
}

// Reads exactly n bytes, or fewer when the connection ends.
inline std::string ReadAll(int fd, std::size_t n) {
  std::string bytes(n, '\0');
  std::size_t done = 0;
  while (done < n) {
    const ssize_t got = recv(fd, bytes.data() + done, n - done, 0);
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  bytes.resize(done);
  return bytes;
}

// A port on 127.0.0.1 that nothing listens on (taken from the system and given back at once).
inline std::uint16_t UnusedPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t size = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  close(fd);
  return ntohs(address.sin_port);
}

// Listens on an ephemeral loopback port, accepts one connection and runs the script on it in a
// thread of its own; the connection is closed when the script returns.
class LoopbackPeer {
 public:
  explicit LoopbackPeer(std::function<void(int)> script, int backlog = 1) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener_, backlog);
    socklen_t size = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    if (script) {
      thread_ = std::thread([this, script] {
        pollfd waiting{listener_, POLLIN, 0};
        if (poll(&waiting, 1, 60000) != 1) return;
        const int fd = accept(listener_, nullptr, nullptr);
        if (fd < 0) return;
        script(fd);
        close(fd);
      });
    }
  }
  ~LoopbackPeer() {
    if (thread_.joinable()) {
      shutdown(listener_, SHUT_RDWR);
      thread_.join();
    }
    close(listener_);
  }
  LoopbackPeer(const LoopbackPeer&) = delete;
  LoopbackPeer& operator=(const LoopbackPeer&) = delete;

  std::uint16_t Port() const { return port_; }
  int Listener() const { return listener_; }

 private:
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::thread thread_;
};

// `openssl s_server` on an ephemeral loopback port, serving one connection. What is written to it
// goes to the client; what the client sends is printed on its output.
class OpensslServer {
 public:
  explicit OpensslServer(const std::vector<std::string>& extraArguments) {
    std::vector<std::string> arguments = {"openssl", "s_server", "-accept", "127.0.0.1:0", "-naccept", "1"};
    arguments.insert(arguments.end(), extraArguments.begin(), extraArguments.end());
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    int input[2];
    int output[2];
    if (pipe(input) != 0 || pipe(output) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    posix_spawn_file_actions_adddup2(&actions, output[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&actions, input[1]);
    posix_spawn_file_actions_addclose(&actions, output[0]);
    const int spawned = posix_spawnp(&pid_, "openssl", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(input[0]);
    close(output[1]);
    toServer_ = input[1];
    fromServer_ = output[0];
    if (spawned != 0) {
      pid_ = -1;
      return;
    }
    const std::string marker = "ACCEPT 127.0.0.1:";
    while (ReadMore()) {
      const std::size_t at = output_.find(marker);
      const std::size_t end = at == std::string::npos ? at : output_.find('\n', at);
      if (end != std::string::npos) {
        port_ = static_cast<std::uint16_t>(std::atoi(output_.c_str() + at + marker.size()));
        break;
      }
    }
  }
  ~OpensslServer() {
    if (toServer_ >= 0) close(toServer_);
    Kill();
    if (fromServer_ >= 0) close(fromServer_);
  }
  OpensslServer(const OpensslServer&) = delete;
  OpensslServer& operator=(const OpensslServer&) = delete;

  std::uint16_t Port() const { return port_; }
  bool Write(const std::string& bytes) {
    return ::write(toServer_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  }
  // Waits (bounded) until the server's output holds `text`.
  bool OutputHas(const std::string& text) {
    while (output_.find(text) == std::string::npos) {
      if (!ReadMore()) return false;
    }
    return true;
  }
  void Kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  bool ReadMore() {
    pollfd readable{fromServer_, POLLIN, 0};
    if (poll(&readable, 1, 30000) != 1) return false;
    char piece[4096];
    const ssize_t got = ::read(fromServer_, piece, sizeof piece);
    if (got <= 0) return false;
    output_.append(piece, static_cast<std::size_t>(got));
    return true;
  }

  pid_t pid_ = -1;
  int toServer_ = -1;
  int fromServer_ = -1;
  std::uint16_t port_ = 0;
  std::string output_;
};

// Registers a system log whose lines are kept in memory, for the life of the object.
class LogCapture : public LOGSINK {
 public:
  struct Line {
    std::string module;
    std::string tag;
    std::string text;
  };

  LogCapture() {
    log_ = LOG::New(__FILE__, __LINE__);
    log_->SetSink(this);
    LOG::RegisterSystemLog(log_);
  }
  ~LogCapture() override {
    LOG::RegisterSystemLog(nullptr);
    log_->Destroy();
  }
  const char* ClassName() const override { return "LOGCAPT"; }
  void Deliver(const char*, const char* moduleTag, char, const char* messageTag, const char* text) override {
    std::lock_guard<std::mutex> guard(mutex_);
    lines_.push_back({moduleTag, messageTag, text});
  }

  std::vector<Line> Lines() {
    std::lock_guard<std::mutex> guard(mutex_);
    return lines_;
  }
  std::vector<std::string> Tags() {
    std::vector<std::string> tags;
    for (const Line& line : Lines()) tags.push_back(line.tag);
    return tags;
  }
  // The text of the first line with the tag, or "" when there is none.
  std::string Text(const std::string& tag) {
    for (const Line& line : Lines()) {
      if (line.tag == tag) return line.text;
    }
    return "";
  }
  void Clear() {
    std::lock_guard<std::mutex> guard(mutex_);
    lines_.clear();
  }

 private:
  LOG* log_ = nullptr;
  std::mutex mutex_;
  std::vector<Line> lines_;
};

}  // namespace channeltest
