// The distribution record reader over chunks that arrive as the input says: each chunk is a length
// byte and that many bytes, the last chunk is the one the input ends in. Records are read into
// exactly sized heap blocks, so that a write past lenMax is caught, until the reader says there is
// nothing more; a record too long for the block is read again with a block of its size.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "client/engine/chunks.h"
#include "client/wire/requests.h"
#include "tarncl.h"

namespace {

constexpr std::int32_t kBufferSize = wire::kChunkAreaOffset + 256;

// Hands out the input's chunks, each into the session's buffer at the chunk area's place.
class InputChunks : public ChunkLink {
 public:
  InputChunks(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::int32_t SendChunk(TARNSID*) override { std::abort(); }
  std::int32_t FetchChunk(TARNSID* session) override {
    if (fetchFails_ && position_ < size_ && data_[position_] == 0xff) return -TARN_RC_LINK_OFFLINE;
    std::size_t length = position_ < size_ ? data_[position_++] : 0;
    length = std::min(length, size_ - position_);
    std::memcpy(session->Buffer() + wire::kChunkAreaOffset, data_ + position_, length);
    position_ += length;
    session->SetChunkArea(wire::kChunkAreaOffset, wire::kChunkAreaOffset + static_cast<std::int32_t>(length));
    session->SetLastChunk(position_ >= size_);
    return TARN_RC_SUCCESS;
  }
  void FailOnMarker() { fetchFails_ = true; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t position_ = 0;
  bool fetchFails_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::int32_t firstLenMax = data[0] & 0x7f;
  InputChunks chunks(data + 1, size - 1);
  if (data[0] & 0x80) chunks.FailOnMarker();
  TARNSID* session = TARNSID::New(__FILE__, __LINE__, "00000001", kBufferSize, 0);
  if (session == nullptr) std::abort();
  chunks.FetchChunk(session);  // the first chunk comes with the open reply
  std::int32_t lenMax = firstLenMax;
  for (int rounds = 0; rounds < 100000; ++rounds) {
    std::vector<char> record(static_cast<std::size_t>(lenMax));
    std::int32_t len = -1;
    const std::int32_t rc = chunks::UnpackRecord(session, record.data(), lenMax, &len, chunks);
    if (rc == TARN_RC_SUCCESS) {
      if (len < 0 || len > lenMax) std::abort();
      lenMax = firstLenMax;
    } else if (rc == -TARN_RC_DAO) {
      if (len <= lenMax) std::abort();
      if (len > 1 << 20) break;  // a record the input cannot hold: only its length was read
      lenMax = len;
    } else {
      break;
    }
  }
  session->Destroy();
  return 0;
}
