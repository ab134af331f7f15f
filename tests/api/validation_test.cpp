// Argument checks through the verbs: the first failing check's code reaches rc, and nothing is sent
// (the server address is a listener that would show any connection). Each case's arguments make
// the check before the failing one pass, so the order shows too. And tarnrc.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <vector>

#include "api/verbs_fixture.h"

namespace verbtest {
namespace {

// Listens and accepts nothing: a connection attempt stays pending where the test can see it.
class Listener {
 public:
  // The address is zeroed, so its port is 0 and the kernel picks a free loopback port; getsockname
  // then reads back which one. If socket, bind, listen or getsockname fails, port_ stays 0, which
  // SetUp asserts against. The backlog of 4 lets a connection complete into the queue without
  // anyone calling accept.
  Listener() {
    socket_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(socket_, reinterpret_cast<sockaddr*>(&address), size) == 0 && ::listen(socket_, 4) == 0 &&
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
      port_ = ntohs(address.sin_port);
    }
  }
  ~Listener() { ::close(socket_); }
  std::uint16_t Port() const { return port_; }
  // A listening socket reports POLLIN when a connection waits in its accept queue. The time-out of
  // 0 makes poll return at once, so this is a snapshot, not a wait. Since nothing ever accepts,
  // any connection made earlier in the test is still queued and shows here.
  bool ConnectionWaiting() const {
    pollfd entry{socket_, POLLIN, 0};
    return ::poll(&entry, 1, 0) > 0;
  }

 private:
  int socket_ = -1;
  std::uint16_t port_ = 0;
};

// One check: `what` labels a failure, `call` makes one verb call writing into the given rc, and
// `expected` is the rc it must leave.
struct Case {
  const char* what;
  std::function<void(std::int16_t*)> call;
  std::int16_t expected;
};

class ValidationTest : public VerbTest {
 protected:
  // No reference server is started here, unlike the base SetUp. TARNSRV is pointed at the listener
  // instead, with time-outs of 1, so a call that does get through to a server that never answers
  // ends soon.
  void SetUp() override {
    ASSERT_NE(listener_.Port(), 0);
    WriteSettings("Connect Timeout=1\nReceive Timeout=1\n", "", "", listener_.Port());
    // An id of 'Q' bytes that no session was opened with: calls that pass every argument check
    // reach the session lookup and give -TARN_RC_SESSION.
    std::memset(unknownId_, 'Q', sizeof unknownId_);
    // receipt256_ passes the receipt length check and receipt257_ fails it. blankPartner_ is 300
    // long, but its partner starts with a blank, and the cases show the length then goes
    // unchecked.
    receipt256_.length = 256;
    std::memcpy(receipt256_.partner, "RCPT    ", 8);
    receipt257_ = receipt256_;
    receipt257_.length = 257;
    blankPartner_ = receipt257_;
    blankPartner_.length = 300;
    std::memcpy(blankPartner_.partner, " RCPT   ", 8);
  }
  // This empty override keeps the base fixtures' TearDown from running, to match a SetUp that
  // started no server.
  void TearDown() override {}

  // Each case gets a fresh rc of 0. The listener is checked once, after the whole batch, so a
  // queued connection says some case reached the server but not which one.
  void Run(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      std::int16_t rc = 0;
      c.call(&rc);
      EXPECT_EQ(rc, c.expected) << c.what;
    }
    EXPECT_FALSE(listener_.ConnectionWaiting()) << "a rejected call reached the server";
  }

  Listener listener_;
  // Output buffer the same size as Opened::id.
  char id_[34] = {};
  char unknownId_[34] = {};
  // Large enough for the biggest length any case passes, 9999.
  char data_[10000] = {};
  std::int32_t out_ = 0;
  // year_ is 365 × 86400 = 31536000, the largest time-out the cases accept, and overYear_ is one
  // past it. minusOne_ is the "no limit" time-out. max_ (9999) is the largest length accepted and
  // overMax_ (10000) the first refused.
  const std::int32_t zero_ = 0, one_ = 1, minusOne_ = -1, ten_ = 10, year_ = 31536000, overYear_ = 31536001,
                     max_ = 9999, overMax_ = 10000;
  // The leading field is what the cases call usdlen: 99 passes and 100 gives -TARN_RC_INVSECURLEN.
  const TARNSECUR secur99_{99, {}}, secur100_{100, {}};
  TARNRECEIPT receipt256_{}, receipt257_{}, blankPartner_{};
  // Non-null, so that dsrlse gets past its rvalue check.
  const std::int16_t rvalue_ = 0;
  // Non-null output buffers, so that the checks on these arguments pass.
  char sendertag_[20] = {}, initiator_[8] = {}, dstype_[1] = {};
};

