// The card-terminal page on a bare widget over a temporary program folder:
// the grid's rows, columns and selection after every reload, the count it
// reports, adding, editing (by button and by double click) and deleting
// terminals, a failed delete, a cancelled editor, and the page icon.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

#include "app/bankpos/ui/u_bank_pos_icon.h"
#include "app/bankpos/ui/u_bank_pos_tab.h"
#include "tests/support/qt_text.h"
#include "tests/bankpos/ui/bankpos_ui_fixture.h"

namespace uitest {
namespace {
namespace VORNAK_UNITY_ID {

using namespace uitest::bankposui;
using testsupport::U;

const char* const kThreeTerminals =
    "[General]\r\nHttpApiPort=4040\r\n"
    "[BankPos_7]\r\nProtocol=4\r\nBank=12\r\nCOM=ttyUSB0\r\nBaudRate=19200\r\n"
    "[BankPos_1]\r\nProtocol=5\r\nBank=8\r\nCOM=ttyS1\r\n"
    "[BankPos_3]\r\nProtocol=1\r\nBank=6\r\nCOM=ttyS0\r\n";

class BankPosTabTest : public BankPosUiTest {
 protected:
  // The page on a bare widget; AAct works on every editor it opens.
  void MakeView(std::function<void(TF_BankPos&)> AAct = {}) {
    View.reset();
    Page = std::make_unique<QWidget>();
    Page->resize(760, 520);
    View = std::make_unique<TBankPosTabView>(Page.get(), Page.get(), Services(std::move(AAct)));
    View->OnTerminalsChanged = [this](int ACount) { Counts.push_back(ACount); };
    Page->show();
  }

  QStringList Column(int AColumn) const {
    QStringList cells;
    for (int row = 0; row < View->FGrid->rowCount(); ++row) cells << View->FGrid->item(row, AColumn)->text();
    return cells;
  }
  int SelectedRow() const {
    const QModelIndexList rows = View->FGrid->selectionModel()->selectedRows();
    return rows.size() == 1 ? rows.first().row() : -1;
  }
  void SelectRow(int ARow) { View->FGrid->selectRow(ARow); }

  std::unique_ptr<QWidget> Page;
  std::unique_ptr<TBankPosTabView> View;
  std::vector<int> Counts;
};

TEST_F(BankPosTabTest, TheGridShowsTheTerminalsInOrderAndSelectsTheOneAskedFor) {
  WriteSettings(kThreeTerminals);
  MakeView();
  EXPECT_EQ(View->Title->text(), QStringLiteral("POS-uri bancare conectate"));
  EXPECT_EQ(View->Explanation->text(),
            U("Plata se pornește din programul de vânzare prin API: POST /api/v1/card/sale cu numărul "
              "terminalului din coloana Nr. Jurnalul tranzacțiilor: POSBancar.txt."));
  EXPECT_TRUE(View->Explanation->wordWrap());
  EXPECT_EQ(View->ButtonAdd->toolTip(), U("Adaugă POS bancar"));
  EXPECT_EQ(View->ButtonDelete->toolTip(), U("Șterge POS-ul bancar selectat"));
  EXPECT_EQ(View->FButtonEdit->text(), U("Modifică"));
  QTableWidget* grid = View->FGrid;
  ASSERT_EQ(grid->columnCount(), 4);
  const char* headers[] = {"Nr.", "Banca", "Terminal / protocol", "Setări"};
  const int widths[] = {45, 150, 210, 280};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(grid->horizontalHeaderItem(i)->text(), U(headers[i]));
    EXPECT_EQ(grid->columnWidth(i), widths[i]);
  }
  EXPECT_EQ(grid->editTriggers(), QAbstractItemView::NoEditTriggers);
  EXPECT_EQ(grid->selectionBehavior(), QAbstractItemView::SelectRows);
  EXPECT_TRUE(grid->horizontalHeader()->isVisible());
  // The list starts empty.
  EXPECT_EQ(grid->rowCount(), 0);
  EXPECT_FALSE(View->FButtonEdit->isEnabled());
  EXPECT_TRUE(Counts.empty());

  View->Refresh(0);
  EXPECT_EQ(Column(0), (QStringList{"1", "3", "7"}));
  EXPECT_EQ(SelectedRow(), 0);
  EXPECT_EQ(View->SelectedTerminal()->Id, 1);
  EXPECT_TRUE(View->FButtonEdit->isEnabled());
  EXPECT_EQ(Counts, std::vector<int>{3});

