// The verb commands over the verb doubles: prompts and their defaults, input summaries, what each
// verb is passed, result lines in both modes, and which commands free their session.
#include <cstring>
#include <string>

#include "testconsole/console_fixture.h"

namespace {


// The answers in order are a blank secur (None), timeout 5, sendertag "My Tag", partner "local"
// and initiator "init x". The summary shows the partner uppercased to "LOCAL" and the initiator as
// "INIT": the answer is cut at its first blank and uppercased.
TEST_F(ConsoleTest, CsconsVerbose) {
  RunWith("cscons\n\n5\nMy Tag\nlocal\ninit x\n");
  // Between takes the text from the verb's parameter banner up to the next command prompt, so the
  // whole exchange is compared: banner, prompts with their defaults, input summary, then the
  // result with rc and the first fresh id.
  EXPECT_EQ(Between(Timed(), "\n\nCSCONS(rc", "\nCommand (cscons): "),
            "\n\nCSCONS(rc, convid, secur, timeout, sendertag, partner, initiator)\n"
            "       o   o       i      i        i          i        i\n"
            "\nCSCONS(?)    (session: C1)"
            "\n  secur.usdata (None): "
            "\n  timeout (0): "
            "\n  sendertag (\"CS TEST\"): "
            "\n  partner (\"LOCAL\"): "
            "\n  initiator (None): "
            "\n\nCSCONS(i)    (session: C1)\n"
            "  secur......: None\n"
            "  timeout....: 5\n"
            "  sendertag..: \"My Tag\"\n"
            "  partner....: \"LOCAL\"\n"
            "  initiator..: \"INIT\"\n"
            "\nCSCONS(o)    (session: C1)     N sec\n"
            "  rc.........: 1 (text 1)\n"
            "  convid.....: " + IdShown(1) + "\n"
            "\nCommand (cscons): ");
  // The sendertag goes to the verb in its typed case while partner and initiator are uppercased;
  // secur is passed as length:data, here 0: for None.
  EXPECT_EQ(Verbs().CallsOf("cscons"), std::vector<std::string>{"cscons 0:|5|My Tag|LOCAL|INIT"});
}

// Each connect command offers the answers of the one before as its defaults, except the sendertag,
// which starts again from "CS TEST".
TEST_F(ConsoleTest, AnsweredValuesBecomeTheNextSessionsDefaults) {
  // Four sessions: C1 answers everything; C2 takes the defaults but gives a single blank as
  // initiator; C3 gives "-" for secur; C4 takes all defaults.
  RunWith("cscons\nsecret\n7\nTag A\nother\nabc\n"
          "cscons\n\n\n\n\n \n"
          "cscons\n-\n\n\n\n\n"
          "cscons\n\n\n\n\n\n");
  const std::string out = Output();
  // A secur answer of "secret" is summarized with its length, 6, above the data.
  EXPECT_NE(out.find("  secur\n   .usdlen...: 6\n   .usdata...: \"secret\"\n"), std::string::npos);
  // C2's prompts offer C1's answers, partner and initiator uppercased, but the sendertag is back
  // to "CS TEST".
  EXPECT_NE(out.find("(session: C2)\n  secur.usdata (\"secret\"): \n  timeout (7): \n  sendertag (\"CS TEST\"): "
                     "\n  partner (\"OTHER\"): \n  initiator (\"ABC\"): "),
            std::string::npos)
      << "the sendertag is set again by each connect command: " << out;
  // C3 still offers "secret" because C2 took the default rather than clearing it.
  EXPECT_NE(out.find("(session: C3)\n  secur.usdata (\"secret\"): "), std::string::npos);
  // By C4, C3's "-" has cleared secur and C2's single blank has cleared the initiator; the timeout
  // and partner still carry over.
  EXPECT_NE(out.find("(session: C4)\n  secur.usdata (None): \n  timeout (7): \n  sendertag (\"CS TEST\"): "
                     "\n  partner (\"OTHER\"): \n  initiator (None): "),
            std::string::npos)
      << out;
  // The blank initiator from C2 reaches the verb as an empty field, and from then on every call
  // sends 0: for secur after the "-".
  EXPECT_EQ(Verbs().CallsOf("cscons"), (std::vector<std::string>{
                                           "cscons 6:secret|7|Tag A|OTHER|ABC",
                                           "cscons 6:secret|7|CS TEST|OTHER|",
                                           "cscons 0:|7|CS TEST|OTHER|",
                                           "cscons 0:|7|CS TEST|OTHER|",
                                       }));
}

// In a command file each "." takes a parameter's default, and the quiet result is one line with rc
// and the raw id.
TEST_F(ConsoleTest, CsconsQuietWithFiveDots) {
  scratch_.Write("run.tcf", "cscons . . . . .\n");
  RunWith("", {"run.tcf"});
  EXPECT_NE(Output().find("\nCSCONS() = 1, \"" + RawId(1) + "\"\n"), std::string::npos) << Output();
  // The five dots give the first session's defaults: timeout 0, sendertag "CS TEST", partner
  // "LOCAL", initiator empty.
  EXPECT_EQ(Verbs().CallsOf("cscons"), std::vector<std::string>{"cscons 0:|0|CS TEST|LOCAL|"});
}

// Each connecting verb, given rc -31, must leave no session behind. dsrcns prints its result block
// even when quiet, so its expected text is that block rather than a one-line result.
TEST_F(ConsoleTest, FailedConnectFreesItsSession) {
  const struct {
    const char* verb;
    const char* command;
    const char* quiet;
  } cases[] = {
      {"cscons", "cscons . . . . .", "CSCONS() = -31\n"}, {"csconr", "csconr . . .", "CSCONR() = -31\n"},
      {"csqrsp", "csqrsp . . . . . . .", "CSQRSP() = -31\n"}, {"dscons", "dscons . . . . . . .", "DSCONS() = -31\n"},
      {"dsconr", "dsconr . . .", "DSCONR() = -31\n"},
      {"dsrcns", "dsrcns . . . .", "\nDSRCNS(o)    (session: D1)     N sec\n"},
  };
  for (const auto& c : cases) {
    // A fresh ConsoleRun for each case, so scripts, recorded calls and session numbers do not
    // carry over from the case before.
    ConsoleRun run;
    run.Verbs().Script(c.verb, ScriptedResult().WithRc(-31));
    run.scratch_.Write("run.tcf", std::string(c.command) + "\nshow\n");
    run.RunWith("", {"run.tcf"});
    // The result text must be followed directly by show's empty-list message, proving the session
    // was freed before show ran.
    EXPECT_NE(run.Timed().find(std::string(c.quiet) + "\nNo active sessions!\n"), std::string::npos)
        << c.verb << "\n" << run.Output();
  }
}

// csconr and dsconr get their sendertag, initiator and, for dsconr, the record type from the
// verb's reply, so these are scripted rather than typed.
TEST_F(ConsoleTest, ConnectOutputsOfCsconrAndDsconr) {
  Verbs().Script("csconr", ScriptedResult().WithSendertag("their tag").WithInitiator("INIT1"));
  Verbs().Script("dsconr", ScriptedResult().WithRectype('R').WithSendertag("ds tag").WithInitiator("INIT2"));
  // csconr takes timeout 30 and expediter "peer". dsconr then takes three blanks, so its prompts
  // show csconr's 30 and "PEER" as defaults even though it opens a D session.
  RunWith("csconr\n\n30\npeer\ndsconr\n\n\n\n");
  const std::string out = Timed();
  // Session numbers count across both kinds: csconr gets C1 and dsconr gets D2. Output sendertags
  // are shown padded to 20 characters and initiators to 8, e.g. "INIT1" plus three blanks.
  EXPECT_NE(out.find("\nCSCONR(?)    (session: C1)\n  secur.usdata (None): \n  timeout (0): \n  expediter (\"LOCAL\"): "
                     "\n\nCSCONR(i)    (session: C1)\n  secur......: None\n  timeout....: 30\n  expediter..: \"PEER\"\n"
                     "\nCSCONR(o)    (session: C1)     N sec\n  rc.........: 1 (text 1)\n"
                     "  convid........: " + IdShown(1) + "\n"
                     "  sendertag.....: \"their tag           \"\n"
                     "  initiator..: \"INIT1   \"\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("\n\nDSCONR(rc, distid, secur, timeout, sendertag, expediter, rectype, initiator)\n"
                     "       o   o       i      i        o          i          o        o\n"
                     "\nDSCONR(?)    (session: D2)\n  secur.usdata (None): \n  timeout (30): \n  expediter (\"PEER\"): "
                     "\n\nDSCONR(i)    (session: D2)\n  secur......: None\n  timeout....: 30\n  expediter..: \"PEER\"\n"
                     "\nDSCONR(o)    (session: D2)     N sec\n  rc.........: 1 (text 1)\n"
                     "  distid.....: " + IdShown(2) + "\n"
                     "  sendertag..: \"ds tag              \"\n"
                     "  rectype....: 'R'\n"
                     "  initiator..: \"INIT2   \"\n"),
            std::string::npos)
      << out;
  // csconr is passed only secur, timeout and the uppercased expediter.
  EXPECT_EQ(Verbs().CallsOf("csconr"), std::vector<std::string>{"csconr 0:|30|PEER"});
}

// The received 55 bytes hold a NUL at index 2; two replies are scripted, one for the csrecv in
// open.tcf and one for the typed csrecv.
TEST_F(ConsoleTest, CssendAndCsrecvShowNulBytesAsDots) {
  const std::string received = std::string("AB\0CD", 5) + std::string(50, 'x');
  Verbs().Script("csrecv", ScriptedResult().WithData(received));
  Verbs().Script("csrecv", ScriptedResult().WithData(received));
  scratch_.Write("open.tcf", "cscons . . . . .\ncsrecv . . .\n");
  // The received data, its NUL bytes made dots, is the data that cssend offers next.
  RunWith("file open.tcf\ncssend\n\nhello\ncsrecv\n\n3\n100\n");
  const std::string out = Timed();
  // The quiet line shows the data with its NUL as a dot and only the first 40 characters: "AB.CD"
  // plus 35 of the 50 x's.
  EXPECT_NE(out.find("CSRECV() = 1, \"AB.CD" + std::string(35, 'x') + "\"\n"), std::string::npos) << out;
  // The blank convid answer picks C1, the default session; the data prompt offers all 55 received
  // characters, and "hello" is sent with length 5.
  EXPECT_NE(out.find("\n\nCSSEND(rc, convid, length, data)\n       o   i       i       i    \n\nCSSEND(?)\n"
                     "  convid(sessnr), 0 is break. (C1): \n  data (\"AB.CD" + std::string(50, 'x') + "\")\n  : "
                     "\n\nCSSEND(i)    (session: C1)\n  convid.....: " + IdShown(1) + "\n"
                     "  length.....: 5\n  data.......: \"hello\"\n"
                     "\nCSSEND(o)    (session: C1)     N sec\n  rc.........: 1 (text 1)\n\nCommand (cssend): "),
            std::string::npos)
      << out;
  // csrecv's timeout default is 0 and maxlen's is 9999; the answers 3 and 100 appear in the
  // summary, and the output shows the full 55 bytes.
  EXPECT_NE(out.find("\n\nCSRECV(rc, convid, timeout, maxlength, actlength, data)\n"
                     "       o   i       i        i          o          o    \n\nCSRECV(?)\n"
                     "  convid(sessnr), 0 is break. (C1): \n  timeout (0): \n  maxlen (9999): "
                     "\n\nCSRECV(i)    (session: C1)\n  convid.....: " + IdShown(1) + "\n"
                     "  timeout....: 3\n  maxlength..: 100\n"
                     "\nCSRECV(o)    (session: C1)     N sec\n  rc.........: 1 (text 1)\n"
                     "  actlength..: 55\n  data/asc...: \"AB.CD" + std::string(50, 'x') + "\"\n"),
            std::string::npos)
      << out;
  // The verb gets the raw id, not the formatted one shown on screen.
  EXPECT_EQ(Verbs().CallsOf("cssend"), std::vector<std::string>{"cssend " + RawId(1) + "|5|hello"});
  EXPECT_EQ(Verbs().CallsOf("csrecv").back(), "csrecv " + RawId(1) + "|3|100");
}

// A failed csrecv prints only its rc, with no data; the following show still lists C1, so a
// receive failure does not free the session.
TEST_F(ConsoleTest, FailedReceiveKeepsTheSessionAndShowsNoData) {
  Verbs().Script("csrecv", ScriptedResult().WithRc(-31));
  scratch_.Write("run.tcf", "cscons . . . . .\ncsrecv . . .\nshow\n");
  RunWith("", {"run.tcf"});
  EXPECT_NE(Output().find("CSRECV() = -31\n\n\nSess type   sesid\nC1 "), std::string::npos) << Output();
}

TEST_F(ConsoleTest, CsqrspAsksSendsReceivesAndFreesItsSession) {
  // Five blanks take the connect defaults, "question" is the data to send, a blank keeps maxlen
  // 9999, and show then checks the session list.
  RunWith("csqrsp\n\n\n\n\n\nquestion\n\nshow\n");
  EXPECT_EQ(Between(Timed(), "\n\nCSQRSP(rc", "\nCommand (csqrsp): "),
            "\n\nCSQRSP(rc, id, secur, tmo, stag, part, init, slen, sdata, rmax, rlen, rdata)\n"
            "       o   o   i      i    i     i     i     i     i      i     o     o\n"
            "\nCSQRSP(?)    (session: C1)"
            "\n  secur.usdata (None): "
            "\n  timeout (0): "
            "\n  sendertag (\"CS TEST\"): "
            "\n  partner (\"LOCAL\"): "
            "\n  initiator (None): "
            "\n  data (\"This is a data string to be sent\")\n  : "
            "\n  maxlen (9999): "
            "\n\nCSQRSP(i)    (session: C1)\n"
            "  secur......: None\n"
            "  timeout....: 0\n"
            "  sendertag..: \"CS TEST\"\n"
            "  partner....: \"LOCAL\"\n"
            "  initiator..: None\n"
            "  slen.......: 8\n"
            "  sdata......: \"question\"\n"
            "  maxlength..: 9999\n"
            "\nCSQRSP(o)    (session: C1)     N sec\n"
            "  rc.........: 1 (text 1)\n"
            "  actlength..: 8\n"
            "  data/asc...: \"question\"\n"
            "\nCommand (csqrsp): ");
  // csqrsp frees its own session once the exchange finishes, so show finds nothing.
  EXPECT_NE(Output().find("\nCommand (csqrsp): \nNo active sessions!\n"), std::string::npos);
  // The blank initiator is an empty field between partner and the send length 8.
  EXPECT_EQ(Verbs().CallsOf("csqrsp"), std::vector<std::string>{"csqrsp 0:|0|CS TEST|LOCAL||8|question|9999"});
}

// dscons adds receipt prompts and a priority. Its first timeout default is -1, shown and passed,
// although the session keeps 0.
TEST_F(ConsoleTest, DsconsReceiptPromptsAndTheNoTimeoutDefault) {
  // First: receipt partner "rcpt", rc -5, data "my receipt", prio "e". Second: timeout 30, a
  // single blank as receipt partner, initiator "abc". Third: all seven prompts blank.
  RunWith("dscons\n\n\n\n\nrcpt\n-5\nmy receipt\ne\n\n"
          "dscons\n\n30\n\n\n \n\nabc\n"
          "dscons\n\n\n\n\n\n\n\n");
  const std::string out = Timed();
  EXPECT_EQ(Between(out, "\n\nDSCONS(rc", "\nCommand (dscons): "),
            "\n\nDSCONS(rc, distid, secur, timeout, sendertag, partner, receipt, prio, initiator)\n"
            "       o   o       i      i        i          i        i        i     i\n"
            "\nDSCONS(?)    (session: D1)"
            "\n  secur.usdata (None): "
            "\n  timeout (-1): "
            "\n  sendertag (\"DS TEST\"): "
            "\n  partner (\"LOCAL\"): "
            "\n  receipt.partner (None): "
            "\n         .rc (0 (text 0) ): "
            "\n         .data (\"kvitto test\"): "
            "\n  prio < 'N' ! 'E' ! ' ' > ('N'): "
            "\n  initiator (None): "
            "\n\nDSCONS(i)    (session: D1)\n"
            "  secur......: None\n"
            "  timeout....: -1\n"
            "  sendertag..: \"DS TEST\"\n"
            "  partner....: \"LOCAL\"\n"
            "  receipt\n"
            "   .partner..: \"RCPT\"\n"
            "   .rc.......: -5 (text -5)\n"
            "   .length...: 10\n"
            "   .data.....: \"my receipt\"\n"
            "  prio.......: 'E'\n"
            "  initiator..: None\n"
            "\nDSCONS(o)    (session: D1)     N sec\n"
            "  rc.........: 1 (text 1)\n"
            "  distid.....: " + IdShown(1) + "\n"
            "\nCommand (dscons): ");
  // D2 offers "RCPT" as receipt partner and 'E' as prio; its blank receipt partner leaves out the
  // .rc and .data prompts.
  EXPECT_NE(out.find("(session: D2)\n  secur.usdata (None): \n  timeout (-1): \n  sendertag (\"DS TEST\"): "
                     "\n  partner (\"LOCAL\"): \n  receipt.partner (\"RCPT\"): \n  prio < 'N' ! 'E' ! ' ' > ('E'): "
                     "\n  initiator (None): "),
            std::string::npos)
      << "a blank receipt partner skips the receipt prompts: " << out;
  // D2's summary shows no receipt at all, and its initiator "abc" uppercased.
  EXPECT_NE(out.find("  partner....: \"LOCAL\"\n  receipt....: None\n  prio.......: 'E'\n  initiator..: \"ABC\"\n"),
            std::string::npos);
  // D3 offers D2's timeout 30 and no receipt partner, since D2's blank answer cleared it.
  EXPECT_NE(out.find("(session: D3)\n  secur.usdata (None): \n  timeout (30): \n  sendertag (\"DS TEST\"): "
                     "\n  partner (\"LOCAL\"): \n  receipt.partner (None): "),
            std::string::npos)
      << out;
  // A missing receipt or initiator reaches the verb as "(null)"; a receipt is sent as
  // partner/rc/length/data.
  EXPECT_EQ(Verbs().CallsOf("dscons"), (std::vector<std::string>{
                                           "dscons 0:|-1|DS TEST|LOCAL|RCPT/-5/10/my receipt|E|(null)",
                                           "dscons 0:|30|DS TEST|LOCAL|(null)|E|ABC",
                                           "dscons 0:|30|DS TEST|LOCAL|(null)|E|ABC",
                                       }));
  // Session 1 stores timeout 0 although -1 was shown and passed.
  EXPECT_EQ(Sessions().Entry(1).values.timeout, 0) << "-1 only for the call";
  EXPECT_EQ(Sessions().Entry(2).values.timeout, 30);
}

// On a session whose dsconr reply had record type 'R', dsrecv decodes the data as a receipt
// record.
TEST_F(ConsoleTest, DsrecvFillsTheReceiptOnASessionOfRecordTypeR) {
  TARNRECEIPT receipt{};
  std::memcpy(receipt.distid, RawId(5).data(), 34);
  std::memcpy(receipt.partner, "LOCAL   ", 8);
  receipt.rc = -7;
  receipt.length = 4;
  std::memcpy(receipt.data, "done", 4);
  // The record is the first 50 bytes of the struct: 34-byte distid, 8-byte partner, two 2-byte
  // numbers and 4 data bytes.
  const std::string record(reinterpret_cast<const char*>(&receipt), 34 + 8 + 2 + 2 + 4);
  Verbs().Script("dsconr", ScriptedResult().WithRectype('R'));
  Verbs().Script("dsrecv", ScriptedResult().WithData(record));
  Verbs().Script("dsrecv", ScriptedResult().WithData(record));
  scratch_.Write("open.tcf", "dsconr . . .\ndsrecv . .\n");
  RunWith("file open.tcf\ndsrecv\n\n\n");
  const std::string out = Timed();
  // The quiet line shows the receipt's data, "done", not the raw record.
  EXPECT_NE(out.find("DSRECV() = 1, \"done\"\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\n\nDSRECV(rc, distid, maxlength, actlength, data)\n"
                     "       o   i       i          o          o    \n\nDSRECV(?)\n"
                     "  distid(sessnr), 0 is break. (D1): \n  maxlen (9999): "
                     "\n\nDSRECV(i)    (session: D1)\n  distid.....: " + IdShown(1) + "\n  maxlength..: 9999\n"
                     "\nDSRECV(o)    (session: D1)     N sec\n  rc.........: 1 (text 1)\n"
                     "  receipt\n"
                     "   .distid...: " + IdShown(5) + "\n"
                     "   .partner..: \"LOCAL   \"\n"
                     "   .rc.......: -7 (text -7)\n"
                     "   .length...: 4\n"
                     "   .data.....: \"done\"\n"),
            std::string::npos)
      << out;
  // The summary says maxlength 9999, but the call asks for 302, no more than a receipt record
  // holds.
  EXPECT_EQ(Verbs().CallsOf("dsrecv").back(), "dsrecv " + RawId(1) + "|302")
      << "no more than the receipt record holds";
}

// The first dsrecv returns "AB\0CD"; the second, with maxlen 50, is scripted to fail with rc -45.
TEST_F(ConsoleTest, DsrecvDataKeepsNulBytes) {
  Verbs().Script("dsrecv", ScriptedResult().WithData(std::string("AB\0CD", 5)));
  Verbs().Script("dsrecv", ScriptedResult().WithRc(-45));
  scratch_.Write("run.tcf", "dsconr . . .\ndsrecv . .\ndsrecv . 50\n");
  RunWith("", {"run.tcf"});
  // The quiet line of a plain 'D' session shows the data only up to its NUL, here "AB".
  EXPECT_NE(Output().find("DSRECV() = 1, \"AB\"\nDSRECV() = -45\n"), std::string::npos) << Output();
  EXPECT_EQ(Verbs().CallsOf("dsrecv").back(), "dsrecv " + RawId(1) + "|50");
}

// Quiet dsrcns still prints its input summary and result block, and the text after it starts with
// a DSRLSE line for D1.
TEST_F(ConsoleTest, DsrcnsShowsItsSummaryInBothModes) {
  Verbs().Script("dsrcns", ScriptedResult().WithId(RawId(9)));
  scratch_.Write("run.tcf", "dsrcns tarnsrv1 . peer .\n");
  RunWith("", {"run.tcf"});
  EXPECT_NE(Timed().find("\n\nDSCRNS(i)    (session: D1)\n"
                         "  secur......: None\n"
                         "  partner....: \"PEER\"\n"
                         "  initiator..: None\n"
                         "\nDSRCNS(o)    (session: D1)     N sec\n"
                         "  distid.....: " + IdShown(9) + "\n\n\nDSRLSE (session: D1) Send   "),
            std::string::npos)
      << Output();
  // The distid answer is uppercased and padded with blanks to 34 characters; the secur dot becomes
  // 0: and the partner "PEER".
  EXPECT_EQ(Verbs().CallsOf("dsrcns"), std::vector<std::string>{"dsrcns TARNSRV1" + std::string(26, ' ') + "|0:|PEER|"});
}

// Verbose dsrcns first asks for the id, offering 34 blanks; the answer "x" is shown uppercased in
// the formatted id view.
TEST_F(ConsoleTest, DsrcnsVerbosePromptsForTheIdFirst) {
  RunWith("dsrcns\nx\n\n\n\n");
  EXPECT_NE(Timed().find("\n\nDSRCNS(rc, distid, secur, partner, initiator)\n"
                         "       o   o/i     i      i        i         \n"
                         "\nDSRCNS(?)    (session: D1)"
                         "\n  dsid (\"" + std::string(34, ' ') + "\"): "
                         "\n  secur.usdata (None): \n  partner (\"LOCAL\"): \n  initiator (None): "
                         "\n\nDSCRNS(i)    (session: D1)\n"
                         "  secur......: None\n  partner....: \"LOCAL\"\n  initiator..: None\n"
                         "\nDSRCNS(o)    (session: D1)     N sec\n"
                         "  rc.........: 1 (text 1)\n"
                         "  distid.....: /X       /        /    -  -     :  :  /    /\n"),
            std::string::npos)
      << Output();
}

// cscons opens C1 and dscons D2. dsprls and dssend keep their sessions, so the first show lists
// both. csrlse, even when scripted to fail with -23, and dsrlse both free theirs, and the second
// show finds none.
TEST_F(ConsoleTest, WhichCommandsFreeTheirSession) {
  Verbs().Script("csrlse", ScriptedResult().WithRc(-23));
  scratch_.Write("run.tcf",
                 "cscons . . . . .\ndscons . . . . . . .\ndsprls .\ndssend . .\nshow\n"
                 "csrlse .\ndsrlse . .\nshow\n");
  RunWith("", {"run.tcf"});
  const std::string out = Output();
  EXPECT_NE(out.find("DSPRLS() = 1\nDSSEND() = 1\n\n\nSess type   sesid\nC1   Call   convid : " + IdShown(1) +
                     "\nD2   Send   distid : " + IdShown(2) + "\nCSRLSE() = -23\nDSRLSE() = 1\n\nNo active sessions!\n"),
            std::string::npos)
      << out;
  // The dot for dsrlse's rvalue takes its default 1.
  EXPECT_EQ(Verbs().CallsOf("dsrlse"), std::vector<std::string>{"dsrlse " + RawId(2) + "|1"});
}

TEST_F(ConsoleTest, DistributionCommandsVerbose) {
  scratch_.Write("open.tcf", "dscons . . . . . . .\n");
  // open.tcf opens D1; dssend sends "record one", dsprls takes D1, and dsrlse passes rvalue -1.
  RunWith("file open.tcf\ndssend\n\nrecord one\ndsprls\n\ndsrlse\n\n-1\n");
  const std::string out = Timed();
  EXPECT_NE(out.find("\n\nDSSEND(rc, distid, length, data)\n       o   i       i       i    \n\nDSSEND(?)\n"
                     "  distid(sessnr), 0 is break. (D1): \n  data (\"This is a data string to be sent\")\n  : "
                     "\n\nDSSEND(i)    (session: D1)\n  distid.....: " + IdShown(1) + "\n"
                     "  length.....: 10\n  data.......: \"record one\"\n"
                     "\nDSSEND(o)    (session: D1)     N sec\n  rc.........: 1 (text 1)\n\nCommand (dssend): "),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("\n\nDSPRLS(rc, distid)\n       o   i       \nDSPRLS(?)\n"
                     "  distid(sessnr), 0 is break. (D1): "
                     "\n\nDSPRLS(i)    (session: D1)\n  distid.....: " + IdShown(1) + "\n"
                     "\nDSPRLS(o)    (session: D1)     N sec\n  rc.........: 1 (text 1)\n\nCommand (dsprls): "),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("\n\nDSRLSE(rc, distid, rvalue)\n       o   i       i      \n\nDSRLSE(?)\n"
                     "  distid(sessnr), 0 is break. (D1): \n  rvalue (1): "
                     "\n\nDSRLSE(i)    (session: D1)\n  distid.....: " + IdShown(1) + "\n  rvalue.....: -1\n"
                     "\nDSRLSE(o)    (session: D1)     N sec\n  rc.........: 1 (text 1)\n\nCommand (dsrlse): "),
            std::string::npos)
      << out;
  EXPECT_EQ(Verbs().CallsOf("dsrlse"), std::vector<std::string>{"dsrlse " + RawId(1) + "|-1"});
}

TEST_F(ConsoleTest, ServerCommandsAndTarnsi) {
  // consrv "srv2"; discsrv blank; tarnsi "user1", "pw", "sec data"; a second tarnsi with a blank
  // userid, "-" as password and a single blank as secdata.
  RunWith("consrv\nsrv2\ndiscsrv\n\ntarnsi\nuser1\npw\nsec data\ntarnsi\n\n-\n \n");
  // The server name is uppercased, and discsrv's default is the server consrv last named. tarnsi
  // echoes its userid in the typed case.
  EXPECT_EQ(Between(Timed(), "\n\nCONSRV(rc", "\nCommand (tarnsi): "),
            "\n\nCONSRV(rc, server)\n"
            "       o   i      \n"
            "\n  server (\"TARNSRV\"): "
            "\n\nCONSRV(i)    server: \"SRV2\"\n"
            "\nCONSRV(o)    ()\n"
            "     N sec\n"
            "  rc.........: 1 (text 1)\n"
            "\nCommand (consrv): "
            "\n\nDISCSRV(rc, server)\n"
            "        o   i      \n"
            "\n  server (\"SRV2\"): "
            "\n\nDISCSRV(i)    server: \"SRV2\"\n"
            "\nDISCSRV(o)    ()\n"
            "     N sec\n"
            "  rc.........: 1 (text 1)\n"
            "\nCommand (discsrv): "
            "\n\nTARNSI(rc, userid, password, seclen, secdata\n"
            "        o   i       i         i       i\n"
            "\nTARNSI(?)"
            "\n  userid (None): "
            "\n  password (None): "
            "\n  secdata (None): "
            "\n\nTARNSI(i)\n"
            "  userid.....: user1\n"
            "  password...: pw\n"
            "  secdata....: sec data\n"
            "\nTARNSI(o)     N sec\n"
            "  rc.........: 1 (text 1)\n"
            "\nCommand (tarnsi): ");
  // The second tarnsi offers the first one's answers as defaults; the blank keeps "user1", while
  // "-" and the single blank clear password and secdata.
  EXPECT_NE(Output().find("\n  userid (\"user1\"): \n  password (\"pw\"): \n  secdata (\"sec data\"): "
                          "\n\nTARNSI(i)\n  userid.....: user1\n  password...: None\n  secdata....: None\n"),
            std::string::npos)
      << Output();
  // The complete recorded call list: tarnrc is not recorded, so only these four calls appear. An
  // empty secdata is sent with length 0.
  EXPECT_EQ(Verbs().calls, (std::vector<std::string>{"consrv SRV2", "discsrv SRV2", "tarnsi user1|pw|8|sec data",
                                                      "tarnsi user1||0|"}));
}

TEST_F(ConsoleTest, ServerCommandsQuiet) {
  Verbs().Script("consrv", ScriptedResult().WithRc(-719));
  scratch_.Write("run.tcf", "consrv nosuch\ndiscsrv .\ntarnsi a b c\n");
  RunWith("", {"run.tcf"});
  // Quiet server commands print one result line each, right after the line naming the command
  // file.
  EXPECT_NE(Output().find("'run.tcf'\nCONSRV() = -719\nDISCSRV() = 1\nTARNSI() = 1\n"), std::string::npos)
      << Output();
}

// Over-long answers are cut to each field's width, over-large numbers are capped, and each cut
// value carries over as the next default.
TEST_F(ConsoleTest, AnswersLongerThanAFieldAreCutAtItsWidth) {
  const std::string x120(120, 'x');
  scratch_.Write("run.tcf",
                 "cscons " + x120 + " 99999999999 \"" + std::string(25, 't') + "\" abcdefghij initiator9\n"
                 "csrecv . . 20000\n"
                 "consrv abcdefghijkl\n"
                 "dsrcns " + std::string(40, 'd') + " . . .\n"
                 "dscons . . . . rcpt . \"" + std::string(300, 'r') + "\" . .\n"
                 "dsrlse 3 70000\n"
                 "tarnsi " + std::string(30, 'u') + " " + std::string(20, 'p') + " " + std::string(60, 's') + "\n");
  RunWith("", {"run.tcf"});
  // cscons: timeout 99999999999 becomes 2147483647, sendertag 25 → 20, partner and initiator 8
  // each uppercased, secur sent as length 100 with 99 characters.
  EXPECT_EQ(Verbs().CallsOf("cscons"),
            std::vector<std::string>{"cscons 100:" + std::string(99, 'x') + "|2147483647|" + std::string(20, 't') +
                                     "|ABCDEFGH|INITIATO"});
  // csrecv's dotted timeout takes the capped 2147483647 left by cscons, and the maxlen 20000 is
  // cut to 10000.
  EXPECT_EQ(Verbs().CallsOf("csrecv"), std::vector<std::string>{"csrecv " + RawId(1) + "|2147483647|10000"});
  EXPECT_EQ(Verbs().CallsOf("consrv"), std::vector<std::string>{"consrv ABCDEFGH"});
  // dsrcns cuts its id to 34 characters uppercased, and its dots take cscons's cut secur, partner
  // and initiator.
  EXPECT_EQ(Verbs().CallsOf("dsrcns"), std::vector<std::string>{"dsrcns " + std::string(34, 'D') + "|100:" +
                                                                std::string(99, 'x') + "|ABCDEFGH|INITIATO"});
  // The 300-character receipt data is cut to 256.
  EXPECT_NE(Verbs().CallsOf("dscons")[0].find("|RCPT/0/256/" + std::string(256, 'r') + "|"), std::string::npos);
  // Session 3 is the dscons session, the second to get a fresh id; the rvalue 70000 is capped at
  // 32767.
  EXPECT_EQ(Verbs().CallsOf("dsrlse")[0], "dsrlse " + RawId(2) + "|32767");
  // tarnsi cuts userid to 24, password to 16 and secdata to 50 characters.
  EXPECT_EQ(Verbs().CallsOf("tarnsi"), std::vector<std::string>{"tarnsi " + std::string(24, 'u') + "|" +
                                                                std::string(16, 'p') + "|50|" + std::string(50, 's')});
}

TEST_F(ConsoleTest, QuotedNulInACommandFileIsSentAsData) {
  using namespace std::string_literals;
  // The string_literals suffix keeps the embedded NUL in the file text, inside a quoted argument.
  scratch_.Write("run.tcf", "cscons . . . . .\ncssend . \"AB\0CD\"\n"s);
  RunWith("", {"run.tcf"});
  // The NUL inside quotes is sent as data, 5 bytes long, rather than ending the string.
  EXPECT_EQ(Verbs().CallsOf("cssend"), std::vector<std::string>{"cssend " + RawId(1) + "|5|" + std::string("AB\0CD", 5)});
}

}  // namespace
