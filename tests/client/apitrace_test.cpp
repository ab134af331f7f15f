/*
 * Tests APITRACE, which writes API calls into an HTML page named tarncl_api_trace.html, or a
 * numbered name when that one is held by another opener. Switch, SetDataLimit and TakeSettings act
 * on the one page for the whole process. Each traced call is an APITRACE object from New: it takes
 * its inputs, writes its row at Begin, takes its outputs, writes its result cell at End and is
 * then destroyed. The fixture routes the log into a MessageCollector and checks the pool's block
 * count, and the tests compare whole pages after Masked removes the timestamps.
 */
#include "client/apitrace/apitrace.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <barrier>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/log.h"
#include "base/memcls.h"
#include "base/zvfile.h"
#include "support/message_collector.h"
#include "support/scratch_dir.h"

namespace {

using Parameter = APITRACE::Parameter;

constexpr const char kTraceFile[] = "tarncl_api_trace.html";
// This path is shown in the page header as the settings file; no test reads it.
constexpr const char kSettingsFile[] = "/etc/Zentu/TARN Client/tarncl.ini";

using Collector = MessageCollector;

std::string Masked(const std::string& page) {
  // Every timestamp of the form yyyy-mm-dd hh:mm:ss.mmm becomes TIME, so pages compare exactly.
  static const std::regex timestamp(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3})");
  return std::regex_replace(page, timestamp, "TIME");
}

std::string Repeat(const std::string& text, int count) {
  std::string result;
  for (int i = 0; i < count; ++i) result += text;
  return result;
}

// The expected start of the page; limit is the text the header shows, such as "Unlimited" or "48
// bytes". The page never closes its html element, so kFooter ends with the body.
std::string Header(const std::string& limit, const std::string& settings = kSettingsFile) {
  return "<html>\n\n<head>\n\t<title>TARN Client API trace</title>\n</head>\n\n<body>\n"
         "\t<h1>TARN Client API trace</h1>\n"
         "\t<p><i>The trace started: TIME<br>Data limit is:" +
         limit + "<br>Settings file: " + settings +
         "<br></i></p>\n\n\t<table border=1 padding=1>\n";
}

const std::string kFooter = "\t</table>\n</body>\n";
// These are slot cells; SlotsHaveFixedColours lists the colours of slots 0 to 11.
const std::string kSlot0 = "<td bgcolor=#ffffff><font color=#000000>0</font></td>";
const std::string kSlot1 = "<td bgcolor=#ff00ff><font color=#000000>1</font></td>";
// The result cell opens pale green for success and pale red for failure.
const std::string kSuccess = "<td bgcolor=#F0FFF0>";
const std::string kFailure = "<td bgcolor=#FFF0F0>";
const std::string kRowEnd = "</td>\n\t\t</tr>\n";
const std::string kBar = "<font color=#ff0000>|</font>";

// The row a call begins: slot cell, time, verb and inputs.
std::string RowStart(const std::string& slotCell, const std::string& verbCell) {
  // The row is left open: a result cell and kRowEnd follow, or "\n\t\t</tr>\n" follows when
  // another row starts while the call is still open.
  return "\t\t<tr>\n\t\t\t" + slotCell + "<td>TIME</td><td><b>" + verbCell + "</td>";
}
std::string Continuation(const std::string& slotCell) {
  // This is the row of a call whose first row is already closed, so its time and verb cells are
  // empty.
  return "\t\t<tr>\n\t\t\t" + slotCell + "<td></td><td></td>";
}

std::string DumpRow(const std::string& labelCell, const std::string& offset, const std::string& hex,
                    const std::string& chars) {
  // One dump row of 16 bytes holds a label cell, a 4-digit hex offset, the bytes in groups of
  // four, and the characters between red bars; a full hex column is 36 characters.
  return "\t\t\t\t<tr valign=top>\n\t\t\t\t\t<td><tt>" + labelCell + offset +
         ":</tt></td><td><tt>" + hex + "</tt></td><td><tt>" + kBar + chars + kBar +
         "</tt></td>\n\t\t\t\t</tr>\n";
}
// Only the first row of a dump carries the parameter name.
const std::string kFirstLabel = "<b>&nbsp;data</b></tt></td><td><tt>";
const std::string kLaterLabel = "&nbsp;</tt></td><td><tt>";

// 34 characters: the temporary id of session 1, blank-padded.
const char kCsid[] = "TempID_00000001                   ";
// The id has 15 characters of text and 19 blanks, and each blank is shown as &nbsp;.
const std::string kCsidShown = "\"<tt>TempID_00000001" + Repeat("&nbsp;", 19) + "</tt>\"";

class ApiTraceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The log is registered before anything traces, so messages land in collector_; the block
    // count is taken afterwards, so the log's own blocks are not counted.
    log_ = LOG::New(__FILE__, __LINE__);
    log_->SetSink(&collector_);
    LOG::RegisterSystemLog(log_);
    blocksBefore_ = MEMCLS::BlockCount();
  }
  void TearDown() override {
    // Switching off comes first, so the page is closed before the block count is checked and the
    // next test starts with the trace off.
    APITRACE::Switch(false, nullptr);
    EXPECT_EQ(MEMCLS::BlockCount(), blocksBefore_);
    LOG::RegisterSystemLog(nullptr);
    log_->Destroy();
  }

  void Start(std::int32_t limit, const char* settings = kSettingsFile) {
    // A Switch(true) while the trace is already on does nothing, so Start begins a page only when
    // the trace is off.
    APITRACE::SetDataLimit(limit);
    APITRACE::Switch(true, settings);
  }
  std::string StopAndRead(const char* name = kTraceFile) {
    // Switching off ends the page, so the file is complete when it is read.
    APITRACE::Switch(false, nullptr);
    return Masked(scratch_.Read(name));
  }

  static APITRACE* Open(const char* verb, std::initializer_list<Parameter> inputs) {
    APITRACE* trace = APITRACE::New(__FILE__, __LINE__);
    if (trace == nullptr) return nullptr;
    // Inputs must be added before Begin, which writes them into the row.
    for (const Parameter& p : inputs) trace->AddInput(p.name, p.kind, p.address, p.length);
    trace->Begin(verb);
    return trace;
  }
  static void Close(APITRACE* trace, const std::int16_t* rc,
                    std::initializer_list<Parameter> outputs = {}) {
    // Outputs are added after Begin and before End, which writes the result cell with them.
    for (const Parameter& p : outputs) trace->AddOutput(p.name, p.kind, p.address, p.length);
    trace->End(rc);
    trace->Destroy();
  }
  static void Call(const char* verb, std::int16_t rc,
                   std::initializer_list<Parameter> inputs = {}) {
    // A whole call with no outputs.
    Close(Open(verb, inputs), &rc);
  }

  ScratchDir scratch_;
  Collector collector_;
  LOG* log_ = nullptr;
  std::int32_t blocksBefore_ = 0;
};

// Holds trace file names as another opener would.
class Holder {
 public:
  // A holder that writes leaves `content` in the file.
  Holder(const std::string& name, int flags, const char* content = "held")
      : file_(ZVFILE::Create(__FILE__, __LINE__)) {
    // Opens a trace name as another opener would; a writing holder flushes its content so the file
    // holds it while the trace tries that name.
    held_ = file_->Open(name.c_str(), flags) == 1;
    if (held_ && flags != ZVFILE::kRead) {
      file_->WriteString(content);
      std::fflush(file_->Handle());
    }
  }
  ~Holder() { file_->Destroy(); }
  bool Held() const { return held_; }
  ZVFILE& File() { return *file_; }

 private:
  ZVFILE* file_;
  bool held_ = false;
};

std::string NumberedName(int attempt) {
  // Attempt 1 is the base name, and later attempts add "_" and the attempt number.
  return attempt == 1 ? kTraceFile : "tarncl_api_trace_" + std::to_string(attempt) + ".html";
}

TEST_F(ApiTraceTest, StartsAndStopsAnUnlimitedPage) {
  Start(-1);
  EXPECT_TRUE(APITRACE::IsOn());
  // A negative limit shows as "Unlimited", and the page has no rows.
  EXPECT_EQ(StopAndRead(), Header("Unlimited") + kFooter);
  EXPECT_FALSE(APITRACE::IsOn());
  EXPECT_EQ(collector_.lines,
            (std::vector<std::string>{
                "APITRACE I APITRCON API Trace is started to the file: 'tarncl_api_trace.html'",
                "APITRACE I APITRCOFF API Trace is now stopped"}));
}

TEST_F(ApiTraceTest, OnlyAChangeOfTheSwitchActs) {
  Start(-1);
  Call("csrlse", 1, {{"csid", APITRACE::kConversationId, "A", 0}});
  // The switch is already on, so this neither starts a new page nor changes the settings shown;
  // the second Switch(false) below logs nothing either.
  APITRACE::Switch(true, "/other/tarncl.ini");  // no new page
  const std::string page = StopAndRead();
  EXPECT_NE(page.find("csrlse"), std::string::npos);
  EXPECT_NE(page.find(kSettingsFile), std::string::npos);
  APITRACE::Switch(false, nullptr);
  EXPECT_EQ(collector_.lines.size(), 2u);
}

TEST_F(ApiTraceTest, SettingsHandOverTheLimitOnlyWhenInForce) {
  TRNCLINI::GeneralRecord general;
  general.apiTrace = 1;
  general.apiTraceDataLimit = 48;
  general.apiTraceDataLimitInForce = 0;
  // apiTrace switches the trace on. The limit of 48 is ignored while apiTraceDataLimitInForce is
  // 0, and a null settings name shows as empty.
  APITRACE::TakeSettings(general, nullptr);
  EXPECT_TRUE(APITRACE::IsOn());
  EXPECT_EQ(StopAndRead(), Header("Unlimited", "") + kFooter);
  general.apiTraceDataLimitInForce = 1;
  // The trace is off after StopAndRead, so this starts a fresh page in the same file, now with the
  // limit of 48 in force; the call below ends it.
  APITRACE::TakeSettings(general, kSettingsFile);
  general.apiTrace = 0;
  APITRACE::TakeSettings(general, kSettingsFile);
  EXPECT_FALSE(APITRACE::IsOn());
  EXPECT_EQ(Masked(scratch_.Read(kTraceFile)), Header("48 bytes") + kFooter);
}

