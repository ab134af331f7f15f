/*
 * Runs each verb command of the console as one function, found by name in a table. A connect
 * command takes a new session entry, while send, receive and release commands select an open one
 * through SessionTable::Select. Each then asks its inputs through Prompts, echoes them in verbose
 * mode, calls the library verb through the VerbTable inside TimedCall and prints the rc and
 * outputs. Connects keep their entry only on TARN_RC_SUCCESS; csrlse, dsrlse and csqrsp free it
 * after the call whatever the rc. consrv, discsrv and tarnsi use only the program-wide defaults.
 */
#include "testconsole/verbcmds.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>

#include "testconsole/answers.h"
#include "testconsole/output.h"
#include "testconsole/prompts.h"
#include "testconsole/sessions.h"
#include "testconsole/verbtable.h"

namespace tarnedu {
namespace {

// Pairs the session's own values with the remembered defaults, so a prompt works on both.
Prompts::Target TargetOf(CommandContext& c, Session& s) { return {s.values, c.sessions.Remembered().session}; }

// This cast relies on the header's static_assert, which puts usdata at the same offset in
// SecurRecord as in TARNSECUR.
const TARNSECUR* Secur(const SessionValues& v) { return reinterpret_cast<const TARNSECUR*>(&v.secur); }

// "\n\n", the verb's signature and the directions of its parameters.
void Opening(Output& out, std::initializer_list<const char*> lines) {
  out.Verbose("\n\n");
  // Each line goes through "%s", so a percent sign in a signature is never read as a format.
  for (const char* line : lines) out.Verbose("%s", line);
}

// A connect command's new session; the sendertag default is set first when the command has one.
Session* NewSession(CommandContext& c, char kind, int direction, const char* sendertag) {
  SessionValues& remembered = c.sessions.Remembered().session;
  // The tag is set before New because New copies the remembered values into the entry; it then
  // also stays the default for later connects.
  if (sendertag != nullptr) SetField(remembered.sendertag, sendertag, std::strlen(sendertag));
  Session* s = c.sessions.New(kind, c.out);
  // Direction 1 marks sessions this side opened, which List shows as Call or Send.
  if (s != nullptr) s->direction = direction;
  return s;
}

void RcLine(CommandContext& c, int16_t rc) {
  const std::string text = RcText(c.verbs, rc);
  c.out.Verbose("  rc.........: %d (%s)\n", rc, text.c_str());
}

// The cast to long matches %ld whatever type int32_t is.
void TimeoutLine(Output& out, const SessionValues& v) { out.Verbose("  timeout....: %ld\n", static_cast<long>(v.timeout)); }
void SendertagLine(Output& out, const SessionValues& v) { out.Verbose("  sendertag..: \"%.20s\"\n", v.sendertag); }
void PartnerLine(Output& out, const SessionValues& v, bool always = false) {
  // Passing always puts the line into quiet output as well, as Dsrcns does.
  if (always || out.IsVerbose()) out.Print("  partner....: \"%.8s\"\n", v.partner);
}
void ExpediterLine(Output& out, const SessionValues& v) { out.Verbose("  expediter..: \"%.8s\"\n", v.expediter); }
void MaxlengthLine(Output& out, const SessionValues& v) {
  out.Verbose("  maxlength..: %ld\n", static_cast<long>(v.maxlength));
}
void ConvidLine(Output& out, const Session& s) { out.Verbose("  convid.....: %s\n", IdText(s.convid).c_str()); }
void DistidLine(Output& out, const Session& s) { out.Verbose("  distid.....: %s\n", IdText(s.distid).c_str()); }
void LengthDataLines(Output& out, const SessionValues& v) {
  out.Verbose("  length.....: %ld\n", static_cast<long>(v.length));
  out.Verbose("  data.......: \"%s\"\n", BufferText(v.data, v.length, kDataSize).c_str());
}

// Received conversation data prints whole: its NUL bytes become '.'.
std::string ReceivedText(SessionValues& v) {
  // A length below 0 or above kDataSize is clamped, so the copy stays inside data; for length 5
  // and bytes "ab\0cd" the text is "ab.cd".
  const int32_t count = std::clamp(v.length, 0, kDataSize);
  // The replacement is made in the buffer itself, so the session's stored data keeps the dots.
  std::replace(v.data, v.data + count, '\0', '.');
  return std::string(v.data, static_cast<size_t>(count));
}

// Opens a conversation as the calling side and keeps the entry with its convid only when cscons
// succeeds.
void Cscons(CommandContext& c) {
  Session* s = NewSession(c, 'c', 1, "CS TEST");
  if (s == nullptr) return;
  const int n = s->number;
  SessionValues& v = s->values;
  Opening(c.out, {"CSCONS(rc, convid, secur, timeout, sendertag, partner, initiator)\n",
                  "       o   o       i      i        i          i        i\n"});
  c.out.Verbose("\nCSCONS(?)    (session: C%d)", n);
  Prompts::Target t = TargetOf(c, *s);
  // The first prompt that returns false ends the command before the verb is called.
  if (!c.prompts.Secur(t) || !c.prompts.Timeout(t) || !c.prompts.Sendertag(t) || !c.prompts.Partner(t) ||
      !c.prompts.Initiator(t)) {
    return;
  }
  c.out.Verbose("\n\nCSCONS(i)    (session: C%d)\n", n);
  PrintSecur(c.out, v.secur);
  TimeoutLine(c.out, v);
  SendertagLine(c.out, v);
  PartnerLine(c.out, v);
  PrintInitiator(c.out, v.initiator);
  c.out.Verbose("\nCSCONS(o)    (session: C%d)", n);
  // rc is zeroed before the call, so the shown value comes from this call.
  s->rc = 0;
  TimedCall(c.out, [&] { c.verbs.cscons(&s->rc, s->convid, Secur(v), &v.timeout, v.sendertag, v.partner, v.initiator); });
  RcLine(c, s->rc);
  if (s->rc == TARN_RC_SUCCESS) {
    c.out.Verbose("  convid.....: %s\n", IdText(s->convid).c_str());
    // %.34s bounds the print to convid's 34 bytes, which need not end in NUL.
    c.out.Quiet("CSCONS() = %d, \"%.34s\"\n", s->rc, s->convid);
    return;
  }
  c.out.Quiet("CSCONS() = %d\n", s->rc);
  // A failed connect gives its entry back to the table.
  c.sessions.Free(*s);
}

// Waits for a partner's conversation; sendertag and initiator are outputs here, as the signature
// line shows.
void Csconr(CommandContext& c) {
  Session* s = NewSession(c, 'c', 0, "CS TEST");
  if (s == nullptr) return;
  const int n = s->number;
  SessionValues& v = s->values;
  Opening(c.out, {"CSCONR(rc, convid, secur, timeout, sendertag, expediter, initiator)\n",
                  "       o   o       i      i        o          i          o\n"});
  c.out.Verbose("\nCSCONR(?)    (session: C%d)", n);
  Prompts::Target t = TargetOf(c, *s);
  if (!c.prompts.Secur(t) || !c.prompts.Timeout(t) || !c.prompts.Expediter(t)) return;
  c.out.Verbose("\n\nCSCONR(i)    (session: C%d)\n", n);
  PrintSecur(c.out, v.secur);
  TimeoutLine(c.out, v);
  ExpediterLine(c.out, v);
  c.out.Verbose("\nCSCONR(o)    (session: C%d)", n);
  // These outputs are cleared first, so values copied from the defaults never show as received
  // ones.
  std::memset(v.sendertag, '\0', sizeof v.sendertag);
  std::memset(v.initiator, '\0', sizeof v.initiator);
  s->rc = 0;
  TimedCall(c.out, [&] { c.verbs.csconr(&s->rc, s->convid, Secur(v), &v.timeout, v.sendertag, v.expediter, v.initiator); });
  RcLine(c, s->rc);
  if (s->rc == TARN_RC_SUCCESS) {
    c.out.Verbose("  convid........: %s\n", IdText(s->convid).c_str());
    c.out.Verbose("  sendertag.....: \"%.20s\"\n", v.sendertag);
    c.out.Verbose("  initiator..: \"%.8s\"\n", v.initiator);
    c.out.Quiet("CSCONR() = %d, \"%.34s\"\n", s->rc, s->convid);
    return;
  }
  c.out.Quiet("CSCONR() = %d\n", s->rc);
  c.sessions.Free(*s);
}

void Cssend(CommandContext& c) {
  Opening(c.out, {"CSSEND(rc, convid, length, data)\n", "       o   i       i       i    \n"});
  c.out.Verbose("\nCSSEND(?)\n");
  // A null session ends the command, and so does a false Data prompt, before anything is printed.
  Session* s = c.sessions.Select('c', c.out, c.answers);
  if (s == nullptr || !c.prompts.Data(TargetOf(c, *s))) return;
  const int n = s->number;
  SessionValues& v = s->values;
  c.out.Verbose("\n\nCSSEND(i)    (session: C%d)\n", n);
  ConvidLine(c.out, *s);
  LengthDataLines(c.out, v);
  c.out.Verbose("\nCSSEND(o)    (session: C%d)", n);
  TimedCall(c.out, [&] { c.verbs.cssend(&s->rc, s->convid, &v.length, v.data); });
  RcLine(c, s->rc);
  c.out.Quiet("CSSEND() = %d\n", s->rc);
}

void Csrecv(CommandContext& c) {
  Opening(c.out, {"CSRECV(rc, convid, timeout, maxlength, actlength, data)\n",
                  "       o   i       i        i          o          o    \n"});
  c.out.Verbose("\nCSRECV(?)\n");
  Session* s = c.sessions.Select('c', c.out, c.answers);
  if (s == nullptr) return;
  Prompts::Target t = TargetOf(c, *s);
  if (!c.prompts.Timeout(t) || !c.prompts.Maxlen(t)) return;
  const int n = s->number;
  SessionValues& v = s->values;
  c.out.Verbose("\n\nCSRECV(i)    (session: C%d)\n", n);
  ConvidLine(c.out, *s);
  TimeoutLine(c.out, v);
  MaxlengthLine(c.out, v);
  c.out.Verbose("\nCSRECV(o)    (session: C%d)", n);
  // The whole buffer is cleared and length set to 0, so afterwards only what csrecv wrote is
  // shown.
  std::memset(v.data, '\0', sizeof v.data);
  s->rc = 0;
  v.length = 0;
  TimedCall(c.out, [&] { c.verbs.csrecv(&s->rc, s->convid, &v.timeout, &v.maxlength, &v.length, v.data); });
  RcLine(c, s->rc);
  if (s->rc != TARN_RC_SUCCESS) {
    c.out.Quiet("CSRECV() = %d\n", s->rc);
    return;
  }
  const std::string text = ReceivedText(v);
  c.out.Verbose("  actlength..: %ld\n", static_cast<long>(v.length));
  c.out.Verbose("  data/asc...: \"%s\"\n", text.c_str());
  // Quiet mode shows at most the first 40 characters of the received text.
  c.out.Quiet("CSRECV() = %d, \"%.40s\"\n", s->rc, text.c_str());
}

void Csrlse(CommandContext& c) {
  Opening(c.out, {"CSRLSE(rc, convid)\n", "       o   i      \n"});
  c.out.Verbose("\nCSRLSE(?)\n");
  Session* s = c.sessions.Select('c', c.out, c.answers);
  if (s == nullptr) return;
  const int n = s->number;
  c.out.Verbose("\n\nCSRLSE(i)    (session: C%d)\n", n);
  ConvidLine(c.out, *s);
  c.out.Verbose("\nCSRLSE(o)    (session: C%d)", n);
  TimedCall(c.out, [&] { c.verbs.csrlse(&s->rc, s->convid); });
  RcLine(c, s->rc);
  c.out.Quiet("CSRLSE() = %d\n", s->rc);
  // The entry is freed whatever rc csrlse returned.
  c.sessions.Free(*s);
}

// A one-shot request and response on a fresh conversation: it connects, sends data, takes the
// answer and frees the entry in every case.
void Csqrsp(CommandContext& c) {
  Session* s = NewSession(c, 'c', 1, "CS TEST");
  if (s == nullptr) return;
  const int n = s->number;
  SessionValues& v = s->values;
  Opening(c.out, {"CSQRSP(rc, id, secur, tmo, stag, part, init, slen, sdata, rmax, rlen, rdata)\n",
                  "       o   o   i      i    i     i     i     i     i      i     o     o\n"});
  c.out.Verbose("\nCSQRSP(?)    (session: C%d)", n);
  Prompts::Target t = TargetOf(c, *s);
  if (!c.prompts.Secur(t) || !c.prompts.Timeout(t) || !c.prompts.Sendertag(t) || !c.prompts.Partner(t) ||
      !c.prompts.Initiator(t) || !c.prompts.Data(t) || !c.prompts.Maxlen(t)) {
    return;
  }
  c.out.Verbose("\n\nCSQRSP(i)    (session: C%d)\n", n);
  PrintSecur(c.out, v.secur);
  TimeoutLine(c.out, v);
  SendertagLine(c.out, v);
  PartnerLine(c.out, v);
  PrintInitiator(c.out, v.initiator);
  c.out.Verbose("  slen.......: %ld\n", static_cast<long>(v.length));
  c.out.Verbose("  sdata......: \"%s\"\n", BufferText(v.data, v.length, kDataSize).c_str());
  MaxlengthLine(c.out, v);
  c.out.Verbose("\nCSQRSP(o)    (session: C%d)", n);
  s->rc = 0;
  // The answer comes back in the very length field and buffer that were sent.
  TimedCall(c.out, [&] {
    c.verbs.csqrsp(&s->rc, s->convid, Secur(v), &v.timeout, v.sendertag, v.partner, v.initiator, &v.length, v.data,
                   &v.maxlength, &v.length, v.data);
  });
  RcLine(c, s->rc);
  if (s->rc == TARN_RC_SUCCESS) {
    // The answer's NULs become dots and its length is clamped, as in Csrecv.
    const std::string text = ReceivedText(v);
    c.out.Verbose("  actlength..: %ld\n", static_cast<long>(v.length));
    c.out.Verbose("  data/asc...: \"%s\"\n", text.c_str());
    c.out.Quiet("CSQRSP() = %d, \"%.40s\"\n", s->rc, text.c_str());
  } else {
    c.out.Quiet("CSQRSP() = %d\n", s->rc);
  }
  c.sessions.Free(*s);
}

// Opens a distribution as the sending side; receipt and initiator are passed only when the prompts
// gave them.
void Dscons(CommandContext& c) {
  Session* s = NewSession(c, 'd', 1, "DS TEST");
  if (s == nullptr) return;
  const int n = s->number;
  SessionValues& v = s->values;
  Opening(c.out, {"DSCONS(rc, distid, secur, timeout, sendertag, partner, receipt, prio, initiator)\n",
                  "       o   o       i      i        i          i        i        i     i\n"});
  c.out.Verbose("\nDSCONS(?)    (session: D%d)", n);
  Prompts::Target t = TargetOf(c, *s);
  if (!c.prompts.Secur(t)) return;
  // A distribution waits for no partner: no time-out is the default here.
  if (v.timeout == 0) v.timeout = -1;
  if (!c.prompts.Timeout(t) || !c.prompts.Sendertag(t) || !c.prompts.Partner(t) || !c.prompts.Receipt(t) ||
      !c.prompts.Prio(t) || !c.prompts.Initiator(t)) {
    return;
  }
  // The receipt record goes to dscons only when HasReceipt reports one; otherwise null is passed.
  const bool receipt = HasReceipt(v);
  // An initiator whose first byte is NUL or blank counts as none and is passed as null.
  const bool initiator = v.initiator[0] != '\0' && v.initiator[0] != ' ';
  c.out.Verbose("\n\nDSCONS(i)    (session: D%d)\n", n);
  PrintSecur(c.out, v.secur);
  TimeoutLine(c.out, v);
  SendertagLine(c.out, v);
  PartnerLine(c.out, v);
  if (!receipt) {
    c.out.Verbose("  receipt....: None\n");
  } else if (c.out.IsVerbose()) {
    c.out.Print("  receipt\n");
    c.out.Print("   .partner..: \"%.8s\"\n", v.receipt.partner);
    c.out.Print("   .rc.......: %d (%s)\n", v.receipt.rc, RcText(c.verbs, v.receipt.rc).c_str());
    c.out.Print("   .length...: %d\n", v.receipt.length);
    // The receipt data is shown up to its length, bounded by the size of its data field.
    c.out.Print("   .data.....: \"%s\"\n", BufferText(v.receipt.data, v.receipt.length, sizeof v.receipt.data).c_str());
  }
  c.out.Verbose("  prio.......: '%c'\n", v.prio);
  PrintInitiator(c.out, v.initiator);
  c.out.Verbose("\nDSCONS(o)    (session: D%d)", n);
  s->rc = 0;
  TimedCall(c.out, [&] {
    c.verbs.dscons(&s->rc, s->distid, Secur(v), &v.timeout, v.sendertag, v.partner, receipt ? &v.receipt : nullptr,
                   &v.prio, initiator ? v.initiator : nullptr);
  });
  // The -1 set above becomes 0 again after the call, and so does a -1 typed at the prompt.
  if (v.timeout == -1) v.timeout = 0;
  RcLine(c, s->rc);
  if (s->rc == TARN_RC_SUCCESS) {
    DistidLine(c.out, *s);
    c.out.Quiet("DSCONS() = %d, \"%.34s\"\n", s->rc, s->distid);
    return;
  }
  c.out.Quiet("DSCONS() = %d\n", s->rc);
  c.sessions.Free(*s);
}

// Waits for an incoming distribution; the rectype it returns decides later how Dsrecv reads this
// session.
void Dsconr(CommandContext& c) {
  Session* s = NewSession(c, 'd', 0, "DS TEST");
  if (s == nullptr) return;
  const int n = s->number;
  SessionValues& v = s->values;
  Opening(c.out, {"DSCONR(rc, distid, secur, timeout, sendertag, expediter, rectype, initiator)\n",
                  "       o   o       i      i        o          i          o        o\n"});
  c.out.Verbose("\nDSCONR(?)    (session: D%d)", n);
  Prompts::Target t = TargetOf(c, *s);
  if (!c.prompts.Secur(t) || !c.prompts.Timeout(t) || !c.prompts.Expediter(t)) return;
  c.out.Verbose("\n\nDSCONR(i)    (session: D%d)\n", n);
  PrintSecur(c.out, v.secur);
  TimeoutLine(c.out, v);
  ExpediterLine(c.out, v);
  c.out.Verbose("\nDSCONR(o)    (session: D%d)", n);
  // rectype, sendertag and initiator are outputs; they are reset so an earlier value or a default
  // never shows as received.
  s->rectype = ' ';
  std::memset(v.sendertag, '\0', sizeof v.sendertag);
  std::memset(v.initiator, '\0', sizeof v.initiator);
  s->rc = 0;
  TimedCall(c.out, [&] {
    c.verbs.dsconr(&s->rc, s->distid, Secur(v), &v.timeout, v.sendertag, v.expediter, &s->rectype, v.initiator);
  });
  RcLine(c, s->rc);
  if (s->rc == TARN_RC_SUCCESS) {
    DistidLine(c.out, *s);
    c.out.Verbose("  sendertag..: \"%.20s\"\n", v.sendertag);
    c.out.Verbose("  rectype....: '%c'\n", s->rectype);
    c.out.Verbose("  initiator..: \"%.8s\"\n", v.initiator);
    c.out.Quiet("DSCONR() = %d, \"%.34s\"\n", s->rc, s->distid);
    return;
  }
  c.out.Quiet("DSCONR() = %d\n", s->rc);
  c.sessions.Free(*s);
}

void Dssend(CommandContext& c) {
  Opening(c.out, {"DSSEND(rc, distid, length, data)\n", "       o   i       i       i    \n"});
  c.out.Verbose("\nDSSEND(?)\n");
  Session* s = c.sessions.Select('d', c.out, c.answers);
  if (s == nullptr || !c.prompts.Data(TargetOf(c, *s))) return;
  const int n = s->number;
  SessionValues& v = s->values;
  c.out.Verbose("\n\nDSSEND(i)    (session: D%d)\n", n);
  DistidLine(c.out, *s);
  LengthDataLines(c.out, v);
  c.out.Verbose("\nDSSEND(o)    (session: D%d)", n);
  TimedCall(c.out, [&] { c.verbs.dssend(&s->rc, s->distid, &v.length, v.data); });
  RcLine(c, s->rc);
  c.out.Quiet("DSSEND() = %d\n", s->rc);
}

void Dsrecv(CommandContext& c) {
  Opening(c.out, {"DSRECV(rc, distid, maxlength, actlength, data)\n",
                  "       o   i       i          o          o    \n"});
  c.out.Verbose("\nDSRECV(?)\n");
  Session* s = c.sessions.Select('d', c.out, c.answers);
  if (s == nullptr || !c.prompts.Maxlen(TargetOf(c, *s))) return;
  const int n = s->number;
  SessionValues& v = s->values;
  c.out.Verbose("\n\nDSRECV(i)    (session: D%d)\n", n);
  DistidLine(c.out, *s);
  MaxlengthLine(c.out, v);
  c.out.Verbose("\nDSRECV(o)    (session: D%d)", n);
  s->rc = 0;
  v.length = 0;
  v.data[0] = '\0';
  // Only a session whose dsconr returned 'R' reads a receipt record; entries opened by dscons or
  // dsrcns keep the ' ' that New set.
  const bool receipt = s->rectype == 'R';
  // A receipt is read into the receipt record, which holds no more than the library's record.
  int32_t receiptMax = std::min(v.maxlength, static_cast<int32_t>(sizeof v.receipt));
  TimedCall(c.out, [&] {
    if (receipt) {
      // A copy of the limit is passed, so the session's maxlength stays unchanged; a maxlength of
      // 9999 becomes sizeof(TARNRECEIPT).
      c.verbs.dsrecv(&s->rc, s->distid, &receiptMax, &v.length, &v.receipt);
    } else {
      c.verbs.dsrecv(&s->rc, s->distid, &v.maxlength, &v.length, v.data);
    }
  });
  RcLine(c, s->rc);
  if (s->rc != TARN_RC_SUCCESS) {
    c.out.Quiet("DSRECV() = %d\n", s->rc);
    return;
  }
  if (receipt) {
    const TARNRECEIPT& r = v.receipt;
    const std::string text = BufferText(r.data, r.length, sizeof r.data);
    if (c.out.IsVerbose()) {
      c.out.Print("  receipt\n");
      c.out.Print("   .distid...: %s\n", IdText(r.distid).c_str());
      c.out.Print("   .partner..: \"%.8s\"\n", r.partner);
      c.out.Print("   .rc.......: %d (%s)\n", r.rc, RcText(c.verbs, r.rc).c_str());
      c.out.Print("   .length...: %d\n", r.length);
      c.out.Print("   .data.....: \"%s\"\n", text.c_str());
    }
    // Quiet mode shows at most 20 characters of the receipt text.
    c.out.Quiet("DSRECV() = %d, \"%.20s\"\n", s->rc, text.c_str());
    return;
  }
  // Plain data is shown through BufferText, bounded by kDataSize, without the NUL-to-dot change
  // that Csrecv makes.
  const std::string text = BufferText(v.data, v.length, kDataSize);
  c.out.Verbose("  actlength..: %ld\n", static_cast<long>(v.length));
  c.out.Verbose("  data.......: \"%s\"\n", text.c_str());
  c.out.Quiet("DSRECV() = %d, \"%.40s\"\n", s->rc, text.c_str());
}

void Dsrlse(CommandContext& c) {
  Opening(c.out, {"DSRLSE(rc, distid, rvalue)\n", "       o   i       i      \n"});
  c.out.Verbose("\nDSRLSE(?)\n");
  Session* s = c.sessions.Select('d', c.out, c.answers);
  // rvalue comes from its prompt and is passed by address; the entry is freed after the call
  // whatever the rc.
  if (s == nullptr || !c.prompts.Rvalue(TargetOf(c, *s))) return;
  const int n = s->number;
  SessionValues& v = s->values;
  c.out.Verbose("\n\nDSRLSE(i)    (session: D%d)\n", n);
  DistidLine(c.out, *s);
  c.out.Verbose("  rvalue.....: %d\n", v.rvalue);
  c.out.Verbose("\nDSRLSE(o)    (session: D%d)", n);
  TimedCall(c.out, [&] { c.verbs.dsrlse(&s->rc, s->distid, &v.rvalue); });
  RcLine(c, s->rc);
  c.out.Quiet("DSRLSE() = %d\n", s->rc);
  c.sessions.Free(*s);
}

// Its summary, timing and new id show in both modes; it has no quiet result line.
void Dsrcns(CommandContext& c) {
  // No sendertag default is set, since dsrcns takes none.
  Session* s = NewSession(c, 'd', 1, nullptr);
  if (s == nullptr) return;
  const int n = s->number;
  SessionValues& v = s->values;
  Opening(c.out, {"DSRCNS(rc, distid, secur, partner, initiator)\n", "       o   o/i     i      i        i         \n"});
  c.out.Verbose("\nDSRCNS(?)    (session: D%d)", n);
  Prompts::Target t = TargetOf(c, *s);
  // Dsid gets the session itself rather than a Target, as distid is both input and output here.
  if (!c.prompts.Dsid(*s) || !c.prompts.Secur(t) || !c.prompts.Partner(t) || !c.prompts.Initiator(t)) return;
  c.out.Print("\n\nDSCRNS(i)    (session: D%d)\n", n);
  PrintSecur(c.out, v.secur, true);
  PartnerLine(c.out, v, true);
  PrintInitiator(c.out, v.initiator, true);
  c.out.Print("\nDSRCNS(o)    (session: D%d)", n);
  s->rc = 0;
  TimedCall(c.out, [&] { c.verbs.dsrcns(&s->rc, s->distid, Secur(v), v.partner, v.initiator); }, true);
  RcLine(c, s->rc);
  if (s->rc == TARN_RC_SUCCESS) {
    c.out.Print("  distid.....: %s\n", IdText(s->distid).c_str());
    return;
  }
  // Only a failed dsrcns frees the entry; on success the distid is printed and the session stays
  // open.
  c.sessions.Free(*s);
}

// Unlike Dsrlse, this command leaves the session in use after dsprls.
void Dsprls(CommandContext& c) {
  Opening(c.out, {"DSPRLS(rc, distid)\n", "       o   i       "});
  c.out.Verbose("\nDSPRLS(?)\n");
  Session* s = c.sessions.Select('d', c.out, c.answers);
  if (s == nullptr) return;
  const int n = s->number;
  c.out.Verbose("\n\nDSPRLS(i)    (session: D%d)\n", n);
  DistidLine(c.out, *s);
  c.out.Verbose("\nDSPRLS(o)    (session: D%d)", n);
  TimedCall(c.out, [&] { c.verbs.dsprls(&s->rc, s->distid); });
  RcLine(c, s->rc);
  c.out.Quiet("DSPRLS() = %d\n", s->rc);
}

// consrv and discsrv: one prompt, the server name.
void ServerCommand(CommandContext& c, bool connect) {
  const char* verb = connect ? "CONSRV" : "DISCSRV";
  Opening(c.out, {connect ? "CONSRV(rc, server)\n" : "DISCSRV(rc, server)\n",
                  connect ? "       o   i      \n" : "        o   i      \n"});
  Defaults& d = c.sessions.Remembered();
  // The server prompt works on the program-wide defaults, not on a session, so no entry is taken
  // or selected.
  if (!c.prompts.Server(d)) return;
  c.out.Verbose("\n\n%s(i)    server: \"%.8s\"\n", verb, d.server);
  c.out.Verbose("\n%s(o)    ()\n", verb);
  int16_t rc = 0;
  // consrv and discsrv have one type, so the ternary picks the verb to call; rc is local because
  // no session holds it.
  TimedCall(c.out, [&] { (connect ? c.verbs.consrv : c.verbs.discsrv)(&rc, d.server); });
  RcLine(c, rc);
  c.out.Quiet("%s() = %d\n", verb, rc);
}

void Consrv(CommandContext& c) { ServerCommand(c, true); }
void Discsrv(CommandContext& c) { ServerCommand(c, false); }

void Tarnsi(CommandContext& c) {
  Opening(c.out, {"TARNSI(rc, userid, password, seclen, secdata\n", "        o   i       i         i       i\n"});
  c.out.Verbose("\nTARNSI(?)");
  Defaults& d = c.sessions.Remembered();
  if (!c.prompts.Userid(d) || !c.prompts.Password(d) || !c.prompts.Secdata(d)) return;
  // Empty values are printed as None.
  auto shown = [](const char* value) { return value[0] == '\0' ? "None" : value; };
  c.out.Verbose("\n\nTARNSI(i)\n");
  c.out.Verbose("  userid.....: %s\n", shown(d.userid));
  c.out.Verbose("  password...: %s\n", shown(d.password));
  c.out.Verbose("  secdata....: %s\n", shown(d.secdata));
  c.out.Verbose("\nTARNSI(o)");
  int16_t rc = 0;
  // Every argument, seclen included, comes from the program-wide defaults the prompts just filled.
  TimedCall(c.out, [&] { c.verbs.tarnsi(&rc, d.userid, d.password, &d.seclen, d.secdata); });
  RcLine(c, rc);
  c.out.Quiet("TARNSI() = %d\n", rc);
}

struct VerbCommand {
  const char* name;
  void (*run)(CommandContext&);
};

// The names are the exact lower-case command words, scanned in this order by RunVerbCommand.
constexpr VerbCommand kCommands[] = {
    {"cscons", Cscons}, {"csconr", Csconr}, {"cssend", Cssend}, {"csrecv", Csrecv},   {"csrlse", Csrlse},
    {"csqrsp", Csqrsp}, {"dscons", Dscons}, {"dsconr", Dsconr}, {"dssend", Dssend},   {"dsrecv", Dsrecv},
    {"dsrlse", Dsrlse}, {"dsrcns", Dsrcns}, {"dsprls", Dsprls}, {"consrv", Consrv},   {"discsrv", Discsrv},
    {"tarnsi", Tarnsi},
};

}  // namespace

// The scan compares names exactly and is case-sensitive: "CSCONS" matches nothing and gives false
// without running a command.
bool RunVerbCommand(CommandContext& c, std::string_view name) {
  for (const VerbCommand& command : kCommands) {
    if (name == command.name) {
      command.run(c);
      return true;
    }
  }
  return false;
}

}  // namespace tarnedu
