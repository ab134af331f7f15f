// tarncpl: the small control-panel host. Loads libtarnclpanel.so and drives it as a control panel
// does: initialise, get count, inquire, double click (the window), stop, exit.
//
//   tarncpl [--library FILE]          open "TARN Client Properties"
//   tarncpl [--library FILE] --info   print the applet's name and description and exit
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "applet/cpl/cplapplet.h"
#include "cmdline/programargs.h"

namespace {

constexpr char kHelp[] =
    "usage: tarncpl [--library FILE] [--info]\n"
    "Opens the TARN Client Properties window, where the settings of the TARN client are kept.\n"
    "  --library FILE   the applet library to load (default: libtarnclpanel.so of this installation)\n"
    "  --info           print the applet's name and description instead of opening the window\n"
    "  --help           show this text\n"
    "  --version        show the version\n";

bool IsSet(const char* variable) {
  const char* value = std::getenv(variable);
  return value != nullptr && value[0] != '\0';
}

// X11 and Wayland need their display; the other platforms (offscreen, a frame buffer, ...) none.
bool PlatformReady(std::string_view name) {
  if (name == "xcb") return IsSet("DISPLAY");
  if (name.starts_with("wayland")) return IsSet("WAYLAND_DISPLAY");
  return !name.empty();
}

// Whether Qt can open a window. QT_QPA_PLATFORM may list several platforms, tried in turn.
bool HasDisplay() {
  const char* platforms = std::getenv("QT_QPA_PLATFORM");
  if (platforms == nullptr || platforms[0] == '\0') return IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY");
  std::string_view rest = platforms;
  while (!rest.empty()) {
    const std::string_view platform = rest.substr(0, rest.find(';'));
    rest.remove_prefix(std::min(rest.size(), platform.size() + 1));
    if (PlatformReady(platform.substr(0, platform.find(':')))) return true;  // options follow a ':'
  }
  return false;
}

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

}  // namespace

int main(int argc, char** argv) {
  const cmdline::ProgramArgs args("tarncpl", kHelp);
  std::string library;
  bool infoOnly = false;
  for (int i = 1; i < argc; ++i) {
    if (args.Answers(argv[i])) return cmdline::kExitDone;
    if (std::strcmp(argv[i], "--info") == 0) {
      infoOnly = true;
    } else if (std::strcmp(argv[i], "--library") != 0) {
      return args.Refuse(argv[i], "unknown argument");
    } else if (i + 1 < argc) {
      library = argv[++i];
    } else {
      return args.Refuse(argv[i], "option without its value");
    }
  }
  // Without a display Qt would abort the program; the window is the only part that needs one.
  if (!infoOnly && !HasDisplay()) {
    std::fprintf(stderr, "tarncpl: no display to open the window on (neither DISPLAY nor WAYLAND_DISPLAY is set)\n");
    return 1;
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
  // The library stays loaded until the program ends: what Qt and the library keep for the process
  // would otherwise outlive their code.
  return 0;
}