// A cssend of 100 bytes "ABC...ZABC..." under a data limit of 20: two rows of 16 bytes.
TEST_F(ApiTraceTest, DataLimitOf20ShowsTwoRows) {
  unsigned char data[100];
  // Letters A to Z, repeating.
  for (int i = 0; i < 100; ++i) data[i] = static_cast<unsigned char>('A' + i % 26);
  const std::int32_t len = 100;
  Start(20);
  Call("cssend", 1,
       {{"csid", APITRACE::kConversationId, kCsid, 0},
        {"len", APITRACE::kLong, &len, 0},
        {"data", APITRACE::kData, data, APITRACE::CountAt(&len)}});
  const std::string row = RowStart(
      kSlot0,
      "cssend </b>(csid=" + kCsidShown + ", len=100, data=<i>see below</i>)<br>\n" +
          "\t\t\t<table>\n" +
          DumpRow(kFirstLabel, "0000", " 41424344 45464748 494A4B4C 4D4E4F50", "ABCDEFGHIJKLMNOP") +
          DumpRow(kLaterLabel, "0010", " 51525354 55565758 595A4142 43444546", "QRSTUVWXYZABCDEF") +
          "\t\t\t</table>");
  // A limit of 20 rounds up to whole 16-byte rows, giving the 32 bytes the header shows.
  EXPECT_EQ(StopAndRead(), Header("32 bytes") + row + kSuccess + "<b>rc=1</b>" + kRowEnd + kFooter);
}

TEST_F(ApiTraceTest, DataLimitDecidesHeaderAndRowsShown) {
  struct Case {
    std::int32_t limit;
    const char* shown;
    int rows;
  };
  // Negative limits mean no limit, so 100 bytes need 7 rows, the last holding 4. A limit of 0
  // leaves out the dump table, 16 gives 1 row, 20 rounds to 32 and 2 rows, and 48 gives 3 rows.
  const Case cases[] = {{-1, "Unlimited", 7}, {-9, "Unlimited", 7}, {0, "0 bytes", 0},
                        {16, "16 bytes", 1},  {20, "32 bytes", 2},  {48, "48 bytes", 3}};
  unsigned char data[100] = {};
  const std::int32_t len = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    Start(c.limit);
    Call("cssend", 1, {{"data", APITRACE::kData, data, len}});
    const std::string page = StopAndRead();
    // rfind at position 0 tests that the page starts with the header.
    EXPECT_EQ(page.rfind(Header(c.shown), 0), 0u);
    EXPECT_NE(page.find("data=<i>see below</i>"), std::string::npos);
    int rows = 0;
    for (std::size_t at = page.find("<tr valign=top>"); at != std::string::npos;
         at = page.find("<tr valign=top>", at + 1)) {
      ++rows;
    }
    EXPECT_EQ(rows, c.rows);
    EXPECT_EQ(page.find("\t\t\t<table>") == std::string::npos, c.limit == 0);
  }
}

TEST_F(ApiTraceTest, ResultCellShowsCodeSymbolTextOrOutputs) {
  struct Case {
    const char* name;
    const std::int16_t* rc;
    std::string cell;
  };
  const std::int16_t csid = -7, unknown = -21, rewind = 1111, success = 1;
  const std::string csidShown = "csid=" + kCsidShown;
  // Negative codes and 1111 fail. A known code shows its symbol and text, and an unknown one shows
  // a fixed remark. On success, and when there is no return code, the cell lists the outputs, here
  // the csid added at Close.
  const Case cases[] = {
      {"failing validation", &csid, kFailure + "<b>rc=-7</b> (TARN_RC_CSID => Invalid CSID)"},
      {"no row", &unknown, kFailure + "<b>rc=-21</b>(Unkown return code!)"},
      {"positive failure", &rewind,
       kFailure + "<b>rc=1111</b> (TARN_RC_REWIND_DS => Rewind distribution)"},
      {"success", &success, kSuccess + "<b>rc=1</b>, " + csidShown},
      {"no return code", nullptr, kSuccess + csidShown},
  };
  const std::int32_t timeout = 30;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start(-1);
    Close(Open("cscons", {{"timeout", APITRACE::kLong, &timeout, 0}}), c.rc,
          {{"csid", APITRACE::kConversationId, kCsid, 0}});
    EXPECT_EQ(StopAndRead(), Header("Unlimited") + RowStart(kSlot0, "cscons </b>(timeout=30)") +
                                 c.cell + kRowEnd + kFooter);
  }
}

