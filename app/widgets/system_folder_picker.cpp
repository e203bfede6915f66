#include "app/widgets/system_folder_picker.h"

#include <QApplication>
#include <QFileDialog>
#include <QStringList>

#include "app/widgets/romanian_widgets.h"

namespace {

class TSystemFolderPicker final : public IFolderPicker {
 public:
  bool PickFolder(const QString& ATitle, const QString& AStartFolder, QString& APath) override {
    APath.clear();
    // Owned by the active window, in front of it.
    QFileDialog dialog(QApplication::activeWindow(), ATitle, AStartFolder);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setSupportedSchemes({QStringLiteral("file")});
    // Qt's own picker speaks Romanian (the rest of its texts come from the
    // program's translation of Qt); a picker of the desktop, where Qt uses
    // one, speaks the desktop's language.
    dialog.setLabelText(QFileDialog::LookIn, QStringLiteral("Caută în:"));
    dialog.setLabelText(QFileDialog::FileName, QStringLiteral("Folder:"));
    dialog.setLabelText(QFileDialog::FileType, QStringLiteral("Fișiere de tipul:"));
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("&Alege"));
    dialog.setLabelText(QFileDialog::Reject, QStringLiteral("Anulează"));
    UseRomanianFileDialog(dialog);
    if (dialog.exec() != QDialog::Accepted) return false;
    APath = dialog.selectedFiles().value(0);
    return !APath.isEmpty();
  }
};

}  // namespace

std::shared_ptr<IFolderPicker> SystemFolderPicker() { return std::make_shared<TSystemFolderPicker>(); }
