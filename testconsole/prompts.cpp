/*
 * Each prompt prints its current value with Verbose and reads one answer through Answers. When the
 * answer is not empty, it converts the answer and stores it in the session's values and the
 * remembered ones, or in the Defaults. Text answers stop at their first NUL, names are
 * upper-cased, and numbers are clamped to the range of their field's type. A false from Ask is
 * returned at once, before that read stores anything.
 */
#include "testconsole/prompts.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "testconsole/answers.h"
#include "testconsole/output.h"

namespace tarnedu {
namespace {

// A text answer ends at its first NUL, as a C string does; only data keeps every byte.
std::string_view Text(const std::string& answer) { return std::string_view(answer.c_str()); }

// Only ASCII letters change; every other byte passes as it is.
std::string Upper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

// A decimal number as atoi reads it (no digits: 0), kept within [low, high].
long Number(const std::string& answer, long low, long high) {
  // strtol gives a long, which may be wider than the field: "99999" for rvalue becomes 32767, and
  // an answer with no digits gives 0.
  return std::clamp(std::strtol(answer.c_str(), nullptr, 10), low, high);
}

template <size_t N>
void Set(char (&field)[N], std::string_view text) {
  SetField(field, text.data(), text.size());
}

// userid, password and secdata: an answer beginning with a blank or '-' empties the value.
template <size_t N>
void SetSignIn(char (&value)[N], const std::string& answer) {
  std::string_view text = Text(answer);
  // An answer that starts with a NUL is not empty, yet its text is, and it also empties the value.
  if (text.empty() || text[0] == ' ' || text[0] == '-') text = {};
  // Only N - 1 bytes are written and the last is forced to NUL, so the value always prints as a C
  // string with %s.
  SetField(value, N - 1, text.data(), text.size());
  value[N - 1] = '\0';
}

}  // namespace

bool HasReceipt(const SessionValues& values) {
  // A blank first byte counts as no partner, just as a NUL does.
  return values.receipt.partner[0] != '\0' && values.receipt.partner[0] != ' ';
}

bool Prompts::Ask(std::string* answer) { return answers_.Read(answer); }

bool Prompts::Server(Defaults& defaults) {
  out_.Verbose("\n  server (\"%.8s\"): ", defaults.server);
  std::string answer;
  if (!Ask(&answer)) return false;
  if (answer.empty()) return true;
  const std::string name = Upper(Text(answer));
  // All but the last byte take the name, and the last is set to NUL, so a long name is cut one
  // short of the field.
  SetField(defaults.server, sizeof defaults.server - 1, name.data(), name.size());
  defaults.server[sizeof defaults.server - 1] = '\0';
  return true;
}

bool Prompts::Secur(Target t) {
  SecurRecord& secur = t.session.secur;
  if (secur.usdlen == 0) {
    out_.Verbose("\n  secur.usdata (None): ");
  } else {
    out_.Verbose("\n  secur.usdata (\"%s\"): ",
                 BufferText(secur.usdata, secur.usdlen, sizeof secur.usdata).c_str());
  }
  std::string answer;
  if (!Ask(&answer)) return false;
  if (answer.empty()) return true;
  std::string_view text = Text(answer);
  // For example, an answer of "-" stores empty text and usdlen 0, which PrintSecur then shows as
  // None.
  if (text.empty() || text[0] == ' ' || text[0] == '-') text = {};
  Set(secur.usdata, text);
  // usdlen counts the text as Text cut it, never more than the buffer holds.
  secur.usdlen = static_cast<uint16_t>(std::min(text.size(), sizeof secur.usdata));
  t.remembered.secur = secur;
  return true;
}

bool Prompts::Timeout(Target t) {
  out_.Verbose("\n  timeout (%ld): ", static_cast<long>(t.session.timeout));
  std::string answer;
  if (!Ask(&answer)) return false;
  if (answer.empty()) return true;
  t.session.timeout = t.remembered.timeout = static_cast<int32_t>(Number(answer, INT32_MIN, INT32_MAX));
  return true;
}

bool Prompts::Sendertag(Target t) {
  out_.Verbose("\n  sendertag (\"%.20s\"): ", t.session.sendertag);
  std::string answer;
  if (!Ask(&answer)) return false;
  if (answer.empty()) return true;
  Set(t.session.sendertag, Text(answer));
  Set(t.remembered.sendertag, Text(answer));
  return true;
}

bool Prompts::Partner(Target t) {
  out_.Verbose("\n  partner (\"%.8s\"): ", t.session.partner);
  std::string answer;
  if (!Ask(&answer)) return false;
  if (answer.empty()) return true;
  Set(t.session.partner, Upper(Text(answer)));
  Set(t.remembered.partner, Upper(Text(answer)));
  return true;
}

bool Prompts::Expediter(Target t) {
  out_.Verbose("\n  expediter (\"%.8s\"): ", t.session.expediter);
  std::string answer;
  if (!Ask(&answer)) return false;
  if (answer.empty()) return true;
  Set(t.session.expediter, Upper(Text(answer)));
  Set(t.remembered.expediter, Upper(Text(answer)));
  return true;
}

bool Prompts::Initiator(Target t) {
  if (t.session.initiator[0] == '\0') {
    out_.Verbose("\n  initiator (None): ");
  } else {
    out_.Verbose("\n  initiator (\"%.8s\"): ", t.session.initiator);
  }
  std::string answer;
  if (!Ask(&answer)) return false;
  if (answer.empty()) return true;
  // Up to the first blank: an answer beginning with a blank empties it.
  std::string_view text = Text(answer);
  // find gives npos when there is no blank, and substr then keeps everything: "ab cd" becomes
  // "AB", and " x" becomes empty.
  text = text.substr(0, text.find(' '));
  Set(t.session.initiator, Upper(text));
  Set(t.remembered.initiator, Upper(text));
  return true;
}

bool Prompts::Data(Target t) {
  out_.Verbose("\n  data (\"%s\")\n  : ", BufferText(t.session.data, t.session.length, kDataSize).c_str());
  std::string answer;
  if (!Ask(&answer)) return false;
  if (answer.empty()) return true;
  // Every byte of the answer is data, a NUL that a command file quotes included.
  const int32_t length = static_cast<int32_t>(std::min(answer.size(), static_cast<size_t>(kDataSize)));
  for (SessionValues* v : {&t.session, &t.remembered}) {
    SetField(v->data, answer.data(), static_cast<size_t>(length));
    v->length = length;
  }
  return true;
}

bool Prompts::Maxlen(Target t) {
  out_.Verbose("\n  maxlen (%ld): ", static_cast<long>(t.session.maxlength));
  std::string answer;
  if (!Ask(&answer)) return false;
  if (answer.empty()) return true;
  // The receive buffer holds kDataSize bytes: a larger maximum is cut to it.
  t.session.maxlength = t.remembered.maxlength = static_cast<int32_t>(Number(answer, INT32_MIN, kDataSize));
  return true;
}

bool Prompts::Rvalue(Target t) {
  out_.Verbose("\n  rvalue (%d): ", t.session.rvalue);
  std::string answer;
  if (!Ask(&answer)) return false;
  if (answer.empty()) return true;
  t.session.rvalue = t.remembered.rvalue = static_cast<int16_t>(Number(answer, INT16_MIN, INT16_MAX));
  return true;
}

bool Prompts::Prio(Target t) {
  out_.Verbose("\n  prio < 'N' ! 'E' ! ' ' > ('%c'): ", t.session.prio);
  std::string answer;
  if (!Ask(&answer)) return false;
  if (answer.empty()) return true;
  // Only the first byte counts: "normal" gives 'N' and a lone blank gives ' '. The byte is not
  // checked against N, E or blank.
  t.session.prio = t.remembered.prio = Upper(answer.substr(0, 1))[0];
  return true;
}

bool Prompts::Receipt(Target t) {
  TARNRECEIPT& receipt = t.session.receipt;
  if (receipt.partner[0] == '\0') {
    out_.Verbose("\n  receipt.partner (None): ");
  } else {
    out_.Verbose("\n  receipt.partner (\"%.8s\"): ", receipt.partner);
  }
  std::string answer;
  if (!Ask(&answer)) return false;
  // An empty answer keeps the partner, and the rc and data prompts below still follow when it
  // names one.
  if (!answer.empty()) {
    Set(receipt.partner, Upper(Text(answer)));
    // A partner that is empty or begins with a blank asks for no receipt.
    if (!HasReceipt(t.session)) std::memset(receipt.partner, '\0', sizeof receipt.partner);
    std::memcpy(t.remembered.receipt.partner, receipt.partner, sizeof receipt.partner);
  }
  // With no partner the rc and data questions are not asked, so a command file must give no words
  // for them.
  if (!HasReceipt(t.session)) return true;

  // The check spares the tarnrc call inside RcText in quiet mode, where Verbose would print
  // nothing anyway.
  if (out_.IsVerbose()) {
    out_.Verbose("\n         .rc (%d (%s) ): ", receipt.rc, RcText(verbs_, receipt.rc).c_str());
  }
  if (!Ask(&answer)) return false;
  if (!answer.empty()) {
    receipt.rc = t.remembered.receipt.rc = static_cast<int16_t>(Number(answer, INT16_MIN, INT16_MAX));
  }

  out_.Verbose("\n         .data (\"%s\"): ",
               BufferText(receipt.data, receipt.length, sizeof receipt.data).c_str());
  if (!Ask(&answer)) return false;
  if (answer.empty()) return true;
  // The data keeps every byte of the answer, a quoted NUL included, up to the size of
  // receipt.data; the length is stored as int16_t.
  const size_t length = std::min(answer.size(), sizeof receipt.data);
  for (TARNRECEIPT* r : {&receipt, &t.remembered.receipt}) {
    SetField(r->data, answer.data(), length);
    r->length = static_cast<int16_t>(length);
  }
  return true;
}

bool Prompts::Dsid(Session& session) {
  out_.Verbose("\n  dsid (\"%.34s\"): ", session.distid);
  std::string answer;
  if (!Ask(&answer)) return false;
  if (answer.empty()) return true;
  // A shorter id is padded with blanks, as ids are on the wire.
  const std::string id = Upper(Text(answer));
  // For example, "ab" stores AB, and blanks fill the rest of distid, with no NUL written.
  std::memset(session.distid, ' ', sizeof session.distid);
  std::memcpy(session.distid, id.data(), std::min(id.size(), sizeof session.distid));
  return true;
}

bool Prompts::Userid(Defaults& defaults) {
  if (defaults.userid[0] == '\0') {
    out_.Verbose("\n  userid (None): ");
  } else {
    out_.Verbose("\n  userid (\"%s\"): ", defaults.userid);
  }
  std::string answer;
  if (!Ask(&answer)) return false;
  // An empty answer keeps the value, and one starting with a blank or '-' empties it through
  // SetSignIn.
  if (!answer.empty()) SetSignIn(defaults.userid, answer);
  return true;
}

bool Prompts::Password(Defaults& defaults) {
  if (defaults.password[0] == '\0') {
    out_.Verbose("\n  password (None): ");
  } else {
    out_.Verbose("\n  password (\"%s\"): ", defaults.password);
  }
  std::string answer;
  if (!Ask(&answer)) return false;
  if (!answer.empty()) SetSignIn(defaults.password, answer);
  return true;
}

bool Prompts::Secdata(Defaults& defaults) {
  if (defaults.secdata[0] == '\0') {
    out_.Verbose("\n  secdata (None): ");
  } else {
    out_.Verbose("\n  secdata (\"%s\"): ", defaults.secdata);
  }
  std::string answer;
  if (!Ask(&answer)) return false;
  if (answer.empty()) return true;
  SetSignIn(defaults.secdata, answer);
  // seclen follows the stored text, so an emptied value gives 0.
  defaults.seclen = static_cast<int32_t>(std::strlen(defaults.secdata));
  return true;
}

}  // namespace tarnedu
