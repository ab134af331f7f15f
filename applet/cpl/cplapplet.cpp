// libtarnclpanel.so: the settings applet as the control panel sees it.
#include "applet/cpl/cplapplet.h"

#include <QApplication>
#include <memory>

#include "applet/cpl/propertieswindow.h"
#include "base/memcls.h"

namespace {

constexpr int kIconResource = 1003;
constexpr int kNameString = 1;
constexpr int kInfoString = 2;
constexpr const char* kAppletName = "TARN Client";
constexpr const char* kAppletInfo = "TARN Client Properties";

// A host without Qt of its own gets an application object from the applet, kept until exit.
std::unique_ptr<QApplication> ownApplication;

void EnsureApplication() {
  if (QCoreApplication::instance() != nullptr) return;
  static int argc = 1;
  static char name[] = "tarnclpanel";
  static char* argv[] = {name, nullptr};
  ownApplication = std::make_unique<QApplication>(argc, argv);
}

}  // namespace

long CPlApplet(void* window, unsigned message, std::intptr_t /*parameter1*/, std::intptr_t parameter2) {
  switch (message) {
    case tarncpl::kCplInitialise:
      return MEMCLS::Init("TarnClPanel");
    case tarncpl::kCplGetCount:
      return 1;
    case tarncpl::kCplInquire: {
      auto* info = reinterpret_cast<tarncpl::CplInfo*>(parameter2);
      if (info != nullptr) *info = {kIconResource, kNameString, kInfoString, 0, kAppletName, kAppletInfo};
      return 0;
    }
    case tarncpl::kCplDoubleClick:
      EnsureApplication();
      // A plain QCoreApplication of the host cannot show windows.
      if (qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr)
        tarncpl::RunPropertiesWindow(static_cast<QWidget*>(window));
      return 0;
    case tarncpl::kCplExit:
      ownApplication.reset();
      return 0;
    default:
      return 0;
  }
}
