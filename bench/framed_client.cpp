/*
 * Runs one baseline exchange at a time: each verb builds its request in buffer_ (chunk_ for
 * DSSRLS), sends it over the transport, and reads the reply into buffer_ through Call. Start comes
 * first on a connection; OpenConversation or OpenDistribution then store the session id that the
 * later verbs put in their requests. Distribution records gather in chunk_'s data area through
 * Pack and go out as DSSRLS chunks when the area fills and at Release.
 */
#include "framed_client.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "client/wire/replies.h"
#include "client/wire/requests.h"
#include "client/wire/startmsg.h"

FramedClient::FramedClient(FramedTransport* transport, std::string_view requestId)
    : transport_(transport), requestId_(requestId), buffer_(kSize), chunk_(kSize) {}

template <class Reply>
bool FramedClient::Call(const char* request, std::int32_t length, int (*read)(const char*, std::int32_t, Reply*),
                        Reply* reply) {
  // Short-circuits left to right: a non-positive length skips the send, a failed send skips the
  // receive, and received_ holds the byte count that read parses.
  return length > 0 && transport_->Send(request, length) && transport_->Receive(buffer_.data(), kSize, &received_) &&
         read(buffer_.data(), received_, reply) == 1 && reply->rc == 1;
}

bool FramedClient::Start() {
  wire::StartRequest start;
  start.serverName = "TARNSRV";
  const std::int32_t length = wire::BuildStart(buffer_.data(), kSize, start);
  wire::StartReply reply;
  // START's reply is only parsed; unlike Call, its code is not checked.
  return length > 0 && transport_->Send(buffer_.data(), length) &&
         transport_->Receive(buffer_.data(), kSize, &received_) &&
         wire::ReadStartReply(buffer_.data(), received_, &reply) == 1;
}

bool FramedClient::OpenConversation(const char* partner) {
  wire::CallFields call;
  call.partner = partner;
  call.timeout = kTimeout;
  wire::OpenReply reply;
  if (!Call(buffer_.data(), wire::BuildCscons(Out(buffer_), wire::SignIn{}, call), &wire::ReadCsconsReply, &reply)) {
    return false;
  }
  // The id is copied at its fixed width rather than up to a terminator, so later builders get
  // exactly kSessionIdWidth characters.
  sessionId_.assign(reply.id, wire::kSessionIdWidth);
  return true;
}

bool FramedClient::Echo(std::string_view block) {
  wire::StatusReply sent;
  wire::RecordReply echoed;
  // Success also needs the echoed record to be as long as the sent block; its content is not
  // compared.
  return Call(
             buffer_.data(),
             wire::BuildCssend(Out(buffer_), sessionId_.c_str(), block.data(), static_cast<std::int32_t>(block.size())),
             &wire::ReadCssendReply, &sent) &&
         Call(buffer_.data(), wire::BuildCsrecv(Out(buffer_), sessionId_.c_str(), kTimeout), &wire::ReadCsrecvReply,
              &echoed) &&
         echoed.record.length == static_cast<std::int32_t>(block.size());
}

bool FramedClient::CloseConversation() {
  wire::StatusReply reply;
  return Call(buffer_.data(), wire::BuildCsrlse(Out(buffer_), sessionId_.c_str()), &wire::ReadCsrlseReply, &reply);
}

bool FramedClient::Csqrsp(std::string_view question) {
  wire::CallFields call;
  call.partner = "ECHO";
  call.timeout = kTimeout;
  wire::RecordReply reply;
  return Call(buffer_.data(),
              wire::BuildCsqrsp(Out(buffer_), wire::SignIn{}, call, question.data(),
                                static_cast<std::int32_t>(question.size())),
              &wire::ReadCsqrspReply, &reply) &&
         reply.record.length == static_cast<std::int32_t>(question.size());
}

bool FramedClient::OpenDistribution(const char* partner) {
  wire::DsconsFields fields;
  fields.call.partner = partner;
  fields.call.timeout = kTimeout;
  wire::OpenReply reply;
  if (!Call(buffer_.data(), wire::BuildDscons(Out(buffer_), wire::SignIn{}, fields), &wire::ReadDsconsReply, &reply)) {
    return false;
  }
  sessionId_.assign(reply.id, wire::kSessionIdWidth);
  // A new distribution starts with an empty chunk area.
  packed_ = 0;
  return true;
}

// The record's length field, then its bytes; a full area goes out as a chunk and the record goes
// on in the next one.
bool FramedClient::WriteRecord(const char* data, std::int32_t length) {
  char field[wire::kRecordLengthWidth + 1];
  // The length in zero-padded decimal; the field is one byte larger for snprintf's terminator,
  // which is not packed.
  std::snprintf(field, sizeof field, "%011d", length);
  // The length field is never split: when less room is left than it needs, the current chunk goes
  // out first with kMore.
  if (Room() < wire::kRecordLengthWidth && !SendChunk(wire::ChunkEnd::kMore, 0)) return false;
  Pack(field, wire::kRecordLengthWidth);
  while (length > 0) {
    if (Room() == 0 && !SendChunk(wire::ChunkEnd::kMore, 0)) return false;
    // Each pass fills what the area has left: with 100 bytes of room and 250 to go, 100 are
    // packed, the full chunk is sent on the next pass, and the rest follows. A zero-length record
    // packs only its field.
    const std::int32_t part = std::min(length, Room());
    Pack(data, part);
    data += part;
    length -= part;
  }
  return true;
}

// Sends whatever is packed, possibly nothing, as the final chunk carrying rvalue.
bool FramedClient::Release(std::int16_t rvalue) { return SendChunk(wire::ChunkEnd::kRelease, rvalue); }

void FramedClient::Pack(const char* bytes, std::int32_t n) {
  // Bytes land after the chunk's header area at the current fill; callers keep n within Room().
  std::memcpy(chunk_.data() + wire::kChunkAreaOffset + packed_, bytes, static_cast<std::size_t>(n));
  packed_ += n;
}

bool FramedClient::SendChunk(wire::ChunkEnd end, std::int16_t rvalue) {
  // The count is captured before packed_ is reset, so the area counts as empty afterwards even
  // when this exchange fails.
  const wire::ChunkFields fields{sessionId_.c_str(), end, rvalue, packed_};
  packed_ = 0;
  wire::StatusReply reply;
  // The request is built in chunk_ itself, around the packed bytes, and its reply goes to buffer_.
  return Call(chunk_.data(), wire::BuildDssrls(Out(chunk_), fields), &wire::ReadDssrlsReply, &reply);
}
