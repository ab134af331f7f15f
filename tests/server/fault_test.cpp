// The fault script, each mode seen on the raw socket.
#include <algorithm>
#include <functional>

#include "server/server_fixture.h"

using rawtarn::Reply;
using tarnserver::Fault;

namespace {

// An ECHO query and the size of its normal reply.
std::string Query(const std::string& id = "00000010") { return rawtarn::Csqrsp(id, "ECHO", 10, "payload"); }
// The reply to Query's 7-byte "payload" is 116 bytes long, the same figure as the 0x74 in the
// prefix checked below (7 times 16 plus 4).
constexpr size_t kQueryReplySize = 116;

}  // namespace

TEST_F(ServerTest, DelayedReplyIsOvertakenByTheNext) {
  rawtarn::RawClient client = Client();
  // The delay acts on the next reply only, so the second query's reply overtakes the first, which
  // then arrives whole.
  Script().Next(Fault::Delay, 1000);
  ASSERT_TRUE(client.SendFrame(Query("00000001")));
  ASSERT_TRUE(client.SendFrame(Query("00000002")));
  EXPECT_EQ(client.ReadFrame().RequestId(), "00000002");
  Reply late = client.ReadFrame();
  EXPECT_EQ(late.RequestId(), "00000001");
  EXPECT_EQ(late.bytes.size(), kQueryReplySize);
}

TEST_F(ServerTest, SilencedReplyNeverComes) {
  rawtarn::RawClient client = Client();
  // Silence drops just the next reply; the query after it is answered, and Pending() at 0 shows
  // the step was used up.
  Script().Next(Fault::Silence);
  ASSERT_TRUE(client.SendFrame(Query("00000001")));
  EXPECT_TRUE(client.Quiet(300));
  EXPECT_EQ(client.Call(Query("00000002")).RequestId(), "00000002");
  EXPECT_EQ(Script().Pending(), 0u);
}

// Each closing fault cuts at its own point: before any bytes, after the 4-byte prefix, or halfway
// into the body, 4 plus 58 bytes.
TEST_F(ServerTest, ClosingFaultsCutTheConnectionWhereTheyShould) {
  struct Case {
    Fault fault;
    size_t bytesSeen;
  } cases[] = {
      {Fault::CloseBeforeReply, 0},
      {Fault::CloseAfterPrefix, 4},
      {Fault::CloseMidBody, 4 + kQueryReplySize / 2},
  };
  for (const Case& c : cases) {
    rawtarn::RawClient client = Client();
    Script().Next(c.fault);
    ASSERT_TRUE(client.SendFrame(Query()));
    std::string bytes = client.ReadUntilClosed();
    EXPECT_TRUE(client.ClosedSeen()) << static_cast<int>(c.fault);
    ASSERT_EQ(bytes.size(), c.bytesSeen) << static_cast<int>(c.fault);
    // When the prefix arrived it must still say 116 bytes.
    if (bytes.size() >= 4) {
      EXPECT_EQ(bytes.substr(0, 4), std::string("\0\0\0\x74", 4));  // 116
    }
  }
}

TEST_F(ServerTest, ScriptedErrorReply) {
  rawtarn::RawClient client = Client();
  // The scripted error reply is 44 bytes with flag 'E' and the value at offset 39, and keeps the
  // request's id.
  Script().Next(Fault::ErrorReply, -749);
  Reply reply = client.Call(Query("00000031"));
  EXPECT_EQ(reply.bytes.size(), 44u);
  EXPECT_EQ(reply.Flag(), 'E');
  EXPECT_EQ(reply.Number(39, 5), -749);
  EXPECT_EQ(reply.RequestId(), "00000031");
}

