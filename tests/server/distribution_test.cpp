// Distributions: stored from the sender's chunks, delivered to a reader of the partner's name in
// chunks that never split a record's length, released with receipts, rewound, held, resumed.
#include <cstring>

#include "server/server_fixture.h"

using rawtarn::Reply;

namespace {

// Offset of the chunk in a DSCRCV reply.
constexpr size_t kDscrcvExtension = 114;
// Offset of the chunk in a DSRECV reply.
constexpr size_t kDsrecvExtension = 50;

// Packs records into chunks of at most `room` bytes the way a client does: a record may continue
// into the next chunk, its 11-digit length never.
std::vector<std::string> Pack(const std::vector<std::string>& records, size_t room) {
  // Starts with one empty chunk, so an empty list of records gives a single empty chunk.
  std::vector<std::string> chunks(1);
  for (const std::string& record : records) {
    // When fewer than 11 bytes are left, the length goes into a new chunk; with room 201 and a
    // chunk of 195 bytes, only 6 remain, so a new chunk starts.
    if (room - chunks.back().size() < 11) chunks.emplace_back();
    chunks.back() += rawtarn::Num(static_cast<long long>(record.size()), 11);
    size_t done = 0;
    while (done < record.size()) {
      // A full chunk is closed before more bytes are copied; an empty record copies nothing and
      // leaves its length alone at the end.
      if (chunks.back().size() == room) chunks.emplace_back();
      // Takes whatever fits: a 300-byte record after 11 length bytes in an empty 201-byte chunk
      // puts 190 bytes here and 110 in the next.
      size_t take = std::min(room - chunks.back().size(), record.size() - done);
      chunks.back() += record.substr(done, take);
      done += take;
    }
  }
  return chunks;
}

// Sends the chunks, the last with a release of `rvalue`.
void SendAll(rawtarn::RawClient& sender, const std::string& dsid, const std::vector<std::string>& chunks,
             int rvalue = 0) {
  for (size_t i = 0; i < chunks.size(); ++i) {
    // Only the last chunk carries 'R' with rvalue; earlier ones go with a blank.
    bool last = i + 1 == chunks.size();
    EXPECT_EQ(sender.Call(rawtarn::Dssrls("00000002", dsid, last ? 'R' : ' ', chunks[i], rvalue)).Rc(), 1);
  }
}

// Reads a whole distribution after its DSCRCV reply, checking that no chunk splits a length.
std::vector<std::string> ReadAll(rawtarn::RawClient& reader, const Reply& first) {
  std::vector<std::string> records;
  std::string stream;
  // remaining counts the bytes of a record that carries on from the previous chunk into this one.
  size_t remaining = 0;
  Reply reply = first;
  std::string chunk = first.ChunkAt(kDscrcvExtension);
  char last = first.Field(113, 1)[0];
  for (;;) {
    // Every reply, first or later, must fit in 20000 bytes.
    EXPECT_LE(reply.bytes.size(), 20000u);
    // Skips the carried-on bytes first; with 110 bytes of a record left, the next chunk's first
    // 110 bytes are body, not a length.
    size_t at = std::min(remaining, chunk.size());
    remaining -= at;
    while (at < chunk.size()) {
      // Every length must begin with at least 11 bytes left in the chunk, the rule Pack keeps on
      // the sending side.
      EXPECT_GE(chunk.size() - at, 11u) << "a record length split across chunks";
      size_t length = std::strtoul(chunk.substr(at, 11).c_str(), nullptr, 10);
      at += 11;
      size_t taken = std::min(length, chunk.size() - at);
      at += taken;
      remaining = length - taken;
    }
    stream += chunk;
    // 'Y' marks the last chunk; otherwise DSRECV asks for the next, whose flag sits at offset 49.
    if (last == 'Y') break;
    reply = reader.Call(rawtarn::Dsrecv("00000001", first.Id()));
    EXPECT_EQ(reply.Rc(), 1);
    chunk = reply.ChunkAt(kDsrecvExtension);
    last = reply.Field(49, 1)[0];
  }
  // A second pass splits the joined chunks into records by their lengths, giving them back in
  // sending order.
  for (size_t at = 0; at + 11 <= stream.size();) {
    size_t length = std::strtoul(stream.substr(at, 11).c_str(), nullptr, 10);
    records.push_back(stream.substr(at + 11, length));
    at += 11 + length;
  }
  return records;
}

class DistributionTest : public ServerTest {
 protected:
  // DSRCNS, asked again while the connection that held the distribution is still being closed.
  Reply Resume(rawtarn::RawClient& client, const std::string& dsid) {
    // Retries while the code is -65, every 10 ms up to 500 times, so about 5 seconds; the last
    // reply is returned whatever its code.
    Reply reply;
    for (int attempt = 0; attempt < 500; ++attempt) {
      reply = client.Call(rawtarn::Dsrcns("00000003", dsid));
      if (reply.Rc() != -65) break;
      usleep(10000);
    }
    return reply;
  }

