#pragma once
// Stand-ins for the client library's verbs: each records its call (the verb and its inputs as
// text) and answers as scripted. A verb with no script left succeeds, and a connecting verb then
// gives a fresh id. tarnrc is not recorded; its text for a code N is "text N".
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "testconsole/verbtable.h"

struct ScriptedResult {
  int16_t rc = 1;
  std::string id;    // the id a connecting verb returns (34 characters); empty: a fresh one
  std::string data;  // what a receiving verb returns
  char rectype = 'D';
  std::string sendertag;  // csconr, dsconr
  std::string initiator;  // csconr, dsconr

  ScriptedResult WithRc(int16_t value) const { return With(&ScriptedResult::rc, value); }
  ScriptedResult WithId(std::string value) const { return With(&ScriptedResult::id, std::move(value)); }
  ScriptedResult WithData(std::string value) const { return With(&ScriptedResult::data, std::move(value)); }
  ScriptedResult WithRectype(char value) const { return With(&ScriptedResult::rectype, value); }
  ScriptedResult WithSendertag(std::string value) const { return With(&ScriptedResult::sendertag, std::move(value)); }
  ScriptedResult WithInitiator(std::string value) const { return With(&ScriptedResult::initiator, std::move(value)); }

 private:
  template <class T>
  ScriptedResult With(T ScriptedResult::*field, T value) const {
    ScriptedResult copy = *this;
    copy.*field = std::move(value);
    return copy;
  }
};

class VerbDoubles {
 public:
  static VerbDoubles& Instance();
  static tarnedu::VerbTable Table();

  void Reset();
  void Script(const std::string& verb, ScriptedResult result) { scripts_[verb].push_back(std::move(result)); }
  ScriptedResult Next(const std::string& verb);
  std::string FreshId();
  void Record(std::string call) { calls.push_back(std::move(call)); }
  // The recorded calls of one verb ("cscons ...").
  std::vector<std::string> CallsOf(const std::string& verb) const;

  std::vector<std::string> calls;

 private:
  std::map<std::string, std::deque<ScriptedResult>> scripts_;
  int idCounter_ = 0;
};
