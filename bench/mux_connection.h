#pragma once
// The baseline that the library's connection core has to beat: the smallest multiplexer that lets
// many threads share one TCP connection to the server.
//
// A caller thread sends its whole framed request (prefix and body in one sendmsg) under a mutex and
// waits on a semaphore of its own. One reader thread reads the replies through a buffer (as many
// per read as have arrived) and hands each to the thread whose request id it carries: the 8
// characters at offset 31 of a reply.
//
// Each caller thread works through a lane of its own, whose request id is the lane's number + 1
// as 8 digits. The lanes are made with the connection and live as long as it, so the reader looks
// them up without a lock.
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <semaphore>
#include <string>
#include <thread>
#include <vector>

#include "support/echo_exchange.h"

class MuxConnection;

class MuxLane : public FramedTransport {
 public:
  MuxLane(MuxConnection* connection, int number);

  // The 8 digits every request sent through this lane must carry.
  const std::string& RequestId() const { return requestId_; }
  bool Send(const char* message, std::int32_t length) override;
  // Waits for the reply to the lane's request (false after kReplyWait, or when it does not fit).
  bool Receive(char* buffer, std::int32_t size, std::int32_t* length) override;

 private:
  friend class MuxConnection;
  static constexpr auto kReplyWait = std::chrono::seconds(30);

  // The reader's hand-over: copies the reply and wakes the waiting thread.
  void Deliver(const char* reply, std::int32_t length);

  MuxConnection* connection_;
  std::string requestId_;
  std::vector<char> reply_;
  std::int32_t replyLength_ = 0;  // written by the reader before it releases ready_
  std::binary_semaphore ready_{0};
};

class MuxConnection {
 public:
  static constexpr int kLanes = 256;

  // Connects to the server on 127.0.0.1:`port`, does START, then starts the reader.
  explicit MuxConnection(std::uint16_t port);
  // Ends the connection, which ends the reader.
  ~MuxConnection();
  MuxConnection(const MuxConnection&) = delete;
  MuxConnection& operator=(const MuxConnection&) = delete;

  // True when the connection and START succeeded.
  bool Ready() const { return ready_; }
  // Lane 0 to kLanes - 1.
  MuxLane& Lane(int number) { return *lanes_[static_cast<std::size_t>(number)]; }
  // One framed message: its prefix and body in one call, under the send mutex.
  bool Send(const char* message, std::int32_t length);

 private:
  class StartLink;

  // Waits until the input buffer holds a whole message and returns its body, which stays valid
  // until the next call; false when the connection ends or a message could not fit the buffer.
  bool NextMessage(const char** body, std::int32_t* length);
  void ReadReplies();
  // The lane a reply goes to, from its request id; -1 when it names none.
  static int LaneOf(const char* reply, std::int32_t length);

  int socket_ = -1;
  std::mutex sendMutex_;
  std::vector<char> input_;
  std::size_t begin_ = 0;  // the first unread byte; the reader's alone once it runs
  std::size_t end_ = 0;
  std::vector<std::unique_ptr<MuxLane>> lanes_;
  bool ready_ = false;
  std::thread reader_;
};