// tarnsi rejected for a null seclen: the password never shows, the missing count reads as 0.
TEST_F(ApiTraceTest, SignInShowsPasswordHiddenAndNullCountAsEmpty) {
  // userid is a 24-byte fixed field whose inner blank shows as &nbsp;. kConstant shows its text
  // instead of reading memory, and CountAt(nullptr) gives an empty dump table.
  char userid[24] = "oper ator";
  const char secdata[] = "secret";
  Start(-1);
  Call("tarnsi", -8,
       {{"userid", APITRACE::kFixed, userid, 24},
        {"password", APITRACE::kConstant, "Hidden", 0},
        {"seclen", APITRACE::kLong, nullptr, 0},
        {"secdata", APITRACE::kData, secdata, APITRACE::CountAt(nullptr)}});
  EXPECT_EQ(StopAndRead(),
            Header("Unlimited") +
                RowStart(kSlot0,
                         "tarnsi </b>(userid=\"<tt>oper&nbsp;ator</tt>\", password=<i>Hidden</i>, "
                         "seclen=<i>Null</i>, secdata=<i>see below</i>)<br>\n"
                         "\t\t\t<table>\n\t\t\t</table>") +
                kFailure + "<b>rc=-8</b> (TARN_RC_INVLEN => Length not specified or invalid)" +
                kRowEnd + kFooter);
}

TEST_F(ApiTraceTest, NullAddressesShowNull) {
  Start(-1);
  // Every kind of parameter with a null address shows Null.
  Call("dsrlse", 1,
       {{"dsid", APITRACE::kDistributionId, nullptr, 0},
        {"rvalue", APITRACE::kShort, nullptr, 0},
        {"secinfo", APITRACE::kSecur, nullptr, 0},
        {"receipt", APITRACE::kReceipt, nullptr, 0},
        {"server", APITRACE::kString, nullptr, 0}});
  EXPECT_NE(
      StopAndRead().find("dsrlse </b>(dsid=<i>Null</i>, rvalue=<i>Null</i>, "
                         "secinfo=<i>Null</i>, receipt=<i>Null</i>, server=<i>Null</i>)</td>"),
      std::string::npos);
}

// Two calls overlap in both orders of ending; the call ending second continues in a row of its own.
TEST_F(ApiTraceTest, OverlappingCallsTakeSlotsAndContinueInNewRows) {
  const std::int16_t ok = 1, notFound = -23;
  const std::string rowA = RowStart(kSlot0, "csrlse </b>(csid=\"<tt>A</tt>\")");
  const std::string rowB = RowStart(kSlot1, "csrlse </b>(csid=\"<tt>B</tt>\")");
  const std::string resultA =
      kFailure + "<b>rc=-23</b> (TARN_RC_SESSION => Session not found)" + kRowEnd;
  const std::string resultB = kSuccess + "<b>rc=1</b>" + kRowEnd;
  const std::string rowC = RowStart(kSlot0, "csrlse </b>(csid=\"<tt>C</tt>\")") + resultB;

  Start(-1);
  APITRACE* a = Open("csrlse", {{"csid", APITRACE::kConversationId, "A", 0}});
  APITRACE* b = Open("csrlse", {{"csid", APITRACE::kConversationId, "B", 0}});
  // B's Begin closes A's open row, and B's End completes B's own row. A's End then writes a
  // continuation row in slot 0.
  Close(b, &ok);
  Close(a, &notFound);
  // Both slots are free again, so C takes slot 0.
  Call("csrlse", 1, {{"csid", APITRACE::kConversationId, "C", 0}});
  EXPECT_EQ(StopAndRead(), Header("Unlimited") + rowA + "\n\t\t</tr>\n" + rowB + resultB +
                               Continuation(kSlot0) + resultA + rowC + kFooter);

  Start(-1);
  a = Open("csrlse", {{"csid", APITRACE::kConversationId, "A", 0}});
  b = Open("csrlse", {{"csid", APITRACE::kConversationId, "B", 0}});
  // Now A ends while B's row is open. B's row is closed empty, and both results come in
  // continuation rows, in the order the calls end.
  Close(a, &notFound);
  Close(b, &ok);
  Call("csrlse", 1, {{"csid", APITRACE::kConversationId, "C", 0}});
  EXPECT_EQ(StopAndRead(), Header("Unlimited") + rowA + "\n\t\t</tr>\n" + rowB + "\n\t\t</tr>\n" +
                               Continuation(kSlot0) + resultA + Continuation(kSlot1) + resultB +
                               rowC + kFooter);
}

TEST_F(ApiTraceTest, SlotsHaveFixedColours) {
  const char* expected[12][2] = {
      {"#ffffff", "#000000"}, {"#ff00ff", "#000000"}, {"#00ffff", "#000000"},
      {"#0000ff", "#ffffff"}, {"#ffff00", "#000000"}, {"#ff0000", "#ffffff"},
      {"#00ff00", "#000000"}, {"#000000", "#ffffff"}, {"#ff80c0", "#000000"},
      {"#a00080", "#ffffff"}, {"#00a0ff", "#000000"}, {"#400080", "#ffffff"}};
  Start(-1);
  std::vector<APITRACE*> open;
  // The 12 calls take slots 0 to 11 in order and all end after the last Begin, so each slot shows
  // a start row and a continuation row.
  for (int i = 0; i < 12; ++i) open.push_back(Open("csrlse", {}));
  for (APITRACE* trace : open) Close(trace, nullptr);
  const std::string page = StopAndRead();
  for (int slot = 0; slot < 12; ++slot) {
    const std::string cell = "<td bgcolor=" + std::string(expected[slot][0]) +
                             "><font color=" + expected[slot][1] + ">" + std::to_string(slot) +
                             "</font></td>";
    EXPECT_NE(page.find("\t\t\t" + cell + "<td>TIME</td>"), std::string::npos) << slot;
    EXPECT_NE(page.find("\t\t\t" + cell + "<td></td><td></td>"), std::string::npos) << slot;
  }
}

