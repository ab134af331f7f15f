// The console on a terminal: prompts drawn by the line editor, editing keys and the history of
// answers. The console runs in a child process on a pseudo-terminal, over the verb doubles.
#include <gtest/gtest.h>
#include <pty.h>

#include <csignal>
#include <cstdlib>
#include <memory>
#include <string>

#include "support/scratch_dir.h"
#include "testconsole/console.h"
#include "testconsole/terminal.h"
#include "testconsole/verb_doubles.h"

namespace {

using terminal::ExitedWithin30s;
using terminal::Terminal;

TEST(TerminalTest, PromptsLineEditingAndHistory) {
  ScratchDir scratch;  // HOME without an editor start-up file
  VerbDoubles::Instance().Reset();
  std::fflush(nullptr);
  int master = -1;
  const pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(child, 0);
  if (child == 0) {
    setenv("TERM", "vt100", 1);
    tarnedu::EditLineReader reader;
    static const tarnedu::VerbTable table = VerbDoubles::Table();
    auto console = std::make_unique<tarnedu::Console>(table, stdout, reader);
    const char* argv[] = {"TARNEDU"};
    const int status = console->Main(1, argv);
    std::fflush(stdout);
    _exit(status);
  }
  Terminal terminal(master);
  ASSERT_TRUE(terminal.WaitFor("Type '?' for help"));
  ASSERT_TRUE(terminal.WaitFor("Command (): "));
  terminal.Type("shox\x7fw\r");  // a typo rubbed out
  ASSERT_TRUE(terminal.WaitFor("No active sessions!"));
  ASSERT_TRUE(terminal.WaitFor("Command (show): "));
  terminal.Type("cscons\r");
  ASSERT_TRUE(terminal.WaitFor("secur.usdata (None): "));
  terminal.Type("abc\x01z\r");  // to the start of the line, then one more letter
  for (const char* prompt : {"timeout (0): ", "sendertag (\"CS TEST\"): ", "partner (\"LOCAL\"): ", "initiator (None): "}) {
    ASSERT_TRUE(terminal.WaitFor(prompt)) << terminal.Seen();
    terminal.Type("\r");
  }
  ASSERT_TRUE(terminal.WaitFor("   .usdata...: \"zabc\"")) << terminal.Seen();
  ASSERT_TRUE(terminal.WaitFor("Command (cscons): "));
  terminal.Type("\x1b[A\x1b[A\x1b[A\r");  // three answers back: show
  ASSERT_TRUE(terminal.WaitFor("Sess type   sesid")) << terminal.Seen();
  ASSERT_TRUE(terminal.WaitFor("C1   Call   convid : /TARNSRV /00000001/2026-12-12 12:00:00/0001/"));
  ASSERT_TRUE(terminal.WaitFor("Command (show): "));
  ASSERT_TRUE(terminal.WaitForEditor());
  terminal.Type("\x04");  // the end of input closes everything
  terminal.ReadToEnd();
  EXPECT_NE(terminal.Seen().find("CSRLSE (session: C1) Call   /TARNSRV /00000001/2026-12-12 12:00:00/0001/  rc: 1"),
            std::string::npos)
      << terminal.Seen();
  int status = -1;
  if (!ExitedWithin30s(child, &status)) {
    ADD_FAILURE() << "the console did not end: " << terminal.Seen();
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