TEST_F(ValidationTest, ConversationVerbsGiveTheFirstFailingCheck) {
  // The first case has several faults at once (csid null, usdlen 100, timeout null, partner null),
  // and only the csid code comes back. Each later case repairs the fault before it, so together
  // they fix the order: csid, usdlen, timeout, partner. For cssend the order is csid, len, data,
  // session.
  Run({
      {"cscons: csid null before every other fault",
       [&](std::int16_t* rc) { cscons(rc, nullptr, &secur100_, nullptr, nullptr, nullptr, nullptr); }, -TARN_RC_CSID},
      {"cscons: usdlen 100", [&](std::int16_t* rc) { cscons(rc, id_, &secur100_, &ten_, nullptr, "ECHO", nullptr); },
       -TARN_RC_INVSECURLEN},
      {"cscons: usdlen 99 passes, timeout null",
       [&](std::int16_t* rc) { cscons(rc, id_, &secur99_, nullptr, nullptr, "ECHO", nullptr); }, -TARN_RC_INVTIMEOUT},
      {"cscons: timeout over a year",
       [&](std::int16_t* rc) { cscons(rc, id_, nullptr, &overYear_, nullptr, "ECHO", nullptr); },
       -TARN_RC_INVTIMEOUT},
      {"cscons: a year passes, partner null",
       [&](std::int16_t* rc) { cscons(rc, id_, nullptr, &year_, nullptr, nullptr, nullptr); }, -TARN_RC_NOPARTNER},
      {"cscons: no limit passes, partner null",
       [&](std::int16_t* rc) { cscons(rc, id_, nullptr, &minusOne_, nullptr, nullptr, nullptr); },
       -TARN_RC_NOPARTNER},
      {"csconr: expediter null",
       [&](std::int16_t* rc) { csconr(rc, id_, nullptr, &ten_, sendertag_, nullptr, initiator_); },
       -TARN_RC_NOEXPEDITER},
      {"cssend: csid null", [&](std::int16_t* rc) { cssend(rc, nullptr, &one_, data_); }, -TARN_RC_CSID},
      {"cssend: len 0", [&](std::int16_t* rc) { cssend(rc, unknownId_, &zero_, data_); }, -TARN_RC_INVLEN},
      {"cssend: len 10000", [&](std::int16_t* rc) { cssend(rc, unknownId_, &overMax_, data_); }, -TARN_RC_INVLEN},
      {"cssend: len 9999 passes, data null", [&](std::int16_t* rc) { cssend(rc, unknownId_, &max_, nullptr); },
       -TARN_RC_NODATA},
      {"cssend: no session has the csid", [&](std::int16_t* rc) { cssend(rc, unknownId_, &max_, data_); },
       -TARN_RC_SESSION},
      {"csrecv: timeout null", [&](std::int16_t* rc) { csrecv(rc, unknownId_, nullptr, &max_, &out_, data_); },
       -TARN_RC_INVTIMEOUT},
      {"csrecv: len_max 0", [&](std::int16_t* rc) { csrecv(rc, unknownId_, &ten_, &zero_, &out_, data_); },
       -TARN_RC_INVLEN},
      {"csrecv: len null", [&](std::int16_t* rc) { csrecv(rc, unknownId_, &ten_, &max_, nullptr, data_); },
       -TARN_RC_INVLEN},
      {"csrecv: data null", [&](std::int16_t* rc) { csrecv(rc, unknownId_, &ten_, &max_, &out_, nullptr); },
       -TARN_RC_NODATA},
      {"csrecv: no session has the csid",
       [&](std::int16_t* rc) { csrecv(rc, unknownId_, &ten_, &max_, &out_, data_); }, -TARN_RC_SESSION},
      {"csrlse: csid null", [&](std::int16_t* rc) { csrlse(rc, nullptr); }, -TARN_RC_CSID},
      {"csrlse: no session has the csid", [&](std::int16_t* rc) { csrlse(rc, unknownId_); }, -TARN_RC_SESSION},
      {"csqrsp: partner null",
       [&](std::int16_t* rc) {
         // The csqrsp cases, in order, show its checks: partner, then slen (0 is refused), then
         // sdata, then rlen_max (10000 is refused), then rlen, then rdata. A missing rlen gives
         // the same -TARN_RC_INVLEN as a bad rlen_max.
         csqrsp(rc, id_, nullptr, &ten_, nullptr, nullptr, nullptr, &one_, data_, &max_, &out_, data_);
       },
       -TARN_RC_NOPARTNER},
      {"csqrsp: slen 0",
       [&](std::int16_t* rc) {
         csqrsp(rc, id_, nullptr, &ten_, nullptr, "ECHO", nullptr, &zero_, data_, &max_, &out_, data_);
       },
       -TARN_RC_INVLEN},
      {"csqrsp: sdata null",
       [&](std::int16_t* rc) {
         csqrsp(rc, id_, nullptr, &ten_, nullptr, "ECHO", nullptr, &one_, nullptr, &max_, &out_, data_);
       },
       -TARN_RC_NODATA},
      {"csqrsp: rlen_max 10000",
       [&](std::int16_t* rc) {
         csqrsp(rc, id_, nullptr, &ten_, nullptr, "ECHO", nullptr, &one_, data_, &overMax_, &out_, data_);
       },
       -TARN_RC_INVLEN},
      {"csqrsp: rlen null",
       [&](std::int16_t* rc) {
         csqrsp(rc, id_, nullptr, &ten_, nullptr, "ECHO", nullptr, &one_, data_, &max_, nullptr, data_);
       },
       -TARN_RC_INVLEN},
      {"csqrsp: rdata null",
       [&](std::int16_t* rc) {
         csqrsp(rc, id_, nullptr, &ten_, nullptr, "ECHO", nullptr, &one_, data_, &max_, &out_, nullptr);
       },
       -TARN_RC_NODATA},
  });
}