  // A distribution to `partner` holding `records`, released by its sender.
  std::string Send(const std::string& partner, const std::vector<std::string>& records, char prio = 'N',
                   const std::optional<rawtarn::Receipt>& receipt = std::nullopt) {
    // The sender's client is local, so it goes out of scope when Send returns and delivery is
    // tested after that.
    rawtarn::RawClient sender = Client();
    Reply opened = sender.Call(rawtarn::Dscons("00000002", partner, 10, prio, receipt));
    EXPECT_EQ(opened.Rc(), 1) << opened.bytes;
    // Room 19901 is 20000 minus the 99 bytes a DSSRLS spends before its records.
    SendAll(sender, opened.Id(), Pack(records, 19901));
    return opened.Id();
  }
};

}  // namespace

TEST_F(DistributionTest, DeliveredToTheReaderAndReceiptedToTheReceiptPartner) {
  // An empty record is included to check that a zero length comes through.
  std::vector<std::string> records{"first record", "", std::string(300, 'z')};
  std::string senderId = Send("DEST", records, 'N', rawtarn::Receipt{"RCPT", 7, "done"});

  rawtarn::RawClient reader = Client();
  Reply delivered = reader.Call(rawtarn::Dscrcv("00000001", "DEST", 10));
  ASSERT_EQ(delivered.Rc(), 1) << delivered.bytes;
  // The reader gets its own dsid, not the sender's.
  EXPECT_NE(delivered.Id(), senderId);
  EXPECT_EQ(delivered.Field(92, 20), "DS TAG              ");
  EXPECT_EQ(delivered.Field(112, 2), "DY");  // dstype 'D', last chunk
  EXPECT_EQ(ReadAll(reader, delivered), records);
  // Release value 0 completes the distribution, which makes the receipt sent to RCPT below.
  EXPECT_EQ(reader.Call(rawtarn::Dssrls("00000001", delivered.Id(), 'R', "", 0)).Rc(), 1);

  rawtarn::RawClient receiptReader = Client();
  Reply receipt = receiptReader.Call(rawtarn::Dscrcv("00000005", "RCPT", 10));
  ASSERT_EQ(receipt.Rc(), 1);
  EXPECT_EQ(receipt.Field(84, 8), "DEST    ");  // initiator: the partner that received it
  EXPECT_EQ(receipt.Field(112, 2), "RY");
  std::string record = receipt.ChunkAt(kDscrcvExtension);
  // The receipt record is an 11-digit length of 50 followed by 34 bytes of sender dsid, 8 of
  // partner, 4 of rc and length, and the 4 bytes of data: 34 + 8 + 4 + 4 is 50, and 11 + 50 is 61.
  ASSERT_EQ(record.size(), 11u + 46 + 4);
  EXPECT_EQ(record.substr(0, 11), "00000000050");
  EXPECT_EQ(record.substr(11, 34), senderId);
  EXPECT_EQ(record.substr(45, 8), "DEST    ");
  EXPECT_EQ(record.substr(53, 4), std::string("\x07\x00\x04\x00", 4));  // rc 7, length 4, little-endian
  EXPECT_EQ(record.substr(57), "done");
  // Releasing a receipt makes no further receipt.
  EXPECT_EQ(receiptReader.Call(rawtarn::Dssrls("00000005", receipt.Id(), 'R', "", 0)).Rc(), 1);
  // DEST has nothing left waiting, so time-out 0 gets -31.
  EXPECT_EQ(receiptReader.Call(rawtarn::Dscrcv("00000006", "DEST", 0)).Rc(), -31);
}

TEST_F(DistributionTest, LargeDistributionComesInChunksThatKeepLengthsWhole) {
  std::vector<std::string> records;
  // Seven records of 9999, 9986, ... bytes and forty of 0 to 39 bytes, over 69000 bytes in all,
  // more than one 20000-byte reply holds, hence the "N" flag.
  for (int i = 0; i < 7; ++i) records.push_back(std::string(9999 - i * 13, static_cast<char>('a' + i)));
  for (int i = 0; i < 40; ++i) records.push_back(std::string(static_cast<size_t>(i), 'q'));
  Send("BULK", records);
  rawtarn::RawClient reader = Client();
  Reply delivered = reader.Call(rawtarn::Dscrcv("00000001", "BULK", 10));
  ASSERT_EQ(delivered.Rc(), 1);
  EXPECT_EQ(delivered.Field(113, 1), "N");
  EXPECT_EQ(ReadAll(reader, delivered), records);
}

