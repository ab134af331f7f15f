#pragma once
// One client connection: reads framed messages (START first, then requests), hands parsed requests
// to the exchange, and writes the replies, each prefix and body together, replies that are ready at
// the same time in one write (a scripted fault may split a reply, stall the writing or stop the
// reading). The message buffer and the two output buffers belong to the connection and are
// reused, so a steady exchange allocates nothing per message.
//
// Session holds the protocol side; StreamSession<Stream> (session.cpp) moves the bytes over a plain
// TCP socket or a TLS stream. Everything runs on the server's event-loop thread. A session that
// closes itself from inside a reply (a scripted fault) defers the close, so the exchange is never
// told of a lost connection while it is working on a request.
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ssl/context.hpp>
#include <asio/steady_timer.hpp>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "server/exchange.h"
#include "server/faults.h"
#include "server/log.h"
#include "server/replies.h"

namespace tarnserver {

class Session;

// What all connections share; owned by the server.
struct SessionContext {
  asio::io_context& io;
  Exchange& exchange;
  FaultScript& script;
  Log& log;
  size_t messageLimit;
  std::unordered_map<uint32_t, std::weak_ptr<Session>>& open;  // every open connection by number
  // The authentication START must carry and the reply it gets (ServerOptions); views into the
  // server's options, which outlive every connection.
  std::string_view expectAuthToken;
  std::string_view answerAuth;
};

class Session : public Peer, public std::enable_shared_from_this<Session> {
 public:
  Session(SessionContext& context, uint32_t number);
  virtual ~Session() = default;

  // Plain TCP, or TLS when `tls` is given.
  static std::shared_ptr<Session> Create(SessionContext& context, uint32_t number, asio::ip::tcp::socket socket,
                                         asio::ssl::context* tls);

  virtual void Start() = 0;
  // Ends the connection now: the exchange lets go of it, then the socket is closed.
  void Close();

  void Send(std::string_view framedReply, Kind kind) override;
  size_t ReplyLimit() const override;
  uint32_t Number() const override { return number_; }

 protected:
  struct ReadPlan {
    size_t keep = 0;       // bytes to read into message_
    uint64_t discard = 0;  // bytes to read and drop after them
    bool close = false;
  };
  // The stream layer reports what it read and wrote.
  ReadPlan OnPrefix(uint32_t length);
  void OnMessage(uint64_t discarded);
  void OnWritten(const std::error_code& error);
  void OnReadFailed(const std::error_code& error);

  // False once the connection is closed or only waits to flush its last replies.
  bool Reading() const { return !closed_ && !closeWhenFlushed_; }
  // A scripted fault has told the connection to read no more requests.
  bool ReadingStopped() const { return readingStopped_; }
  void LogLine(const char* what, const std::error_code& error);

  virtual void ReadNext() = 0;
  // Writes all of writing_, at most `piece` bytes per write call, and then calls OnWritten.
  virtual void Write(size_t piece) = 0;
  virtual void CloseStream() = 0;

  std::vector<char> message_;
  std::vector<char> writing_;
  bool closed_ = false;

 private:
  void OnStart(std::string_view message);
  void OnRequest(std::string_view message);
  void OnOverLong(std::string_view head, uint64_t length);
  void Reject(std::string_view message, const std::string& problem);
  void Emit(std::string_view framed, std::string_view replyKind);
  void ApplyFault(const FaultStep& step, std::string_view framed, std::string_view replyKind);
  void SendLater(std::string bytes, int milliseconds);
  // False once nothing more is sent: the connection is closing, or a fault has stalled it.
  bool Replying() const { return Reading() && !stalled_; }
  // Queues bytes to send; `bytewise` sends them one byte per write call.
  void Append(std::string_view bytes, bool bytewise = false);
  void Flush();
  struct WritePlan {
    size_t take;   // bytes from the front of pending_
    size_t piece;  // the most bytes per write call
  };
  WritePlan PlanWrite();
  void TakePending(size_t count);
  void CloseWhenFlushed();
  void CloseSoon();
  std::string_view StartReplyFor(const FaultStep& step);

  SessionContext& context_;
  uint32_t number_;
  size_t limit_;
  bool started_ = false;
  bool writeInFlight_ = false;
  bool closeWhenFlushed_ = false;
  bool stalled_ = false;
  bool readingStopped_ = false;
  std::vector<char> pending_;
  // Where replies to be sent a byte at a time lie in the connection's output, counted from its
  // first byte; pendingStart_ is the place of pending_'s first byte.
  struct Span {
    uint64_t from;
    uint64_t to;
  };
  std::deque<Span> splitReplies_;
  uint64_t pendingStart_ = 0;
  ReplyBuilder replies_;
  std::vector<std::weak_ptr<asio::steady_timer>> delays_;
};

}  // namespace tarnserver
