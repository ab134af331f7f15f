#pragma once
// The control-panel protocol between a host and the applet library: the one entry point CPlApplet,
// its messages, and the record that inquire fills. Hosts load the library with dlopen and look up
// "CPlApplet".
#include <cstdint>

namespace tarncpl {

enum CplMessage : unsigned {
  kCplInitialise = 1,
  kCplGetCount = 2,
  kCplInquire = 3,
  kCplSelect = 4,
  kCplDoubleClick = 5,
  kCplStop = 6,
  kCplExit = 7,
};

// Filled by inquire (parameter 2 points at it). Linux libraries carry no string resources, so the
// applet hands its name and description texts over beside their resource numbers; the texts are
// constants that live as long as the library is loaded.
struct CplInfo {
  int iconId;
  int nameId;
  int infoId;
  std::intptr_t data;
  const char* name;
  const char* info;
};

// window: the host's owner widget (a QWidget*) or null. Parameter 1 is the applet number (always 0).
using CplAppletFunction = long (*)(void* window, unsigned message, std::intptr_t parameter1, std::intptr_t parameter2);

}  // namespace tarncpl

extern "C" __attribute__((visibility("default"))) long CPlApplet(void* window, unsigned message,
                                                                  std::intptr_t parameter1, std::intptr_t parameter2);
