#pragma once
// The session table and the remembered defaults. All of it is plain fixed-size storage: a session
// is an entry of the table, never allocated. Text fields are fixed-width and NUL-padded when the
// value is shorter (the library reads them up to the width or a NUL); nothing is ever written past
// a field's width.
#include <cstddef>
#include <cstdint>

#include "client/include/tarncl.h"

namespace tarnedu {

class Answers;
class Output;
class Prompts;
struct VerbTable;

constexpr int kSessionCount = 50;  // entry 0 is never used: at most 49 sessions at a time
constexpr int kDataSize = 10000;

#pragma pack(push, 1)
// The security record as the connect verbs read it (usdlen, then the bytes). The console's user data
// field holds 100 characters, one more than the library accepts, so that the library's own check of
// the length can be shown.
struct SecurRecord {
  uint16_t usdlen;
  char usdata[100];
};
#pragma pack(pop)
static_assert(offsetof(SecurRecord, usdata) == offsetof(TARNSECUR, usdata));

// The values a new session copies from the remembered defaults, and that the prompts write back.
struct SessionValues {
  SecurRecord secur;
  // Passed to dscons and filled by dsrecv as one record; sized as the library's receipt record,
  // so that a received receipt of any allowed length fits.
  TARNRECEIPT receipt;
  char sendertag[20];
  char partner[8];
  char expediter[8];
  char data[kDataSize];
  int32_t length;  // of the data to send; after a receive, the length received
  char prio;
  int16_t rvalue;
  int32_t timeout;
  int32_t maxlength;
  char initiator[8];
};

struct Session {
  int32_t number;
  int32_t inUse;
  int32_t direction;  // 1: opened by cscons, csqrsp, dscons or dsrcns; 0: by csconr or dsconr
  char kind;          // 'c' conversation, 'd' distribution
  char convid[34];
  char distid[34];
  char rectype;  // the record type dsconr returned
  int16_t rc;    // of the last verb on this session
  SessionValues values;
};

struct Defaults {
  char server[9];  // NUL-terminated, at most 8 characters
  SessionValues session;
  // tarnsi's values, program-wide and NUL-terminated.
  char userid[25];
  char password[17];
  char secdata[51];
  int32_t seclen;
};

// Copies text into a fixed-width field: at most width bytes, the rest NUL.
void SetField(char* field, std::size_t width, const char* text, std::size_t length);
template <std::size_t N>
void SetField(char (&field)[N], const char* text, std::size_t length) {
  SetField(field, N, text, length);
}
// The length of a fixed-width field's value: up to its width or its first NUL.
template <std::size_t N>
std::size_t FieldLength(const char (&field)[N]) {
  std::size_t n = 0;
  while (n < N && field[n] != '\0') ++n;
  return n;
}

class SessionTable {
 public:
  SessionTable();

  Defaults& Remembered() { return defaults_; }
  const Defaults& Remembered() const { return defaults_; }
  const Session& Entry(int number) const { return entries_[number]; }
  int Current() const { return current_; }

  // Takes the lowest free entry for kind 'c' or 'd' and copies the remembered defaults into it;
  // prints the limit message and gives null when all 49 are in use.
  Session* New(char kind, Output& out);
  // Asks which open session of the kind to use; null when there is none, when the answer is 0,
  // when a command file ends while the question repeats, or at the end of keyboard input.
  Session* Select(char kind, Output& out, Answers& answers);
  void Free(Session& session);
  // show, list
  void List(Output& out) const;
  // Releases every open session, printing each release and its rc.
  void CloseAll(Output& out, const VerbTable& verbs);

 private:
  Session* Proposal(char kind);

  Session entries_[kSessionCount];
  int current_ = 0;
  Defaults defaults_;
};

}  // namespace tarnedu
