#pragma once
// Building the server's replies: the START reply, the error reply and the reply of every request
// kind, each framed with its 4-byte big-endian length prefix so that prefix and body leave in one
// write. The builder keeps one buffer and reuses it; a returned view is valid until the next call.
#include <cstddef>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "server/kinds.h"

namespace tarnserver {

struct ReplyHead {
  Kind kind;
  std::string_view requestId;
  int rc;
};

struct StartReplyFields {
  char flag = '3';
  int code = 1;
  int messageLimit = 20000;
  int secondSize = 20000;
  std::string_view authReply;  // the authentication reply, at most 99999 bytes
};

// What a DSCRCV reply tells about the distribution it delivers.
struct DeliveryFields {
  std::string_view dsid;
  std::string_view initiator;
  std::string_view sendertag;
  char dstype = 'D';
};

class ReplyBuilder {
 public:
  std::string_view Start(const StartReplyFields& fields);
  // The 17-byte START reply: total length, flag, "START " and the code.
  std::string_view StartShort(char flag, int code);
  // A START reply with flag "E" and the code at offset 39.
  std::string_view StartError(int code);
  // An error reply: flag "E", the request id and the code at offset 39.
  std::string_view Error(std::string_view requestId, int code);

  std::string_view Cscons(const ReplyHead& head, std::string_view csid);
  std::string_view Csconr(const ReplyHead& head, std::string_view csid, std::string_view initiator,
                          std::string_view sendertag);
  // CSSEND, CSRLSE and DSSRLS: the extension block alone.
  std::string_view Plain(const ReplyHead& head);
  std::string_view Csrecv(const ReplyHead& head, std::string_view data);
  std::string_view Csqrsp(const ReplyHead& head, std::string_view csid, std::string_view data);
  std::string_view Dscons(const ReplyHead& head, std::string_view dsid);
  std::string_view Dscrcv(const ReplyHead& head, const DeliveryFields& fields, std::string_view chunk, bool last);
  std::string_view Dsrecv(const ReplyHead& head, std::string_view chunk, bool last);
  std::string_view Dsrcns(const ReplyHead& head, std::string_view dsid, std::string_view partner,
                          std::string_view initiator);

 private:
  // A field of a reply's body, cut or blank-filled to its width.
  struct Column {
    std::string_view value;
    size_t width;
  };
  // What follows the extension block: nothing, a data block of one record, or a chunk of records.
  enum class Data { None, Record, Chunk };
  // The reply of the head's kind: header, `columns`, the empty extension block, the data block
  // and, where the kind has one, the empty trailer.
  std::string_view Reply(const ReplyHead& head, std::initializer_list<Column> columns, Data data = Data::None,
                         std::string_view bytes = {});

  std::vector<char> out_;
};

// Offset of the extension block in a reply of this kind (the data block, if any, follows it).
size_t ExtensionOffset(Kind kind);
// How many bytes of records fit in a DSCRCV or DSRECV reply that may be `replyLimit` bytes long.
size_t ChunkRoom(Kind kind, size_t replyLimit);

}  // namespace tarnserver