TEST_F(ValidationTest, DistributionVerbsGiveTheFirstFailingCheck) {
  // For dsrecv, the third argument is len_max and the fourth is len. A null len is reported as
  // -TARN_RC_INVLEN even when len_max is 0. Only once len is present does a len_max of 0 give
  // -TARN_RC_INVMAXLEN, so the len check comes first.
  Run({
      {"dscons: dsid null before every other fault",
       [&](std::int16_t* rc) { dscons(rc, nullptr, &secur100_, nullptr, nullptr, nullptr, &receipt257_, "X", nullptr); },
       -TARN_RC_DSID},
      {"dscons: usdlen 100",
       [&](std::int16_t* rc) { dscons(rc, id_, &secur100_, &ten_, nullptr, "P", nullptr, nullptr, nullptr); },
       -TARN_RC_INVSECURLEN},
      {"dscons: timeout null",
       [&](std::int16_t* rc) { dscons(rc, id_, &secur99_, nullptr, nullptr, "P", nullptr, nullptr, nullptr); },
       -TARN_RC_INVTIMEOUT},
      {"dscons: partner null",
       [&](std::int16_t* rc) { dscons(rc, id_, nullptr, &ten_, nullptr, nullptr, nullptr, nullptr, nullptr); },
       -TARN_RC_NOPARTNER},
      {"dscons: receipt of 257 bytes",
       [&](std::int16_t* rc) { dscons(rc, id_, nullptr, &ten_, nullptr, "P", &receipt257_, "X", nullptr); },
       -TARN_RC_INVRCPLEN},
      {"dscons: receipt of 256 bytes passes, prio X",
       [&](std::int16_t* rc) { dscons(rc, id_, nullptr, &ten_, nullptr, "P", &receipt256_, "X", nullptr); },
       -TARN_RC_INVPRIO},
      {"dscons: blank-led receipt partner passes any length, prio X",
       [&](std::int16_t* rc) { dscons(rc, id_, nullptr, &ten_, nullptr, "P", &blankPartner_, "X", nullptr); },
       -TARN_RC_INVPRIO},
      {"dsconr: expediter null",
       [&](std::int16_t* rc) { dsconr(rc, id_, nullptr, &ten_, sendertag_, nullptr, dstype_, initiator_); },
       -TARN_RC_NOEXPEDITER},
      {"dsconr: dstype null",
       [&](std::int16_t* rc) { dsconr(rc, id_, nullptr, &ten_, sendertag_, "P", nullptr, initiator_); },
       -TARN_RC_NORECTYPE},
      {"dssend: dsid null", [&](std::int16_t* rc) { dssend(rc, nullptr, &one_, data_); }, -TARN_RC_DSID},
      {"dssend: len 10000", [&](std::int16_t* rc) { dssend(rc, unknownId_, &overMax_, data_); }, -TARN_RC_INVLEN},
      {"dssend: data null", [&](std::int16_t* rc) { dssend(rc, unknownId_, &one_, nullptr); }, -TARN_RC_NODATA},
      {"dssend: no session has the dsid", [&](std::int16_t* rc) { dssend(rc, unknownId_, &one_, data_); },
       -TARN_RC_SESSION},
      {"dsrecv: len null", [&](std::int16_t* rc) { dsrecv(rc, unknownId_, &zero_, nullptr, data_); },
       -TARN_RC_INVLEN},
      {"dsrecv: len_max 0", [&](std::int16_t* rc) { dsrecv(rc, unknownId_, &zero_, &out_, data_); },
       -TARN_RC_INVMAXLEN},
      {"dsrecv: data null", [&](std::int16_t* rc) { dsrecv(rc, unknownId_, &max_, &out_, nullptr); },
       -TARN_RC_NODATA},
      {"dsrlse: rvalue null", [&](std::int16_t* rc) { dsrlse(rc, unknownId_, nullptr); }, -TARN_RC_INVRVALUE},
      {"dsrlse: no session has the dsid", [&](std::int16_t* rc) { dsrlse(rc, unknownId_, &rvalue_); },
       -TARN_RC_SESSION},
      {"dsrcns: dsid null", [&](std::int16_t* rc) { dsrcns(rc, nullptr, &secur100_, nullptr, nullptr); },
       -TARN_RC_DSID},
      {"dsrcns: usdlen 100", [&](std::int16_t* rc) { dsrcns(rc, unknownId_, &secur100_, nullptr, nullptr); },
       -TARN_RC_INVSECURLEN},
      {"dsprls: dsid null", [&](std::int16_t* rc) { dsprls(rc, nullptr); }, -TARN_RC_DSID},
      {"dsprls: no session has the dsid", [&](std::int16_t* rc) { dsprls(rc, unknownId_); }, -TARN_RC_SESSION},
  });
}

