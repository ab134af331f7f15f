#pragma once
// The state shared by all connections: conversations, distributions, and the requests that wait
// for a partner, a block or a distribution. Everything here runs on the server's one event-loop
// thread, so nothing is locked.
//
// Conversations: a cscons or csqrsp caller meets a csconr expediter of the partner's name, from any
// connection; the built-in partner ECHO answers at once. Each side has its own id and a queue of the
// blocks sent to it; a side that is released (or whose connection ends) makes the other side's
// receives end with -35 once its queue is empty.
//
// Distributions: stored from the sender's DSSRLS chunks, queued for the partner's name until a
// dsconr (DSCRCV) or dsrcns takes them, ended by the receiver's release value (see distributions.cpp).
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "server/blockqueue.h"
#include "server/ids.h"
#include "server/kinds.h"
#include "server/log.h"
#include "server/replies.h"
#include "server/requests.h"

namespace tarnserver {

// A connection as the exchange sees it.
class Peer {
 public:
  // Sends one framed reply to a request of this kind.
  virtual void Send(std::string_view framedReply, Kind kind) = 0;
  // The largest reply message this client takes.
  virtual size_t ReplyLimit() const = 0;
  // A short name for log lines.
  virtual uint32_t Number() const = 0;

 protected:
  ~Peer() = default;
};

class Exchange {
 public:
  Exchange(asio::io_context& io, std::string_view serverName, Log& log);
  ~Exchange();
  Exchange(const Exchange&) = delete;
  Exchange& operator=(const Exchange&) = delete;

  // Answers a parsed request now, or keeps it waiting and answers it later through the same peer.
  void Handle(Peer& peer, const Request& request);
  // The peer's connection has ended: its waiting requests are dropped, its conversation sides
  // released, and its distributions dealt with as a lost connection requires.
  void Detach(Peer& peer);

 private:
  struct Side {
    Id id{};
    Peer* owner = nullptr;
    bool released = false;
    BlockQueue inbox;
    uint64_t receiver = 0;  // the waiter (csrecv, or csqrsp waiting for its answer) on this side
  };
  struct Conversation {
    uint32_t number = 0;
    bool echo = false;
    Side sides[2];  // 0: the caller, 1: the expediter (unused with ECHO)
  };
  struct SideRef {
    Conversation* conversation = nullptr;
    int index = 0;
    Side& side() const { return conversation->sides[index]; }
  };

  enum class DsState { Writing, Prepared, Stored, Held, Delivering };
  struct Distribution {
    uint32_t number = 0;
    Id senderId{};
    std::optional<Id> receiverId;
    Name partner{}, initiator{};
    Sendertag sendertag{};
    char prio = 'N';
    char dstype = 'D';
    std::optional<Name> receiptPartner;
    int16_t receiptRc = 0;
    std::string receiptData;
    std::vector<char> records;
    size_t writeRemaining = 0;  // bytes of a record still to come from the sender
    DsState state = DsState::Writing;
    Peer* owner = nullptr;
    size_t readOffset = 0;
    size_t readRemaining = 0;
  };

  struct Waiter {
    Waiter(asio::io_context& io, uint64_t serial) : serial(serial), timer(io) {}
    uint64_t serial;
    Peer* peer = nullptr;
    Kind kind = Kind::Cscons;
    std::array<char, 8> requestId{};
    Name name{};  // the partner or expediter it waits for
    Name initiator{};
    Sendertag sendertag{};
    std::string query;  // csqrsp data, until a partner takes it
    SideRef side;       // csrecv, and csqrsp once it waits for its answer
    asio::steady_timer timer;
  };
  using WaitQueues = std::unordered_map<Name, std::deque<uint64_t>, FixedHash>;

  static constexpr int64_t kMaxTimeout = 31536000;

