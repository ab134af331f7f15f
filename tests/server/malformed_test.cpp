// Requests that do not match their layout get an error reply (flag "E", -52 at offset 39, the
// request id as sent) and a log line naming the fault; the connection goes on.
#include <functional>

#include "server/server_fixture.h"

using rawtarn::Reply;

namespace {

// Overwrites `bytes.size()` bytes in place and keeps the length, so the message keeps its size but
// one field goes wrong; for example, Replace(csrlse, 0, "00999") makes an 87-byte CSRLSE claim 999
// bytes.
std::string Replace(std::string message, size_t offset, std::string_view bytes) {
  return message.replace(offset, bytes.size(), bytes);
}

// Drops `count` bytes at `offset` and fixes the total length, so that only the inner fault remains.
std::string Cut(std::string message, size_t offset, size_t count) {
  message.erase(offset, count);
  // The total length is rewritten after the erase. Without that, every cut message would also fail
  // the total-length check, and that check could hide the fault the case is about.
  return Replace(message, 0, rawtarn::Num(static_cast<long long>(message.size()), 5));
}

// Drops `count` bytes at `offset` of a request without trailer, fixing total and body length.
std::string Shrink(std::string message, size_t offset, size_t count) {
  message.erase(offset, count);
  // The header before the kind is 43 bytes (total 5, flag 1, blanks 24, id 8, body length 5), and
  // there is no trailer, so the body is size minus 43. The cut CSSEND below is 96 bytes, which
  // gives a body of 53.
  message = Replace(message, 38, rawtarn::Num(static_cast<long long>(message.size() - 43), 5));
  return Replace(message, 0, rawtarn::Num(static_cast<long long>(message.size()), 5));
}

std::string Append(std::string message, std::string_view bytes) {
  message += bytes;
  return Replace(message, 0, rawtarn::Num(static_cast<long long>(message.size()), 5));
}

}  // namespace

// The requests are built once with a valid layout; each case then breaks one field at its offset.
// For CSRLSE the total length is at 0, the flag at 5, the blanks at 6 to 29, the id at 30, the
// body length at 38 and the kind at 43.
TEST_F(ServerTest, MalformedRequestsGetAnErrorReplyAndALogLine) {
  const std::string id = "00000042";
  const std::string csid(34, 'C');
  std::string cscons = rawtarn::Cscons(id, "ECHO", 10);
  std::string csrlse = rawtarn::Csrlse(id, csid);
  std::string cssend = rawtarn::Cssend(id, csid, "data");
  std::string dscons = rawtarn::Dscons(id, "DEST", 10);
  std::string dssrls = rawtarn::Dssrls(id, csid, ' ', "");
  struct Case {
    const char* name;
    std::string message;
    const char* logged;
  } cases[] = {
      {"total length", Replace(csrlse, 0, "00999"), "total length"},
      {"message flag", Replace(csrlse, 5, "X"), "message flag"},
      {"header blanks", Replace(csrlse, 12, "x"), "columns 6 to 29"},
      {"body length", Replace(csrlse, 38, "00099"), "body length"},
      {"kind", Replace(csrlse, 43, "CSXXXX"), "names no request kind"},
      {"missing trailer", Cut(cscons, cscons.size() - 5, 5), "trailer"},
      {"byte after the body", Append(csrlse, " "), "body"},
      {"timeout not a number", Replace(rawtarn::Csrecv(id, csid, 5), 83, "00000x005"), "timeout"},
      {"negative sign inside a number", Replace(rawtarn::Csrecv(id, csid, 5), 83, "0000-0005"), "timeout"},
      {"column 140 not N", Replace(cscons, 140, "Y"), "column 140"},
      {"partner length not 008", Replace(cscons, 143, "007"), "partner length"},
      {"secur length not digits", Replace(cscons, 141, "0x"), "secur data"},
      {"extension block past the body", Replace(csrlse, 83, "0005"), "extension block"},
      {"record length against its block", Replace(cssend, 92, "00000000003"), "record length"},
      {"no record in the data block", Shrink(Replace(cssend, 87, "00004"), 92, 11), "record length"},
      {"DSSRLS N with a release mark", Replace(dssrls, 83, "NR"), "release mark"},
      {"DSSRLS Y without a mark", Replace(dssrls, 83, "Y "), "release mark"},
      {"DSSRLS rvalue without R", Replace(dssrls, 85, "00001"), "rvalue"},
      {"DSSRLS flag not N or Y", Replace(dssrls, 83, "X"), "last-chunk flag"},
      {"DSCONS receipt rc without receipt", Replace(dscons, 142, "00001"), "receipt return code"},
      {"DSCONS receipt partner length", Replace(dscons, 160, "004"), "receipt partner length"},
      {"DSCRCV columns 89 to 136", Replace(rawtarn::Dscrcv(id, "DEST", 5), 100, "x"), "columns 89 to 136"},
      {"DSRCNS column 145", Replace(rawtarn::Dsrcns(id, csid), 145, "E"), "column 145"},
      {"request id not digits", Replace(csrlse, 30, "ABCDEFGH"), "request id"},
      {"too short for a kind", Replace(csrlse.substr(0, 40), 0, "00040"), "message ends"},
  };
  // One connection serves every case in turn, so a case only passes if the earlier errors left the
  // connection usable.
  rawtarn::RawClient client = Client();
  for (const Case& c : cases) {
    Reply reply = client.Call(c.message);
    EXPECT_EQ(reply.Flag(), 'E') << c.name << ": " << reply.bytes;
    EXPECT_EQ(reply.Number(39, 5), -52) << c.name;
    // The id is only compared when the request reaches past its id field, which is bytes 30 to 37;
    // the reply reports that id at offset 31.
    if (c.message.size() >= 38) {
      EXPECT_EQ(reply.RequestId(), c.message.substr(30, 8)) << c.name;
    }
    // The expected phrase is looked up anywhere in the log collected so far, not only in the
    // newest line.
    EXPECT_TRUE(log_.Contains(c.logged)) << c.name << "\n" << log_.All();
  }
  // The connection is still good.
  EXPECT_EQ(client.Call(rawtarn::Csqrsp(id, "ECHO", 10, "fine")).Rc(), 1);
}

