// The installed library is usable from outside the project: install the build into a scratch prefix,
// then build the examples against it and run them: the consumer once through the CMake package and
// once through pkg-config, the echo example against the server program.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "api/process_output.h"
#include "support/scratch_dir.h"

extern char** environ;

namespace {

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

void InstallInto(const std::string& prefix) {
  const ProcessOutput install = RunCommand(Quoted(TARN_CMAKE_COMMAND) + " --install " + Quoted(TARN_BUILD_DIR) +
                                           " --component tarncl32 --prefix " + Quoted(prefix));
  ASSERT_EQ(install.status, 0) << install.text;
}

// Configures (with the environment given, e.g. "env NAME=value", and the consumer's pkg-config
// option) and builds an example in its own build folder; gives that folder.
std::string BuildExample(const ScratchDir& scratch, const std::string& source, const std::string& name,
                         const std::string& environment, bool usePkgConfig = false) {
  const std::string build = scratch.File("build-" + name);
  const std::string flags = std::string("-Wall -Wextra -Werror ") + TARN_SANITIZE_FLAGS;
  const ProcessOutput configure = RunCommand(
      environment + " " + Quoted(TARN_CMAKE_COMMAND) + " -S " + Quoted(source) + " -B " + Quoted(build) + " -G " +
      Quoted(TARN_CMAKE_GENERATOR) + " -DCMAKE_MAKE_PROGRAM=" + Quoted(TARN_MAKE_PROGRAM) +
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
  EXPECT_EQ(RunProgram(BuildExample(scratch, CONSUMER_SOURCE_DIR, "package", withPackage) + "/tarnversion"),
            "tarncl32 3.1.0\n");

  const std::string pcDir = prefix + "/" + TARN_INSTALL_LIBDIR + "/pkgconfig";
  const std::string withPkgConfig = "env -u CMAKE_PREFIX_PATH PKG_CONFIG_PATH=" + Quoted(pcDir);
  EXPECT_EQ(RunProgram(BuildExample(scratch, CONSUMER_SOURCE_DIR, "pkgconfig", withPkgConfig, true) + "/tarnversion"),
            "tarncl32 3.1.0\n");
}

// The server program as a child process, listening on a port of its choosing.
class ServerProgram {
 public:
  ServerProgram() {
    int ends[2];
    if (pipe(ends) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
    posix_spawn_file_actions_addclose(&actions, ends[0]);
    std::string program = TARNSERVER_PROGRAM;
    std::vector<std::string> arguments = {program, "--port", "0"};
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(ends[1]);
    output_ = fdopen(ends[0], "r");
    char line[200] = {};
    if (pid_ > 0 && output_ != nullptr && std::fgets(line, sizeof line, output_) != nullptr) {
      std::sscanf(line, "listening on 127.0.0.1:%u", &port_);
    }
  }
  ~ServerProgram() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (output_ != nullptr) std::fclose(output_);
  }
  ServerProgram(const ServerProgram&) = delete;
  ServerProgram& operator=(const ServerProgram&) = delete;
  unsigned Port() const { return port_; }

 private:
  pid_t pid_ = -1;
  FILE* output_ = nullptr;
  unsigned port_ = 0;
};

TEST(Install, EchoExampleConversesAndDistributesThroughTheServerProgram) {
  ScratchDir scratch;
  const std::string prefix = scratch.File("prefix");
  InstallInto(prefix);
  const std::string build =
      BuildExample(scratch, ECHO_EXAMPLE_SOURCE_DIR, "echo", "env CMAKE_PREFIX_PATH=" + Quoted(prefix));

  ServerProgram server;
  ASSERT_NE(server.Port(), 0u);
  scratch.Write("machine.reg", "[Software\\Zentu\\TARN Client]\n\"Allow local settings\"=dword:00000001\n");
  scratch.Write("tarncl.ini", "[GENERAL]\nDisable Log=N\n[SERVER TARNSRV]\nPort=" + std::to_string(server.Port()) + "\n");
  EXPECT_EQ(RunProgram(build + "/tarnecho"),
            "ECHO answered: Hello, TARN\n"
            "distribution of type D received:\n"
            "  first record\n"
            "  second record\n"
            "  third record\n"
            "done\n");
}

}  // namespace
