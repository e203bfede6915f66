// The card-terminal page: the terminal list view on TabBankPos, the
// navigation item's icon, and the legacy card-payment interface following
// the number of terminals.
#include "app/ui/main_window.h"

#include <QIcon>
#include <QListWidgetItem>

#include "app/bankpos/ui/u_bank_pos_icon.h"
#include "app/bankpos/ui/u_bank_pos_tab.h"
#include "app/widgets/u_question_form.h"

namespace {

// The window's question (a service tests replace) and the question form's
// information box.
class TMainWindowBankPosBoxes final : public IDialogBoxes {
 public:
  explicit TMainWindowBankPosBoxes(std::function<int(const QString&, const QString&)> AAsk)
      : FAsk(std::move(AAsk)) {}
  void Inform(const QString& ACaption, const QString& AText, double AFontSize) override {
    TFQuestionForm::Inform(ACaption, AText, AFontSize);
  }
  int Ask(const QString& ACaption, const QString& AText) override { return FAsk(ACaption, AText); }

 private:
  std::function<int(const QString&, const QString&)> FAsk;
};

}  // namespace

void TForm1::BuildBankPosPage() {
  QIcon icon;
  LoadBankPosIcon(icon);
  MVItemBankPos->setIcon(icon);
  TBankPosWindowServices services;
  services.Boxes = std::make_shared<TMainWindowBankPosBoxes>(FServices.Ask);
  services.ComPorts = FServices.ComPorts;
  FBankPosView = std::make_unique<TBankPosTabView>(this, TabBankPos, std::move(services));
  FBankPosView->OnTerminalsChanged = [this](int ACount) { UpdateBankPosVornakCardApi(ACount); };
}
