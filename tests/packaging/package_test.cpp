// The Debian packages as a user gets them: scripts/package.sh builds them in a tree of its own, dpkg
// shows what each holds and needs, and all four are unpacked (dpkg -x) into a scratch root, never
// installed into this system. The unpacked TARNEDU then runs the demo against the unpacked
// tarnserver, with the unpacked library, and the Python suite runs against the unpacked package.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "api/process_output.h"
#include "base/platform/registry.h"
#include "support/scratch_dir.h"
#include "testconsole/transcript.h"

namespace {

const std::string kVersion = TARN_VERSION;

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The value of one field of a control file ("Depends: ..."), or "" when it has none.
std::string Field(const std::string& control, const std::string& name) {
  std::istringstream lines(control);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(name + ": ", 0) == 0) return line.substr(name.size() + 2);
  }
  return "";
}

class PackageTest : public ::testing::Test {
 protected:
  // Builds the packages once for all cases and unpacks every one into the same scratch root.
  static void SetUpTestSuite() {
    scratch_ = std::make_unique<ScratchDir>();
    const ProcessOutput build = RunCommand("bash " + Quoted(TARN_SOURCE_DIR "/scripts/package.sh") + " " +
                                           Quoted(PACKAGE_BUILD_DIR));
    buildLog_ = build.text;
    if (build.status != 0) return;
    multiarch_ = Command("dpkg-architecture -qDEB_HOST_MULTIARCH");
    while (!multiarch_.empty() && multiarch_.back() == '\n') multiarch_.pop_back();
    for (const auto& entry : std::filesystem::directory_iterator(PACKAGE_BUILD_DIR "/packages")) {
      if (entry.path().extension() != ".deb") continue;
      const std::string file = entry.path().string();
      const std::string name = entry.path().filename().string();
      debs_[name.substr(0, name.find('_'))] = file;
      Command("dpkg -x " + Quoted(file) + " " + Quoted(Root()));
    }
  }
  static void TearDownTestSuite() { scratch_.reset(); }

  void SetUp() override {
    for (const char* package : {"libtarncl32-1", "libtarncl32-dev", "tarn-tools", "tarn-applet", "python3-tarncl"}) {
      ASSERT_EQ(debs_.count(package), 1u) << package << " not built:\n" << buildLog_;
    }
  }

  // Runs a command that must succeed; gives its output.
  static std::string Command(const std::string& command) {
    const ProcessOutput run = RunCommand(command);
    EXPECT_EQ(run.status, 0) << command << "\n" << run.text;
    return run.text;
  }
  static std::string Root() { return scratch_->File("root"); }
  static std::string LibDir() { return "/usr/lib/" + multiarch_; }
  // A control file of a package (control, conffiles, shlibs), as dpkg -I shows it.
  static std::string Control(const std::string& package, const std::string& file) {
    return Command("dpkg -I " + Quoted(debs_.at(package)) + " " + file);
  }
  // The paths a package holds (files and links, not folders), as dpkg -c lists them.
  static std::set<std::string> Contents(const std::string& package) {
    std::istringstream lines(Command("dpkg -c " + Quoted(debs_.at(package))));
    std::set<std::string> paths;
    for (std::string line; std::getline(lines, line);) {
      std::istringstream fields(line);
      std::string skip, path;
      for (int i = 0; i < 5; ++i) fields >> skip;
      fields >> path;
      if (!path.empty() && path.back() != '/') paths.insert(path.substr(1));
    }
    return paths;
  }

  static std::unique_ptr<ScratchDir> scratch_;
  static std::string buildLog_;
  static std::string multiarch_;
  static std::map<std::string, std::string> debs_;  // package name to its file
};

std::unique_ptr<ScratchDir> PackageTest::scratch_;
std::string PackageTest::buildLog_;
std::string PackageTest::multiarch_;
std::map<std::string, std::string> PackageTest::debs_;

// Every package carries the project's version; the three built on the library depend on exactly
// that version of it, and dpkg-shlibdeps added what each one's binaries link.
TEST_F(PackageTest, DependenciesNameTheLibraryOfTheSameVersionAndWhatTheBinariesLink) {
  const std::string library = "libtarncl32-1 (= " + kVersion + ")";
  const std::map<std::string, std::vector<std::string>> needs = {
      {"libtarncl32-1", {"libc6", "libssl3", "libstdc++6"}},
      {"libtarncl32-dev", {library}},
      {"tarn-tools", {library, "libedit2", "libssl3"}},
      {"tarn-applet", {library, "libqt6widgets6"}},
      {"python3-tarncl", {library, "python3"}},
  };
  for (const auto& [package, dependencies] : needs) {
    const std::string control = Control(package, "control");
    EXPECT_EQ(Field(control, "Package"), package);
    EXPECT_EQ(Field(control, "Version"), kVersion) << package;
    const std::string depends = Field(control, "Depends");
    for (const std::string& dependency : dependencies) {
      EXPECT_NE(depends.find(dependency), std::string::npos) << package << " lacks " << dependency << ": " << depends;
    }
  }
  EXPECT_EQ(Field(Control("libtarncl32-1", "control"), "Depends").find("libtarncl32"), std::string::npos);
}

