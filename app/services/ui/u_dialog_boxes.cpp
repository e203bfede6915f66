#include "app/services/ui/u_dialog_boxes.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>

namespace {

class TMessageBoxes final : public IDialogBoxes {
 public:
  void Inform(const QString& ACaption, const QString& AText, double AFontSize) override {
    QMessageBox box(QMessageBox::Information, ACaption, AText, QMessageBox::Ok, QApplication::activeWindow());
    QFont font = box.font();
    font.setPointSizeF(AFontSize);
    box.setFont(font);
    box.exec();
  }
};

}  // namespace

IDialogBoxesPtr DefaultDialogBoxes() { return std::make_shared<TMessageBoxes>(); }

TModalRunner DefaultModalRunner() {
  return [](QDialog& ADialog) { return ADialog.exec(); };
}
