// Cost of the wire work of one cssend and one csrecv: each request built into the session's buffer
// and its reply read, with the received record copied out as the router does. No allocation inside
// the measured loop.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "client/wire/replies.h"
#include "client/wire/requests.h"

namespace {

std::string Digits(std::size_t value, int width) {
  std::string text = std::to_string(value);
  return std::string(static_cast<std::size_t>(width) - text.size(), '0') + text;
}

// A normal reply for request id 00000001 around body (from offset 44).
std::string Reply(const std::string& body) {
  return Digits(44 + body.size(), 5) + " " + std::string(25, ' ') + "00000001" + Digits(body.size(), 5) + body;
}

void BM_CssendCsrecvPair(benchmark::State& state) {
  const auto size = static_cast<std::int32_t>(state.range(0));
  const std::string data(static_cast<std::size_t>(size), 'd');
  const std::string csid(34, 'C');
  const std::string sendReply = Reply("00001" "0000");
  const std::string recvReply = Reply("00001" "0000" + Digits(data.size() + 11, 5) + Digits(data.size(), 11) + data);
  std::vector<char> session(20000);
  std::vector<char> received(9999);
  const wire::RequestBuffer out{session.data(), 20000, "00000001"};
  for (auto _ : state) {
    std::int32_t length = wire::BuildCssend(out, csid.c_str(), data.data(), size);
    benchmark::DoNotOptimize(length);
    wire::StatusReply status;
    wire::ReadCssendReply(sendReply.data(), static_cast<std::int32_t>(sendReply.size()), &status);
    benchmark::DoNotOptimize(status);

    length = wire::BuildCsrecv(out, csid.c_str(), 30);
    benchmark::DoNotOptimize(length);
    wire::RecordReply record;
    if (wire::ReadCsrecvReply(recvReply.data(), static_cast<std::int32_t>(recvReply.size()), &record) == 1)
      std::memcpy(received.data(), recvReply.data() + record.record.offset, static_cast<std::size_t>(record.record.length));
    benchmark::DoNotOptimize(received.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * 2 * size);
}
BENCHMARK(BM_CssendCsrecvPair)->Arg(32)->Arg(9999)->Unit(benchmark::kNanosecond);

}  // namespace