TEST_F(PackageTest, EachPackageHoldsItsComponent) {
  const std::string lib = LibDir();
  const std::map<std::string, std::vector<std::string>> holds = {
      {"libtarncl32-1",
       {lib + "/libtarncl32.so.1", lib + "/libtarncl32.so." + kVersion, lib + "/tarn/plugins/libtarnauthtoken.so",
        lib + "/tarn/plugins/libtarnuserprefix.so", "/etc/tarn/machine.reg",
        "/usr/share/doc/libtarncl32-1/examples/tarncl.ini", "/usr/share/man/man5/tarncl.ini.5.gz",
        "/usr/share/man/man5/tarn-registry.5.gz"}},
      {"libtarncl32-dev",
       {"/usr/include/tarncl.h", "/usr/include/tarnplugin.h", lib + "/libtarncl32.so",
        lib + "/pkgconfig/tarncl32.pc", lib + "/cmake/tarncl32/tarncl32Config.cmake",
        lib + "/cmake/tarncl32/tarncl32ConfigVersion.cmake", "/usr/share/man/man3/csrecv.3.gz",
        "/usr/share/man/man3/tarncl.3.gz"}},
      {"tarn-tools",
       {"/usr/bin/TARNEDU", "/usr/bin/iniforge", "/usr/bin/tarnserver", "/usr/share/man/man1/TARNEDU.1.gz",
        "/usr/share/man/man1/iniforge.1.gz", "/usr/share/man/man1/tarnserver.1.gz"}},
      {"tarn-applet",
       {"/usr/bin/tarncpl", lib + "/libtarnclpanel.so", "/usr/share/applications/tarnclpanel.desktop",
        "/usr/share/man/man1/tarncpl.1.gz"}},
      {"python3-tarncl",
       {"/usr/lib/python3/dist-packages/tarncl/__init__.py", "/usr/lib/python3/dist-packages/tarncl/_native.py",
        "/usr/lib/python3/dist-packages/tarncl/py.typed"}},
  };
  for (const auto& [package, paths] : holds) {
    const std::set<std::string> contents = Contents(package);
    for (const std::string& path : paths) EXPECT_EQ(contents.count(path), 1u) << package << " lacks " << path;
  }
}

// The default machine hive is a conffile, and the registry layer reads from it a policy naming the
// machine-wide settings file; the sample settings file is the project's; the library's shlibs entry
// names its own package.
TEST_F(PackageTest, LibraryPackageShipsTheMachineHiveAsConffileAndTheSampleSettings) {
  EXPECT_EQ(Control("libtarncl32-1", "conffiles"), "/etc/tarn/machine.reg\n");
  EXPECT_EQ(Control("libtarncl32-1", "shlibs"), "libtarncl32 1 libtarncl32-1 (>= " + kVersion + ")\n");

  setenv("TARN_REGISTRY_MACHINE", (Root() + "/etc/tarn/machine.reg").c_str(), 1);
  RegKey key;
  ASSERT_EQ(key.Open(RegHive::kMachine, "Software\\Zentu\\TARN Client", RegAccess::kRead), RegStatus::kSuccess);
  char settings[256] = {};
  std::uint32_t size = sizeof settings;
  RegType type = RegType::kNone;
  ASSERT_EQ(key.Query("Settings file", &type, settings, &size), RegStatus::kSuccess);
  EXPECT_EQ(type, RegType::kString);
  EXPECT_STREQ(settings, "/etc/tarn/tarncl.ini");
  std::uint32_t flag = 2;
  ASSERT_EQ(key.QueryDword("Allow local settings", &flag), RegStatus::kSuccess);
  EXPECT_EQ(flag, 0u);
  ASSERT_EQ(key.QueryDword("Allow private settings", &flag), RegStatus::kSuccess);
  EXPECT_EQ(flag, 1u);

  EXPECT_EQ(ReadFile(Root() + "/usr/share/doc/libtarncl32-1/examples/tarncl.ini"),
            ReadFile(TARN_SOURCE_DIR "/config/examples/tarncl.ini"));
}

// The unpacked development files give the project's version through pkg-config.
TEST_F(PackageTest, PkgConfigFileGivesTheProjectVersion) {
  EXPECT_EQ(Command("pkg-config --modversion " + Quoted(Root() + LibDir() + "/pkgconfig/tarncl32.pc")),
            kVersion + "\n");
}

// The unpacked TARNEDU takes the unpacked library (never one of the build trees) and runs the demo
// command file against the unpacked tarnserver, with its settings and hives in a scratch folder.
TEST_F(PackageTest, UnpackedTarneduRunsTheDemoAgainstTheUnpackedServer) {
  const std::string environment = "env LD_LIBRARY_PATH=" + Quoted(Root() + LibDir());
  EXPECT_NE(Command(environment + " ldd " + Quoted(Root() + "/usr/bin/TARNEDU"))
                .find("libtarncl32.so.1 => " + Root() + LibDir() + "/libtarncl32.so.1"),
            std::string::npos);
  transcript::ExpectTranscript("demo", transcript::DemoTranscript(Root() + "/usr", environment));
}

// The Python suite with the unpacked package on the module path (the suite's own setting that puts
// the source folder first is emptied), loading the unpacked library and starting the unpacked server.
TEST_F(PackageTest, PythonSuitePassesWithTheUnpackedPackageLibraryAndServer) {
  const std::string modules = Root() + "/usr/lib/python3/dist-packages";
  const std::string environment = "env PYTHONDONTWRITEBYTECODE=1 PYTHONPATH=" + Quoted(modules) +
                                  " TARNCL_LIBRARY=" + Quoted(Root() + LibDir() + "/libtarncl32.so.1") +
                                  " PATH=" + Quoted(Root() + "/usr/bin:" + getenv("PATH"));
  EXPECT_EQ(Command(environment + " /usr/bin/python3 -c 'import tarncl; print(tarncl.__file__)'"),
            modules + "/tarncl/__init__.py\n");
  Command(environment + " pytest-3 -q -p no:cacheprovider -o pythonpath= --basetemp=" +
          Quoted(scratch_->File("pytest")) + " " + Quoted(TARN_SOURCE_DIR "/python/tests"));
}

}  // namespace
