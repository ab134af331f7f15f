#pragma once
// The prompts of the verb commands. Each one shows its default (verbose mode only), reads one
// answer and, unless the answer is empty, takes it into the session's field and into the
// remembered default. Each returns false at the end of keyboard input, and then changes nothing.
#include <string>

#include "testconsole/sessions.h"

namespace tarnedu {

class Answers;
class Output;
struct VerbTable;

class Prompts {
 public:
  Prompts(Output& out, Answers& answers, const VerbTable& verbs) : out_(out), answers_(answers), verbs_(verbs) {}

  // The session's values and the remembered ones: the prompts write both.
  struct Target {
    SessionValues& session;
    SessionValues& remembered;
  };

  bool Server(Defaults& defaults);
  bool Secur(Target t);
  bool Timeout(Target t);
  bool Sendertag(Target t);
  bool Partner(Target t);
  bool Expediter(Target t);
  bool Initiator(Target t);
  bool Data(Target t);
  bool Maxlen(Target t);
  bool Rvalue(Target t);
  bool Prio(Target t);
  // receipt.partner, and when that names a receipt partner, the receipt's rc and data.
  bool Receipt(Target t);
  // The id to resume, into the session alone.
  bool Dsid(Session& session);
  bool Userid(Defaults& defaults);
  bool Password(Defaults& defaults);
  bool Secdata(Defaults& defaults);

 private:
  bool Ask(std::string* answer);

  Output& out_;
  Answers& answers_;
  const VerbTable& verbs_;
};

// True when the values name a receipt partner: dscons then passes the receipt record.
bool HasReceipt(const SessionValues& values);

}  // namespace tarnedu