TEST_F(DistributionTest, ChunksFollowASmallerMessageLimit) {
  tarnserver::ServerOptions options = Options();
  // With a 300-byte limit, Pack below gets room 201, which is 300 minus 99.
  options.messageLimit = 300;
  StartServer(options);
  // The 397-byte record is longer than a whole chunk, so it must run across chunks.
  std::vector<std::string> records{std::string(250, 'm'), std::string(7, 's'), std::string(400 - 3, 'l')};
  rawtarn::RawClient sender = Client();
  std::string dsid = sender.Call(rawtarn::Dscons("00000002", "SMALL", 10)).Id();
  // The sender uses the same smaller room as the limit allows, so its DSSRLS requests stay within
  // 300 bytes.
  SendAll(sender, dsid, Pack(records, 300 - 99));
  rawtarn::RawClient reader = Client();
  Reply delivered = reader.Call(rawtarn::Dscrcv("00000001", "SMALL", 10));
  EXPECT_LE(delivered.bytes.size(), 300u);
  EXPECT_EQ(ReadAll(reader, delivered), records);
}

TEST_F(DistributionTest, ExpressDistributionsGoFirst) {
  Send("PRIO", {"ordinary"});
  Send("PRIO", {"express"}, 'E');
  rawtarn::RawClient reader = Client();
  // The express one was sent second but is offered first; its single record is the whole first
  // chunk.
  EXPECT_EQ(reader.Call(rawtarn::Dscrcv("00000001", "PRIO", 0)).ChunkAt(kDscrcvExtension), rawtarn::Record("express"));
}

TEST_F(DistributionTest, RewindHoldAndResume) {
  Send("CYCLE", {"one", "two"});
  rawtarn::RawClient reader = Client();
  Reply first = reader.Call(rawtarn::Dscrcv("00000001", "CYCLE", 10));
  // Rewind: offered again, from the start.
  EXPECT_EQ(reader.Call(rawtarn::Dssrls("00000001", first.Id(), 'R', "", 1111)).Rc(), 1);
  Reply again = reader.Call(rawtarn::Dscrcv("00000001", "CYCLE", 0));
  ASSERT_EQ(again.Rc(), 1);
  EXPECT_EQ(ReadAll(reader, again), (std::vector<std::string>{"one", "two"}));
  // Hold: kept, but offered to no reader.
  EXPECT_EQ(reader.Call(rawtarn::Dssrls("00000001", again.Id(), 'R', "", 2)).Rc(), 1);
  EXPECT_EQ(reader.Call(rawtarn::Dscrcv("00000001", "CYCLE", 0)).Rc(), -31);
  // Resumed by its id from another connection.
  rawtarn::RawClient resumer = Client();
  // Another connection resumes it under the same dsid, and the partner name comes back at offset
  // 83.
  Reply resumed = resumer.Call(rawtarn::Dsrcns("00000003", again.Id()));
  ASSERT_EQ(resumed.Rc(), 1) << resumed.bytes;
  EXPECT_EQ(resumed.Id(), again.Id());
  EXPECT_EQ(resumed.Field(83, 8), "CYCLE   ");
  Reply chunk = resumer.Call(rawtarn::Dsrecv("00000003", resumed.Id()));
  // Both short records arrive in one chunk.
  EXPECT_EQ(chunk.ChunkAt(kDsrecvExtension), rawtarn::Record("one") + rawtarn::Record("two"));
  EXPECT_EQ(resumer.Call(rawtarn::Dssrls("00000003", resumed.Id(), 'R', "", 0)).Rc(), 1);
  // Released with 0 it is gone, so resuming it again gets -41.
  EXPECT_EQ(resumer.Call(rawtarn::Dsrcns("00000004", again.Id())).Rc(), -41);
}

TEST_F(DistributionTest, PreparedDistributionOutlivesItsSendersConnection) {
  std::string dsid;
  {
    // The inner scope ends the sender's client, so the prepared distribution is left with no
    // connection holding it.
    rawtarn::RawClient sender = Client();
    dsid = sender.Call(rawtarn::Dscons("00000002", "LATE", 10)).Id();
    EXPECT_EQ(sender.Call(rawtarn::Dssrls("00000002", dsid, 'P', rawtarn::Record("prepared"))).Rc(), 1);
  }
  rawtarn::RawClient resumer = Client();
  // Resume retries because the sender's connection may still be closing, which gives -65.
  Reply resumed = Resume(resumer, dsid);
  ASSERT_EQ(resumed.Rc(), 1);
  EXPECT_EQ(resumed.Id(), dsid);
  EXPECT_EQ(resumer.Call(rawtarn::Dssrls("00000003", dsid, 'R', "", 0)).Rc(), 1);
  rawtarn::RawClient reader = Client();
  EXPECT_EQ(reader.Call(rawtarn::Dscrcv("00000001", "LATE", 0)).ChunkAt(kDscrcvExtension), rawtarn::Record("prepared"));
}

