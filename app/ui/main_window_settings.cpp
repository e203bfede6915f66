// Handlers of the settings page.
#include "app/ui/main_window.h"

#include <QCheckBox>

#include "app/foundation/u_settings.h"
#include "app/ui/program_folder_check.h"
#include "app/ui/start_with_windows.h"

void TForm1::CheckStartWithWindowsChange() {
  try {
    ChangeStartWithWindows(CheckStartWithWindows->isChecked());
  } catch (const std::exception& e) {
    // The box keeps its new state.
    ShowErrorToast(QStringLiteral("Vornak"), QString::fromUtf8(e.what()));
  }
}

bool TForm1::SaveSettingsOrTell(const QString& ATitle, const std::vector<std::pair<QString, QString>>& AValues,
                                bool AAskedByUser) {
  try {
    SaveSettings(AValues);
    return true;
  } catch (const std::exception& e) {
    const QString text = SettingsNotSavedText(e);
    AddHistoryLine(text.simplified(), TLogLevel::llError);
    // What the user just asked for is answered in a box, whole; what the
    // program saves by itself (the device lock may be held) in a toast.
    if (AAskedByUser)
      InformBox(ATitle, text, 13);
    else
      ShowErrorToast(ATitle, text);
    return false;
  }
}
