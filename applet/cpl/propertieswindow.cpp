// The window the applet opens: the Qt view driven by the window logic, which loads the settings the
// policy selects, fills the tree and pages, and saves on Apply or OK.
#include "applet/cpl/propertieswindow.h"

#include "applet/logic/windowlogic.h"
#include "applet/view/qtview.h"

namespace tarncpl {

void RunPropertiesWindow(QWidget* owner) {
  tarnapplet::QtAppletView view(owner);
  tarnapplet::WindowLogic logic(view);
  logic.Run();
}

}  // namespace tarncpl
