// The console on a terminal: prompts drawn by the line editor, editing keys and the history of
// answers. The console runs in a child process on a pseudo-terminal, over the verb doubles.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "support/scratch_dir.h"
#include "testconsole/console.h"
#include "testconsole/verb_doubles.h"

namespace {

// The far side of the pseudo-terminal: what the console shows, and the keys typed into it.
class Terminal {
 public:
  explicit Terminal(int master) : master_(master) {}
  ~Terminal() { close(master_); }

  // Reads until text has appeared after the last match; false when the console ends or goes
  // silent for long (a guard against hanging, not a measure of speed).
  bool WaitFor(const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
      const size_t at = seen_.find(text, matched_);
      if (at != std::string::npos) {
        matched_ = at + text.size();
        return true;
      }
      if (!ReadSome(deadline)) return false;
    }
  }
  // Reads until the console closes its side.
  void ReadToEnd() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (ReadSome(deadline)) {
    }
  }
  // Waits until the line editor has the terminal (no longer in line mode): a key it binds, typed
  // before, would be taken by the terminal's own line discipline.
  bool WaitForEditor() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    termios modes{};
    while (tcgetattr(master_, &modes) == 0 && (modes.c_lflag & ICANON) != 0) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  void Type(const std::string& keys) { ASSERT_EQ(write(master_, keys.data(), keys.size()), ssize_t(keys.size())); }
  const std::string& Seen() const { return seen_; }

 private:
  bool ReadSome(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    char buffer[4096];
    const ssize_t n = read(master_, buffer, sizeof buffer);
    if (n <= 0) return false;
    seen_.append(buffer, static_cast<size_t>(n));
    return true;
  }

  int master_;
  std::string seen_;
  size_t matched_ = 0;
};

bool ExitedWithin30s(pid_t child, int* status) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (waitpid(child, status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

TEST(TerminalTest, PromptsLineEditingAndHistory) {
  ScratchDir scratch;  // HOME without an editor start-up file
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
