// The card-terminal page in the main window: loaded when the window is made
// and again when its navigation item is clicked, and the legacy card-payment
// interface following the number of terminals, down to the last one deleted.
#include <gtest/gtest.h>

#include <QListWidget>
#include <QStackedWidget>
#include <QTableWidget>

#include "app/bankpos/ui/u_bank_pos_tab.h"
#include "app/foundation/u_settings.h"
#include "tests/support/qt_text.h"
#include "tests/bankpos/ui/bankpos_ui_fixture.h"
#include "tests/ui/ui_fixture.h"

namespace uitest {
namespace {
namespace VORNAK_UNITY_ID {

using namespace uitest::bankposui;
using testsupport::U;

using BankPosPageTest = MainWindowTest;

TEST_F(BankPosPageTest, ThePageFollowsTheSettingsAndDrivesTheCardInterface) {
  SetSetting(QStringLiteral("BankPosVornakCardApi"), QStringLiteral("1"));
  SetSetting(QStringLiteral("BankPosVornakCardApiHost"), QStringLiteral("127.0.0.1"));
  SetSetting(QStringLiteral("BankPosVornakCardApiPort"), QStringLiteral("40123"));
  const TProgramTerminals terminals("[BankPos_2]\r\nProtocol=4\r\nBank=3\r\nCOM=ttyS0\r\n");
  auto form = CreateShownForm();
  TBankPosTabView* view = form->BankPosView();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->Panel->parentWidget(), form->TabBankPos);
  EXPECT_FALSE(form->MVItemBankPos->isHidden());
  EXPECT_FALSE(form->MVItemBankPos->icon().isNull());

  // Loaded at creation: one terminal starts the interface.
  EXPECT_EQ(view->FGrid->rowCount(), 1);
  EXPECT_EQ(CardApi->Calls, QStringList{QStringLiteral("Start 127.0.0.1:40123")});

  // Reloaded when the page is chosen.
  {
    const TProgramTerminals more("[BankPos_4]\r\nProtocol=5\r\nBank=8\r\nCOM=ttyS1\r\n");
    form->MainMenuListBoxItemClick(form->MVItemBankPos);
    EXPECT_EQ(form->MainTabControl->currentWidget(), form->TabBankPos);
    EXPECT_EQ(view->FGrid->rowCount(), 2);
  }
  form->MainMenuListBoxItemClick(form->MVItemBankPos);
  EXPECT_EQ(view->FGrid->rowCount(), 1);
  EXPECT_EQ(CardApi->Calls.size(), 1);

  // The last terminal deleted stops it; the question goes through the
  // window's own question service.
  Answer = kModalYes;
  view->DeleteClick();
  ASSERT_EQ(Questions.size(), 1u);
  EXPECT_EQ(Questions[0].first, U("Ștergere POS bancar"));
  EXPECT_EQ(view->FGrid->rowCount(), 0);
  EXPECT_EQ(CardApi->Calls.last(), QStringLiteral("Stop"));
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
}  // namespace uitest
