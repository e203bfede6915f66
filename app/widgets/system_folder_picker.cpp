#include "app/widgets/system_folder_picker.h"

#include <QFileDialog>

namespace {

class TSystemFolderPicker final : public IFolderPicker {
 public:
  bool PickFolder(const QString& ATitle, const QString& AStartFolder, QString& APath) override {
    APath = QFileDialog::getExistingDirectory(nullptr, ATitle, AStartFolder);
    return !APath.isEmpty();
  }
};

}  // namespace

std::shared_ptr<IFolderPicker> SystemFolderPicker() { return std::make_shared<TSystemFolderPicker>(); }
