#include "app/widgets/u_dialog_boxes.h"

#include "app/widgets/u_form_helpers.h"
#include "app/widgets/u_question_form.h"

#include <QDialog>

namespace {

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

IDialogBoxesPtr DefaultDialogBoxes() { return std::make_shared<TQuestionFormBoxes>(); }

TModalRunner DefaultModalRunner() {
  return [](QDialog& ADialog) { return ShowModalDimmed(&ADialog); };
}
