#pragma once
// One soak thread: round after round it picks a conversation with ECHO, a conversation between a
// caller and an expediter of its own, a question to ECHO (csqrsp), or a distribution that it sends
// with a receipt and then reads back together with the receipts. Whatever a call returns, what is
// read back must be exactly what was sent; a failed call only ends the round's work with it.
//
// Names are the thread's own: distributions go to SKDtt, receipts to SKRtt, and each conversation
// pair meets under SKCtt plus a round number, so no thread ever reads another's data.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "soak/payloads.h"
#include "soak/soak_tally.h"
#include "soak/timed_verbs.h"
#include "tarncl.h"

namespace soak {

class SoakWorker {
 public:
  SoakWorker(int thread, std::uint32_t seed, SoakTally& tally)
      : thread_(thread), random_(seed), tally_(tally), verbs_(tally) {
    std::snprintf(distributionPartner_, sizeof distributionPartner_, "SKD%02d", thread);
    std::snprintf(receiptPartner_, sizeof receiptPartner_, "SKR%02d", thread);
  }

  void RunRound() {
    ++sequence_;
    switch (random_() % 4) {
      case 0:
        EchoConversation();
        break;
      case 1:
        CallerAndExpediter();
        break;
      case 2:
        Question();
        break;
      default:
        SendDistribution();
        ReadDistributions();
        ReadReceipts();
        break;
    }
  }

 private:
  std::string NewBlock(char kind, int index) {
    const std::size_t length = 1 + random_() % kMaxBlock;
    return Bytes({kind, thread_, sequence_, index}, length);
  }
  void ExpectSame(const char* what, const Block& got, const std::string& sent) {
    if (got.rc == TARN_RC_SUCCESS && got.data != sent) {
      tally_.Broken(std::string(what) + " of thread " + std::to_string(thread_) + " round " +
                    std::to_string(sequence_) + ": " + std::to_string(got.data.size()) + " bytes back for " +
                    std::to_string(sent.size()) + " sent, not the same");
    }
  }

  void EchoConversation() {
    Id csid;
    if (verbs_.Cscons(&csid, "ECHO") != TARN_RC_SUCCESS) return;
    const int rounds = 1 + static_cast<int>(random_() % 4);
    for (int r = 0; r < rounds; ++r) {
      const std::string block = NewBlock('E', r);
      if (verbs_.Cssend(csid, block) != TARN_RC_SUCCESS) break;
      const Block back = verbs_.Csrecv(csid);
      ExpectSame("echo", back, block);
      if (back.rc != TARN_RC_SUCCESS) break;
    }
    verbs_.Csrlse(csid);
  }

  // Blocks one way and back between the two ends of one conversation.
  void CallerAndExpediter() {
    char name[16];
    std::snprintf(name, sizeof name, "SKC%02d%03u", thread_, sequence_ % 1000);
    Id caller, expediter;
    std::int16_t answered = 0;
    std::thread answer([&] { answered = verbs_.Csconr(&expediter, name); });
    const std::int16_t called = verbs_.Cscons(&caller, name);
    answer.join();
    if (called == TARN_RC_SUCCESS && answered == TARN_RC_SUCCESS) {
      const std::string there = NewBlock('C', 0);
      const std::string back = NewBlock('X', 1);
      if (verbs_.Cssend(caller, there) == TARN_RC_SUCCESS) {
        const Block got = verbs_.Csrecv(expediter);
        ExpectSame("caller to expediter", got, there);
        if (got.rc == TARN_RC_SUCCESS && verbs_.Cssend(expediter, back) == TARN_RC_SUCCESS) {
          ExpectSame("expediter to caller", verbs_.Csrecv(caller), back);
        }
      }
    }
    if (called == TARN_RC_SUCCESS) verbs_.Csrlse(caller);
    if (answered == TARN_RC_SUCCESS) verbs_.Csrlse(expediter);
  }

  void Question() {
    const std::string question = NewBlock('Q', 0);
    ExpectSame("csqrsp", verbs_.Csqrsp(question, random_() % 2 == 0), question);
  }

