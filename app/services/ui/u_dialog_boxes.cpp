#include "app/services/ui/u_dialog_boxes.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>

#include "app/ui/dialogs/u_question_form.h"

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

class TQuestionFormBoxes final : public IDialogBoxes {
 public:
  void Inform(const QString& ACaption, const QString& AText, double AFontSize) override {
    TFQuestionForm::Inform(ACaption, AText, AFontSize);
  }
  int Ask(const QString& ACaption, const QString& AText) override {
    return TFQuestionForm::Ask(ACaption, AText);
  }
};

}  // namespace

int IDialogBoxes::Ask(const QString&, const QString&) { return kModalCancel; }

IDialogBoxesPtr DefaultDialogBoxes() { return std::make_shared<TMessageBoxes>(); }

IDialogBoxesPtr QuestionFormBoxes() { return std::make_shared<TQuestionFormBoxes>(); }

TModalRunner DefaultModalRunner() {
  return [](QDialog& ADialog) { return ADialog.exec(); };
}
