// The installed library is usable from outside the project: install the build into a scratch prefix,
// then build the examples against it and run them: the consumer once through the CMake package and
// once through pkg-config, the others against the server program with the settings they ship.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "api/process_output.h"
#include "support/scratch_dir.h"
#include "support/server_program.h"

namespace {

const std::string kExamples = EXAMPLES_DIR;

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

// What a program's developer installs: the library (component lib) and its development files (dev).
void InstallInto(const std::string& prefix) {
  for (const char* component : {"lib", "dev"}) {
    const ProcessOutput install = RunCommand(Quoted(TARN_CMAKE_COMMAND) + " --install " + Quoted(TARN_BUILD_DIR) +
                                             " --component " + component + " --prefix " + Quoted(prefix));
    ASSERT_EQ(install.status, 0) << component << ": " << install.text;
  }
}

// Where the installation keeps the example plug-ins.
std::string PluginFolder(const std::string& prefix) { return prefix + "/" + TARN_INSTALL_LIBDIR + "/tarn/plugins"; }

// Configures (with the environment given, e.g. "env NAME=value", and the consumer's pkg-config
// option) and builds an example in its own build folder; gives that folder.
std::string BuildExample(const ScratchDir& scratch, const std::string& name, const std::string& environment,
                         bool usePkgConfig = false) {
  const std::string build = scratch.File("build-" + name + (usePkgConfig ? "-pkgconfig" : ""));
  const std::string flags = std::string("-Wall -Wextra -Werror ") + TARN_SANITIZE_FLAGS;
  const ProcessOutput configure = RunCommand(
      environment + " " + Quoted(TARN_CMAKE_COMMAND) + " -S " + Quoted(kExamples + "/" + name) + " -B " +
      Quoted(build) + " -G " + Quoted(TARN_CMAKE_GENERATOR) + " -DCMAKE_MAKE_PROGRAM=" + Quoted(TARN_MAKE_PROGRAM) +
      " -DCMAKE_C_COMPILER=" + Quoted(TARN_C_COMPILER) + " -DCMAKE_C_FLAGS=" + Quoted(flags) +
      " -DCMAKE_EXE_LINKER_FLAGS=" + Quoted(TARN_SANITIZE_FLAGS) +
      " -DCONSUMER_USE_PKG_CONFIG=" + (usePkgConfig ? "ON" : "OFF"));
  EXPECT_EQ(configure.status, 0) << configure.text;
  const ProcessOutput compile = RunCommand(Quoted(TARN_CMAKE_COMMAND) + " --build " + Quoted(build));
  EXPECT_EQ(compile.status, 0) << compile.text;
  return build;
}

std::string RunProgram(const std::string& program) {
  const ProcessOutput run = RunCommand(Quoted(program));
  EXPECT_EQ(run.status, 0) << run.text;
  return run.text;
}

TEST(Install, ConsumerBuildsWithTheCMakePackageAndWithPkgConfig) {
  ScratchDir scratch;
  const std::string prefix = scratch.File("prefix");
  InstallInto(prefix);

  const std::string withPackage = "env -u PKG_CONFIG_PATH CMAKE_PREFIX_PATH=" + Quoted(prefix);
  EXPECT_EQ(RunProgram(BuildExample(scratch, "consumer", withPackage) + "/tarnversion"), "tarncl32 3.1.0\n");

  const std::string pcDir = prefix + "/" + TARN_INSTALL_LIBDIR + "/pkgconfig";
  const std::string withPkgConfig = "env -u CMAKE_PREFIX_PATH PKG_CONFIG_PATH=" + Quoted(pcDir);
  EXPECT_EQ(RunProgram(BuildExample(scratch, "consumer", withPkgConfig, true) + "/tarnversion"), "tarncl32 3.1.0\n");
}

// One run of an example against a server program of its own.
struct ExampleRun {
  std::vector<std::string> serverOptions;  // besides --port 0
  // A shell command run in the scratch folder: $BIN is the example's build folder, $EXAMPLES the
  // examples' source folder, $PLUGINS the installed plug-ins' folder.
  std::string command;
  int status;
  std::string output;   // standard output and error together
  std::string logText;  // text that tarncl.log holds afterwards ("" for no check)
};

struct Example {
  std::string folder;    // under examples/, also the test's name
  std::string settings;  // the sample settings file, under examples/; its port 20001 becomes the server's
  std::string prepare;   // a shell command run once before the first server starts ("" for none)
  std::vector<ExampleRun> runs;
};

// Runs a command with the variables of ExampleRun::command set; all it writes is captured.
ProcessOutput RunInShell(const std::string& command, const std::string& build, const std::string& prefix) {
  return RunCommand("{ BIN=" + Quoted(build) + " EXAMPLES=" + Quoted(kExamples) +
                    " PLUGINS=" + Quoted(PluginFolder(prefix)) + "\n" + command + "\n}");
}

// The sample settings with the server's port in place of the default one.
std::string SettingsFor(const std::string& sample, unsigned port) {
  std::ifstream in(kExamples + "/" + sample);
  std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const std::string::size_type at = text.find("Port = 20001");
  if (at == std::string::npos) return "";
  return text.replace(at, std::string("Port = 20001").size(), "Port = " + std::to_string(port));
}

// Names the example in failure messages.
void PrintTo(const Example& example, std::ostream* out) { *out << example.folder; }

class Examples : public testing::TestWithParam<Example> {};

TEST_P(Examples, BuildAgainstTheInstallationAndRunWithTheirSettings) {
  const Example& example = GetParam();
  ScratchDir scratch;
  const std::string prefix = scratch.File("prefix");
  InstallInto(prefix);
  const std::string build = BuildExample(scratch, example.folder, "env CMAKE_PREFIX_PATH=" + Quoted(prefix));
  std::filesystem::copy_file(kExamples + "/common/machine.reg", scratch.File("machine.reg"));
  if (!example.prepare.empty()) {
    const ProcessOutput prepared = RunInShell(example.prepare, build, prefix);
    ASSERT_EQ(prepared.status, 0) << prepared.text;
  }
  for (const ExampleRun& run : example.runs) {
    SCOPED_TRACE(run.command);
    ServerProgram server(TARNSERVER_PROGRAM, run.serverOptions);
    ASSERT_NE(server.Port(), 0u);
    const std::string settings = SettingsFor(example.settings, server.Port());
    ASSERT_NE(settings, "") << example.settings << " has no line \"Port = 20001\"";
    scratch.Write("tarncl.ini", settings);
    std::filesystem::remove(scratch.File("tarncl.log"));
    const ProcessOutput ran = RunInShell(run.command, build, prefix);
    EXPECT_EQ(ran.status, run.status) << ran.text;
    EXPECT_EQ(ran.text, run.output);
    if (!run.logText.empty()) {
      EXPECT_NE(scratch.Read("tarncl.log").find(run.logText), std::string::npos) << scratch.Read("tarncl.log");
    }
  }
}

const std::vector<std::string> kMutualTls = {"--tls-cert", "server.pem", "--tls-key", "server.key",
                                             "--tls-ca", "ca.pem"};
const std::vector<std::string> kStrangerTls = {"--tls-cert", "stranger/server.pem", "--tls-key",
                                               "stranger/server.key"};
const std::string kAuthRejected = "csqrsp failed: rc=-78 TARN_RC_AUTH_REJECT Authentication plug-in reject\n";
const std::string kPluginRun = "LD_LIBRARY_PATH=\"$PLUGINS\" TARN_EXAMPLE_USER_PLUGIN=note=sescon \"$BIN/tarnplugins\"";

const Example kExamplesTable[] = {
    {"echo", "common/tarncl.ini", "",
     {{{}, "\"$BIN/tarnecho\"", 0,
       "ECHO answered: Hello, TARN\n"
       "distribution of type D received:\n"
       "  first record\n"
       "  second record\n"
       "  third record\n"
       "done\n",
       ""}}},
    // Two calls, each met by the expediter whichever of the two reaches the server first.
    {"expediter", "common/tarncl.ini", "",
     {{{},
       "\"$BIN/tarnexpediter\" serve 2 > expediter.out &\n"
       "\"$BIN/tarnexpediter\" call hello \"second block\" && \"$BIN/tarnexpediter\" call again; called=$?\n"
       "wait $!; served=$?; cat expediter.out; exit $((called || served))",
       0,
       "hello -> HELLO\n"
       "second block -> SECOND BLOCK\n"
       "again -> AGAIN\n"
       "called by \"expediter example\", initiator \"CALLER\"\n"
       "blocks answered: 2\n"
       "called by \"expediter example\", initiator \"CALLER\"\n"
       "blocks answered: 1\n",
       ""}}},
    {"threads", "common/tarncl.ini", "",
     {{{}, "\"$BIN/tarnthreads\" 4 20", 0, "4 threads, 20 conversations each: every reply was the thread's own block\n",
       ""}}},
    // A server whose certificate another CA signed is refused.
    {"tls", "tls/tarncl.ini",
     "sh \"$EXAMPLES/tls/make-cert.sh\" >/dev/null && sh \"$EXAMPLES/tls/make-cert.sh\" stranger >/dev/null",
     {{kMutualTls, "\"$BIN/tarntls\"", 0, "connected to SECURE over TLS\nECHO answered: Is this line private?\n", ""},
      {kStrangerTls, "\"$BIN/tarntls\"", 1, "consrv failed: rc=-749 TARN_RC_CL_LINK_ERROR Link error\n",
       "SSL_connect failed"}}},
    // The user plug-in leaves its note in the log; a server that wants another token refuses the
    // connection, and one that answers otherwise is refused by the authentication plug-in.
    {"plugins", "plugins/tarncl.ini", "",
     {{{"--auth-token", "s3cret", "--auth-answer", "welcome"}, kPluginRun, 0,
       "ECHO answered: Who is asking?\nsigned in as alice through both plug-ins\n", "msg = 'sescon noted'"},
      {{"--auth-token", "other", "--auth-answer", "welcome"}, kPluginRun, 1, kAuthRejected, ""},
      {{"--auth-token", "s3cret", "--auth-answer", "impostor"}, kPluginRun, 1, kAuthRejected, "unexpected reply"}}},
};

INSTANTIATE_TEST_SUITE_P(Install, Examples, testing::ValuesIn(kExamplesTable),
                         [](const testing::TestParamInfo<Example>& info) { return info.param.folder; });

}  // namespace
