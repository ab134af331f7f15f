// TARNEDU itself, linked with libtarncl32.so, against the reference server program: whole
// transcripts of command files (quiet mode) and of typed answers (verbose mode), compared with the
// files under transcripts/ with only ids and timings masked.
#include <gtest/gtest.h>
#include <pty.h>

#include <csignal>
#include <cstdlib>
#include <regex>
#include <string>

#include "api/process_output.h"
#include "support/scratch_dir.h"
#include "testconsole/programs.h"
#include "testconsole/terminal.h"
#include "testconsole/transcript.h"

namespace {

using programs::RunTarnedu;
using transcript::ExpectTranscript;

// A scratch folder whose machine policy names the settings file there, which points the server
// TARNSRV at a server program of this test's own.
class TranscriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(server_.Port(), 0u);
    scratch_.Write("tarncl.ini", "[GENERAL]\nKeep Channel=N\n[SERVER TARNSRV]\nAddress=127.0.0.1\nPort=" +
                                     std::to_string(server_.Port()) + "\n");
    scratch_.Write("machine.reg",
                   "[Software\\Zentu\\TARN Client]\n\"Settings file\"=\"" + scratch_.File("tarncl.ini") + "\"\n");
    scratch_.Write("user.reg", "[Software\\Zentu\\TARN Client]\n");
  }

  ScratchDir scratch_;
  ServerProgram server_{TARNSERVER_PROGRAM};
};

// The defaults reach no partner (LOCAL does not answer, and the time-out is 0); once ECHO has been
// typed, five dots reach it. Data holding a NUL byte comes back with a dot in its place.
TEST_F(TranscriptTest, QuietConversationWithEcho) {
  using namespace std::string_literals;
  scratch_.Write("conv.tcf",
                 "cscons . . . . .\n"
                 "cscons . 10 . echo .\n"
                 "cssend . \"AB\0CD\"\n"
                 "csrecv . 10 .\n"
                 "cssend . .\n"
                 "csrecv . . .\n"
                 "csrlse .\n"
                 "cscons . . . . .\n"
                 "show\n"s);
  const programs::Run run = RunTarnedu({"conv.tcf"});
  EXPECT_EQ(run.status, 0);
  ExpectTranscript("quiet_conversation", run.output);
}

TEST_F(TranscriptTest, VerboseConversationAndQuestionWithAnswer) {
  const programs::Run run = RunTarnedu({},
                                       "cscons\n\n10\n\necho\n\n"
                                       "cssend\n\nHello, TARN\n"
                                       "csrecv\n\n\n\n"
                                       "csrlse\n\n"
                                       "csqrsp\n\n\n\n\n\nQuestion?\n\n"
                                       "show\n"
                                       "exit\n");
  EXPECT_EQ(run.status, 0);
  ExpectTranscript("verbose_conversation", run.output);
}

// Sent with a receipt for LOCAL, read and released by LOCAL, which then receives the receipt; a
// second distribution without a receipt is withdrawn.
TEST_F(TranscriptTest, VerboseDistributionWithReceipt) {
  const programs::Run run = RunTarnedu({},
                                       "dscons\n\n\n\n\nlocal\n\n\n\n\n"
                                       "dssend\n\nfirst record\n"
                                       "dssend\n\nsecond record\n"
                                       "dsrlse\n\n\n"
                                       "dsconr\n\n10\n\n"
                                       "dsrecv\n\n\n"
                                       "dsrecv\n\n\n"
                                       "dsrecv\n\n\n"
                                       "dsrlse\n\n\n"
                                       "dsconr\n\n\n\n"
                                       "dsrecv\n\n\n"
                                       "dsrlse\n\n\n"
                                       "dscons\n\n\n\n\n \n\n\n"
                                       "dsrlse\n\n-1\n"
                                       "show\n"
                                       "exit\n");
  EXPECT_EQ(run.status, 0);
  ExpectTranscript("verbose_distribution", run.output);
}

