// The e-mail page's recipients grid with its add, edit and delete, and the
// recipients' flags as the automation uses them.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

#include "tests/support/qt_text.h"
#include "tests/ui/automation_fixture.h"

namespace uitest {
namespace {
namespace VORNAK_UNITY_ID {

using testsupport::U;

TEmailReportItem Recipient(const char* AAddress, bool AActive, bool ADaily, bool AMonthly) {
  TEmailReportItem item;
  item.Address = QLatin1String(AAddress);
  item.Active = AActive;
  item.DailyZReport = ADaily;
  item.XMLEndOfMonth = AMonthly;
  return item;
}

class RecipientsTest : public AutomationTest {
 protected:
  void SetUp() override {
    AutomationTest::SetUp();
    Store({});
  }
  void TearDown() override {
    Store({});
    AutomationTest::TearDown();
  }
  // The recipients saved in "settings.ini", the shared list made again.
  static void Store(const std::vector<TEmailReportItem>& AItems) {
    TEmailReportManager::FinalizeManager();
    TEmailReportManager& manager = EmailReportManager();
    {
      TEmailReportItemsAccess list = manager.Items();
      list->clear();
      for (const TEmailReportItem& item : AItems) list->push_back(std::make_unique<TEmailReportItem>(item));
    }
    manager.Save();
  }
  static QStringList Rows(TForm1& AForm) {
    QStringList rows;
    for (int row = 0; row < AForm.StringGridEmails->rowCount(); ++row) {
      QStringList cells;
      for (int column = 0; column < 4; ++column) cells << AForm.StringGridEmails->item(row, column)->text();
      rows << cells.join(QLatin1Char('|'));
    }
    return rows;
  }
  static std::string SettingsBytes() { return ReadAll(SettingsFilePath()); }
  static std::string ReadAll(const QString& APath) {
    std::ifstream in(APath.toStdString(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

TEST_F(RecipientsTest, PageGridAndFill) {
  Store({Recipient("a@magazin.ro", true, true, false), Recipient("b@magazin.ro", false, false, true)});
  auto form = CreateAutomationForm();
  EXPECT_TRUE(form->Rectangle16->isHidden());
  QTableWidget* grid = form->StringGridEmails;
  ASSERT_EQ(grid->columnCount(), 4);
  const char* headers[] = {"Activa", "Adresa email", "Zilnic raport Z", "Lunar XML"};
  for (int column = 0; column < 4; ++column)
    EXPECT_EQ(grid->horizontalHeaderItem(column)->text(), QLatin1String(headers[column]));
  EXPECT_EQ(grid->selectionBehavior(), QAbstractItemView::SelectRows);
  EXPECT_EQ(grid->editTriggers(), QAbstractItemView::NoEditTriggers);
  EXPECT_TRUE(grid->horizontalHeader()->defaultAlignment() & Qt::TextWordWrap);
  EXPECT_EQ(Rows(*form), QStringList({U("✓|a@magazin.ro|✓|x"), U("x|b@magazin.ro|x|✓")}));
  EXPECT_EQ(grid->item(0, 0)->textAlignment(), int(Qt::AlignCenter));

  // A fill picks up what changed elsewhere.
  Store({Recipient("c@magazin.ro", true, false, false)});
  form->FillRecipientsGrid();
  EXPECT_EQ(Rows(*form), QStringList({U("✓|c@magazin.ro|x|x")}));
}

// Without a report mail server (a fresh install) the page says which
// settings to fill in; once one is set, the hint goes.
TEST_F(RecipientsTest, WithoutAMailServerThePageNamesTheSettings) {
  Store({Recipient("a@magazin.ro", true, true, false)});
  SetSetting(QStringLiteral("ReportMailServer"), QString());
  ConfigureConnection(true);
  SetSetting(QStringLiteral("LastKnownSerialNumber"), QStringLiteral("AB123456"));
  auto form = CreateAutomationForm();
  form->show();
  ClickNavigationItem(*form, form->MVItemEmail);
  ASSERT_EQ(form->ActivePage(), form->TabEmail);
  ASSERT_NE(form->LabelMailNotConfigured, nullptr);
  EXPECT_TRUE(form->LabelMailNotConfigured->isVisible());
  EXPECT_EQ(form->LabelMailNotConfigured->text(),
            U("Serverul de e-mail pentru rapoarte nu este configurat: completați „ReportMailServer”, "
              "„ReportMailUser” și „ReportMailPassword” în settings.ini. Până atunci rapoartele nu se trimit pe "
              "e-mail; restul programului funcționează."));
  // Wrapped, whole.
  EXPECT_GE(form->LabelMailNotConfigured->height(),
            form->LabelMailNotConfigured->heightForWidth(form->LabelMailNotConfigured->width()));
  // The recipients stay usable.
  EXPECT_EQ(Rows(*form), QStringList({U("✓|a@magazin.ro|✓|x")}));

  SetSetting(QStringLiteral("ReportMailServer"), QStringLiteral("mail.example.ro"));
  form->FillRecipientsGrid();
  EXPECT_FALSE(form->LabelMailNotConfigured->isVisible());
  SetSetting(QStringLiteral("ReportMailServer"), QString());
}

TEST_F(RecipientsTest, EmptyListIgnoresEditAndDeleteWhileAddWorks) {
  auto form = CreateAutomationForm();
  ASSERT_EQ(form->StringGridEmails->rowCount(), 0);
  const std::string before = SettingsBytes();
  form->StringGridEmailsCellDblClick(0, 1);
  form->SpeedButton2Click();
  EXPECT_TRUE(Dialog->Calls.isEmpty());
  EXPECT_TRUE(Questions.empty());
  EXPECT_EQ(SettingsBytes(), before);

  Dialog->Result = Recipient("nou@magazin.ro", true, false, true);
  form->SpeedButton1->click();
  EXPECT_EQ(Dialog->Calls, QStringList({QStringLiteral("CreateNew")}));
  EXPECT_EQ(Rows(*form), QStringList({U("✓|nou@magazin.ro|x|✓")}));
  TEmailReportManager::FinalizeManager();
  EXPECT_EQ(TEmailReportManager::ActiveMonthlyXMLEmails(), QStringList({QStringLiteral("nou@magazin.ro")}));
  // The same address once more is accepted.
  form->SpeedButton1Click();
  EXPECT_EQ(form->StringGridEmails->rowCount(), 2);
}

TEST_F(RecipientsTest, CancelledAddOrEditLeavesListAndFileUntouched) {
  Store({Recipient("a@magazin.ro", true, true, false)});
  auto form = CreateAutomationForm();
  const std::string before = SettingsBytes();
  Dialog->Accept = false;
  Dialog->Result = Recipient("altul@magazin.ro", false, false, false);
  form->SpeedButton1Click();
  form->StringGridEmailsCellDblClick(0, 2);
  EXPECT_EQ(Dialog->Calls, QStringList({QStringLiteral("CreateNew"), QStringLiteral("EditExisting a@magazin.ro")}));
  EXPECT_EQ(SettingsBytes(), before);
  EXPECT_EQ(Rows(*form), QStringList({U("✓|a@magazin.ro|✓|x")}));

  // Saved, the edit reaches the file and the grid; rows outside the list do nothing.
  Dialog->Accept = true;
  form->StringGridEmailsCellDblClick(0, 2);
  EXPECT_EQ(Rows(*form), QStringList({U("x|altul@magazin.ro|x|x")}));
  EXPECT_NE(SettingsBytes(), before);
  Dialog->Calls.clear();
  form->StringGridEmailsCellDblClick(1, 0);
  form->StringGridEmailsCellDblClick(-1, 0);
  EXPECT_TRUE(Dialog->Calls.isEmpty());
}

TEST_F(RecipientsTest, DeleteAsksAndOnlyYesRemoves) {
  Store({Recipient("a@magazin.ro", true, true, false), Recipient("b@magazin.ro", true, false, true)});
  auto form = CreateAutomationForm();
  form->StringGridEmails->setCurrentCell(0, 1);
  Answer = 7;
  form->SpeedButton2->click();
  ASSERT_EQ(Questions.size(), 1u);
  EXPECT_EQ(Questions[0], std::make_pair(U("Ștergere email"), U("Ștergeți această adresă de email?")));
  EXPECT_EQ(form->StringGridEmails->rowCount(), 2);

  Answer = 6;
  form->StringGridEmails->setCurrentCell(0, 1);
  form->SpeedButton2Click();
  EXPECT_EQ(Rows(*form), QStringList({U("✓|b@magazin.ro|x|✓")}));
  form->StringGridEmails->setCurrentCell(0, 1);
  form->SpeedButton2Click();
  EXPECT_EQ(form->StringGridEmails->rowCount(), 0);
  TEmailReportManager::FinalizeManager();
  EXPECT_TRUE(EmailReportItems()->empty());
}

TEST_F(RecipientsTest, MonthlyOnlyRecipientGetsTheExportButNotTheDailyMail) {
  Store({Recipient("lunar@magazin.ro", true, false, true)});
  Automation->Daily.reset();
  Automation->Monthly.reset();
  SetSetting(QStringLiteral("LastProcessedZ_AB123456"), QStringLiteral("8"));
  WallNow = QDateTime(QDate(2025, 4, 20), QTime(12, 0));
  auto form = CreateAutomationForm();
  DocumentTick(*form);
  EXPECT_TRUE(Device->LogOf(QStringLiteral("SimpleGetZReport")).empty());
  EXPECT_EQ(StoredLastZ(), 9);
  EXPECT_EQ(Automation->Exporter->Ranges, (std::vector<std::pair<int, int>>{{3, 2025}}));
  EXPECT_EQ(StoredMonth(), QStringLiteral("032025"));
  EXPECT_EQ(Automation->Mails.size(), 1);
  EXPECT_TRUE(Automation->Mails[0].startsWith(QLatin1String("XML ")));
}

// A picture to look at: the e-mail page with three recipients. Under
// xvfb-run with QT_QPA_PLATFORM=xcb it shows a real window.
TEST_F(RecipientsTest, EmailPageScreenshot) {
  Store({Recipient("contabilitate@magazin-exemplu.ro", true, true, true),
         Recipient("administrator@magazin-exemplu.ro", true, true, false),
         Recipient("arhiva.fiscala@firma-de-contabilitate.ro", false, false, true)});
  // The page is offered once a connection is configured.
  ConfigureConnection(true);
  SetSetting(QStringLiteral("LastKnownSerialNumber"), QStringLiteral("AB123456"));
  auto form = CreateAutomationForm();
  form->show();
  ClickNavigationItem(*form, form->MVItemEmail);
  ASSERT_EQ(form->ActivePage(), form->TabEmail);
  form->StringGridEmails->selectRow(1);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  QTest::qWait(50);
  const auto file = SaveScreenshot(form.get(), "email-page");
  EXPECT_TRUE(std::filesystem::exists(file));
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
}  // namespace uitest