// More calls at once than the first slot table holds, then every slot is free again.
TEST_F(ApiTraceTest, SlotTableGrowsAndSlotsAreReused) {
  Start(-1);
  std::vector<APITRACE*> open;
  // The 150 open calls number their slots 0 to 149; once all have ended, the next call gets slot 0
  // again.
  for (int i = 0; i < 150; ++i) open.push_back(Open("csrlse", {}));
  for (APITRACE* trace : open) Close(trace, nullptr);
  Call("csrlse", 1);
  const std::string page = StopAndRead();
  EXPECT_NE(page.find(">149</font></td><td>TIME</td>"), std::string::npos);
  EXPECT_EQ(page.find(">150</font>"), std::string::npos);
  EXPECT_NE(page.find(RowStart(kSlot0, "csrlse </b>()") + kSuccess), std::string::npos);
}

TEST_F(ApiTraceTest, SecurAndReceiptAreDumpedBelowTheCall) {
  // secinfo is a 2-byte length, low byte first and 3 here, followed by 99 bytes of data; it is
  // dumped as .usdlen and .usdata.
  unsigned char secur[2 + 99] = {3, 0, 'a', 'b', 'c'};
  // The receipt holds a 34-byte dsid, an 8-byte partner, a 2-byte rc, a 2-byte length and 256
  // bytes of data.
  unsigned char receipt[34 + 8 + 2 + 2 + 256] = {};
  const std::string idAndPartner = "DS1" + std::string(31, ' ') + "PARTNER1";
  std::memcpy(receipt, idAndPartner.data(), idAndPartner.size());
  receipt[42] = 5;   // rc, little-endian
  receipt[44] = 18;  // length
  std::memcpy(receipt + 46, "receipt data 12345", 18);
  Start(-1);
  Call("dscons", 1,
       {{"secinfo", APITRACE::kSecur, secur, 0}, {"receipt", APITRACE::kReceipt, receipt, 0}});
  const std::string securBlock =
      "\t\t\t<table>\n\t\t\t\t<tr>\n\t\t\t\t\t<td><tt><b>&nbsp;secinfo</b></tt></td><td><tt>"
      "<b>.usdlen</b></tt></td><td><tt>3</tt></td>\n\t\t\t\t</tr>\n\t\t\t\t<tr>\n"
      "\t\t\t\t\t<td>&nbsp;</td><td><tt><b>.usdata</b></tt></td><td>\n\t\t\t<table>\n" +
      DumpRow("", "0000", " 616263" + Repeat(" ", 29), "abc" + Repeat("&nbsp;", 13)) +
      "\t\t\t</table></td>\n\t\t\t\t</tr>\n\t\t\t</table>";
  const std::string rowBreak =
      "</tt></td>\n\t\t\t\t</tr>\n\t\t\t\t<tr>\n\t\t\t\t\t<td>&nbsp;</td><td><tt>";
  const std::string receiptBlock =
      "\t\t\t<table>\n\t\t\t\t<tr>\n\t\t\t\t\t<td><tt><b>&nbsp;receipt</b></tt></td><td><tt>"
      "<b>.dsid</b></tt></td><td><tt>DS1" +
      Repeat("&nbsp;", 31) + rowBreak + "<b>.partner</b></tt></td><td><tt>PARTNER1" + rowBreak +
      "<b>.rc</b></tt></td><td><tt>5" + rowBreak + "<b>.len</b></tt></td><td><tt>18" + rowBreak +
      "<b><i>data</i></b></tt></td><td><tt>\t\t\t<table>\n" +
      DumpRow("<b>&nbsp;receipt data</b></tt></td><td><tt>", "0000",
              " 72656365 69707420 64617461 20313233", "receipt&nbsp;data&nbsp;123") +
      DumpRow(kLaterLabel, "0010", " 3435" + Repeat(" ", 4 + 9 + 9 + 9),
              "45" + Repeat("&nbsp;", 14)) +
      "\t\t\t</table></tt></td>\n\t\t\t\t</tr>\n\t\t\t</table>";
  EXPECT_EQ(
      StopAndRead(),
      Header("Unlimited") +
          RowStart(kSlot0, "dscons </b>(secinfo=<i>see below</i>, receipt=<i>see below</i>)<br>\n" +
                               securBlock + receiptBlock) +
          kSuccess + "<b>rc=1</b>" + kRowEnd + kFooter);
}

