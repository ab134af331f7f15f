#pragma once
// The public verbs as the soak calls them: each call is timed, its code counted under the verb's
// name, and a call that takes longer than its bound is a broken promise.
//
// The bound: the verb's own time-out (the waiting verbs), then what the library may spend on top of
// it whatever the server does: a connect, the START exchange and the request itself each within the
// receive time-out (plus the second the library rounds up), and two receive slices (a reply that
// stalls is given up after one; a send that cannot finish, after another).
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>

#include "soak/soak_tally.h"
#include "tarncl.h"

namespace soak {

// The settings the soak writes into tarncl.ini.
constexpr std::int32_t kReceiveTimeout = 5;
constexpr std::int32_t kConnectTimeout = 5;
// The library's receive slice; a test outside the library cannot shorten it.
constexpr std::int32_t kSliceSeconds = 10;
// The time-out the soak gives to the verbs that wait for a partner or a block.
constexpr std::int32_t kVerbTimeout = 5;

inline std::chrono::seconds CallBound(std::int32_t verbTimeout) {
  return std::chrono::seconds(verbTimeout + kConnectTimeout + 2 * (kReceiveTimeout + 1) + 2 * kSliceSeconds);
}

struct Id {
  char text[34] = {};
  const char* data() const { return text; }
  std::string Text() const { return std::string(text, sizeof text); }
};

// What a receiving verb gave: its code and the bytes (only on success).
struct Block {
  std::int16_t rc = 0;
  std::string data;
};

class TimedVerbs {
 public:
  explicit TimedVerbs(SoakTally& tally) : tally_(tally) {}

  std::int16_t Cscons(Id* csid, const char* partner) {
    return Run("cscons", kVerbTimeout, [&](std::int16_t* rc) {
      cscons(rc, csid->text, nullptr, &kVerbTimeout, nullptr, partner, nullptr);
    });
  }
  std::int16_t Csconr(Id* csid, const char* expediter) {
    return Run("csconr", kVerbTimeout, [&](std::int16_t* rc) {
      csconr(rc, csid->text, nullptr, &kVerbTimeout, nullptr, expediter, nullptr);
    });
  }
  std::int16_t Cssend(const Id& csid, const std::string& data) {
    const auto len = static_cast<std::int32_t>(data.size());
    return Run("cssend", 0, [&](std::int16_t* rc) { cssend(rc, csid.data(), &len, data.data()); });
  }
  Block Csrecv(const Id& csid) {
    return Receive("csrecv", kVerbTimeout, [&](std::int16_t* rc, std::int32_t* len, char* buffer) {
      csrecv(rc, csid.data(), &kVerbTimeout, &kLenMax, len, buffer);
    });
  }
  std::int16_t Csrlse(const Id& csid) {
    return Run("csrlse", 0, [&](std::int16_t* rc) { csrlse(rc, csid.data()); });
  }
  // sdata and rdata are one buffer when `shared`.
  Block Csqrsp(const std::string& question, bool shared) {
    std::string buffer = question;
    buffer.resize(kMaxBlockBytes, '#');
    std::string answer(kMaxBlockBytes, '#');
    char* rdata = shared ? buffer.data() : answer.data();
    const auto slen = static_cast<std::int32_t>(question.size());
    Id csid;
    return Receive("csqrsp", kVerbTimeout, [&](std::int16_t* rc, std::int32_t* len, char* received) {
      csqrsp(rc, csid.text, nullptr, &kVerbTimeout, nullptr, "ECHO", nullptr, &slen, buffer.data(), &kLenMax, len,
             rdata);
      if (*rc == TARN_RC_SUCCESS) std::memcpy(received, rdata, static_cast<std::size_t>(*len));
    });
  }
  std::int16_t Dscons(Id* dsid, const char* partner, const TARNRECEIPT* receipt) {
    return Run("dscons", 0, [&](std::int16_t* rc) {
      dscons(rc, dsid->text, nullptr, &kVerbTimeout, nullptr, partner, receipt, "N", nullptr);
    });
  }
  // Looks for a distribution without waiting (time-out 0); *dstype gets its type.
  std::int16_t Dsconr(Id* dsid, const char* expediter, char* dstype) {
    return Run("dsconr", 0, [&](std::int16_t* rc) {
      dsconr(rc, dsid->text, nullptr, &kNoWait, nullptr, expediter, dstype, nullptr);
    });
  }
  std::int16_t Dssend(const Id& dsid, const std::string& data) {
    const auto len = static_cast<std::int32_t>(data.size());
    return Run("dssend", 0, [&](std::int16_t* rc) { dssend(rc, dsid.data(), &len, data.data()); });
  }
  Block Dsrecv(const Id& dsid) {
    return Receive("dsrecv", 0, [&](std::int16_t* rc, std::int32_t* len, char* buffer) {
      dsrecv(rc, dsid.data(), &kLenMax, len, buffer);
    });
  }
  std::int16_t Dsrlse(const Id& dsid, std::int16_t rvalue) {
    return Run("dsrlse", 0, [&](std::int16_t* rc) { dsrlse(rc, dsid.data(), &rvalue); });
  }

 private:
  static constexpr std::size_t kMaxBlockBytes = 9999;
  static constexpr std::int32_t kLenMax = 9999;
  static constexpr std::int32_t kNoWait = 0;

  template <class Call>
  std::int16_t Run(const char* verb, std::int32_t verbTimeout, Call call) {
    const auto start = std::chrono::steady_clock::now();
    std::int16_t rc = 0;
    call(&rc);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    const long ms = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
    tally_.Call(verb, rc, ms);
    if (elapsed > CallBound(verbTimeout)) {
      tally_.Broken(std::string(verb) + " took " + std::to_string(ms) + " ms (rc " + std::to_string(rc) + ")");
    }
    return rc;
  }
  template <class ReceiveInto>
  Block Receive(const char* verb, std::int32_t verbTimeout, ReceiveInto receive) {
    Block got;
    std::string buffer(kMaxBlockBytes, '#');
    std::int32_t len = -1;
    got.rc = Run(verb, verbTimeout, [&](std::int16_t* rc) { receive(rc, &len, buffer.data()); });
    if (got.rc == TARN_RC_SUCCESS) {
      if (len < 0 || len > kLenMax) {
        tally_.Broken(std::string(verb) + " succeeded with length " + std::to_string(len));
      } else {
        got.data = buffer.substr(0, static_cast<std::size_t>(len));
      }
    }
    return got;
  }

  SoakTally& tally_;
};

}  // namespace soak