TEST_F(ServerTest, SpoiledReplies) {
  struct Case {
    Fault fault;
    int value;
    std::function<void(const Reply&)> check;
  } cases[] = {
      {Fault::UnknownRequestId, 0, [](const Reply& r) { EXPECT_EQ(r.RequestId(), "XXXXXXXX"); }},
      {Fault::OverLong, 0, [](const Reply& r) { EXPECT_EQ(r.bytes.size(), 20001u); }},
      {Fault::OverLong, 30000, [](const Reply& r) { EXPECT_EQ(r.bytes.size(), 30000u); }},
      {Fault::TooShort, 0, [](const Reply& r) { EXPECT_EQ(r.bytes.size(), 43u); }},
      {Fault::BadBodyLength, 0, [](const Reply& r) { EXPECT_EQ(r.Number(39, 5), 68); }},
      {Fault::MissingTrailer, 0,
       [](const Reply& r) {
         EXPECT_EQ(r.bytes.size(), kQueryReplySize - 5);
         EXPECT_EQ(r.Number(0, 5), static_cast<long>(kQueryReplySize - 5));
         EXPECT_EQ(r.bytes.substr(r.bytes.size() - 7), "payload");
       }},
      {Fault::TrailingBytes, 0,
       [](const Reply& r) { EXPECT_EQ(r.bytes, std::string(r.bytes.substr(0, kQueryReplySize)) + " "); }},
      {Fault::BadExtension, 0, [](const Reply& r) { EXPECT_EQ(r.Field(84, 4), "9999"); }},
      {Fault::BadRecordLength, 0,
       [](const Reply& r) {
         // The block length at offset 88 and the record length at offset 93 are made to disagree.
         EXPECT_EQ(r.Number(88, 5), 18);  // the block still holds 18 bytes
         EXPECT_EQ(r.Number(93, 11), 8);  // but the record says 8
       }},
  };
  // The cases share one connection; each Next step changes only the reply to the next query.
  rawtarn::RawClient client = Client();
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.fault));
    Script().Next(c.fault, c.value);
    Reply reply = client.Call(Query());
    // A spoiled reply must still arrive before its check runs.
    ASSERT_FALSE(reply.Empty());
    c.check(reply);
  }
}

TEST_F(ServerTest, StepsForOneKindAndForSeveralReplies) {
  rawtarn::RawClient client = Client();
  std::string csid = client.Call(rawtarn::Cscons("00000001", "ECHO", 10)).Id();
  // A step for one kind leaves other kinds alone: the query gets a normal flag and only the CSRECV
  // reply is an error.
  Script().OnKind("CSRECV", Fault::ErrorReply, -31);
  EXPECT_EQ(client.Call(Query()).Flag(), ' ');
  EXPECT_EQ(client.Call(rawtarn::Csrecv("00000001", csid, 0)).Flag(), 'E');

  // A count of 2 spoils two replies, and the third is normal again.
  Script().Next(Fault::ErrorReply, -5, 2);
  EXPECT_EQ(client.Call(Query()).Rc(), -5);
  EXPECT_EQ(client.Call(Query()).Rc(), -5);
  EXPECT_EQ(client.Call(Query()).Rc(), 1);

  // Clear drops steps not yet used, so both silences vanish and the next query is answered.
  Script().Next(Fault::Silence).Next(Fault::Silence);
  Script().Clear();
  EXPECT_EQ(client.Call(Query()).Rc(), 1);
}

TEST_F(ServerTest, StepsForAnyReplyLeaveStartAlone) {
  // Scripted before connecting: the Client handshake still works, and the step waits for the
  // query's reply instead.
  Script().Next(Fault::Silence);
  rawtarn::RawClient client = Client();
  ASSERT_TRUE(client.SendFrame(Query()));
  EXPECT_TRUE(client.Quiet(300));
}