TEST_F(DistributionTest, LostConnectionsDropUnfinishedAndReturnUnreleased) {
  std::string unfinished;
  {
    rawtarn::RawClient sender = Client();
    unfinished = sender.Call(rawtarn::Dscons("00000002", "LOST", 10)).Id();
    // A chunk with a blank release leaves it unfinished when its connection goes; it is dropped,
    // as the -41 at the end shows.
    EXPECT_EQ(sender.Call(rawtarn::Dssrls("00000002", unfinished, ' ', rawtarn::Record("half"))).Rc(), 1);
  }
  Send("LOST", {"whole"});
  {
    // This reader takes "whole" and its connection goes without a release, which returns the
    // distribution for the next reader.
    rawtarn::RawClient reader = Client();
    EXPECT_EQ(reader.Call(rawtarn::Dscrcv("00000001", "LOST", 0)).Rc(), 1);
  }
  rawtarn::RawClient reader = Client();
  // Time-out 10 gives the server time to return it after the old connection closes.
  EXPECT_EQ(reader.Call(rawtarn::Dscrcv("00000001", "LOST", 10)).ChunkAt(kDscrcvExtension), rawtarn::Record("whole"));
  EXPECT_EQ(Resume(reader, unfinished).Rc(), -41);
}

TEST_F(DistributionTest, SenderWithdrawsWithANegativeReleaseValue) {
  rawtarn::RawClient sender = Client();
  std::string dsid = sender.Call(rawtarn::Dscons("00000002", "GONE", 10)).Id();
  // A negative release value withdraws it, so no reader, not even the sender's connection, finds
  // one.
  EXPECT_EQ(sender.Call(rawtarn::Dssrls("00000002", dsid, 'R', rawtarn::Record("never mind"), -1)).Rc(), 1);
  EXPECT_EQ(sender.Call(rawtarn::Dscrcv("00000001", "GONE", 0)).Rc(), -31);
}

TEST_F(DistributionTest, CodesForRequestsOutOfPlace) {
  rawtarn::RawClient sender = Client();
  std::string dsid = sender.Call(rawtarn::Dscons("00000002", "CODES", 10)).Id();
  rawtarn::RawClient other = Client();
  struct Case {
    const char* name;
    rawtarn::RawClient* client;
    std::string request;
    int rc;
  } cases[] = {
      {"prio X", &sender, rawtarn::Dscons("00000002", "CODES", 10, 'X'), -11},
      {"blank partner", &sender, rawtarn::Dscons("00000002", "", 10), -20},
      {"receipt data over 256", &sender,
       rawtarn::Dscons("00000002", "CODES", 10, 'N', rawtarn::Receipt{"R", 1, std::string(257, 'd')}), -13},
      {"blank expediter", &sender, rawtarn::Dscrcv("00000002", "", 10), -22},
      {"reading the sending side", &sender, rawtarn::Dsrecv("00000002", dsid), -14},
      {"another connection's dsid", &other, rawtarn::Dssrls("00000003", dsid, ' ', ""), -23},
      {"another connection's dsid, read", &other, rawtarn::Dsrecv("00000003", dsid), -23},
      {"resuming one in use", &other, rawtarn::Dsrcns("00000003", dsid), -65},
      {"resuming an unknown one", &other, rawtarn::Dsrcns("00000003", "NOSUCHID"), -41},
  };
  // Each case runs on its own connection; "resuming one in use" gets -65 because the sender's
  // connection still holds it.
  for (const Case& c : cases) EXPECT_EQ(c.client->Call(c.request).Rc(), c.rc) << c.name;

  // The reading side may not send chunks of records.
  EXPECT_EQ(sender.Call(rawtarn::Dssrls("00000002", dsid, 'R', "", 0)).Rc(), 1);
  Reply delivered = other.Call(rawtarn::Dscrcv("00000003", "CODES", 10));
  EXPECT_EQ(other.Call(rawtarn::Dssrls("00000003", delivered.Id(), ' ', "")).Rc(), -14);
  EXPECT_EQ(other.Call(rawtarn::Dssrls("00000003", delivered.Id(), 'P', "")).Rc(), 1);
}
