/*
 * Routes each parsed request to the handler for its kind and keeps the waiter bookkeeping those
 * handlers share. A request that cannot be answered yet becomes a Waiter, owned by waiters_ under
 * its serial. Other places refer to it only by that serial: the callers_, expediters_ and readers_
 * queues, a side's receiver, and its own timer. TakeWaiter removes a waiter from waiters_ and the
 * three queues and cancels its timer. A waiter ends when it is met, when its timer fires
 * (OnTimeout), or when Detach drops its peer.
 */
#include "server/exchange.h"

#include <algorithm>
#include <chrono>

#include "client/include/tarncl.h"

namespace tarnserver {

Exchange::Exchange(asio::io_context& io, std::string_view serverName, Log& log)
    : io_(io), log_(log), ids_(serverName) {}

Exchange::~Exchange() = default;

void Exchange::Handle(Peer& peer, const Request& q) {
  switch (q.kind) {
    case Kind::Cscons: return Cscons(peer, q);
    case Kind::Csconr: return Csconr(peer, q);
    case Kind::Cssend: return Cssend(peer, q);
    case Kind::Csrecv: return Csrecv(peer, q);
    case Kind::Csrlse: return Csrlse(peer, q);
    case Kind::Csqrsp: return Csqrsp(peer, q);
    case Kind::Dscons: return Dscons(peer, q);
    case Kind::Dscrcv: return Dscrcv(peer, q);
    case Kind::Dssrls: return Dssrls(peer, q);
    case Kind::Dsrecv: return Dsrecv(peer, q);
    case Kind::Dsrcns: return Dsrcns(peer, q);
  }
}

void Exchange::Detach(Peer& peer) {
  // Serials are gathered first because TakeWaiter erases from waiters_, which would break the
  // loop's iteration.
  std::vector<uint64_t> serials;
  for (const auto& [serial, waiter] : waiters_) {
    if (waiter->peer == &peer) serials.push_back(serial);
  }
  for (uint64_t serial : serials) {
    std::unique_ptr<Waiter> w = TakeWaiter(serial);
    // Clears the side's receiver so a later delivery finds no waiter there; nothing is sent, since
    // the connection has ended.
    if (w->side.conversation) w->side.side().receiver = 0;
  }
  DetachConversations(peer);
  DetachDistributions(peer);
}

uint32_t Exchange::NextNumber() {
  do {
    // Cycles 1 to 99999999: from 0 or 99999999 the next is 1. Numbers still held by a conversation
    // or a distribution are skipped, so one number never names two of them.
    nextNumber_ = nextNumber_ % 99999999u + 1;
  } while (conversations_.count(nextNumber_) || distributions_.count(nextNumber_));
  return nextNumber_;
}

std::string_view Exchange::EmptyReply(const ReplyHead& head, std::string_view csid) {
  // Kinds with fields beyond the head get them empty; CSSEND, CSRLSE and DSSRLS have none and take
  // the plain reply.
  switch (head.kind) {
    case Kind::Cscons: return replies_.Cscons(head, "");
    case Kind::Csconr: return replies_.Csconr(head, "", "", "");
    case Kind::Csrecv: return replies_.Csrecv(head, "");
    case Kind::Csqrsp: return replies_.Csqrsp(head, csid, "");
    case Kind::Dscons: return replies_.Dscons(head, "");
    case Kind::Dscrcv: return replies_.Dscrcv(head, DeliveryFields{}, "", false);
    case Kind::Dsrecv: return replies_.Dsrecv(head, "", false);
    case Kind::Dsrcns: return replies_.Dsrcns(head, "", "", "");
    case Kind::Cssend:
    case Kind::Csrlse:
    case Kind::Dssrls: break;
  }
  return replies_.Plain(head);
}

void Exchange::Reply(Peer& peer, const Request& q, int rc) { peer.Send(EmptyReply(Head(q, rc), ""), q.kind); }

void Exchange::Malformed(Peer& peer, const Request& q, const std::string& problem) {
  log_.Line("connection %u: malformed %.6s request %.8s: %s", peer.Number(), KindName(q.kind).data(),
            q.requestId.data(), problem.c_str());
  // The error reply carries the request's id and the negated protocol-error code, not the kind's
  // own reply form.
  peer.Send(replies_.Error(q.requestId, -TARN_RC_PROTERR), q.kind);
}

Exchange::Waiter& Exchange::NewWaiter(Peer& peer, const Request& q) {
  // The pre-increment makes the first serial 1, so 0 can mean "no waiter" for PopQueued and
  // Side::receiver.
  auto waiter = std::make_unique<Waiter>(io_, ++nextSerial_);
  waiter->peer = &peer;
  waiter->kind = q.kind;
  waiter->requestId = Fixed<8>(q.requestId);
  waiter->name = Fixed<8>(q.name);
  waiter->initiator = Fixed<8>(q.initiator);
  waiter->sendertag = Fixed<20>(q.sendertag);
  // The reference is taken before the move; the unique_ptr keeps the Waiter at the same address
  // inside the map.
  Waiter& ref = *waiter;
  waiters_.emplace(ref.serial, std::move(waiter));
  return ref;
}

void Exchange::Park(Waiter& w, WaitQueues& queues, int64_t timeout) {
  // A zero time-out means no waiting: the timeout reply goes out at once. FailWaiter must run
  // before TakeWaiter, whose discarded result destroys w.
  if (timeout == 0) {
    FailWaiter(w, -TARN_RC_TIMEOUT);
    TakeWaiter(w.serial);
    return;
  }
  queues[w.name].push_back(w.serial);
  Arm(w, timeout);
}

void Exchange::Arm(Waiter& w, int64_t timeout) {
  // A negative time-out sets no timer; the waiter stays until it is met or its peer detaches.
  if (timeout < 0) return;
  w.timer.expires_after(std::chrono::seconds(timeout));
  // The handler captures the serial, not the Waiter, and OnTimeout looks it up again, because the
  // waiter may be gone by then.
  uint64_t serial = w.serial;
  w.timer.async_wait([this, serial](const std::error_code& error) {
    if (!error) OnTimeout(serial);
  });
}

std::unique_ptr<Exchange::Waiter> Exchange::TakeWaiter(uint64_t serial) {
  auto it = waiters_.find(serial);
  if (it == waiters_.end()) return nullptr;
  std::unique_ptr<Waiter> w = std::move(it->second);
  waiters_.erase(it);
  // Cancelling runs the pending handler with an error, which the lambda ignores.
  w->timer.cancel();
  Unqueue(callers_, *w);
  Unqueue(expediters_, *w);
  Unqueue(readers_, *w);
  return w;
}

Exchange::Waiter* Exchange::FindWaiter(uint64_t serial) {
  auto it = waiters_.find(serial);
  return it == waiters_.end() ? nullptr : it->second.get();
}

void Exchange::Unqueue(WaitQueues& queues, const Waiter& w) {
  auto it = queues.find(w.name);
  if (it == queues.end()) return;
  std::deque<uint64_t>& queue = it->second;
  queue.erase(std::remove(queue.begin(), queue.end(), w.serial), queue.end());
  // Empty queues are erased, so PopQueued can call front() on any queue it finds.
  if (queue.empty()) queues.erase(it);
}

uint64_t Exchange::PopQueued(WaitQueues& queues, const Name& name) {
  auto it = queues.find(name);
  // 0 means nobody waits under this name; no serial is 0.
  if (it == queues.end()) return 0;
  uint64_t serial = it->second.front();
  it->second.pop_front();
  if (it->second.empty()) queues.erase(it);
  return serial;
}

void Exchange::OnTimeout(uint64_t serial) {
  Waiter* w = FindWaiter(serial);
  // The waiter was already met or detached before the timer's handler ran.
  if (!w) return;
  FailWaiter(*w, -TARN_RC_TIMEOUT);
  std::unique_ptr<Waiter> done = TakeWaiter(serial);
  if (!done->side.conversation) return;
  Side& side = done->side.side();
  side.receiver = 0;
  // A csqrsp ends its conversation with its answer, or without one when its time runs out.
  if (done->kind == Kind::Csqrsp) ReleaseSide(*done->side.conversation, done->side.index);
}

void Exchange::FailWaiter(Waiter& w, int rc) {
  std::string_view csid = w.side.conversation ? View(w.side.side().id) : std::string_view();
  w.peer->Send(EmptyReply(Head(w, rc), csid), w.kind);
}

}  // namespace tarnserver
