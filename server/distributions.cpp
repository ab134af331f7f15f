// Distributions: stored from the sender's chunks, queued by partner name, read in chunks, and ended
// by the receiver's release value.
//
// Release values. Sender: a negative value withdraws the distribution; any other stores it for its
// partner. Receiver: 2 (hold) keeps it stored but offers it to no reader until dsrcns resumes it;
// 1111 (rewind) puts it back first in its partner's queue, to be read again from the start; any
// other value ends it and, when the sender asked for one, queues a receipt of type 'R'.
//
// A lost connection: a distribution still being written is dropped; one prepared for release
// (dsprls) waits for dsrcns by its sender id to be released; one being read goes back first in its
// partner's queue.
#include <algorithm>
#include <cstring>

#include "client/include/tarncl.h"
#include "server/chunks.h"
#include "server/exchange.h"
#include "server/wireio.h"

namespace tarnserver {
namespace {

constexpr size_t kMaxDistributionBytes = size_t{64} << 20;
constexpr size_t kMaxReceiptData = 256;

void AppendLittleEndian16(std::vector<char>& out, int value) {
  out.push_back(static_cast<char>(value & 0xff));
  out.push_back(static_cast<char>((value >> 8) & 0xff));
}

}  // namespace

int Exchange::CheckDscons(const Request& q) const {
  if (q.timeout > kMaxTimeout) return -TARN_RC_INVTIMEOUT;
  if (IsBlank(q.name)) return -TARN_RC_PARTNER;
  if (q.prio != ' ' && q.prio != 'N' && q.prio != 'E') return -TARN_RC_INVPRIO;
  if (q.hasReceipt && !IsBlank(q.receiptPartner)) {
    if (q.receiptData.size() > kMaxReceiptData) return -TARN_RC_INVRCPLEN;
    if (q.receiptRc < INT16_MIN || q.receiptRc > INT16_MAX) return -TARN_RC_INVRCP;
  }
  return TARN_RC_SUCCESS;
}

void Exchange::Dscons(Peer& peer, const Request& q) {
  int rc = CheckDscons(q);
  if (rc != TARN_RC_SUCCESS) return Reply(peer, q, rc);
  auto owned = std::make_unique<Distribution>();
  Distribution& d = *owned;
  d.number = NextNumber();
  d.senderId = NewId(d.number);
  d.partner = Fixed<8>(q.name);
  d.initiator = Fixed<8>(q.initiator);
  d.sendertag = Fixed<20>(q.sendertag);
  d.prio = q.prio;
  d.owner = &peer;
  if (q.hasReceipt && !IsBlank(q.receiptPartner)) {
    d.receiptPartner = Fixed<8>(q.receiptPartner);
    d.receiptRc = static_cast<int16_t>(q.receiptRc);
    d.receiptData.assign(q.receiptData);
  }
  distributionIds_[d.senderId] = &d;
  distributions_.emplace(d.number, std::move(owned));
  peer.Send(replies_.Dscons(Head(q, TARN_RC_SUCCESS), View(d.senderId)), q.kind);
}

void Exchange::Dscrcv(Peer& peer, const Request& q) {
  if (q.timeout > kMaxTimeout) return Reply(peer, q, -TARN_RC_INVTIMEOUT);
  if (IsBlank(q.name)) return Reply(peer, q, -TARN_RC_EXPEDITER);
  auto queue = stored_.find(Fixed<8>(q.name));
  if (queue == stored_.end()) return Park(NewWaiter(peer, q), readers_, q.timeout);
  Distribution& d = *queue->second.front();
  Unstore(d);
  StartReading(d, peer);
  SendDelivery(d, peer, Head(q, TARN_RC_SUCCESS));
}

Exchange::Distribution* Exchange::FindOwned(Peer& peer, std::string_view id) {
  auto it = distributionIds_.find(Fixed<34>(id));
  if (it == distributionIds_.end() || it->second->owner != &peer) return nullptr;
  return it->second;
}

void Exchange::Dssrls(Peer& peer, const Request& q) {
  Distribution* d = FindOwned(peer, q.id);
  if (!d) return Reply(peer, q, -TARN_RC_SESSION);
  if (View(d->senderId) == q.id) return SenderChunk(peer, q, *d);
  ReceiverRelease(peer, q, *d);
}

void Exchange::SenderChunk(Peer& peer, const Request& q, Distribution& d) {
  std::string problem;
  size_t remaining = d.writeRemaining;
  if (!CheckChunk(q.records, &remaining, &problem)) return Malformed(peer, q, problem);
  if (q.last == 'Y' && remaining != 0) return Malformed(peer, q, "the last chunk ends inside a record");
  if (d.records.size() + q.records.size() > kMaxDistributionBytes) return Reply(peer, q, -TARN_RC_DS_SIZE);
  d.records.insert(d.records.end(), q.records.begin(), q.records.end());
  d.writeRemaining = remaining;
  Reply(peer, q, TARN_RC_SUCCESS);
  if (q.mode == 'P') d.state = DsState::Prepared;
  if (q.mode != 'R') return;
  if (q.rvalue < 0) return DeleteDistribution(d.number);
  Store(d, false);
}

void Exchange::ReceiverRelease(Peer& peer, const Request& q, Distribution& d) {
  if (q.mode == ' ') return Reply(peer, q, -TARN_RC_INVVERB);
  Reply(peer, q, TARN_RC_SUCCESS);
  if (q.mode == 'P') return;
  if (q.rvalue == TARN_RC_HOLD_DS) {
    d.state = DsState::Held;
    d.owner = nullptr;
    return;
  }
  if (q.rvalue == TARN_RC_REWIND_DS) return Store(d, true);
  if (d.receiptPartner) MakeReceipt(d);
  DeleteDistribution(d.number);
}

void Exchange::Dsrecv(Peer& peer, const Request& q) {
  Distribution* d = FindOwned(peer, q.id);
  if (!d) return Reply(peer, q, -TARN_RC_SESSION);
  if (View(d->senderId) == q.id || d->state != DsState::Delivering) return Reply(peer, q, -TARN_RC_INVVERB);
  bool last = false;
  std::string_view chunk = NextChunk(*d, q.kind, peer.ReplyLimit(), &last);
  peer.Send(replies_.Dsrecv(Head(q, TARN_RC_SUCCESS), chunk, last), q.kind);
}

void Exchange::Dsrcns(Peer& peer, const Request& q) {
  auto it = distributionIds_.find(Fixed<34>(q.id));
  if (it == distributionIds_.end()) return Reply(peer, q, -TARN_RC_NODISTR);
  Distribution& d = *it->second;
  if (d.owner) return Reply(peer, q, -TARN_RC_DENIED_ACTIVE);
  const Id* id = &d.senderId;
  if (d.state == DsState::Prepared) {
    d.owner = &peer;
  } else {
    if (d.state == DsState::Stored) Unstore(d);
    StartReading(d, peer);
    id = &*d.receiverId;
  }
  peer.Send(replies_.Dsrcns(Head(q, TARN_RC_SUCCESS), View(*id), View(d.partner), View(d.initiator)), q.kind);
}

void Exchange::StartReading(Distribution& d, Peer& peer) {
  d.state = DsState::Delivering;
  d.owner = &peer;
  if (!d.receiverId) {
    d.receiverId = NewId(d.number);
    distributionIds_[*d.receiverId] = &d;
  }
  d.readOffset = 0;
  d.readRemaining = 0;
}

void Exchange::SendDelivery(Distribution& d, Peer& peer, const ReplyHead& head) {
  bool last = false;
  std::string_view chunk = NextChunk(d, Kind::Dscrcv, peer.ReplyLimit(), &last);
  DeliveryFields fields{View(*d.receiverId), View(d.initiator), View(d.sendertag), d.dstype};
  peer.Send(replies_.Dscrcv(head, fields, chunk, last), Kind::Dscrcv);
}

std::string_view Exchange::NextChunk(Distribution& d, Kind kind, size_t replyLimit, bool* last) {
  std::string_view stream(d.records.data(), d.records.size());
  size_t length = CutChunk(stream, d.readOffset, &d.readRemaining, ChunkRoom(kind, replyLimit));
  std::string_view chunk = stream.substr(d.readOffset, length);
  d.readOffset += length;
  *last = d.readOffset == stream.size();
  return chunk;
}

// Hands the distribution to the first reader waiting for its partner, or queues it: first when
// rewound, after the other express ones for prio "E", else last.
void Exchange::Store(Distribution& d, bool atFront) {
  d.state = DsState::Stored;
  d.owner = nullptr;
  if (uint64_t serial = PopQueued(readers_, d.partner)) {
    std::unique_ptr<Waiter> reader = TakeWaiter(serial);
    StartReading(d, *reader->peer);
    return SendDelivery(d, *reader->peer, Head(*reader, TARN_RC_SUCCESS));
  }
  std::deque<Distribution*>& queue = stored_[d.partner];
  if (atFront) return queue.push_front(&d);
  if (d.prio != 'E') return queue.push_back(&d);
  auto firstOrdinary =
      std::find_if(queue.begin(), queue.end(), [](const Distribution* other) { return other->prio != 'E'; });
  queue.insert(firstOrdinary, &d);
}

void Exchange::Unstore(Distribution& d) {
  auto it = stored_.find(d.partner);
  if (it == stored_.end()) return;
  it->second.erase(std::remove(it->second.begin(), it->second.end(), &d), it->second.end());
  if (it->second.empty()) stored_.erase(it);
}

// The receipt is one record laid out as TARNRECEIPT up to its data: the sender's dsid, the partner
// that received the distribution, the receipt rc and the data length (both 16-bit little-endian),
// then the data.
void Exchange::MakeReceipt(const Distribution& d) {
  auto owned = std::make_unique<Distribution>();
  Distribution& r = *owned;
  r.number = NextNumber();
  r.senderId = NewId(r.number);
  r.partner = *d.receiptPartner;
  r.initiator = d.partner;
  r.sendertag = d.sendertag;
  r.dstype = 'R';
  size_t recordLength = d.senderId.size() + d.partner.size() + 4 + d.receiptData.size();
  r.records.resize(kRecordLengthDigits);
  FormatNumber(static_cast<int64_t>(recordLength), kRecordLengthDigits, r.records.data());
  r.records.insert(r.records.end(), d.senderId.begin(), d.senderId.end());
  r.records.insert(r.records.end(), d.partner.begin(), d.partner.end());
  AppendLittleEndian16(r.records, d.receiptRc);
  AppendLittleEndian16(r.records, static_cast<int>(d.receiptData.size()));
  r.records.insert(r.records.end(), d.receiptData.begin(), d.receiptData.end());
  distributionIds_[r.senderId] = &r;
  distributions_.emplace(r.number, std::move(owned));
  Store(r, false);
}

void Exchange::DeleteDistribution(uint32_t number) {
  auto it = distributions_.find(number);
  if (it == distributions_.end()) return;
  Distribution& d = *it->second;
  if (d.state == DsState::Stored) Unstore(d);
  distributionIds_.erase(d.senderId);
  if (d.receiverId) distributionIds_.erase(*d.receiverId);
  distributions_.erase(it);
}

void Exchange::DetachDistributions(Peer& peer) {
  std::vector<uint32_t> owned;
  for (const auto& [number, d] : distributions_) {
    if (d->owner == &peer) owned.push_back(number);
  }
  for (uint32_t number : owned) {
    Distribution& d = *distributions_.at(number);
    if (d.state == DsState::Writing) {
      DeleteDistribution(number);
    } else if (d.state == DsState::Prepared) {
      d.owner = nullptr;
    } else {
      Store(d, true);
    }
  }
}

}  // namespace tarnserver
