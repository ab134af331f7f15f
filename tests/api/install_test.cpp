// The installed library is usable from outside the project: install the build into a scratch prefix,
// then build the consumer example against it, once through the CMake package and once through
// pkg-config, and run it.
#include <gtest/gtest.h>

#include <string>

#include "api/process_output.h"
#include "support/scratch_dir.h"

namespace {

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

// Configures (with the environment given, e.g. "env NAME=value", and the consumer's pkg-config
// option), builds and runs the consumer in its own build folder; gives what it printed.
std::string BuildAndRunConsumer(const ScratchDir& scratch, const std::string& name, const std::string& environment,
                                bool usePkgConfig) {
  const std::string build = scratch.File("build-" + name);
  const std::string flags = std::string("-Wall -Wextra -Werror ") + TARN_SANITIZE_FLAGS;
  const ProcessOutput configure = RunCommand(
      environment + " " + Quoted(TARN_CMAKE_COMMAND) + " -S " + Quoted(CONSUMER_SOURCE_DIR) + " -B " + Quoted(build) +
      " -G " + Quoted(TARN_CMAKE_GENERATOR) + " -DCMAKE_MAKE_PROGRAM=" + Quoted(TARN_MAKE_PROGRAM) +
      " -DCMAKE_C_COMPILER=" + Quoted(TARN_C_COMPILER) + " -DCMAKE_C_FLAGS=" + Quoted(flags) +
      " -DCMAKE_EXE_LINKER_FLAGS=" + Quoted(TARN_SANITIZE_FLAGS) +
      " -DCONSUMER_USE_PKG_CONFIG=" + (usePkgConfig ? "ON" : "OFF"));
  EXPECT_EQ(configure.status, 0) << configure.text;
  const ProcessOutput compile = RunCommand(Quoted(TARN_CMAKE_COMMAND) + " --build " + Quoted(build));
  EXPECT_EQ(compile.status, 0) << compile.text;
  const ProcessOutput run = RunCommand(Quoted(build + "/tarnversion"));
  EXPECT_EQ(run.status, 0) << run.text;
  return run.text;
}

TEST(Install, ConsumerBuildsWithTheCMakePackageAndWithPkgConfig) {
  ScratchDir scratch;
  const std::string prefix = scratch.File("prefix");
  const ProcessOutput install = RunCommand(Quoted(TARN_CMAKE_COMMAND) + " --install " + Quoted(TARN_BUILD_DIR) +
                                           " --component tarncl32 --prefix " + Quoted(prefix));
  ASSERT_EQ(install.status, 0) << install.text;

  const std::string withPackage = "env -u PKG_CONFIG_PATH CMAKE_PREFIX_PATH=" + Quoted(prefix);
  EXPECT_EQ(BuildAndRunConsumer(scratch, "package", withPackage, false), "tarncl32 3.1.0\n");

  const std::string pcDir = prefix + "/" + TARN_INSTALL_LIBDIR + "/pkgconfig";
  const std::string withPkgConfig = "env -u CMAKE_PREFIX_PATH PKG_CONFIG_PATH=" + Quoted(pcDir);
  EXPECT_EQ(BuildAndRunConsumer(scratch, "pkgconfig", withPkgConfig, true), "tarncl32 3.1.0\n");
}

}  // namespace
