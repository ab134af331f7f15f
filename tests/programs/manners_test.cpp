// The four programs on the command line: --help and --version on standard output with status 0, a
// bad argument named on standard error with status 2, and tarncpl without a display refusing in one
// line with status 1. Each program runs as a process in a scratch folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "support/scratch_dir.h"
#include "support/server_program.h"
#include "testconsole/programs.h"

namespace {

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

// An empty value removes the variable.
void SetVariable(const std::string& name, const std::string& value) {
  if (value.empty()) {
    unsetenv(name.c_str());
  } else {
    setenv(name.c_str(), value.c_str(), 1);
  }
}

// Runs the program with standard input empty and both output streams into files. `environment`
// sets variables, an empty value removing one.
Outcome RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                   const std::map<std::string, std::string>& environment = {}) {
  std::map<std::string, std::string> saved;
  for (const auto& [name, value] : environment) {
    const char* old = std::getenv(name.c_str());
    saved[name] = old != nullptr ? old : "";
    SetVariable(name, value);
  }
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  Outcome outcome;
  outcome.status = programs::RunWithFiles(argv, "/dev/null", "run.out", "run.err");
  for (const auto& [name, value] : saved) SetVariable(name, value);
  outcome.out = programs::ReadFile("run.out");
  outcome.err = programs::ReadFile("run.err");
  return outcome;
}

struct Program {
  const char* name;
  const char* path;
};

const Program kPrograms[] = {{"tarnserver", TARNSERVER_PROGRAM},
                             {"iniforge", INIFORGE_PROGRAM},
                             {"TARNEDU", TARNEDU_PROGRAM},
                             {"tarncpl", TARNCPL_PROGRAM}};

const char* PathOf(const std::string& name) {
  for (const Program& program : kPrograms)
    if (name == program.name) return program.path;
  return "";
}

TEST(MannersTest, HelpAndVersionGoToStandardOutputAndEndWithZero) {
  ScratchDir scratch;
  for (const Program& program : kPrograms) {
    SCOPED_TRACE(program.name);
    const Outcome help = RunProgram(program.path, {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind(std::string("usage: ") + program.name + " ", 0), 0u) << help.out;
    EXPECT_EQ(help.err, "");
    const Outcome version = RunProgram(program.path, {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, std::string(program.name) + " " + TARN_PROJECT_VERSION + "\n");
    EXPECT_EQ(version.err, "");
  }
}

// The line on standard error names the argument that was refused; nothing goes to standard output.
TEST(MannersTest, BadArgumentsAreNamedOnStandardErrorAndEndWithTwo) {
  struct Case {
    const char* program;
    std::vector<std::string> arguments;
    const char* named;
  };
  const Case cases[] = {
      {"tarnserver", {"--bogus"}, "'--bogus'"},
      {"tarnserver", {"--port", "70000"}, "'70000'"},
      {"tarnserver", {"--port", "1", "--name", "TOOLONGNAME"}, "'TOOLONGNAME'"},
      {"tarnserver", {"--port"}, "'--port'"},
      {"tarnserver", {"--tls-cert", "x.pem"}, "'--tls-cert'"},
      {"tarnserver", {"-p"}, "'-p'"},
      {"iniforge", {"--bogus"}, "'--bogus'"},
      {"iniforge", {"-h"}, "'-h'"},
      {"iniforge", {"cnf", "ini", "third"}, "'third'"},
      {"TARNEDU", {"--bogus"}, "'--bogus'"},
      {"TARNEDU", {"commands.tcf", "--log"}, "'--log'"},
      {"TARNEDU", {"commands.tcf", "log.txt", "more"}, "'more'"},
      {"tarncpl", {"--bogus"}, "'--bogus'"},
      {"tarncpl", {"--library"}, "'--library'"},
  };
  ScratchDir scratch;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + c.arguments[0]);
    const Outcome outcome = RunProgram(PathOf(c.program), c.arguments);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.out, "");
    EXPECT_NE(outcome.err.find(c.named), std::string::npos) << outcome.err;
    EXPECT_EQ(outcome.err.rfind(std::string(c.program) + ": ", 0), 0u) << outcome.err;
    EXPECT_EQ(outcome.err.find('\n'), outcome.err.size() - 1) << "one line: " << outcome.err;
  }
}

// After "--" an argument starting with "-" is a directory again.
TEST(MannersTest, IniforgeTakesDirectoriesAfterTheDoubleDash) {
  ScratchDir scratch;
  std::filesystem::copy(CNF_EXAMPLES_DIR, scratch.File("-cnf"));
  std::filesystem::create_directory(scratch.File("-ini"));
  const Outcome outcome = RunProgram(INIFORGE_PROGRAM, {"--", "-cnf", "-ini"});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_NE(scratch.Read("-ini/tarncl.ini").find("[SERVER "), std::string::npos);
}

// Without a display tarncpl says so in one line instead of aborting inside Qt; --info needs none.
TEST(MannersTest, TarncplWithoutADisplayRefusesInOneLine) {
  struct Case {
    const char* platform;  // QT_QPA_PLATFORM, "" for unset
    std::vector<std::string> arguments;
    int status;
  };
  const Case cases[] = {
      {"", {}, 1},
      {"xcb", {}, 1},
      {"wayland", {}, 1},
      {"xcb;wayland", {"--library", TARNCLPANEL_LIBRARY}, 1},
      {"", {"--info"}, 0},
  };
  ScratchDir scratch;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("QT_QPA_PLATFORM=") + c.platform);
    const Outcome outcome = RunProgram(TARNCPL_PROGRAM, c.arguments,
                                       {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", c.platform}});
    EXPECT_EQ(outcome.status, c.status) << outcome.err;
    if (c.status == 0) continue;
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err.rfind("tarncpl: no display", 0), 0u) << outcome.err;
    EXPECT_EQ(outcome.err.find('\n'), outcome.err.size() - 1) << "one line: " << outcome.err;
  }
}

}  // namespace
