/*
 * Runs the listener and all its connections on one asio event loop, owned by a Loop that Start
 * builds and runs on a thread of its own and Stop takes down. Start sets up TLS and binds before
 * that thread exists, so every setup failure is returned to the caller. Stop posts Shutdown onto
 * the loop thread, where it closes the acceptor and each session still alive, then joins the
 * thread and destroys the Loop. The open map holds weak pointers, so it keeps no session alive,
 * yet Shutdown can still reach each one left.
 */
#include "server/server.h"

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>
#include <asio/ssl/context.hpp>
#include <asio/steady_timer.hpp>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

#include "server/exchange.h"
#include "server/session.h"
#include "server/tls.h"

namespace tarnserver {

// Everything that lives on the event-loop thread. Members are destroyed in reverse order: the
// exchange before the event loop (its timers belong to it), the event loop (and with it the last
// connections) before the TLS context.
struct Server::Loop {
  // context is declared after log, exchange and open, so the references it takes are to members
  // already built; reordering the fields would break that.
  Loop(const ServerOptions& options, FaultScript& script)
      : log(options.log),
        exchange(io, options.name, log),
        context{io,   exchange, script, log, static_cast<size_t>(options.messageLimit), open, options.expectAuthToken,
                options.answerAuth},
        acceptor(io),
        retry(io) {}

  void Accept();
  void OnAccepted(asio::ip::tcp::socket socket);
  void Shutdown();

  std::optional<asio::ssl::context> tls;
  asio::io_context io;
  Log log;
  Exchange exchange;
  std::unordered_map<uint32_t, std::weak_ptr<Session>> open;
  SessionContext context;
  asio::ip::tcp::acceptor acceptor;
  asio::steady_timer retry;  // after a failed accept (out of descriptors), try again a little later
  uint32_t connections = 0;
  std::thread thread;
};

void Server::Loop::Accept() {
  acceptor.async_accept([this](const std::error_code& error, asio::ip::tcp::socket socket) {
    // Shutdown closes the acceptor, which ends the pending accept with operation_aborted; no new
    // accept is started then.
    if (error == asio::error::operation_aborted || !acceptor.is_open()) return;
    if (!error) {
      OnAccepted(std::move(socket));
      return Accept();
    }
    log.Line("accepting a connection failed: %s", error.message().c_str());
    // Shutdown cancels this wait, and a cancelled wait starts no further accept.
    retry.expires_after(std::chrono::milliseconds(100));
    retry.async_wait([this](const std::error_code& cancelled) {
      if (!cancelled) Accept();
    });
  });
}

void Server::Loop::OnAccepted(asio::ip::tcp::socket socket) {
  std::error_code ignored;
  // Nagle's delay is turned off so each reply leaves at once; failing to set it is not an error.
  socket.set_option(asio::ip::tcp::no_delay(true), ignored);
  // Numbers start at 1 and key the open map; Session::Close erases its own entry.
  uint32_t number = ++connections;
  std::shared_ptr<Session> session = Session::Create(context, number, std::move(socket), tls ? &*tls : nullptr);
  open[number] = session;
  session->Start();
}

void Server::Loop::Shutdown() {
  std::error_code ignored;
  acceptor.close(ignored);
  retry.cancel();
  std::vector<std::shared_ptr<Session>> sessions;
  // Session::Close erases its entry from open, so the live sessions are collected first rather
  // than closed while the map is being iterated.
  for (const auto& [number, session] : open) {
    if (std::shared_ptr<Session> alive = session.lock()) sessions.push_back(std::move(alive));
  }
  for (const std::shared_ptr<Session>& session : sessions) session->Close();
  // stop makes io.run return so the thread can be joined; handlers still queued are not run.
  io.stop();
}

Server::Server(ServerOptions options) : options_(std::move(options)) {}

Server::~Server() { Stop(); }

bool Server::Start(std::string* error) {
  if (loop_) {
    *error = "the server is already running";
    return false;
  }
  // 99999 is the largest value that fits the 5-column length fields.
  if (options_.messageLimit < 256 || options_.messageLimit > 99999) {
    *error = "the message limit must lie between 256 and 99999";
    return false;
  }
  auto loop = std::make_unique<Loop>(options_, script_);
  if (!options_.tlsCert.empty() || !options_.tlsKey.empty()) {
    loop->tls.emplace(asio::ssl::context::tls_server);
    // On failure the half-built Loop is destroyed with the unique_ptr as this returns.
    if (!ConfigureTls(*loop->tls, options_, error)) return false;
  }
  std::error_code failure;
  // A bad address leaves failure set, so the open, bind and listen steps are skipped and the one
  // message below reports it.
  asio::ip::address address = asio::ip::make_address(options_.address, failure);
  asio::ip::tcp::endpoint endpoint(address, options_.port);
  if (!failure) loop->acceptor.open(endpoint.protocol(), failure);
  // reuse_address lets a Start after Stop bind the same port again while the old connections
  // linger in TIME_WAIT.
  if (!failure) loop->acceptor.set_option(asio::socket_base::reuse_address(true), failure);
  if (!failure) loop->acceptor.bind(endpoint, failure);
  if (!failure) loop->acceptor.listen(asio::socket_base::max_listen_connections, failure);
  if (failure) {
    *error = "cannot listen on " + options_.address + ":" + std::to_string(options_.port) + ": " + failure.message();
    return false;
  }
  // Listening again after a Stop takes this port, whatever the options asked for.
  options_.port = loop->acceptor.local_endpoint().port();
  port_ = options_.port;
  loop->Accept();
  // Accept is queued before run, so run has work to do. The raw pointer stays valid because Stop
  // joins the thread before it resets loop_.
  loop->thread = std::thread([raw = loop.get()] { raw->io.run(); });
  loop_ = std::move(loop);
  return true;
}

void Server::Stop() {
  if (!loop_) return;
  // Shutdown touches sessions that belong to the loop thread, so it runs there and not on the
  // caller's thread.
  asio::post(loop_->io, [raw = loop_.get()] { raw->Shutdown(); });
  loop_->thread.join();
  loop_.reset();
}

// port_ is atomic so any thread may read it; it is 0 until the first successful Start.
uint16_t Server::Port() const { return port_; }

FaultScript& Server::Script() { return script_; }

}  // namespace tarnserver
