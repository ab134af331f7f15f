// Distributions end to end against the reference server: records crossing chunk boundaries, the
// receipt, the prepare-to-release step, and resuming.
#include <vector>

#include "api/verbs_fixture.h"

namespace verbtest {
namespace {

// Records of these lengths fill several chunks of the default message limit, most of them
// continuing from one chunk into the next.
const std::vector<int> kRecordLengths = {1, 9999, 5000, 9999, 9999, 37, 9989, 9999, 2, 9999, 4321};

// Every byte value, differently for each record.
std::string RecordBytes(std::size_t index, int length) {
  std::string bytes(static_cast<std::size_t>(length), '\0');
  // Each index starts the state from a different multiple of 2654435761, so records of equal
  // length, such as the many 9999s, still differ. Each byte is the top 8 bits after one 32-bit
  // linear congruential step, which wraps modulo 2^32 through unsigned arithmetic.
  std::uint32_t state = 2654435761u * static_cast<std::uint32_t>(index + 1);
  for (char& byte : bytes) {
    state = state * 1103515245u + 12345u;
    byte = static_cast<char>(state >> 24);
  }
  return bytes;
}

// Holds what dsconr fills in. dstype starts as '?' so a call that writes nothing there stays
// visible.
struct Delivery {
  Opened opened;
  char sendertag[20] = {};
  char dstype = '?';
  char initiator[8] = {};
};

class DistributionTest : public VerbTest {
 protected:
  static Opened Open(const char* partner, const TARNRECEIPT* receipt = nullptr, const char* sendertag = nullptr,
                     const char* initiator = nullptr) {
    Opened opened;
    const std::int32_t timeout = kWait;
    // Every open waits kWait for the partner. Sender tag, receipt and initiator may be null.
    dscons(&opened.rc, opened.id, nullptr, &timeout, sendertag, partner, receipt, "N", initiator);
    return opened;
  }
  // Waits for a distribution addressed to the expediter name and takes its id, type, tag and
  // initiator.
  static Delivery Take(const char* expediter) {
    Delivery delivery;
    const std::int32_t timeout = kWait;
    dsconr(&delivery.opened.rc, delivery.opened.id, nullptr, &timeout, delivery.sendertag, expediter,
           &delivery.dstype, delivery.initiator);
    return delivery;
  }
  static std::int16_t Write(const std::string& dsid, const std::string& record) {
    return SendThrough(dssend, dsid, record);
  }
  // The default room of 9999 bytes fits the largest record in kRecordLengths.
  static Received Read(const std::string& dsid, std::int32_t lenMax = 9999) {
    return Collect([&](std::int16_t* rc, std::int32_t* len, char* buffer) {
      dsrecv(rc, dsid.data(), &lenMax, len, buffer);
    });
  }
  // rvalue 0 ends the distribution for good; TARN_RC_HOLD_DS keeps it so that dsrcns can resume
  // it.
  static std::int16_t End(const std::string& dsid, std::int16_t rvalue = 0) {
    std::int16_t rc = 0;
    dsrlse(&rc, dsid.data(), &rvalue);
    return rc;
  }
  static std::int16_t Prepare(const std::string& dsid) {
    std::int16_t rc = 0;
    dsprls(&rc, dsid.data());
    return rc;
  }
  // Sends the records to `partner` and releases the distribution; its dsid.
  static std::string SendAll(const char* partner, const std::vector<std::string>& records,
                             const TARNRECEIPT* receipt = nullptr) {
    const Opened opened = Open(partner, receipt);
    EXPECT_EQ(opened.rc, TARN_RC_SUCCESS);
    for (const std::string& record : records) EXPECT_EQ(Write(opened.Id(), record), TARN_RC_SUCCESS);
    EXPECT_EQ(End(opened.Id()), TARN_RC_SUCCESS);
    return opened.Id();
  }
};

TEST_F(DistributionTest, RecordsAcrossChunksArriveByteExactAndTheReceiptFollows) {
  TARNRECEIPT receipt{};
  std::memcpy(receipt.partner, "RCPTPART", 8);
  receipt.rc = 42;
  receipt.length = 6;
  std::memcpy(receipt.data, "thanks", 6);
  const Opened sender = Open("DSPART", &receipt, "SENDER-TAG", "INIT0002");
  ASSERT_EQ(sender.rc, TARN_RC_SUCCESS);
  for (std::size_t i = 0; i < kRecordLengths.size(); ++i) {
    // Streaming i names the failing record.
    EXPECT_EQ(Write(sender.Id(), RecordBytes(i, kRecordLengths[i])), TARN_RC_SUCCESS) << i;
  }
  // Each side may use only its own direction: a read on the sending side, or a write on the
  // receiving side, gives -TARN_RC_INVVERB.
  EXPECT_EQ(Read(sender.Id()).rc, -TARN_RC_INVVERB);  // the sending side reads nothing
  EXPECT_EQ(End(sender.Id()), TARN_RC_SUCCESS);

  const Delivery delivery = Take("DSPART");
  ASSERT_EQ(delivery.opened.rc, TARN_RC_SUCCESS);
  EXPECT_EQ(delivery.dstype, 'D');
  EXPECT_EQ(Field(delivery.sendertag, 20), Padded("SENDER-TAG", 20));
  EXPECT_EQ(Field(delivery.initiator, 8), "INIT0002");
  const std::string dsid = delivery.opened.Id();
  EXPECT_EQ(Write(dsid, "x"), -TARN_RC_INVVERB);  // the receiving side writes nothing
  for (std::size_t i = 0; i < kRecordLengths.size(); ++i) {
    // For record 1 (9999 bytes), a read with 100 bytes of room reports the length and copies
    // nothing. The full read that follows still returns that same record, so it stays first in
    // line.
    if (i == 1) {
      // Too long for the room given: told, not copied, and still first in line.
      const Received tooLong = Read(dsid, 100);
      EXPECT_EQ(tooLong.rc, -TARN_RC_DAO);
      EXPECT_EQ(tooLong.len, kRecordLengths[i]);
      EXPECT_EQ(tooLong.data, std::string(16, '#'));
    }
    // A room exactly as long as the record is enough.
    const Received record = Read(dsid, kRecordLengths[i]);
    EXPECT_EQ(record.rc, TARN_RC_SUCCESS) << i;
    EXPECT_EQ(record.data, RecordBytes(i, kRecordLengths[i])) << i;
  }
  // End of data repeats on every further read and does not end the distribution.
  EXPECT_EQ(Read(dsid).rc, -TARN_RC_DB_EOF);
  EXPECT_EQ(Read(dsid).rc, -TARN_RC_DB_EOF);
  EXPECT_EQ(End(dsid), TARN_RC_SUCCESS);

  // The receipt: one record of dstype 'R' laid out as TARNRECEIPT.
  const Delivery receiptDelivery = Take("RCPTPART");
  ASSERT_EQ(receiptDelivery.opened.rc, TARN_RC_SUCCESS);
  EXPECT_EQ(receiptDelivery.dstype, 'R');
  const Received record = Read(receiptDelivery.opened.Id());
  ASSERT_EQ(record.rc, TARN_RC_SUCCESS);
  // The record length is the 46 header bytes before data plus the 6 data bytes, 52 in all.
  ASSERT_EQ(record.len, static_cast<std::int32_t>(offsetof(TARNRECEIPT, data)) + 6);
  TARNRECEIPT got{};
  std::memcpy(&got, record.data.data(), record.data.size());
  // distid is the sender's dsid, and partner is the distribution's partner blank-padded to 8, not
  // the receipt's own partner.
  EXPECT_EQ(Field(got.distid, 34), sender.Id());
  EXPECT_EQ(Field(got.partner, 8), "DSPART  ");
  EXPECT_EQ(got.rc, 42);
  EXPECT_EQ(got.length, 6);
  EXPECT_EQ(Field(got.data, 6), "thanks");
  EXPECT_EQ(Read(receiptDelivery.opened.Id()).rc, -TARN_RC_DB_EOF);
  EXPECT_EQ(End(receiptDelivery.opened.Id()), TARN_RC_SUCCESS);
}

TEST_F(DistributionTest, PrepareToReleaseKeepsTheDistributionOpenForItsRelease) {
  const Opened sender = Open("PREPPART");
  ASSERT_EQ(sender.rc, TARN_RC_SUCCESS);
  EXPECT_EQ(Write(sender.Id(), "prepared record"), TARN_RC_SUCCESS);
  // dsprls does not end the distribution. The dsrlse that follows ends it, so a second dsrlse
  // finds no session.
  EXPECT_EQ(Prepare(sender.Id()), TARN_RC_SUCCESS);
  EXPECT_EQ(End(sender.Id()), TARN_RC_SUCCESS);
  EXPECT_EQ(End(sender.Id()), -TARN_RC_SESSION);

  const Delivery delivery = Take("PREPPART");
  ASSERT_EQ(delivery.opened.rc, TARN_RC_SUCCESS);
  EXPECT_EQ(Read(delivery.opened.Id()).data, "prepared record");
  EXPECT_EQ(End(delivery.opened.Id()), TARN_RC_SUCCESS);
}

TEST_F(DistributionTest, ResumingReadsAgainAndADistributionAlreadyOpenIsRefused) {
  SendAll("HOLDPART", {"one", "two"});
  const Delivery delivery = Take("HOLDPART");
  ASSERT_EQ(delivery.opened.rc, TARN_RC_SUCCESS);
  const std::string dsid = delivery.opened.Id();
  EXPECT_EQ(Read(dsid).data, "one");
  // Ending with TARN_RC_HOLD_DS after one read keeps the distribution for resuming.
  EXPECT_EQ(End(dsid, TARN_RC_HOLD_DS), TARN_RC_SUCCESS);

  char resumed[34];
  std::memcpy(resumed, dsid.data(), sizeof resumed);
  char partner[8];
  char initiator[8];
  // The '#' fills show that dsrcns writes both fields. The initiator comes back as blanks because
  // SendAll sends none.
  std::memset(partner, '#', sizeof partner);
  std::memset(initiator, '#', sizeof initiator);
  std::int16_t rc = 0;
  dsrcns(&rc, resumed, nullptr, partner, initiator);
  ASSERT_EQ(rc, TARN_RC_SUCCESS);
  EXPECT_EQ(Field(resumed, 34), dsid);
  EXPECT_EQ(Field(partner, 8), "HOLDPART");
  EXPECT_EQ(Field(initiator, 8), Padded("", 8));
  // Resuming starts the reading over, so "one" comes again.
  EXPECT_EQ(Read(dsid).data, "one");

  // Already open in this process: refused, and the open one goes on.
  dsrcns(&rc, resumed, nullptr, nullptr, nullptr);
  // The refused dsrcns leaves the open distribution reading where it was.
  EXPECT_EQ(rc, -TARN_RC_SESSION_IN_USE);
  EXPECT_EQ(Read(dsid).data, "two");
  EXPECT_EQ(Write(dsid, "x"), -TARN_RC_INVVERB);
  EXPECT_EQ(Read(dsid).rc, -TARN_RC_DB_EOF);
  EXPECT_EQ(End(dsid), TARN_RC_SUCCESS);

  // Nothing is left to resume.
  dsrcns(&rc, resumed, nullptr, nullptr, nullptr);
  // A distribution ended with rvalue 0 cannot be resumed.
  EXPECT_EQ(rc, -TARN_RC_NODISTR);
}

}  // namespace
}  // namespace verbtest
