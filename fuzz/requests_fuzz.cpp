// tarnserver's request reader over arbitrary bytes, as START and as every request kind. The copy into
// an exactly sized heap block lets AddressSanitizer catch a read past the message; every view a parse
// accepts must lie inside the message.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "server/requests.h"

namespace {

void CheckInside(std::string_view view, std::string_view message) {
  if (view.empty()) return;
  if (view.data() < message.data() || view.data() + view.size() > message.data() + message.size()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<char> exact(data, data + size);
  const std::string_view message(exact.data(), exact.size());
  std::string error;
  tarnserver::LooksLikeStart(message);
  if (tarnserver::RequestIdOf(message).size() != 8) std::abort();
  tarnserver::StartRequest start;
  if (tarnserver::ParseStart(message, &start, &error)) {
    for (std::string_view view : {start.serverName, start.authField, start.authData}) CheckInside(view, message);
  }
  tarnserver::Request request;
  if (tarnserver::ParseRequest(message, &request, &error)) {
    for (std::string_view view : {request.requestId, request.id, request.name, request.initiator, request.sendertag,
                                  request.data, request.receiptPartner, request.receiptData, request.records})
      CheckInside(view, message);
  }
  return 0;
}
