// tarncpl: the small control-panel host. Loads libtarnclpanel.so and drives it as a control panel
// does: initialise, get count, inquire, double click (the window), stop, exit.
//
//   tarncpl [--library FILE]          open "TARN Client Properties"
//   tarncpl [--library FILE] --info   print the applet's name and description and exit
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "applet/cpl/cplapplet.h"

namespace {

// The library beside the program (build tree), else in the library directory of an installed tree.
std::string DefaultLibrary() {
  char self[4096];
  ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return "libtarnclpanel.so";
  std::string directory(self, static_cast<std::size_t>(length));
  directory.erase(directory.rfind('/') + 1);
  std::string beside = directory + "libtarnclpanel.so";
  if (access(beside.c_str(), F_OK) == 0) return beside;
  return directory + TARNCPL_BIN_TO_LIB "/libtarnclpanel.so";
}

int Usage() {
  std::fprintf(stderr, "usage: tarncpl [--library FILE] [--info]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string library;
  bool infoOnly = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--info") == 0) {
      infoOnly = true;
    } else if (std::strcmp(argv[i], "--library") == 0 && i + 1 < argc) {
      library = argv[++i];
    } else {
      return Usage();
    }
  }
  if (library.empty()) library = DefaultLibrary();

  void* handle = dlopen(library.c_str(), RTLD_NOW);
  if (handle == nullptr) {
    std::fprintf(stderr, "tarncpl: cannot load %s: %s\n", library.c_str(), dlerror());
    return 1;
  }
  auto applet = reinterpret_cast<tarncpl::CplAppletFunction>(dlsym(handle, "CPlApplet"));
  if (applet == nullptr) {
    std::fprintf(stderr, "tarncpl: %s has no CPlApplet\n", library.c_str());
    dlclose(handle);
    return 1;
  }
  if (applet(nullptr, tarncpl::kCplInitialise, 0, 0) == 0) {
    std::fprintf(stderr, "tarncpl: the applet refused to initialise\n");
    applet(nullptr, tarncpl::kCplExit, 0, 0);
    dlclose(handle);
    return 1;
  }
  long count = applet(nullptr, tarncpl::kCplGetCount, 0, 0);
  for (long number = 0; number < count; ++number) {
    tarncpl::CplInfo info{};
    applet(nullptr, tarncpl::kCplInquire, number, reinterpret_cast<std::intptr_t>(&info));
    if (infoOnly) {
      std::printf("%s\n%s\n", info.name != nullptr ? info.name : "", info.info != nullptr ? info.info : "");
    } else {
      applet(nullptr, tarncpl::kCplDoubleClick, number, info.data);
    }
    applet(nullptr, tarncpl::kCplStop, number, info.data);
  }
  applet(nullptr, tarncpl::kCplExit, 0, 0);
  // Qt stays loaded once started: unloading it under its own feet is not safe.
  if (infoOnly) dlclose(handle);
  return 0;
}
