/*
 * Holds the test fault script and spoils framed replies as its steps say. Steps are added under a
 * mutex from any thread. Take hands out the first step that matches a reply's kind and counts it
 * down. Spoil removes the 4-byte prefix and edits fixed-offset fields of the message for the
 * malformation faults. It then writes a new prefix for the changed length. Faults about timing or
 * the connection pass through Spoil unchanged.
 */
#include "server/faults.h"

#include "server/kinds.h"
#include "server/replies.h"
#include "server/wireio.h"

namespace tarnserver {

FaultScript& FaultScript::Next(Fault fault, int value, int count) { return Add(FaultStep{fault, value, "", count}); }

FaultScript& FaultScript::OnKind(std::string_view kind, Fault fault, int value, int count) {
  return Add(FaultStep{fault, value, std::string(kind), count});
}

FaultScript& FaultScript::StartReply(char flag, int code, int messageLimit, bool shortForm) {
  // Bound to kind "START" with count 1, so only the next START reply takes it.
  FaultStep step{Fault::StartReply, 0, "START", 1};
  step.startFlag = flag;
  step.startCode = code;
  step.startLimit = messageLimit;
  step.startShort = shortForm;
  return Add(step);
}

FaultScript& FaultScript::Add(FaultStep step) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A step with a count of 0 or less is dropped, since it could never be used.
  if (step.count > 0) steps_.push_back(std::move(step));
  return *this;
}

void FaultScript::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  steps_.clear();
}

size_t FaultScript::Pending() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return steps_.size();
}

std::optional<FaultStep> FaultScript::Take(std::string_view replyKind) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto it = steps_.begin(); it != steps_.end(); ++it) {
    // An empty kind matches any reply but START; Next(Delay) therefore skips a START reply and
    // applies to the reply after it.
    bool matches = it->kind.empty() ? replyKind != "START" : it->kind == replyKind;
    if (!matches) continue;
    // The caller gets a copy; with count 2 the step stays queued with count 1 for the next
    // matching reply.
    FaultStep step = *it;
    if (--it->count <= 0) steps_.erase(it);
    return step;
  }
  return std::nullopt;
}

namespace {

constexpr size_t kPrefix = 4;

// Edits that would run past the end are skipped, as on a message already cut short.
bool Fits(const std::string& message, size_t at, size_t width) { return at + width <= message.size(); }

void AddToNumber(std::string& message, size_t at, size_t width, int64_t delta) {
  if (!Fits(message, at, width)) return;
  FieldReader reader(message, at);
  int64_t value = 0;
  // Reads the width-digit field and writes value plus delta back in the same width; a field
  // holding 120 becomes 121.
  reader.Number(width, &value, "field");
  FormatNumber(value + delta, width, message.data() + at);
}

void SetTotal(std::string& message) {
  // Keeps the first five characters equal to the message's size after its length changed.
  if (message.size() >= 5) FormatNumber(static_cast<int64_t>(message.size()), 5, message.data());
}

void BadBodyLength(std::string& message, bool start) {
  // START replies and other replies keep the length at different offsets; adding 1 makes it claim
  // one byte more than there is.
  if (start) return AddToNumber(message, 28, 5, 1);
  AddToNumber(message, 39, 5, 1);
}

void BadRecordLength(std::string& message, std::optional<Kind> kind) {
  if (kind == Kind::Csrecv || kind == Kind::Csqrsp) return AddToNumber(message, ExtensionOffset(*kind) + 9, 11, 1);
  if (kind == Kind::Dscrcv || kind == Kind::Dsrecv) return AddToNumber(message, ExtensionOffset(*kind) + 4, 5, 1);
  // With no kind, the START form's offset is used.
  BadBodyLength(message, !kind);
}

void MissingTrailer(std::string& message, std::optional<Kind> kind) {
  // A kind with a trailer loses its last five characters; any other reply gets "00000" appended.
  if (kind && HasTrailer(*kind) && message.size() >= 5) {
    message.resize(message.size() - 5);
  } else {
    message.append("00000");
  }
  SetTotal(message);
}

}  // namespace

std::string Spoil(std::string_view framed, const FaultStep& step, std::string_view replyKind, size_t clientLimit) {
  // The prefix is removed so that the offsets count from the start of the message.
  std::string message(framed.substr(kPrefix));
  std::optional<Kind> kind = KindFromName(replyKind);
  bool start = replyKind == "START";
  switch (step.fault) {
    case Fault::UnknownRequestId:
      if (Fits(message, 31, 8)) message.replace(31, 8, "XXXXXXXX");
      break;
    case Fault::OverLong: {
      // With value 0 and a client limit of 20000, the message is padded to 20001 bytes; a longer
      // message is left as it is.
      size_t length = step.value > 0 ? static_cast<size_t>(step.value) : clientLimit + 1;
      if (message.size() < length) message.resize(length, ' ');
      break;
    }
    // min keeps a message already shorter than the cut from being lengthened.
    case Fault::TooShort: message.resize(std::min(message.size(), start ? size_t{16} : size_t{43})); break;
    case Fault::BadBodyLength: BadBodyLength(message, start); break;
    case Fault::MissingTrailer: MissingTrailer(message, kind); break;
    case Fault::TrailingBytes:
      message.push_back(' ');
      SetTotal(message);
      break;
    case Fault::BadExtension:
      if (kind && Fits(message, ExtensionOffset(*kind), 4)) message.replace(ExtensionOffset(*kind), 4, "9999");
      if (start) AddToNumber(message, 38, 4, 1);
      break;
    case Fault::BadRecordLength: BadRecordLength(message, kind); break;
    default: break;
  }
  std::string out(kPrefix, '\0');
  // The new prefix is written from the spoiled message's size.
  WritePrefix(static_cast<uint32_t>(message.size()), out.data());
  return out + message;
}

}  // namespace tarnserver
