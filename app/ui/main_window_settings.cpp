// Handlers of the settings page.
#include "app/ui/main_window.h"

#include <QCheckBox>

#include "app/ui/start_with_windows.h"

void TForm1::CheckStartWithWindowsChange() {
  try {
    ChangeStartWithWindows(CheckStartWithWindows->isChecked());
  } catch (const std::exception& e) {
    // The box keeps its new state.
    ShowErrorToast(QStringLiteral("Vornak"), QString::fromUtf8(e.what()));
  }
}