// A distribution held by its reader (release value 2) is resumed by its id in a later run.
TEST_F(TranscriptTest, DsrcnsResumesAHeldDistribution) {
  scratch_.Write("hold.tcf",
                 "dscons . . . holder . . .\n"
                 "dssend . \"record one\"\n"
                 "dsrlse . .\n"
                 "dsconr . 10 holder\n"
                 "dsrecv . .\n"
                 "dsrlse . 2\n");
  const programs::Run hold = RunTarnedu({"hold.tcf"});
  ExpectTranscript("dsrcns_hold", hold.output);
  const std::vector<std::string> ids = transcript::RawIds(hold.output);
  ASSERT_EQ(ids.size(), 2u) << hold.output;

  scratch_.Write("resume.tcf", "dsrcns \"" + ids[1] + "\" . . .\ndsrecv . .\ndsrlse . .\nshow\n");
  const programs::Run resume = RunTarnedu({"resume.tcf"});
  EXPECT_EQ(resume.status, 0);
  ExpectTranscript("dsrcns_resume", resume.output);
}

TEST_F(TranscriptTest, SignInAndExplicitConnection) {
  const programs::Run run = RunTarnedu({},
                                       "tarnsi\nuser1\nsecret\ntoken data\n"
                                       "consrv\n\n"
                                       "cscons\n\n10\n\necho\n\n"
                                       "csrlse\n\n"
                                       "discsrv\n\n"
                                       "cscons\n\n\n\n\n\n"
                                       "show\n"
                                       "exit\n");
  EXPECT_EQ(run.status, 0);
  ExpectTranscript("signin_explicit", run.output);
}

// The log file takes everything after its own line.
TEST_F(TranscriptTest, CommandFileWithLogFile) {
  scratch_.Write("run.tcf", "csqrsp . . . echo . \"one question\" .\nshow\n");
  const programs::Run run = RunTarnedu({"run.tcf", "run.log"});
  EXPECT_EQ(run.status, 0);
  ExpectTranscript("logfile_stdout", run.output);
  ExpectTranscript("logfile_log", scratch_.Read("run.log"));
}

// The demo: its script starts a server of its own and runs the demo command file.
TEST(DemoTest, ScriptRunsTheDemoCommandFile) {
  ScratchDir scratch;
  ExpectTranscript("demo", transcript::DemoTranscript(TARN_BUILD_DIR));
}

// Typed at a terminal: the program edits lines and draws its prompts there.
TEST_F(TranscriptTest, TypedAtATerminal) {
  std::fflush(nullptr);
  int master = -1;
  const pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(child, 0);
  if (child == 0) {
    setenv("TERM", "vt100", 1);
    execl(TARNEDU_PROGRAM, TARNEDU_PROGRAM, static_cast<char*>(nullptr));
    _exit(127);
  }
  terminal::Terminal terminal(master);
  ASSERT_TRUE(terminal.WaitFor("Command (): "));
  terminal.Type("cscosn\x7f\x7fns\r");
  for (const char* prompt : {"secur.usdata (None): ", "timeout (0): ", "sendertag (\"CS TEST\"): "}) {
    ASSERT_TRUE(terminal.WaitFor(prompt)) << terminal.Seen();
    terminal.Type("\r");
  }
  ASSERT_TRUE(terminal.WaitFor("partner (\"LOCAL\"): "));
  terminal.Type("cho\x01" "e\r");  // to the start of the line, then the missing letter
  ASSERT_TRUE(terminal.WaitFor("initiator (None): "));
  terminal.Type("\r");
  ASSERT_TRUE(terminal.WaitFor("  partner....: \"ECHO\"")) << terminal.Seen();
  ASSERT_TRUE(terminal.WaitFor("  rc.........: 1 (Success)")) << "ECHO answers at once: " << terminal.Seen();
  ASSERT_TRUE(terminal.WaitFor("Command (cscons): "));
  terminal.Type("exit\r");
  ASSERT_TRUE(terminal.WaitFor("CSRLSE (session: C1) Call   /TARNSRV /")) << terminal.Seen();
  ASSERT_TRUE(terminal.WaitFor("  rc: 1"));
  terminal.ReadToEnd();
  int status = -1;
  if (!terminal::ExitedWithin30s(child, &status)) {
    ADD_FAILURE() << "TARNEDU did not end: " << terminal.Seen();
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << terminal.Seen();
}

}  // namespace