// A null rc leaves a verb nothing to report into: it does nothing.
TEST_F(ValidationTest, NullReturnCodeDoesNothing) {
  // Apart from the null rc, these are the arguments of a call that would connect, so the empty
  // accept queue shows each verb returned before doing anything.
  cscons(nullptr, id_, nullptr, &ten_, nullptr, "ECHO", nullptr);
  consrv(nullptr, nullptr);
  tarnrc(nullptr, sendertag_, nullptr);
  EXPECT_FALSE(listener_.ConnectionWaiting());
}

struct Description {
  std::int16_t code;
  const char* symbol;
  const char* descr;
};

// Uses a ScratchDir without the verb fixture, so no server is started.
TEST(Tarnrc, DescribesCodesInFixedFieldsAndLeavesRcAsItCame) {
  ScratchDir scratch;  // the first verb starts the library, which reads the (here absent) policy
  const Description cases[] = {
      {-7, "TARN_RC_CSID", "Invalid CSID"},
      {7, "TARN_RC_CSID", "Invalid CSID"},
      {1, "TARN_RC_SUCCESS", "Success"},
      {1111, "TARN_RC_REWIND_DS", "Rewind distribution"},
      {-21, "TARN_RC_21", "Unknown RC: -21"},
      {21, "TARN_RC_21", "Unknown RC: 21"},
      {-91, "TARN_RC_INV_RCPPARTNER_L", "Invalid receipt partner length"},
  };
  // The code's sign does not change the answer: -7 and 7 give the same symbol and description. An
  // unknown code gets a symbol built from its absolute value and a description that keeps the
  // sign, as -21 shows.
  for (const Description& d : cases) {
    char symbol[25];
    char descr[49];
    // The fields are filled with '!' one byte past their width. A '!' still at index 24 or 48
    // shows tarnrc wrote exactly the blank-padded width, with no terminator or overrun.
    std::memset(symbol, '!', sizeof symbol);
    std::memset(descr, '!', sizeof descr);
    std::int16_t rc = d.code;
    tarnrc(&rc, symbol, descr);
    EXPECT_EQ(rc, d.code);
    EXPECT_EQ(Field(symbol, 24), Padded(d.symbol, 24)) << d.code;
    EXPECT_EQ(Field(descr, 48), Padded(d.descr, 48)) << d.code;
    EXPECT_EQ(symbol[24], '!') << "symbol written past its field";
    EXPECT_EQ(descr[48], '!') << "descr written past its field";
  }
  // Null symbol and description buffers are accepted, and rc still comes back unchanged.
  std::int16_t rc = -7;
  tarnrc(&rc, nullptr, nullptr);
  EXPECT_EQ(rc, -7);
}

}  // namespace
}  // namespace verbtest
