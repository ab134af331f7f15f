#pragma once
// The fault script: tests tell the server how its next replies are to go wrong, and watch what the
// client does. A step applies to the next reply of any kind (START replies excepted), or to the next
// reply to one request kind ("CSRECV", "START" for the START reply, "ERROR" for the error reply to a
// request that could not be parsed); `count` replies in a row take it. Steps are used in the order
// given. The script may be changed from any thread.
//
//   server.Script().Next(Fault::CloseAfterPrefix);               // the next reply
//   server.Script().Next(Fault::Delay, 300);                     // the next reply, 300 ms late
//   server.Script().OnKind("CSRECV", Fault::ErrorReply, -31);    // the next CSRECV reply
//   server.Script().StartReply('3', 1, 30000);                   // the next START announces 30000
//
// StopReading also shrinks the connection's receive buffer to the smallest the kernel allows, so
// that the client's sends back up soon. A request the server was already waiting for when the
// reply went out (a reply that waited, or a delayed one) is dropped unanswered. From then on the
// connection only watches for the client's close or reset, and keep-alive probes find a client
// that has gone without either getting through; the connection is let go then. A close that the
// client's kernel holds back behind requests the server never took is seen only when that kernel
// gives the connection up (minutes later), or when the server stops.
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace tarnserver {

enum class Fault {
  Delay,             // sent `value` milliseconds late (other replies may overtake it)
  Silence,           // never sent
  CloseBeforeReply,  // the connection is closed instead (replies before it still go out)
  CloseAfterPrefix,  // the 4-byte length prefix is sent, then the connection is closed
  CloseMidBody,      // the prefix and half the message, then the connection is closed
  StallAfter,        // only the first `value` bytes of the framed reply (prefix included) are written; then
                     // the connection writes nothing more (later replies are dropped) but stays open and
                     // reads requests until the client closes it
  SplitBytes,        // written one byte per write call: the same bytes, arriving in 1-byte pieces
  StopReading,       // sent, and then no more requests are read on that connection until the client closes
                     // it (see below)
  ErrorReply,        // an error reply: flag "E" and `value` as the code at offset 39
  UnknownRequestId,  // the request id at offset 31 is "XXXXXXXX"
  OverLong,          // padded with blanks to `value` bytes (0: one more than the client's limit)
  TooShort,          // cut to 43 bytes (a START reply to 16)
  BadBodyLength,     // the body length says one byte more than there is (START: authentication length 1)
  MissingTrailer,    // the trailer left out; a kind without one gets an empty trailer it must not have
  TrailingBytes,     // one blank after the last field
  BadExtension,      // the extension block's length runs past the body
  BadRecordLength,   // CSRECV, CSQRSP: the record's length one more than its block holds;
                     // DSCRCV, DSRECV: the data block one longer than the message; others: as BadBodyLength
  StartReply,        // a START reply with the step's flag, code and message limit
};

struct FaultStep {
  Fault fault = Fault::Silence;
  int value = 0;
  std::string kind;  // empty: any reply but START
  int count = 1;
  // Fault::StartReply: flag "E" gives the error form with the code at offset 39; `startShort` the
  // 17-byte form. A message limit above 0 is announced and also enforced on that connection.
  char startFlag = '3';
  int startCode = 1;
  int startLimit = 0;
  bool startShort = false;
};

class FaultScript {
 public:
  FaultScript& Next(Fault fault, int value = 0, int count = 1);
  FaultScript& OnKind(std::string_view kind, Fault fault, int value = 0, int count = 1);
  FaultScript& StartReply(char flag, int code, int messageLimit = 0, bool shortForm = false);
  FaultScript& Add(FaultStep step);
  void Clear();
  // Steps not used up yet.
  size_t Pending() const;

  // Server side: the step for the next reply of this kind: "START", a request kind, or "ERROR" for
  // the error reply to a request too malformed to have a kind.
  std::optional<FaultStep> Take(std::string_view replyKind);

 private:
  mutable std::mutex mutex_;
  std::deque<FaultStep> steps_;
};

// The framed reply `framed` (prefix included) spoiled as the step says; for the malformation faults
// and UnknownRequestId and OverLong. `clientLimit` is the largest message the client takes.
std::string Spoil(std::string_view framed, const FaultStep& step, std::string_view replyKind, size_t clientLimit);

}  // namespace tarnserver
