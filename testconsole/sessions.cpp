/*
 * Keeps the fixed table of conversation and distribution sessions and the remembered defaults that
 * each new session copies. New takes the lowest free entry from 1 upward and makes it current.
 * Select proposes the current entry, or else the first open one of the kind, and reads the user's
 * choice. List and CloseAll walk the same entries. Free clears only inUse, so an entry's other
 * fields stay until New reuses it.
 */
#include "testconsole/sessions.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "testconsole/answers.h"
#include "testconsole/output.h"
#include "testconsole/verbtable.h"

namespace tarnedu {
namespace {

const char* KindWord(char kind) { return kind == 'c' ? "conversation" : "distribution"; }
char KindLetter(char kind) { return kind == 'c' ? 'C' : 'D'; }
// Each word is six characters wide so the listed columns line up; a distribution opened by dsconr
// shows as Receiv.
const char* DirectionWord(const Session& s) {
  if (s.kind == 'c') return s.direction ? "Call  " : "Answer";
  return s.direction ? "Send  " : "Receiv";
}

// The number typed at the session prompt: a leading letter is skipped when something follows it
// (C3, c3 and 3 are the same), the rest is read as atoi reads it.
int SessionNumber(const std::string& answer) {
  const char* text = answer.c_str();
  // A lone letter is not skipped: "C" reaches strtol as it is, reads as 0 and so ends the
  // selection.
  const bool letter = (text[0] >= 'a' && text[0] <= 'z') || (text[0] >= 'A' && text[0] <= 'Z');
  if (letter && text[1] != '\0') ++text;
  const long number = std::strtol(text, nullptr, 10);
  // The value is clamped to int range, so 99999999999 becomes INT_MAX, which Select then rejects
  // as not in use.
  return static_cast<int>(std::clamp(number, static_cast<long>(INT_MIN), static_cast<long>(INT_MAX)));
}

void SetText(char* field, size_t width, const char* text) { SetField(field, width, text, std::strlen(text)); }

}  // namespace

void SetField(char* field, size_t width, const char* text, size_t length) {
  // For width 8, "LOCAL" copies 5 bytes and NUL-fills 3; a 10-byte text keeps 8 bytes and no NUL.
  const size_t kept = std::min(width, length);
  if (kept > 0) std::memcpy(field, text, kept);
  std::memset(field + kept, '\0', width - kept);
}

SessionTable::SessionTable() : entries_{}, defaults_{} {
  // One byte less than the field is written, so the last byte keeps the NUL from defaults_{}.
  SetText(defaults_.server, sizeof defaults_.server - 1, "TARNSRV");
  SessionValues& v = defaults_.session;
  SetText(v.partner, sizeof v.partner, "LOCAL");
  SetText(v.expediter, sizeof v.expediter, "LOCAL");
  SetText(v.data, sizeof v.data, "This is a data string to be sent");
  // 32 and 11 are the byte counts of the default data and receipt texts.
  v.length = 32;
  v.maxlength = 9999;
  v.prio = 'N';
  v.rvalue = 1;
  v.receipt.length = 11;
  SetText(v.receipt.data, sizeof v.receipt.data, "kvitto test");
}

Session* SessionTable::New(char kind, Output& out) {
  // The loop starts at 1, so entry 0 is never handed out and at most 49 sessions are open.
  for (int number = 1; number < kSessionCount; ++number) {
    Session& s = entries_[number];
    if (s.inUse) continue;
    s.inUse = 1;
    s.number = number;
    current_ = number;
    s.kind = kind;
    std::memset(s.convid, ' ', sizeof s.convid);
    std::memset(s.distid, ' ', sizeof s.distid);
    // Nothing of the entry's last session carries over.
    s.rectype = ' ';
    s.rc = 0;
    s.values = defaults_.session;
    return &s;
  }
  out.Print("\n  You have %d active sessions, you can't get more!", kSessionCount - 1);
  return nullptr;
}

Session* SessionTable::Proposal(char kind) {
  const Session& current = entries_[current_];
  // current_ stays 0 before the first New, and Free does not move it; entry 0 is never in use, so
  // those cases fall through to the lowest open entry of the kind.
  if (current.inUse && current.kind == kind) return &entries_[current_];
  for (int number = 1; number < kSessionCount; ++number) {
    if (entries_[number].inUse && entries_[number].kind == kind) return &entries_[number];
  }
  return nullptr;
}

Session* SessionTable::Select(char kind, Output& out, Answers& answers) {
  const Session* proposal = Proposal(kind);
  if (proposal == nullptr) {
    out.Print("\n  There are no active %s!\n", kind == 'c' ? "conversations" : "distributions");
    return nullptr;
  }
  int number = proposal->number;
  std::string answer;
  for (;;) {
    out.Verbose("  %sid(sessnr), 0 is break. (%c%d): ", kind == 'c' ? "conv" : "dist", KindLetter(kind), number);
    if (!answers.Read(&answer)) return nullptr;
    // An empty answer keeps the proposed or last typed number.
    if (!answer.empty()) number = SessionNumber(answer);
    if (number == 0) return nullptr;
    if (number < 0 || number >= kSessionCount || !entries_[number].inUse) {
      out.Print("\n  Session %d is not in use!\n", number);
    } else if (entries_[number].kind != kind) {
      out.Print("\n  Session %d is not a %s!\n", number, KindWord(kind));
    } else {
      current_ = number;
      return &entries_[number];
    }
    // An ended command file answers nothing more: the question would repeat for ever.
    if (answers.FileEnded()) return nullptr;
  }
}

void SessionTable::Free(Session& session) { session.inUse = 0; }

void SessionTable::List(Output& out) const {
  bool any = false;
  for (int number = 1; number < kSessionCount; ++number) {
    const Session& s = entries_[number];
    if (!s.inUse) continue;
    if (!any) out.Print("\n\nSess type   sesid\n");
    any = true;
    // Numbers above 9 get one space less, so "C9   " and "C10  " line up.
    out.Print("%c%d%s", KindLetter(s.kind), s.number, s.number > 9 ? "  " : "   ");
    if (s.kind == 'c') {
      out.Print("%s convid : %s\n", DirectionWord(s), IdText(s.convid).c_str());
    } else {
      out.Print("%s distid : %s\n", DirectionWord(s), IdText(s.distid).c_str());
    }
  }
  if (!any) out.Print("\nNo active sessions!\n");
}

void SessionTable::CloseAll(Output& out, const VerbTable& verbs) {
  bool any = false;
  for (int number = 1; number < kSessionCount; ++number) {
    Session& s = entries_[number];
    if (!s.inUse) continue;
    if (!any) out.Print("\n\n");
    any = true;
    if (s.kind == 'c') {
      out.Print("CSRLSE (session: C%d)", s.number);
      out.Print(" %s %s", DirectionWord(s), IdText(s.convid).c_str());
      verbs.csrlse(&s.rc, s.convid);
    } else {
      out.Print("DSRLSE (session: D%d)", s.number);
      out.Print(" %s %s", DirectionWord(s), IdText(s.distid).c_str());
      // Every distribution is released with rvalue 1, not the session's own rvalue.
      const int16_t rvalue = 1;
      verbs.dsrlse(&s.rc, s.distid, &rvalue);
    }
    out.Print("  rc: %d\n", s.rc);
    // The entry is freed whatever rc the release returned.
    Free(s);
  }
  if (!any) out.Print("\n\nNo active sessions!\n");
}

}  // namespace tarnedu