// Counts that validation would reject still keep the dump inside the caller's record or block.
TEST_F(ApiTraceTest, OversizedCountsAreDumpedOnlyAsFarAsARecordReaches) {
  std::vector<unsigned char> data(9999, 'x');
  unsigned char secur[2 + 99] = {150, 0};
  unsigned char receipt[34 + 8 + 2 + 2 + 256] = {};
  receipt[44] = 0x2c;  // length 300
  receipt[45] = 0x01;
  struct Case {
    Parameter parameter;
    int rows;
  };
  // 625 rows of 16 bytes cover 10000 bytes, so the count of 100000 is not dumped in full, and a
  // negative count dumps nothing. A secinfo length of 150 stops at the 99-byte field, giving 7
  // rows, and a receipt length of 300 (0x012c) stops at the 256-byte field, giving 16 rows.
  const Case cases[] = {{{"data", APITRACE::kData, data.data(), 100000}, 625},
                        {{"data", APITRACE::kData, data.data(), -5}, 0},
                        {{"secinfo", APITRACE::kSecur, secur, 0}, 7},
                        {{"receipt", APITRACE::kReceipt, receipt, 0}, 16}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.parameter.name);
    Start(-1);
    Call("dssend", 1, {c.parameter});
    const std::string page = StopAndRead();
    int rows = 0;
    for (std::size_t at = page.find("<tr valign=top>"); at != std::string::npos;
         at = page.find("<tr valign=top>", at + 1)) {
      ++rows;
    }
    EXPECT_EQ(rows, c.rows);
  }
}

TEST_F(ApiTraceTest, MarkupInTextsAndDataIsEscaped) {
  const char partner[8] = {'<', 'b', '>', '&', '"', 'x', '\'', '\x7f'};
  // &, <, > and " become entities in texts, in the settings path and in the dump, while ' stays as
  // it is. In the character column a tab and a blank show as &nbsp;, and 0x01, 0xe9 and the 0x7f
  // in partner show as '.'.
  const unsigned char data[] = {'a', '<', 'b', '&', '"', '>', '\t', 0x01, 0xe9, ' ', 'z'};
  Start(-1, "/tmp/a&b<c>\"d\"/tarncl.ini");
  Call("cscons", 1,
       {{"partner", APITRACE::kFixed, partner, 8},
        {"server", APITRACE::kString, "<script>", 0},
        {"data", APITRACE::kData, data, sizeof data}});
  EXPECT_EQ(
      StopAndRead(),
      Header("Unlimited", "/tmp/a&amp;b&lt;c&gt;&quot;d&quot;/tarncl.ini") +
          RowStart(kSlot0,
                   "cscons </b>(partner=\"<tt>&lt;b&gt;&amp;&quot;x'.</tt>\", "
                   "server=\"<tt>&lt;script&gt;</tt>\", data=<i>see below</i>)<br>\n"
                   "\t\t\t<table>\n" +
                       DumpRow(kFirstLabel, "0000", " 613C6226 223E0901 E9207A" + Repeat(" ", 11),
                               "a&lt;b&amp;&quot;&gt;&nbsp;..&nbsp;z" + Repeat("&nbsp;", 5)) +
                       "\t\t\t</table>") +
          kSuccess + "<b>rc=1</b>" + kRowEnd + kFooter);
}

TEST_F(ApiTraceTest, HeldFileMovesTheTraceToTheNextName) {
  struct Case {
    const char* holder;
    int flags;
    const char* used;
  };
  // A reader holding the base name does not stop the trace from using it. A writer or an exclusive
  // holder moves the trace to the _2 name, and the held file keeps its content.
  const Case cases[] = {
      {"reader", ZVFILE::kRead, kTraceFile},
      {"writer", ZVFILE::kWrite, "tarncl_api_trace_2.html"},
      {"exclusive", ZVFILE::kWrite | ZVFILE::kExclusive, "tarncl_api_trace_2.html"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.holder);
    scratch_.Write(kTraceFile, "another process's trace");
    collector_.lines.clear();
    {
      Holder holder(kTraceFile, c.flags, "another process's trace");
      ASSERT_TRUE(holder.Held());
      Start(-1);
      Call("csrlse", 1);
      // The page is closed while the holder still has its file open.
      APITRACE::Switch(false, nullptr);
    }
    EXPECT_EQ(
        collector_.lines.at(0),
        std::string("APITRACE I APITRCON API Trace is started to the file: '") + c.used + "'");
    EXPECT_NE(scratch_.Read(c.used).find("csrlse"), std::string::npos);
    if (std::string(c.used) != kTraceFile) {
      EXPECT_EQ(scratch_.Read(kTraceFile), "another process's trace");
    }
  }
}

TEST_F(ApiTraceTest, NoFreeNameLeavesTheSwitchOnWithNothingTraced) {
  std::vector<std::unique_ptr<Holder>> holders;
  // Every name the trace may try is held by a writer.
  for (int attempt = 1; attempt <= APITRACE::kFileAttempts; ++attempt) {
    holders.push_back(std::make_unique<Holder>(NumberedName(attempt), ZVFILE::kWrite));
    ASSERT_TRUE(holders.back()->Held());
  }
  Start(-1);
  EXPECT_TRUE(APITRACE::IsOn());
  Call("csrlse", 1);
  APITRACE::Switch(false, nullptr);
  // The only message is the warning naming the base file; there is no start message, and the held
  // files keep their content.
  EXPECT_EQ(collector_.lines,
            (std::vector<std::string>{
                "APITRACE W FOPENERR Couldn't open the trace file: 'tarncl_api_trace.html'"}));
  for (int attempt = 1; attempt <= APITRACE::kFileAttempts; ++attempt) {
    EXPECT_EQ(scratch_.Read(NumberedName(attempt)), "held");
  }
  EXPECT_FALSE(std::filesystem::exists("tarncl_api_trace_10.html"));

  // With the names free again, switching on after an off finds the base name.
  holders.clear();
  Start(-1);
  Call("csrlse", 1);
  EXPECT_NE(StopAndRead().find("csrlse"), std::string::npos);
}

