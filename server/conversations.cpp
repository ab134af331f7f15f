// Conversations: callers meet expediters by name, blocks queue for the other side, releases end them.
#include <algorithm>

#include "client/include/tarncl.h"
#include "server/exchange.h"

namespace tarnserver {
namespace {

// Blocks a side may hold before further sends to it are refused.
constexpr size_t kMaxQueuedBlocks = 4096;
// A name equal to this eight-character value gets an echo conversation with no expediter; Echo
// answers it at once instead of waiting for a csconr.
constexpr std::string_view kEcho = "ECHO    ";

// Blocks are 1 to 9999 bytes; an empty block is refused with TARN_RC_INVLEN, just like an
// oversized one.
bool ValidBlock(std::string_view data) { return !data.empty() && data.size() <= 9999; }

}  // namespace

// Shared checks for cscons, csqrsp and csconr. A failure is returned as a negated rc, ready to
// pass to Reply. A blank name is reported as a missing expediter to csconr and as a missing
// partner to the other two.
int Exchange::CheckCaller(const Request& q) const {
  if (q.timeout > kMaxTimeout) return -TARN_RC_INVTIMEOUT;
  if (IsBlank(q.name)) return q.kind == Kind::Csconr ? -TARN_RC_EXPEDITER : -TARN_RC_PARTNER;
  if (q.kind == Kind::Csqrsp && !ValidBlock(q.data)) return -TARN_RC_INVLEN;
  return TARN_RC_SUCCESS;
}

void Exchange::Cscons(Peer& peer, const Request& q) {
  int rc = CheckCaller(q);
  if (rc != TARN_RC_SUCCESS) return Reply(peer, q, rc);
  if (q.name == kEcho) return Echo(peer, q);
  Waiter& caller = NewWaiter(peer, q);
  // A zero serial means no expediter was queued under this name, so the caller parks in callers_
  // until a csconr or its time-out.
  if (uint64_t expediter = PopQueued(expediters_, caller.name)) return Meet(caller, *FindWaiter(expediter));
  Park(caller, callers_, q.timeout);
}

void Exchange::Csqrsp(Peer& peer, const Request& q) {
  int rc = CheckCaller(q);
  if (rc != TARN_RC_SUCCESS) return Reply(peer, q, rc);
  if (q.name == kEcho) return Echo(peer, q);
  Waiter& caller = NewWaiter(peer, q);
  // The query is kept on the waiter because it is handed over only in Meet, which may come later
  // when a csconr arrives.
  caller.query.assign(q.data);
  uint64_t expediter = PopQueued(expediters_, caller.name);
  if (!expediter) return Park(caller, callers_, q.timeout);
  Meet(caller, *FindWaiter(expediter));
  // Met at once: the time-out now bounds the wait for the answer.
  if (q.timeout == 0) return OnTimeout(caller.serial);
  Arm(caller, q.timeout);
}

// The mirror of Cscons: an expediter takes a caller queued for its name, or parks in expediters_.
void Exchange::Csconr(Peer& peer, const Request& q) {
  int rc = CheckCaller(q);
  if (rc != TARN_RC_SUCCESS) return Reply(peer, q, rc);
  Waiter& expediter = NewWaiter(peer, q);
  if (uint64_t caller = PopQueued(callers_, expediter.name)) return Meet(*FindWaiter(caller), expediter);
  Park(expediter, expediters_, q.timeout);
}

// A csqrsp gets its own data back at once under a fresh id, and nothing is kept. A cscons gets a
// one-sided conversation whose blocks Cssend routes back to that same side.
void Exchange::Echo(Peer& peer, const Request& q) {
  uint32_t number = NextNumber();
  Id id = NewId(number);
  if (q.kind == Kind::Csqrsp) return peer.Send(replies_.Csqrsp(Head(q, TARN_RC_SUCCESS), View(id), q.data), q.kind);
  auto conversation = std::make_unique<Conversation>();
  conversation->number = number;
  conversation->echo = true;
  conversation->sides[0].id = id;
  conversation->sides[0].owner = &peer;
  // Registering the side under its id is what lets FindSide accept later cssend, csrecv and csrlse
  // requests on it.
  sides_[id] = SideRef{conversation.get(), 0};
  conversations_.emplace(number, std::move(conversation));
  peer.Send(replies_.Cscons(Head(q, TARN_RC_SUCCESS), View(id)), q.kind);
}

// Opens the conversation of a caller and an expediter and answers both; a csqrsp caller hands its
// data to the expediter and goes on waiting for the answer.
void Exchange::Meet(Waiter& caller, Waiter& expediter) {
  // The unique_ptr keeps the object's address fixed, so the pointers stored in sides_ stay valid
  // after the move into conversations_.
  auto owned = std::make_unique<Conversation>();
  Conversation& c = *owned;
  c.number = NextNumber();
  conversations_.emplace(c.number, std::move(owned));
  // Side 0 is always the caller's and side 1 the expediter's; other code reaches the opposite side
  // as 1 - index.
  Peer* owners[2] = {caller.peer, expediter.peer};
  for (int i = 0; i < 2; ++i) {
    c.sides[i].id = NewId(c.number);
    c.sides[i].owner = owners[i];
    sides_[c.sides[i].id] = SideRef{&c, i};
  }
  expediter.peer->Send(replies_.Csconr(Head(expediter, TARN_RC_SUCCESS), View(c.sides[1].id), View(caller.initiator),
                                       View(caller.sendertag)),
                       Kind::Csconr);
  // The waiter returned here is discarded and so ends, so `expediter` is not touched after this
  // line.
  TakeWaiter(expediter.serial);
  if (caller.kind == Kind::Cscons) {
    caller.peer->Send(replies_.Cscons(Head(caller, TARN_RC_SUCCESS), View(c.sides[0].id)), Kind::Cscons);
    TakeWaiter(caller.serial);
    return;
  }
  // A csqrsp's query becomes the first block in the expediter's inbox. The swap frees the copy's
  // memory instead of only emptying it.
  c.sides[1].inbox.Push(caller.query);
  std::string().swap(caller.query);
  // The caller leaves the callers_ queue but keeps its waiter as the receiver of side 0;
  // FinishReceiver later answers it and releases that side.
  Unqueue(callers_, caller);
  caller.side = SideRef{&c, 0};
  c.sides[0].receiver = caller.serial;
}

// Only the owning peer can find a side. Released sides are erased from sides_, so an unknown,
// foreign or released id gives nullopt, which callers report as TARN_RC_SESSION.
std::optional<Exchange::SideRef> Exchange::FindSide(Peer& peer, std::string_view id) {
  auto it = sides_.find(Fixed<34>(id));
  if (it == sides_.end() || it->second.side().owner != &peer) return std::nullopt;
  return it->second;
}

void Exchange::Cssend(Peer& peer, const Request& q) {
  if (!ValidBlock(q.data)) return Reply(peer, q, -TARN_RC_INVLEN);
  std::optional<SideRef> ref = FindSide(peer, q.id);
  if (!ref) return Reply(peer, q, -TARN_RC_SESSION);
  Conversation& c = *ref->conversation;
  // In an echo conversation, the sender's own side receives the block.
  Side& target = c.echo ? ref->side() : c.sides[1 - ref->index];
  if (target.released) return Reply(peer, q, -TARN_RC_RLSE_SESS);
  // The limit applies only when no receive is waiting, because a waiting receive takes the block
  // directly instead of queueing it.
  if (!target.receiver && target.inbox.Count() >= kMaxQueuedBlocks) return Reply(peer, q, -TARN_RC_REJECT_FULL);
  Deliver(target, q.data);
  Reply(peer, q, TARN_RC_SUCCESS);
}

void Exchange::Deliver(Side& target, std::string_view block) {
  if (target.receiver) return FinishReceiver(target, TARN_RC_SUCCESS, block);
  target.inbox.Push(block);
}

void Exchange::Csrecv(Peer& peer, const Request& q) {
  if (q.timeout > kMaxTimeout) return Reply(peer, q, -TARN_RC_INVTIMEOUT);
  std::optional<SideRef> ref = FindSide(peer, q.id);
  if (!ref) return Reply(peer, q, -TARN_RC_SESSION);
  Side& side = ref->side();
  if (side.receiver) return Reply(peer, q, -TARN_RC_SESSION_IN_USE);
  // Queued blocks are answered first, in order, even after the other side has released.
  if (!side.inbox.Empty()) {
    peer.Send(replies_.Csrecv(Head(q, TARN_RC_SUCCESS), side.inbox.Front()), q.kind);
    return side.inbox.Pop();
  }
  if (!ref->conversation->echo) {
    const Side& other = ref->conversation->sides[1 - ref->index];
    if (other.released) return Reply(peer, q, -TARN_RC_RLSE_SESS);
    // Both sides waiting for each other can never be answered.
    if (other.receiver) return Reply(peer, q, -TARN_RC_CS_DEADLOCK);
  }
  // A zero time-out is a poll: with nothing queued, it fails at once instead of waiting.
  if (q.timeout == 0) return Reply(peer, q, -TARN_RC_TIMEOUT);
  Waiter& w = NewWaiter(peer, q);
  w.side = *ref;
  side.receiver = w.serial;
  Arm(w, q.timeout);
}

void Exchange::Csrlse(Peer& peer, const Request& q) {
  std::optional<SideRef> ref = FindSide(peer, q.id);
  if (!ref) return Reply(peer, q, -TARN_RC_SESSION);
  ReleaseSide(*ref->conversation, ref->index);
  Reply(peer, q, TARN_RC_SUCCESS);
}

// Answers the request waiting on this side. A csqrsp ends its side with its answer.
void Exchange::FinishReceiver(Side& side, int rc, std::string_view data) {
  // The receiver is cleared before MarkReleased runs below; otherwise that call would try to
  // answer this same receiver again.
  std::unique_ptr<Waiter> w = TakeWaiter(side.receiver);
  side.receiver = 0;
  if (!w) return;
  ReplyHead head = Head(*w, rc);
  if (w->kind == Kind::Csrecv) return w->peer->Send(replies_.Csrecv(head, data), Kind::Csrecv);
  w->peer->Send(replies_.Csqrsp(head, View(side.id), data), Kind::Csqrsp);
  MarkReleased(side);
}

// A side is released only once. It then loses its owner and its entry in sides_, so FindSide no
// longer finds it, and its queued blocks are dropped.
void Exchange::MarkReleased(Side& side) {
  if (side.released) return;
  side.released = true;
  side.owner = nullptr;
  sides_.erase(side.id);
  side.inbox.Clear();
  if (side.receiver) FinishReceiver(side, -TARN_RC_RLSE_SESS, "");
}

// The other side's waiting receive is answered now, because no block can reach it any more. The
// conversation is freed only when both sides, or an echo's single side, are released.
void Exchange::ReleaseSide(Conversation& c, int index) {
  MarkReleased(c.sides[index]);
  Side& other = c.sides[1 - index];
  if (!c.echo && other.receiver) FinishReceiver(other, -TARN_RC_RLSE_SESS, "");
  if (c.echo || other.released) conversations_.erase(c.number);
}

// Collects the sides first, because ReleaseSide erases conversations and would upset the
// iteration. Each number is looked up again because an earlier release may already have erased it.
void Exchange::DetachConversations(Peer& peer) {
  std::vector<std::pair<uint32_t, int>> owned;
  for (const auto& [number, c] : conversations_) {
    for (int i = 0; i < 2; ++i) {
      if (c->sides[i].owner == &peer) owned.emplace_back(number, i);
    }
  }
  for (const auto& [number, index] : owned) {
    auto it = conversations_.find(number);
    if (it != conversations_.end()) ReleaseSide(*it->second, index);
  }
}

}  // namespace tarnserver
