// Distributions through the router: records packed into chunks on the sending side, read back on
// the receiving side from the chunks the server delivers.
#include <cstring>
#include <random>

#include "engine/engine_fixture.h"

namespace enginetest {
namespace {

// Wraps the router verbs with fixed arguments. Each wrapper returns the verb's rc, or for the
// openers returns nullptr when rc is not success.
class ChunksTest : public EngineTest {
 protected:
  // Finish runs whatever rc Dscons gave. A null receipt opens the sender without a receipt record.
  TARNSID* OpenSender(const char* partner, const void* receipt = nullptr) {
    TARNSID* session = NewSession(TARNSID::kDistribution, 1, true);
    char dsid[34];
    const std::int32_t timeout = 5;
    std::int16_t rc = 0;
    Router().Dscons(session, &rc, dsid, nullptr, &timeout, nullptr, partner, receipt, nullptr, nullptr);
    Finish(session, rc, dsid);
    return rc == TARN_RC_SUCCESS ? session : nullptr;
  }
  TARNSID* OpenReceiver(const char* expediter, char* dstype) {
    TARNSID* session = NewSession(TARNSID::kDistribution, 0);
    char dsid[34];
    const std::int32_t timeout = 5;
    std::int16_t rc = 0;
    Router().Dsconr(session, &rc, dsid, nullptr, &timeout, nullptr, expediter, dstype, nullptr);
    Finish(session, rc, dsid);
    return rc == TARN_RC_SUCCESS ? session : nullptr;
  }
  // The record's size is passed as its length, so an empty string sends a zero-length record.
  std::int16_t Write(TARNSID* session, const std::string& record) {
    std::int16_t rc = 0;
    const auto len = static_cast<std::int32_t>(record.size());
    Router().Dssend(session, &rc, session->Identifier(), &len, record.data());
    return rc;
  }
  // lenMax is both the buffer size and the limit passed to Dsrecv. got.data is filled only on
  // success, but got.len is still returned on failure, as the DAO case below shows.
  Received Read(TARNSID* session, std::int32_t lenMax = 9999) {
    Received got;
    std::string buffer(static_cast<std::size_t>(lenMax), '\0');
    Router().Dsrecv(session, &got.rc, session->Identifier(), &lenMax, &got.len, buffer.data());
    if (got.rc == TARN_RC_SUCCESS) got.data = buffer.substr(0, static_cast<std::size_t>(got.len));
    return got;
  }
  // The session is removed from the fixture even when Dsrlse fails.
  std::int16_t Release(TARNSID* session, std::int16_t rvalue) {
    std::int16_t rc = 0;
    Router().Dsrlse(session, &rc, session->Identifier(), &rvalue);
    Remove(session);
    return rc;
  }
  std::int16_t Prepare(TARNSID* session) {
    std::int16_t rc = 0;
    Router().Dsprls(session, &rc, session->Identifier());
    return rc;
  }
  // Counts the bytes packed into the current chunk that have not yet gone out.
  std::int32_t Packed(const TARNSID* session) const { return session->ChunkPosition() - session->ChunkStart(); }
};

std::string Bytes(std::mt19937& random, std::size_t size) {
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random() & 0xff);
  return bytes;
}

TEST_F(ChunksTest, TwoRecordsOf9999BytesFillTheFirstChunkAndStartTheNext) {
  std::mt19937 random(7);
  const std::string first = Bytes(random, 9999), second = Bytes(random, 9999);
  TARNSID* sender = OpenSender("PART1");
  ASSERT_NE(sender, nullptr);
  EXPECT_EQ(sender->ChunkEnd() - sender->ChunkStart(), 19901);
  ASSERT_EQ(Write(sender, first), TARN_RC_SUCCESS);
  // 10010 is 9999 bytes plus an 11-byte length field, which leaves 19901 - 10010 = 9891 bytes of
  // room.
  EXPECT_EQ(Packed(sender), 10010);  // the length field and the bytes; nothing sent yet
  // 11 + 9880 bytes complete the chunk, which goes out; 119 bytes start the next.
  ASSERT_EQ(Write(sender, second), TARN_RC_SUCCESS);
  EXPECT_EQ(sender->ChunkStart(), 99);
  // The 119 bytes are the rest of the second record, 9999 - 9880. They continue it without a new
  // length field.
  EXPECT_EQ(Packed(sender), 119);
  ASSERT_EQ(Release(sender, 0), TARN_RC_SUCCESS);

  char dstype = 0;
  TARNSID* receiver = OpenReceiver("PART1", &dstype);
  ASSERT_NE(receiver, nullptr);
  EXPECT_EQ(dstype, 'D');
  EXPECT_EQ(Read(receiver).data, first);
  EXPECT_EQ(Read(receiver).data, second);
  // Reading again after the end gives the same EOF code rather than a different error.
  EXPECT_EQ(Read(receiver).rc, -TARN_RC_DB_EOF);
  EXPECT_EQ(Read(receiver).rc, -TARN_RC_DB_EOF);
  EXPECT_EQ(Release(receiver, 0), TARN_RC_SUCCESS);
}

TEST_F(ChunksTest, RecordsOfRandomSizesStreamThroughManyChunksByteExact) {
  std::mt19937 random(2024);
  std::vector<std::string> records;
  // Sizes run from 0 to 9999 bytes. The empty record and a full 9999-byte record follow the random
  // ones.
  for (int i = 0; i < 80; ++i) records.push_back(Bytes(random, random() % 10000));
  records.push_back("");
  records.push_back(Bytes(random, 9999));
  TARNSID* sender = OpenSender("STREAM");
  ASSERT_NE(sender, nullptr);
  for (const std::string& record : records) ASSERT_EQ(Write(sender, record), TARN_RC_SUCCESS);
  ASSERT_EQ(Release(sender, 0), TARN_RC_SUCCESS);

  char dstype = 0;
  TARNSID* receiver = OpenReceiver("STREAM", &dstype);
  ASSERT_NE(receiver, nullptr);
  for (std::size_t i = 0; i < records.size(); ++i) {
    Received got = Read(receiver);
    ASSERT_EQ(got.rc, TARN_RC_SUCCESS) << i;
    ASSERT_EQ(got.len, static_cast<std::int32_t>(records[i].size())) << i;
    ASSERT_TRUE(got.data == records[i]) << "record " << i << " differs";
  }
  EXPECT_EQ(Read(receiver).rc, -TARN_RC_DB_EOF);
  EXPECT_EQ(Read(receiver).rc, -TARN_RC_DB_EOF);
}

TEST_F(ChunksTest, ARecordTooLongForTheReadStaysFirstInLine) {
  // The first chunk the server delivers (19872 bytes of room) holds the first three records and 5
  // spare bytes, so the last two records arrive at the start of the next chunk's message.
  const std::string longRecord(300, 'L'), filler(9999, 'A'), rest(9535, 'B');
  TARNSID* sender = OpenSender("KEEP");
  ASSERT_NE(sender, nullptr);
  for (const std::string& record : {longRecord, filler, rest, std::string("short"), std::string("third")}) {
    ASSERT_EQ(Write(sender, record), TARN_RC_SUCCESS);
  }
  ASSERT_EQ(Release(sender, 0), TARN_RC_SUCCESS);

  char dstype = 0;
  TARNSID* receiver = OpenReceiver("KEEP", &dstype);
  ASSERT_NE(receiver, nullptr);
  // A 100-byte read of the 300-byte record fails with DAO and reports 300 as the needed length.
  // The next read of 300 bytes still gets it, so a failed read consumes nothing.
  Received tooSmall = Read(receiver, 100);
  EXPECT_EQ(tooSmall.rc, -TARN_RC_DAO);
  EXPECT_EQ(tooSmall.len, 300);
  EXPECT_EQ(Read(receiver, 300).data, longRecord);
  EXPECT_EQ(Read(receiver).data, filler);
  EXPECT_EQ(Read(receiver).data, rest);
  EXPECT_EQ(Read(receiver).data, "short");
  // The prepare-to-release step of a reader leaves the rest of its chunk readable.
  EXPECT_EQ(Prepare(receiver), TARN_RC_SUCCESS);
  EXPECT_EQ(Read(receiver).data, "third");
  EXPECT_EQ(Read(receiver).rc, -TARN_RC_DB_EOF);
}

TEST_F(ChunksTest, RecordsNeedTheSendingArea) {
  TARNSID* unopened = NewSession(TARNSID::kDistribution, 1, true);
  // Without Dscons, the session has no sending area, so Dssend is rejected as an invalid verb.
  EXPECT_EQ(Write(unopened, "x"), -TARN_RC_INVVERB);
}

TEST_F(ChunksTest, AReceiptRecordReachesTheReceiptPartner) {
  // The record is laid out as 34 bytes, then an 8-byte partner name, a 2-byte rc, a 2-byte data
  // length and up to 256 data bytes. The numbers are copied in host byte order.
  unsigned char receipt[34 + 8 + 2 + 2 + 256] = {};
  std::memcpy(receipt + 34, "RCPT    ", 8);
  const std::int16_t receiptRc = 7, length = 3;
  std::memcpy(receipt + 42, &receiptRc, 2);
  std::memcpy(receipt + 44, &length, 2);
  std::memcpy(receipt + 46, "abc", 3);
  TARNSID* sender = OpenSender("WITHRCPT", receipt);
  ASSERT_NE(sender, nullptr);
  ASSERT_EQ(Write(sender, "payload"), TARN_RC_SUCCESS);
  ASSERT_EQ(Release(sender, 0), TARN_RC_SUCCESS);
  char dstype = 0;
  TARNSID* receiver = OpenReceiver("WITHRCPT", &dstype);
  ASSERT_NE(receiver, nullptr);
  EXPECT_EQ(Read(receiver).data, "payload");
  ASSERT_EQ(Release(receiver, 0), TARN_RC_SUCCESS);
  // The receipt arrives with type 'R' at the partner named in the receipt. Its record is 34 + 8 +
  // 2 + 2 + 3 = 49 bytes long, with the partner field now naming the sending partner WITHRCPT.
  TARNSID* notified = OpenReceiver("RCPT", &dstype);
  ASSERT_NE(notified, nullptr);
  EXPECT_EQ(dstype, 'R');
  Received record = Read(notified);
  ASSERT_EQ(record.len, 34 + 8 + 2 + 2 + 3);
  EXPECT_EQ(record.data.substr(34, 8), "WITHRCPT");
  // The expected bytes are 7 and 3 as two-byte little-endian integers, followed by the three data
  // bytes.
  EXPECT_EQ(record.data.substr(42), std::string("\x07\x00\x03\x00" "abc", 7));
}

TEST_F(ChunksTest, AReceiptWithABlankPartnerIsSentWithinItsRecord) {
  unsigned char receipt[34 + 8 + 2 + 2 + 256] = {};
  std::memset(receipt + 34, ' ', 8);
  const std::int16_t length = 30000;  // not checked for a blank partner; never read past the record
  std::memcpy(receipt + 44, &length, 2);
  // Opening must still succeed even though the length of 30000 exceeds the 256 data bytes the
  // record holds.
  EXPECT_NE(OpenSender("NORCPT", receipt), nullptr);
}

}  // namespace
}  // namespace enginetest
