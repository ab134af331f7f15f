#pragma once
// A private scratch folder for one test: it becomes the current directory, HOME, the XDG config,
// cache and data homes, the home of both registry hives and of both shell folders ("Common
// AppData" in common-appdata/, "AppData" in appdata/), so no test ever touches /etc, a real
// settings file or hive, or what libraries keep in the real home. Programs a test starts inherit
// all of it. The folder and everything in it is removed when the object goes.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tarn-test-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(path_);
    setenv("HOME", path_.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (path_ / ".config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (path_ / ".cache").c_str(), 1);
    setenv("XDG_DATA_HOME", (path_ / ".local/share").c_str(), 1);
    setenv("TARN_REGISTRY_MACHINE", (path_ / "machine.reg").c_str(), 1);
    setenv("TARN_REGISTRY_USER", (path_ / "user.reg").c_str(), 1);
    setenv("TARN_COMMON_APPDATA", (path_ / "common-appdata").c_str(), 1);
    setenv("TARN_APPDATA", (path_ / "appdata").c_str(), 1);
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  std::string File(const std::string& name) const { return (path_ / name).string(); }

  void Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(path_ / name, std::ios::binary) << bytes;
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(path_ / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

 private:
  std::filesystem::path path_;
  std::filesystem::path previous_;
};
