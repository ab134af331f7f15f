// Every reply reader over arbitrary bytes: the first byte picks nothing, all readers see the whole
// message. A reader must never read past the length it is given, whatever the columns claim; the
// copy into an exactly sized heap block lets AddressSanitizer catch any such read.
#include <cstdint>
#include <cstring>
#include <vector>

#include "client/wire/replies.h"
#include "client/wire/startmsg.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<char> exact(data, data + size);
  const char* message = exact.data();
  const auto length = static_cast<std::int32_t>(size);

  wire::StartReply start;
  wire::ReadStartReply(message, length, &start);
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
  wire::ReadCsrecvReply(message, length, &record);
  wire::ReadCsqrspReply(message, length, &record);
  wire::DscrcvReply distribution;
  wire::ReadDscrcvReply(message, length, &distribution);
  wire::DsrecvReply chunk;
  wire::ReadDsrecvReply(message, length, &chunk);
  wire::DsrcnsReply resumed;
  wire::ReadDsrcnsReply(message, length, &resumed);
  return 0;
}
