#pragma once
class QWidget;

namespace tarncpl {

// Opens "TARN Client Properties" as a modal window owned by the given widget (or none) and returns
// when it closes.
void RunPropertiesWindow(QWidget* owner);

}  // namespace tarncpl