// The cases are DSSRLS chunks of a stream opened by DSCONS. Each has a record length of 11 digits,
// which a chunk must hold whole and which may not exceed 9999.
TEST_F(ServerTest, RecordsThatDoNotParseAreMalformed) {
  rawtarn::RawClient client = Client();
  std::string dsid = client.Call(rawtarn::Dscons("00000001", "DEST", 10)).Id();
  struct Case {
    const char* name;
    std::string records;
  } cases[] = {
      {"length cut by the chunk's end", "0000000"},
      {"length not digits", "0000000000x"},
      {"record over 9999 bytes", "00000010000"},
  };
  for (const Case& c : cases) {
    Reply reply = client.Call(rawtarn::Dssrls("00000001", dsid, ' ', c.records));
    EXPECT_EQ(reply.Flag(), 'E') << c.name;
    EXPECT_EQ(reply.Number(39, 5), -52) << c.name;
  }
  // Mode 'R' makes this the last chunk, yet the record claims 9 bytes and only "abc" follows, so
  // the record is left unfinished.
  Reply unfinished = client.Call(rawtarn::Dssrls("00000001", dsid, 'R', "00000000009abc", 0));
  EXPECT_EQ(unfinished.Flag(), 'E');
  EXPECT_TRUE(log_.Contains("the last chunk ends inside a record")) << log_.All();
  // A record continued in the next chunk is fine.
  EXPECT_EQ(client.Call(rawtarn::Dssrls("00000001", dsid, ' ', "00000000009abc")).Rc(), 1);
  // The 'N ' chunk above left the record 6 bytes short (9 claimed, "abc" sent); "defghi" supplies
  // exactly those 6, so the release closes on a record boundary.
  EXPECT_EQ(client.Call(rawtarn::Dssrls("00000001", dsid, 'R', "defghi", 0)).Rc(), 1);
}

TEST_F(ServerTest, OverLongRequestIsReadPastAndRefused) {
  rawtarn::RawClient client = Client();
  std::string huge = rawtarn::Cssend("00000077", "X", std::string(9999, 'h'));
  // The 10102-byte CSSEND is padded out to 20001 bytes, one past the 20000 limit announced in the
  // START reply.
  huge += std::string(20001 - huge.size(), ' ');
  Reply reply = client.Call(huge);
  EXPECT_EQ(reply.Flag(), 'E');
  // An over-long request gets code -18 rather than the -52 of malformed ones; the whole frame is
  // still consumed, as the next call shows.
  EXPECT_EQ(reply.Number(39, 5), -18);
  EXPECT_EQ(reply.RequestId(), "00000077");
  EXPECT_TRUE(log_.Contains("longer than the limit")) << log_.All();
  // The next message is read from the right place.
  EXPECT_EQ(client.Call(rawtarn::Csqrsp("00000078", "ECHO", 10, "after")).RecordAt(84), "after");
}
