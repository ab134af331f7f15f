// What the verbs leave in files: the API trace page written with "API Trace = Y" (its layout in
// detail is the API trace's own test), and the identification record of dmptarn.
#include <chrono>
#include <filesystem>
#include <regex>

#include "api/verbs_fixture.h"

namespace verbtest {
namespace {

class TraceTest : public VerbTest {
 protected:
  void SetUp() override {
    VerbTest::SetUp();
    WriteSettings("API Trace=Y\nAPI Trace Data Limit=64\n");
  }
  std::string Page() const { return scratch_.Read("tarncl_api_trace.html"); }
};

TEST_F(TraceTest, FailedValidationShowsItsCodeAndThePasswordIsHidden) {
  std::int16_t rc = 0;
  const std::int32_t timeout = 5;
  cscons(&rc, nullptr, nullptr, &timeout, nullptr, "ECHO", nullptr);
  EXPECT_EQ(rc, -TARN_RC_CSID);
  const std::int32_t seclen = 4;
  tarnsi(&rc, "USER0001", "s3cr3t-pw", &seclen, "DATA");
  EXPECT_EQ(rc, TARN_RC_SUCCESS);

  const std::string page = Page();
  EXPECT_NE(page.find("<b>cscons </b>("), std::string::npos) << page;
  EXPECT_NE(page.find("timeout=5"), std::string::npos);
  EXPECT_NE(page.find("<td bgcolor=#FFF0F0><b>rc=-7</b> (TARN_RC_CSID => Invalid CSID)</td>"), std::string::npos);
  EXPECT_NE(page.find("<b>tarnsi </b>("), std::string::npos);
  EXPECT_NE(page.find("password=<i>Hidden</i>"), std::string::npos);
  EXPECT_EQ(page.find("s3cr3t"), std::string::npos);
}

// Each concurrent call keeps its slot from begin to end: a call begun while another waits takes
// slot 1 (magenta), and the waiting call's result comes in a continuation row of slot 0 (white).
TEST_F(TraceTest, ConcurrentOverlappingCallsTakeSlotsZeroAndOne) {
  const Pair pair = OpenPair("TRACEPRT");
  ASSERT_EQ(pair.caller.rc, TARN_RC_SUCCESS);
  Received waited;
  std::thread waiter([&] { waited = Receive(pair.caller.Id()); });
  // The waiting receive has begun its row once the page shows it.
  const std::string waiting = "<b>csrecv </b>(csid=";
  bool begun = false;
  for (int attempt = 0; attempt < 2000 && !begun; ++attempt) {
    begun = Page().find(waiting) != std::string::npos;
    if (!begun) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(begun);
  EXPECT_EQ(Send(pair.expediter.Id(), "wake up"), TARN_RC_SUCCESS);
  waiter.join();
  ASSERT_EQ(waited.rc, TARN_RC_SUCCESS);

  const std::string page = Page();
  const std::string slot0 = "<td bgcolor=#ffffff><font color=#000000>0</font></td>";
  const std::string slot1 = "<td bgcolor=#ff00ff><font color=#000000>1</font></td>";
  EXPECT_TRUE(std::regex_search(page, std::regex(slot1 + "<td>[^<]*</td><td><b>cssend </b>"))) << page;
  EXPECT_NE(page.find(slot0 + "<td></td><td></td><td bgcolor=#F0FFF0><b>rc=1</b>, len=7, data=<i>see below</i>"),
            std::string::npos)
      << page;
}

// The four pairs in the record writer's layout; the settings file is the local one the policy allows.
TEST(Dmptarn, AppendsItsIdentificationRecordOrReportsTheFileCannotBeOpened) {
  ScratchDir scratch;
  scratch.Write("machine.reg", "[Software\\Zentu\\TARN Client]\n\"Allow local settings\"=dword:00000001\n");
  scratch.Write("tarncl.ini", "[GENERAL]\nDisable Log=Y\n");
  scratch.Write("ident.txt", "before\n");
  EXPECT_EQ(dmptarn("ident.txt"), 1);
  EXPECT_EQ(dmptarn("ident.txt"), 1);
  const std::string record = "Producer=tarncl32.dll;\nComp.date=Sep 17 2003;\nVersion=3.1.0;\nConfig=tarncl.ini;\n";
  EXPECT_EQ(scratch.Read("ident.txt"), "before\n" + record + record);

  EXPECT_EQ(dmptarn(scratch.File("no-such-folder/ident.txt").c_str()), 0);
  EXPECT_FALSE(std::filesystem::exists(scratch.File("no-such-folder")));
  EXPECT_EQ(dmptarn(nullptr), 0);
}

}  // namespace
}  // namespace verbtest