  // The manifest, then the planned records (a length 0 among them must be refused), then the
  // release with a receipt to SKRtt that carries the manifest.
  void SendDistribution() {
    TARNRECEIPT receipt{};
    std::memcpy(receipt.partner, receiptPartner_, sizeof receipt.partner);
    receipt.rc = static_cast<std::int16_t>(sequence_ % 30000);
    receipt.length = static_cast<std::int16_t>(kHeaderSize);
    std::memcpy(receipt.data, Manifest(thread_, sequence_).data(), kHeaderSize);
    Id dsid;
    if (verbs_.Dscons(&dsid, distributionPartner_, &receipt) != TARN_RC_SUCCESS) return;
    sentDsids_[sequence_] = dsid.Text();
    bool written = verbs_.Dssend(dsid, Manifest(thread_, sequence_)) == TARN_RC_SUCCESS;
    const std::vector<std::int32_t> lengths = PlannedLengths(thread_, sequence_);
    for (std::size_t i = 0; written && i < lengths.size(); ++i) {
      const std::int16_t rc = verbs_.Dssend(dsid, Record(thread_, sequence_, i + 1, lengths[i]));
      if (lengths[i] == 0 && rc != -TARN_RC_INVLEN) tally_.Broken("dssend of 0 bytes gave " + std::to_string(rc));
      written = lengths[i] == 0 || rc == TARN_RC_SUCCESS;
    }
    verbs_.Dsrlse(dsid, 0);
  }

  // Takes what waits for `expediter` (a few at the most), checks it as `check(dsid)` says and
  // releases it.
  template <class Check>
  void TakeWaiting(const char* expediter, char expectedType, Check check) {
    for (int taken = 0; taken < kMostPerRound; ++taken) {
      Id dsid;
      char dstype = '?';
      if (verbs_.Dsconr(&dsid, expediter, &dstype) != TARN_RC_SUCCESS) return;
      if (dstype != expectedType) tally_.Broken(std::string("a distribution to ") + expediter + " of type " + dstype);
      check(dsid);
      verbs_.Dsrlse(dsid, 0);
    }
  }

  // Every distribution waiting for SKDtt, each compared record by record with its plan.
  void ReadDistributions() {
    TakeWaiting(distributionPartner_, 'D', [this](const Id& dsid) { CheckRecords(dsid); });
  }
  void CheckRecords(const Id& dsid) {
    std::vector<std::string> expected;
    for (std::size_t i = 0;; ++i) {
      const Block record = verbs_.Dsrecv(dsid);
      if (record.rc == -TARN_RC_DB_EOF && i > 0 && i == expected.size()) return;
      if (record.rc != TARN_RC_SUCCESS) {
        if (record.rc == -TARN_RC_DB_EOF) tally_.Broken("distribution ended after " + std::to_string(i) + " records");
        return;
      }
      int thread = -1;
      std::uint32_t sequence = 0;
      if (i == 0) {
        if (!ReadManifest(record.data, &thread, &sequence) || thread != thread_) {
          tally_.Broken("the first record of a distribution to SKD" + std::to_string(thread_) + " is no manifest of it");
          return;
        }
        expected = PlannedRecords(thread, sequence);
      } else if (i >= expected.size() || record.data != expected[i]) {
        tally_.Broken("record " + std::to_string(i) + " of a distribution to SKD" + std::to_string(thread_) +
                      " is not the one sent (" + std::to_string(record.data.size()) + " bytes)");
        return;
      }
    }
  }

  // Every receipt waiting for SKRtt: one record naming the distribution it answers.
  void ReadReceipts() {
    TakeWaiting(receiptPartner_, 'R', [this](const Id& dsid) {
      const Block record = verbs_.Dsrecv(dsid);
      if (record.rc == TARN_RC_SUCCESS) CheckReceipt(record.data);
    });
  }
  void CheckReceipt(const std::string& record) {
    TARNRECEIPT got{};
    int thread = -1;
    std::uint32_t sequence = 0;
    const bool laidOut = record.size() == offsetof(TARNRECEIPT, data) + kHeaderSize;
    if (laidOut) std::memcpy(&got, record.data(), record.size());
    const bool manifest = laidOut && ReadManifest(std::string(got.data, kHeaderSize), &thread, &sequence);
    const auto sent = sentDsids_.find(sequence);
    if (!manifest || thread != thread_ || got.length != static_cast<std::int16_t>(kHeaderSize) ||
        got.rc != static_cast<std::int16_t>(sequence % 30000) ||
        std::string(got.partner, 8) != std::string(distributionPartner_) + "   " || sent == sentDsids_.end() ||
        sent->second != std::string(got.distid, sizeof got.distid)) {
      tally_.Broken("a receipt to SKR" + std::to_string(thread_) + " that does not answer a distribution it sent");
    }
  }

  static constexpr int kMostPerRound = 4;
  const int thread_;
  std::mt19937 random_;
  SoakTally& tally_;
  TimedVerbs verbs_;
  std::uint32_t sequence_ = 0;
  char distributionPartner_[16] = {};
  char receiptPartner_[16] = {};
  std::map<std::uint32_t, std::string> sentDsids_;
};

}  // namespace soak
