// Every reply reader, and the START reply's, over arbitrary bytes: all readers see the whole message.
// A reader must never read past the length it is given, whatever the columns claim; the copy into an
// exactly sized heap block lets AddressSanitizer catch any such read. A span a reader accepts must
// lie inside the message.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "client/wire/replies.h"
#include "client/wire/startmsg.h"

namespace {

void CheckSpan(int result, wire::Span span, std::int32_t length) {
  if (result == 1 && (span.offset < 0 || span.length < 0 || span.End() > length)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<char> exact(data, data + size);
  const char* message = exact.data();
  const auto length = static_cast<std::int32_t>(size);

  wire::StartReply start;
  CheckSpan(wire::ReadStartReply(message, length, &start), start.authReply, length);
  wire::ReplyRequestId(message, length);
  wire::IsErrorReply(message, length);
  wire::ErrorReplyCode(message, length);
  wire::OpenReply open;
  wire::ReadCsconsReply(message, length, &open);
  wire::ReadDsconsReply(message, length, &open);
  wire::CsconrReply answer;
  wire::ReadCsconrReply(message, length, &answer);
  wire::StatusReply status;
  wire::ReadCssendReply(message, length, &status);
  wire::ReadCsrlseReply(message, length, &status);
  wire::ReadDssrlsReply(message, length, &status);
  wire::RecordReply record;
  CheckSpan(wire::ReadCsrecvReply(message, length, &record), record.record, length);
  CheckSpan(wire::ReadCsqrspReply(message, length, &record), record.record, length);
  wire::DscrcvReply distribution;
  CheckSpan(wire::ReadDscrcvReply(message, length, &distribution), distribution.chunk, length);
  wire::DsrecvReply chunk;
  CheckSpan(wire::ReadDsrecvReply(message, length, &chunk), chunk.chunk, length);
  wire::DsrcnsReply resumed;
  wire::ReadDsrcnsReply(message, length, &resumed);
  return 0;
}