// A call begun in one page and ended after the trace was switched off and on again writes nothing
// into the new page and keeps its stale slot out of the new slot table.
TEST_F(ApiTraceTest, CallFromAnEarlierPageStaysOutOfTheNext) {
  const std::int16_t ok = 1;
  Start(-1);
  APITRACE* stale = Open("csrlse", {});
  // The stale call's row is closed empty when the page ends.
  EXPECT_EQ(StopAndRead(),
            Header("Unlimited") + RowStart(kSlot0, "csrlse </b>()") + "\n\t\t</tr>\n" + kFooter);
  Start(-1);
  APITRACE* current = Open("csrlse", {});
  // current holds slot 0 of the new table. Ending stale, which had slot 0 in the old table, writes
  // nothing and frees nothing, so next takes slot 1.
  Close(stale, &ok);
  APITRACE* next = Open("csrlse", {});
  Close(next, &ok);
  Close(current, &ok);
  const std::string page = StopAndRead();
  EXPECT_EQ(page, Header("Unlimited") + RowStart(kSlot0, "csrlse </b>()") + "\n\t\t</tr>\n" +
                      RowStart(kSlot1, "csrlse </b>()") + kSuccess + "<b>rc=1</b>" + kRowEnd +
                      Continuation(kSlot0) + kSuccess + "<b>rc=1</b>" + kRowEnd + kFooter);
}

// Every tag of the page is closed in order; the page leaves only its html element open.
::testing::AssertionResult IsWellFormed(const std::string& page) {
  // Keeps a stack of open tag names. Each closing tag must match the top of the stack, and br is
  // skipped because it is never closed. At the end only html may remain, since the page never
  // closes it.
  static const std::regex tag(R"(<(/?)([a-zA-Z0-9]+)[^>]*>)");
  std::vector<std::string> open;
  for (auto it = std::sregex_iterator(page.begin(), page.end(), tag); it != std::sregex_iterator();
       ++it) {
    const std::string name = (*it)[2];
    if (name == "br") continue;
    if ((*it)[1].length() == 0) {
      open.push_back(name);
    } else if (open.empty() || open.back() != name) {
      return ::testing::AssertionFailure() << "</" << name << "> at " << it->position();
    } else {
      open.pop_back();
    }
  }
  if (open != std::vector<std::string>{"html"}) return ::testing::AssertionFailure() << "unclosed";
  return ::testing::AssertionSuccess();
}

int CountLines(const std::string& page, const std::string& prefix) {
  std::istringstream lines(page);
  int count = 0;
  // Counts the lines that start with prefix; rfind at position 0 is a starts-with test.
  for (std::string line; std::getline(lines, line);) count += line.rfind(prefix, 0) == 0 ? 1 : 0;
  return count;
}

int CountOf(const std::string& page, const std::string& text) {
  int count = 0;
  // Searching again from at + 1 also counts overlapping occurrences.
  for (std::size_t at = page.find(text); at != std::string::npos; at = page.find(text, at + 1))
    ++count;
  return count;
}

// Threads trace calls at once, all calls of a round open together: every call has its row and
// result, each open call a slot of its own, and the page stays well-formed.
TEST_F(ApiTraceTest, ConcurrentCallsYieldAWellFormedPage) {
  constexpr int kThreads = 6;
  constexpr int kCalls = 40;
  // A limit of 20 cuts every dump longer than 16 bytes to two rows.
  Start(20);
  std::barrier allOpen(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &allOpen] {
      unsigned char data[40];
      // The '<' bytes make every dump row need escaping.
      std::memset(data, '<', sizeof data);
      for (int i = 0; i < kCalls; ++i) {
        // len runs from 1 to 40 and never goes beyond the 40 bytes of data.
        const std::int32_t len = 1 + (t * kCalls + i) % 40;
        const std::int16_t rc = i % 3 == 0 ? -7 : 1;
        APITRACE* trace = Open("cssend", {{"csid", APITRACE::kConversationId, kCsid, 0},
                                          {"len", APITRACE::kLong, &len, 0},
                                          {"data", APITRACE::kData, data, len}});
        allOpen.arrive_and_wait();
        Close(trace, &rc, {{"len", APITRACE::kLong, &len, 0}});
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  const std::string page = StopAndRead();
  EXPECT_TRUE(IsWellFormed(page));
  EXPECT_EQ(CountOf(page, "<b>cssend </b>"), kThreads * kCalls);
  EXPECT_EQ(CountOf(page, kSuccess) + CountOf(page, kFailure), kThreads * kCalls);
  // Each row that opens at the start of a line must be closed at the start of a line.
  EXPECT_EQ(CountLines(page, "\t\t<tr>"), CountLines(page, "\t\t</tr>"));
  static const std::regex slotCell(R"(<font color=#[0-9a-f]{6}>(\d+)</font>)");
  for (auto it = std::sregex_iterator(page.begin(), page.end(), slotCell);
       it != std::sregex_iterator(); ++it) {
    EXPECT_LT(std::stoi((*it)[1]), kThreads);
  }
}

// One thread switches the trace off and on while others trace: no call ever meets a closed page,
// and the last page is whole.
TEST_F(ApiTraceTest, ConcurrentSwitchingKeepsEveryPageWhole) {
  constexpr int kThreads = 4;
  Start(-1);
  // Tells the tracing threads to stop once the switching is done.
  std::atomic<bool> done{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&done] {
      const std::int16_t rc = 1;
      while (!done.load())
        Close(Open("csrlse", {{"csid", APITRACE::kConversationId, kCsid, 0}}), &rc);
    });
  }
  // Each turn ends one page and starts another in the same file.
  for (int i = 0; i < 30; ++i) {
    APITRACE::Switch(false, nullptr);
    APITRACE::Switch(true, kSettingsFile);
  }
  done.store(true);
  for (std::thread& thread : threads) thread.join();
  const std::string page = StopAndRead();
  EXPECT_TRUE(IsWellFormed(page));
  // The last page, begun by the final Switch(true), starts with a full header.
  EXPECT_EQ(page.rfind(Header("Unlimited"), 0), 0u);
}