// Each case scripts the START reply and then sends START on a fresh connection from Raw.
TEST_F(ServerTest, ScriptedStartReplies) {
  struct Case {
    const char* name;
    std::function<void(tarnserver::FaultScript&)> script;
    std::function<void(const Reply&)> check;
  } cases[] = {
      {"error code in a normal reply", [](auto& s) { s.StartReply('3', -77); },
       [](const Reply& r) {
         EXPECT_EQ(r.bytes.size(), 42u);
         EXPECT_EQ(r.Number(12, 5), -77);
       }},
      {"error form", [](auto& s) { s.StartReply('E', -52); },
       [](const Reply& r) {
         EXPECT_EQ(r.Flag(), 'E');
         EXPECT_EQ(r.Number(39, 5), -52);
       }},
      {"17-byte form", [](auto& s) { s.StartReply('X', -31, 0, true); },
       [](const Reply& r) { EXPECT_EQ(r.bytes, "00017XSTART -0031"); }},
      {"another version's flag", [](auto& s) { s.StartReply('4', 1); },
       [](const Reply& r) { EXPECT_EQ(r.Flag(), '4'); }},
      {"too short", [](auto& s) { s.OnKind("START", Fault::TooShort); },
       [](const Reply& r) { EXPECT_EQ(r.bytes.size(), 16u); }},
      {"authentication length off", [](auto& s) { s.OnKind("START", Fault::BadBodyLength); },
       [](const Reply& r) { EXPECT_EQ(r.Number(28, 5), 1); }},
      {"error reply", [](auto& s) { s.OnKind("START", Fault::ErrorReply, -760); },
       [](const Reply& r) {
         EXPECT_EQ(r.Flag(), 'E');
         EXPECT_EQ(r.Number(39, 5), -760);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.script(Script());
    // Raw() gives a connection on which START has not been sent, so this Call gets the scripted
    // reply.
    Reply reply = Raw().Call(rawtarn::StartMessage());
    ASSERT_FALSE(reply.Empty());
    c.check(reply);
  }
}

// 99 + 24901 here is 3 lengths of 11 bytes plus 9999 + 9999 + 4870 bytes of records.
TEST_F(ServerTest, AnnouncedLimitIsTheOneEnforced) {
  // 99 + 24901 bytes of records: a 25000-byte DSSRLS.
  std::string records = rawtarn::Record(std::string(9999, 'a')) + rawtarn::Record(std::string(9999, 'b')) +
                        rawtarn::Record(std::string(4870, 'c'));
  rawtarn::RawClient narrow = Client();
  std::string narrowId = narrow.Call(rawtarn::Dscons("00000001", "WIDE", 10)).Id();
  // On a connection started normally, this 25000-byte request gets -18 at offset 39.
  EXPECT_EQ(narrow.Call(rawtarn::Dssrls("00000001", narrowId, 'R', records, 0)).Number(39, 5), -18);

  // The START reply announces 30000 at offset 17, and the server then accepts the same request on
  // that connection.
  Script().StartReply('3', 1, 30000);
  rawtarn::RawClient wide = Raw();
  EXPECT_EQ(wide.Call(rawtarn::StartMessage()).Number(17, 5), 30000);
  std::string dsid = wide.Call(rawtarn::Dscons("00000001", "WIDE", 10)).Id();
  EXPECT_EQ(wide.Call(rawtarn::Dssrls("00000001", dsid, 'R', records, 0)).Rc(), 1);
  // Replies still fit the client's 20000-byte receive area.
  Reply delivered = wide.Call(rawtarn::Dscrcv("00000002", "WIDE", 10));
  EXPECT_EQ(delivered.Rc(), 1);
  EXPECT_LE(delivered.bytes.size(), 20000u);
  EXPECT_EQ(delivered.Field(113, 1), "N");
}

TEST_F(ServerTest, StallAfterSendsTheFirstBytesAndThenNothing) {
  // Inside the prefix, and inside the body: the first 49 bytes of the body are the same in every
  // reply to this query.
  for (int stallAt : {2, 4 + 40}) {
    SCOPED_TRACE(stallAt);
    rawtarn::RawClient stalled = Client();
    // A normal reply to the same query is read first, so the stalled bytes can be compared with
    // its start.
    const std::string whole = rawtarn::Framed(stalled.Call(Query()).bytes);
    Script().Next(Fault::StallAfter, stallAt);
    ASSERT_TRUE(stalled.SendFrame(Query()));
    EXPECT_EQ(stalled.ReadBytes(static_cast<size_t>(stallAt)), whole.substr(0, static_cast<size_t>(stallAt)));
    // The stalled connection still reads: the expediter it offers is met from another connection,
    // and the reply it is due never comes, nor does anything else.
    ASSERT_TRUE(stalled.SendFrame(rawtarn::Csconr("00000002", "STALLED", 10)));
    // Another connection can still meet the expediter the stalled connection offers, showing its
    // requests are still read.
    EXPECT_EQ(Client().Call(rawtarn::Cscons("00000003", "STALLED", 10)).Rc(), 1);
    EXPECT_TRUE(stalled.Quiet(300));
  }
}

TEST_F(ServerTest, SplitBytesSendsTheSameBytesInPieces) {
  rawtarn::RawClient client = Client();
  const std::string csid = client.Call(rawtarn::Cscons("00000001", "ECHO", 10)).Id();
  const std::string block(9000, 'b');
  // Twelve 9000-byte blocks are queued so that each CSRECV below has a full block to return.
  for (int i = 0; i < 12; ++i) ASSERT_EQ(client.Call(rawtarn::Cssend("00000002", csid, block)).Rc(), 1);
  const std::string receive = rawtarn::Csrecv("00000003", csid, 0);
  Reply received = client.Call(receive);
  ASSERT_EQ(received.RecordAt(49), block);
  const std::string whole = rawtarn::Framed(received.bytes);

  // Two split replies with a whole one between them, all asked for at once.
  Script().OnKind("CSRECV", Fault::SplitBytes, 0, 2);
  // All three requests go out in one write, so the replies are written back to back.
  ASSERT_TRUE(client.SendBytes(rawtarn::Framed(receive) + rawtarn::Framed(Query()) + rawtarn::Framed(receive)));
  size_t firstReads = 0, secondReads = 0;
  // ReadBytes counts the reads it needed, which is how a split reply is seen.
  EXPECT_EQ(client.ReadBytes(whole.size(), 10000, &firstReads), whole);
  Reply between = client.ReadFrame();
  EXPECT_EQ(between.RequestId(), "00000010");
  EXPECT_EQ(between.bytes.size(), kQueryReplySize);
  EXPECT_EQ(client.ReadBytes(whole.size(), 10000, &secondReads), whole);

  // A reply written whole is there in one read. A reader that falls behind the writer finds a split
  // one whole as well, so one reply seen in pieces among several is the proof.
  size_t mostReads = std::max(firstReads, secondReads);
  // Tries up to 8 more single split replies while no reply so far took more than one read.
  for (int tries = 0; mostReads == 1 && tries < 8; ++tries) {
    Script().Next(Fault::SplitBytes);
    ASSERT_TRUE(client.SendFrame(receive));
    size_t reads = 0;
    EXPECT_EQ(client.ReadBytes(whole.size(), 10000, &reads), whole);
    mostReads = std::max(mostReads, reads);
  }
  EXPECT_GT(mostReads, 1u);
}

TEST_F(ServerTest, StopReadingLeavesRequestsUnreadUntilTheClientGoes) {
  struct Case {
    const char* name;
    bool fill;
  } cases[] = {
      {"closed after one unread request", false},
      {"reset after its sends backed up", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rawtarn::RawClient expediter = Client();
    rawtarn::RawClient caller = Client();
    ASSERT_TRUE(expediter.SendFrame(rawtarn::Csconr("00000001", "STOPPED", 10)));
    // After the CSCONS reply the server stops reading the caller's connection.
    Script().OnKind("CSCONS", Fault::StopReading);
    EXPECT_EQ(caller.Call(rawtarn::Cscons("00000002", "STOPPED", 10)).Rc(), 1);
    const std::string csid = expediter.ReadFrame().Id();

    ASSERT_TRUE(caller.SendFrame(Query("00000003")));
    // The query sent next is never read, so no reply comes.
    EXPECT_TRUE(caller.Quiet(300));
    if (c.fill) {
      // Writes up to 64 MiB until the socket stays blocked for 300, then resets the connection.
      EXPECT_TRUE(caller.SendUntilBlocked(rawtarn::Framed(Query()), size_t{64} << 20, 300));
      caller.Abort();
    } else {
      caller.Close();
    }
    // The server lets the connection go: the caller's side of the conversation is released.
    EXPECT_EQ(expediter.Call(rawtarn::Csrecv("00000004", csid, 10)).Rc(), -35);
  }
}
