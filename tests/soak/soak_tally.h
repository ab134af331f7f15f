#pragma once
// What a soak run saw, gathered from every thread: the calls per verb with the codes they returned,
// the faults injected, and every broken promise (a call over its bound, a wrong byte read back, a
// probe that did not get through after a fault was healed).
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace soak {

class SoakTally {
 public:
  void Call(const std::string& verb, int code, long milliseconds) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++codes_[verb][code];
    long& longest = longest_[verb];
    if (milliseconds > longest) longest = milliseconds;
  }
  void Fault(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++faults_[name];
  }
  // Keeps the first messages in full; the count goes on.
  void Broken(const std::string& what) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (broken_.size() < kKeptMessages) broken_.push_back(what);
    ++brokenCount_;
  }

  long Count(const std::string& verb, int code) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto verbCodes = codes_.find(verb);
    if (verbCodes == codes_.end()) return 0;
    const auto count = verbCodes->second.find(code);
    return count == verbCodes->second.end() ? 0 : count->second;
  }
  long BrokenCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return brokenCount_;
  }
  std::string BrokenMessages() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string all;
    for (const std::string& line : broken_) all += line + "\n";
    return all;
  }

  // One line per verb (calls, the longest call, then code=count), then the faults.
  std::string Report() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string report = "calls per verb (code=count):\n";
    for (const auto& [verb, codes] : codes_) {
      long calls = 0;
      std::string line;
      for (const auto& [code, count] : codes) {
        calls += count;
        line += " " + std::to_string(code) + "=" + std::to_string(count);
      }
      report += "  " + verb + ": " + std::to_string(calls) + " calls, the longest " +
                std::to_string(longest_.at(verb)) + " ms," + line + "\n";
    }
    report += "faults injected:\n";
    for (const auto& [name, count] : faults_) report += "  " + name + ": " + std::to_string(count) + "\n";
    return report;
  }

 private:
  static constexpr std::size_t kKeptMessages = 50;
  mutable std::mutex mutex_;
  std::map<std::string, std::map<int, long>> codes_;
  std::map<std::string, long> longest_;  // milliseconds
  std::map<std::string, long> faults_;
  std::vector<std::string> broken_;
  long brokenCount_ = 0;
};

}  // namespace soak