// Runs a command and returns its standard output.
std::string Output(const std::string& command) {
  // Reads all standard output through popen until fread returns 0; the result is an empty string
  // if the command cannot start.
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
    output.append(buffer, n);
  pclose(pipe);
  return output;
}

// A browser reads the page as one table with a row per call (and one for the continued call), and
// shows the markup in a value as text.
TEST_F(ApiTraceTest, BrowserSeesOneTableRowPerCall) {
  // The test runs only where Chromium is installed.
  if (access("/usr/bin/chromium", X_OK) != 0) GTEST_SKIP() << "/usr/bin/chromium is not installed";
  unsigned char data[40];
  for (int i = 0; i < 40; ++i) data[i] = static_cast<unsigned char>(i * 7);
  unsigned char secur[2 + 99] = {2, 0, '<', '>'};
  const std::int32_t len = 40;
  const std::int16_t ok = 1;
  Start(-1);
  Call("cssend", 1,
       {{"csid", APITRACE::kConversationId, kCsid, 0},
        {"len", APITRACE::kLong, &len, 0},
        {"data", APITRACE::kData, data, len}});
  Call("cscons", -5,
       {{"secinfo", APITRACE::kSecur, secur, 0}, {"partner", APITRACE::kFixed, "<b>x</b>", 8}});
  APITRACE* a = Open("csrecv", {{"csid", APITRACE::kConversationId, kCsid, 0}});
  APITRACE* b = Open("csrlse", {{"csid", APITRACE::kConversationId, kCsid, 0}});
  // b ends while a is still open, so a's result comes in a continuation row.
  Close(b, &ok);
  Close(a, &ok, {{"len", APITRACE::kLong, &len, 0}, {"data", APITRACE::kData, data, len}});
  Call("tarnsi", 1, {{"password", APITRACE::kConstant, "Hidden", 0}});
  APITRACE::Switch(false, nullptr);

  const std::string page = (scratch_.Path() / kTraceFile).string();
  // Chromium dumps the DOM it built. timeout limits the run to 120 seconds, and the user data
  // directory inside the scratch folder keeps the browser's profile there.
  const std::string dom = Output(
      "timeout 120 chromium --headless --no-sandbox --disable-gpu --disable-quic --no-first-run "
      "--disable-background-networking --disable-component-update --disable-sync "
      "--user-data-dir='" +
      scratch_.File("chromium") + "' --dump-dom 'file://" + page + "' 2>/dev/null");
  ASSERT_NE(dom.find("<h1>TARN Client API trace</h1>"), std::string::npos) << dom;
  static const std::regex callRow(
      R"(<tr>\s*<td bgcolor="#[0-9a-f]{6}"><font color="#[0-9a-f]{6}">\d+</font></td>)");
  const auto rows =
      std::distance(std::sregex_iterator(dom.begin(), dom.end(), callRow), std::sregex_iterator());
  // The six rows are cssend, cscons, csrecv, csrlse, the continuation of csrecv, and tarnsi.
  EXPECT_EQ(rows, 6);
  EXPECT_EQ(CountOf(dom, "<table border=\"1\" padding=\"1\">"), 1);
  EXPECT_EQ(CountOf(dom, "<tbody>"), CountOf(dom, "<table"));  // every row inside a table body
  EXPECT_NE(dom.find("&lt;b&gt;x&lt;/b&gt;"), std::string::npos);
  EXPECT_EQ(dom.find("<b>x</b>"), std::string::npos);
  const std::size_t outerEnd = dom.rfind("</table>");
  // No slot cell follows the end of the outer table, so no row escaped it.
  EXPECT_EQ(dom.find("bgcolor=\"#", outerEnd), std::string::npos);
}

}  // namespace