  // exchange.cpp: replies, waiters, ids
  ReplyHead Head(const Request& q, int rc) const { return {q.kind, q.requestId, rc}; }
  ReplyHead Head(const Waiter& w, int rc) const { return {w.kind, View(w.requestId), rc}; }
  // The reply of the head's kind with empty fields; a csqrsp reply carries `csid`.
  std::string_view EmptyReply(const ReplyHead& head, std::string_view csid);
  // The kind's own reply with this code and empty fields.
  void Reply(Peer& peer, const Request& q, int rc);
  void Malformed(Peer& peer, const Request& q, const std::string& problem);
  Waiter& NewWaiter(Peer& peer, const Request& q);
  // Keeps the waiter queued under its name until it is met or its time-out (seconds) runs out.
  void Park(Waiter& w, WaitQueues& queues, int64_t timeout);
  void Arm(Waiter& w, int64_t timeout);
  std::unique_ptr<Waiter> TakeWaiter(uint64_t serial);
  Waiter* FindWaiter(uint64_t serial);
  void Unqueue(WaitQueues& queues, const Waiter& w);
  uint64_t PopQueued(WaitQueues& queues, const Name& name);
  void OnTimeout(uint64_t serial);
  // The waiting request's reply with this code and empty fields.
  void FailWaiter(Waiter& w, int rc);
  Id NewId(uint32_t number) { return ids_.Make(number); }
  // The next number from 1 to 99,999,999 that no open conversation or distribution has.
  uint32_t NextNumber();

  // The request kinds' handlers, all of one signature (Handle chooses by kind).
  using Handler = void(Peer& peer, const Request& q);

  // conversations.cpp
  Handler Cscons, Csconr, Csqrsp, Cssend, Csrecv, Csrlse;
  int CheckCaller(const Request& q) const;
  void Echo(Peer& peer, const Request& q);
  void Meet(Waiter& caller, Waiter& expediter);
  std::optional<SideRef> FindSide(Peer& peer, std::string_view id);
  void Deliver(Side& target, std::string_view block);
  void FinishReceiver(Side& side, int rc, std::string_view data);
  void ReleaseSide(Conversation& c, int index);
  void MarkReleased(Side& side);
  void DetachConversations(Peer& peer);

  // distributions.cpp
  Handler Dscons, Dscrcv, Dssrls, Dsrecv, Dsrcns;
  int CheckDscons(const Request& q) const;
  Distribution* FindOwned(Peer& peer, std::string_view id);
  void SenderChunk(Peer& peer, const Request& q, Distribution& d);
  void ReceiverRelease(Peer& peer, const Request& q, Distribution& d);
  void Store(Distribution& d, bool atFront);
  void StartReading(Distribution& d, Peer& peer);
  void SendDelivery(Distribution& d, Peer& peer, const ReplyHead& head);
  std::string_view NextChunk(Distribution& d, Kind kind, size_t replyLimit, bool* last);
  void MakeReceipt(const Distribution& d);
  void Unstore(Distribution& d);
  void DeleteDistribution(uint32_t number);
  void DetachDistributions(Peer& peer);

  asio::io_context& io_;
  Log& log_;
  IdMaker ids_;
  ReplyBuilder replies_;
  uint32_t nextNumber_ = 0;
  uint64_t nextSerial_ = 0;

  std::unordered_map<uint64_t, std::unique_ptr<Waiter>> waiters_;
  WaitQueues callers_;     // cscons and csqrsp waiting for an expediter of the partner's name
  WaitQueues expediters_;  // csconr waiting for a caller
  WaitQueues readers_;     // DSCRCV waiting for a distribution

  std::unordered_map<uint32_t, std::unique_ptr<Conversation>> conversations_;
  std::unordered_map<Id, SideRef, FixedHash> sides_;

  std::unordered_map<uint32_t, std::unique_ptr<Distribution>> distributions_;
  std::unordered_map<Id, Distribution*, FixedHash> distributionIds_;
  std::unordered_map<Name, std::deque<Distribution*>, FixedHash> stored_;  // by partner, in delivery order
};

}  // namespace tarnserver
