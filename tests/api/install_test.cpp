// The installed library is usable from outside the project: install the build into a scratch prefix,
// then build the examples against it and run them: the consumer once through the CMake package and
// once through pkg-config, the echo example against the server program.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "api/process_output.h"
#include "support/scratch_dir.h"
#include "support/server_program.h"

namespace {

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

// What a program's developer installs: the library (component lib) and its development files (dev).
void InstallInto(const std::string& prefix) {
  for (const char* component : {"lib", "dev"}) {
    const ProcessOutput install = RunCommand(Quoted(TARN_CMAKE_COMMAND) + " --install " + Quoted(TARN_BUILD_DIR) +
                                             " --component " + component + " --prefix " + Quoted(prefix));
    ASSERT_EQ(install.status, 0) << install.text;
  }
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

TEST(Install, EchoExampleConversesAndDistributesThroughTheServerProgram) {
  ScratchDir scratch;
  const std::string prefix = scratch.File("prefix");
  InstallInto(prefix);
  const std::string build =
      BuildExample(scratch, ECHO_EXAMPLE_SOURCE_DIR, "echo", "env CMAKE_PREFIX_PATH=" + Quoted(prefix));

  ServerProgram server(TARNSERVER_PROGRAM);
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