  View->Refresh(7);
  EXPECT_EQ(SelectedRow(), 2);
  EXPECT_EQ(View->SelectedTerminal()->Id, 7);
  // A terminal deleted elsewhere: the first row.
  View->Refresh(5);
  EXPECT_EQ(SelectedRow(), 0);
  EXPECT_EQ(Counts, (std::vector<int>{3, 3, 3}));
}

TEST_F(BankPosTabTest, TheColumnsOfATerminal) {
  struct TCase {
    const char* Name;
    const char* Section;
    const char* Cells[4];
  };
  const TCase cases[] = {
      {"SmartPay at BRD", "[BankPos_3]\r\nProtocol=1\r\nBank=6\r\nCOM=ttyS0\r\n",
       {"3", "BRD", "Ingenico - SmartPay", "COM: ttyS0, Baud: 115200"}},
      {"Viva POS API, demo", "[BankPos_4]\r\nProtocol=2\r\nBank=2\r\nVivaPOSMerchantID=M1\r\nVivaTerminalID=T1\r\nDemo=1\r\n",
       {"4", "Viva wallet", "Viva wallet - POS API", "Merch. ID: M1, Term. ID: T1, Monedă: 978, Demo"}},
      {"Viva POS API", "[BankPos_4]\r\nProtocol=2\r\nBank=2\r\nVivaPOSMerchantID=M1\r\nVivaTerminalID=T1\r\nDemo=0\r\n",
       {"4", "Viva wallet", "Viva wallet - POS API", "Merch. ID: M1, Term. ID: T1, Monedă: 978"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    WriteSettings(c.Section);
    MakeView();
    View->Refresh(0);
    ASSERT_EQ(View->FGrid->rowCount(), 1);
    for (int column = 0; column < 4; ++column) EXPECT_EQ(Column(column), QStringList{U(c.Cells[column])});
  }
}

TEST_F(BankPosTabTest, WithoutTerminalsOnlyAddingWorks) {
  WriteSettings("[General]\r\nHttpApiPort=4040\r\n");
  MakeView();
  View->Refresh(0);
  EXPECT_EQ(View->FGrid->rowCount(), 0);
  EXPECT_EQ(SelectedRow(), -1);
  EXPECT_EQ(View->SelectedTerminal(), nullptr);
  EXPECT_FALSE(View->FButtonEdit->isEnabled());
  EXPECT_EQ(Counts, std::vector<int>{0});
  View->EditClick();
  View->DeleteClick();
  EXPECT_EQ(ModalRuns, 0);
  EXPECT_TRUE(Boxes->Asked.empty());
  EXPECT_EQ(Counts, std::vector<int>{0});

  // Adding still works, and the new terminal is selected.
  MakeView([&](TF_BankPos& F) {
    EXPECT_EQ(F.LabelTitlu->text(), U("Adăugare POS bancar"));
    F.ComboBank->setCurrentIndex(F.ComboBank->findText(QStringLiteral("ING Bank")));
    F.findChild<QComboBox*>(QStringLiteral("Param_COM"))->setCurrentIndex(0);
    F.ButtonSave->click();
  });
  View->ButtonAdd->click();
  EXPECT_EQ(ModalRuns, 1);
  EXPECT_EQ(Column(0), QStringList{"1"});
  EXPECT_EQ(SelectedRow(), 0);
  EXPECT_TRUE(View->FButtonEdit->isEnabled());
  EXPECT_EQ(Counts, (std::vector<int>{0, 1}));
}

TEST_F(BankPosTabTest, DeletingAsksFirstAndReportsTheNewCount) {
  WriteSettings(kThreeTerminals);
  MakeView();
  View->Refresh(3);

  // "No" changes nothing.
  const std::string before = SettingsBytes();
  Boxes->Answer = kModalNo;
  View->ButtonDelete->click();
  ASSERT_EQ(Boxes->Asked.size(), 1u);
  EXPECT_EQ(Boxes->Asked[0],
            (TBox{U("Ștergere POS bancar"),
                  U("Ștergeți POS-ul bancar 3 (BRD Ingenico - SmartPay)?\r\nProgramul de vânzare nu va mai "
                    "putea încasa pe el prin API."),
                  0}));
  EXPECT_EQ(SettingsBytes(), before);
  EXPECT_EQ(Counts, std::vector<int>{3});
  EXPECT_EQ(SelectedRow(), 1);

  // "Yes" removes the section, reloads and reports.
  Boxes->Answer = kModalYes;
  View->ButtonDelete->click();
  EXPECT_EQ(SettingsBytes().find("[BankPos_3]"), std::string::npos);
  EXPECT_NE(SettingsBytes().find("HttpApiPort=4040"), std::string::npos);
  EXPECT_EQ(Column(0), (QStringList{"1", "7"}));
  EXPECT_EQ(SelectedRow(), 0);
  EXPECT_EQ(Counts, (std::vector<int>{3, 2}));

  View->ButtonDelete->click();
  View->ButtonDelete->click();
  EXPECT_EQ(View->FGrid->rowCount(), 0);
  EXPECT_FALSE(View->FButtonEdit->isEnabled());
  EXPECT_EQ(Counts, (std::vector<int>{3, 2, 1, 0}));
  EXPECT_TRUE(Boxes->Informed.empty());
}

TEST_F(BankPosTabTest, AFailedDeleteIsShownAndTheListReloaded) {
  WriteSettings(kThreeTerminals);
  MakeView();
  View->Refresh(7);
  BlockSettingsWrites();
  Boxes->Answer = kModalYes;
  View->ButtonDelete->click();
  ASSERT_EQ(Boxes->Informed.size(), 1u);
  const TBox& box = Boxes->Informed.front();
  EXPECT_EQ(box.Caption, U("Ștergere POS bancar"));
  EXPECT_TRUE(box.Text.startsWith(U("Nu am putut șterge: "))) << box.Text.toStdString();
  EXPECT_GT(box.Text.size(), U("Nu am putut șterge: ").size());
  EXPECT_EQ(box.FontSize, 13);
  EXPECT_EQ(Column(0), (QStringList{"1", "3", "7"}));
  EXPECT_EQ(SelectedRow(), 0);
  EXPECT_EQ(Counts, (std::vector<int>{3, 3}));
}

TEST_F(BankPosTabTest, EditingOpensACopyAndACancelledEditorReloadsNothing) {
  WriteSettings(kThreeTerminals);
  int opened = 0;
  MakeView([&](TF_BankPos& F) {
    ++opened;
    EXPECT_EQ(F.LabelTitlu->text(), QStringLiteral("Modificare POS bancar 7"));
    EXPECT_EQ(F.ComboBank->currentText(), QStringLiteral("Garanti"));
    F.CloseApplicationButton->click();
  });
  View->Refresh(7);
  // Changed behind the page: a cancelled editor does not reload.
  WriteSettings(std::string(kThreeTerminals) + "[BankPos_9]\r\nProtocol=4\r\nBank=3\r\nCOM=ttyS0\r\n");
  View->FButtonEdit->click();
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(View->FGrid->rowCount(), 3);
  EXPECT_EQ(Counts, std::vector<int>{3});
  EXPECT_EQ(View->Terminals()[2].Param(QStringLiteral("COM")), QStringLiteral("ttyUSB0"));
}

TEST_F(BankPosTabTest, ASavedEditReloadsWithThatTerminalSelected) {
  WriteSettings(kThreeTerminals);
  MakeView([&](TF_BankPos& F) {
    F.findChild<QComboBox*>(QStringLiteral("Param_COM"))->setCurrentIndex(1);  // ttyUSB0
    F.ButtonSave->click();
  });
  View->Refresh(0);
  SelectRow(1);
  View->FButtonEdit->click();
  EXPECT_EQ(ModalRuns, 1);
  EXPECT_EQ(Counts, (std::vector<int>{3, 3}));
  EXPECT_EQ(SelectedRow(), 1);
  EXPECT_EQ(Column(3)[1], QStringLiteral("COM: ttyUSB0, Baud: 115200"));
}

TEST_F(BankPosTabTest, ADoubleClickOpensTheEditorOnThatRow) {
  WriteSettings(kThreeTerminals);
  QString title;
  MakeView([&](TF_BankPos& F) {
    title = F.LabelTitlu->text();
    F.CloseApplicationButton->click();
  });
  View->Refresh(0);
  QTableWidget* grid = View->FGrid;
  const QRect cell = grid->visualRect(grid->model()->index(1, 2));
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
  QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
  EXPECT_EQ(ModalRuns, 1);
  EXPECT_EQ(title, QStringLiteral("Modificare POS bancar 3"));
}

TEST(BankPosIcon, HoldsBothSizes) {
  QIcon icon;
  LoadBankPosIcon(icon);
  const QList<QSize> sizes = icon.availableSizes();
  EXPECT_TRUE(sizes.contains(QSize(24, 24))) << sizes.size();
  EXPECT_TRUE(sizes.contains(QSize(42, 42))) << sizes.size();
  EXPECT_FALSE(icon.pixmap(QSize(24, 24)).isNull());
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
}  // namespace uitest
