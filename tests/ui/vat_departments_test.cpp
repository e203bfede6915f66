// The VAT rates and departments of the cash-register settings page,
// through its widgets over settings devices of the three families: the
// reading, the edit mode and its refusal on a day with sales, the input
// checks, the confirmation, the password by family, E and F kept as the
// device reported them, the answers and the re-reads; the departments
// read one by one under the lock, an edit marking its row, and the save
// going on past a refused name.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTest>

#include "tests/ui/ui_settings_device.h"

namespace uitest {
namespace {
namespace VORNAK_UNITY_ID {

const QString kConfirm = QStringLiteral(
    "Programați cotele TVA: A %1%, B %2%, C %3%, D %4%?\r\n\r\nProgramarea se scrie în memoria fiscală "
    "a casei, iar numărul de modificări este limitat.");

class VatDepartmentsTest : public SettingsWindowTest {
 protected:
  static QString Cell(TForm1& AForm, int ARow, int AColumn) {
    const QTableWidgetItem* item = AForm.GridDepartamente->item(ARow, AColumn);
    return item ? item->text() : QString();
  }
  // The page opened and edit mode entered.
  std::unique_ptr<TForm1> FormInEditMode(const QString& AFamily) {
    auto form = CreateSettingsForm(AFamily);
    OpenSettingsPage(*form);
    Click(form->ButtonEditVAT);
    Tasks.RunAll();
    EXPECT_TRUE(form->VatEditMode());
    return form;
  }
  void TypeRates(TForm1& AForm, const QString& AA, const QString& AB, const QString& AC, const QString& AD) {
    Type(AForm.VAT_A_Edit, AA);
    Type(AForm.VAT_B_Edit, AB);
    Type(AForm.VAT_C_Edit, AC);
    Type(AForm.VAT_D_Edit, AD);
  }
};

TEST_F(VatDepartmentsTest, OpeningThePageReadsTheRatesAndShowsThemOutOfEditMode) {
  Prepare = [](TSettingsFakeDevice& ADevice) { ADevice.Rates.vATrateB = 9.5; };
  auto form = CreateSettingsForm(QStringLiteral("Celdra"));
  EXPECT_EQ(form->VATTabControl->currentWidget(), form->VATNonEditTAB);
  OpenSettingsPage(*form);
  EXPECT_EQ(form->VAT_A_Edit->text(), QStringLiteral("19"));
  EXPECT_EQ(form->VAT_B_Edit->text(), QStringLiteral("9.5"));
  EXPECT_EQ(form->VAT_C_Edit->text(), QStringLiteral("5"));
  EXPECT_EQ(form->VAT_D_Edit->text(), QStringLiteral("0"));
  EXPECT_EQ(form->VAT_E_Edit->text(), QStringLiteral("Fără TVA"));
  EXPECT_FALSE(form->VAT_E_Edit->isEnabled());
  for (QLineEdit* edit : {form->VAT_A_Edit, form->VAT_B_Edit, form->VAT_C_Edit, form->VAT_D_Edit})
    EXPECT_FALSE(edit->isEnabled());
  EXPECT_TRUE(Device()->Held()[Device()->Log().indexOf(QStringLiteral("GetVATRates"))]);
}

TEST_F(VatDepartmentsTest, AFailedRateReadIsAnErrorToast) {
  Prepare = [](TSettingsFakeDevice& ADevice) {
    ADevice.GetRatesResult = TFiscalOperationResult::Fail(QStringLiteral("GetVATRates"), QStringLiteral("-9"),
                                                          QStringLiteral("Casa nu răspunde"));
  };
  auto form = CreateSettingsForm(QStringLiteral("Datecs"));
  OpenSettingsPage(*form);
  ASSERT_FALSE(Toasts->Toasts.empty());
  EXPECT_EQ(Toasts->Toasts.front().Title, QStringLiteral("Cote TVA"));
  EXPECT_EQ(Toasts->Toasts.front().Text, QStringLiteral("Casa nu răspunde"));
  EXPECT_EQ(Toasts->Toasts.front().Severity, 2);
  EXPECT_TRUE(form->VAT_A_Edit->text().isEmpty());
}

TEST_F(VatDepartmentsTest, SavingProgramsTheRatesWithEAndFAsTheDeviceReportedThem) {
  auto form = FormInEditMode(QStringLiteral("Celdra"));
  EXPECT_EQ(form->VATTabControl->currentWidget(), form->VATEditModeTab);
  for (QLineEdit* edit : {form->VAT_A_Edit, form->VAT_B_Edit, form->VAT_C_Edit, form->VAT_D_Edit})
    EXPECT_TRUE(edit->isEnabled());
  TypeRates(*form, QStringLiteral(" 21 "), QStringLiteral("9,5"), QStringLiteral("11"), QStringLiteral("0"));
  Type(form->Edit1, QStringLiteral("s3cret"));
  Answer = 6;
  Device()->ClearLog();
  Click(form->Button5);
  ASSERT_EQ(Questions.size(), 1u);
  EXPECT_EQ(Questions[0].first, QStringLiteral("Cote TVA"));
  EXPECT_EQ(Questions[0].second, kConfirm.arg(QStringLiteral("21"), QStringLiteral("9.5"), QStringLiteral("11"),
                                               QStringLiteral("0")));
  EXPECT_FALSE(form->Button5->isEnabled());
  Tasks.RunAll();
  const QStringList log = Device()->Log();
  ASSERT_GE(log.size(), 3);
  EXPECT_EQ(log[0], QStringLiteral("GetVATRates"));
  EXPECT_EQ(log[1], QStringLiteral("SetVATRates(21,9.5,11,0,100,100.01,\"s3cret\")"));
  // The rates are read again afterwards.
  EXPECT_EQ(log[2], QStringLiteral("GetVATRates"));
  EXPECT_TRUE(Device()->Held()[0]);
  EXPECT_TRUE(Device()->Held()[1]);
  EXPECT_TRUE(form->Button5->isEnabled());
  EXPECT_FALSE(form->VatEditMode());
  EXPECT_EQ(form->VATTabControl->currentWidget(), form->VATNonEditTAB);
  EXPECT_TRUE(form->Edit1->text().isEmpty());
  ASSERT_FALSE(Toasts->Toasts.empty());
  const scantest::TToast& toast = Toasts->Toasts.back();
  EXPECT_EQ(toast.Title, QStringLiteral("Cote TVA"));
  EXPECT_EQ(toast.Text, QStringLiteral("Cotele TVA au fost programate."));
  EXPECT_EQ(toast.Severity, 0);
  EXPECT_EQ(toast.DisplayMs, 8000);
  EXPECT_EQ(LastHistory(*form), QStringLiteral("Cote TVA programate: A 21, B 9.5, C 11, D 0"));
  EXPECT_EQ(form->VAT_B_Edit->text(), QStringLiteral("9.5"));
}

TEST_F(VatDepartmentsTest, ARemainingCountIsToldWhenTheDeviceGivesOne) {
  Prepare = [](TSettingsFakeDevice& ADevice) { ADevice.Remaining = 3; };
  auto form = FormInEditMode(QStringLiteral("Daisy"));
  Answer = 6;
  Click(form->Button5);
  Tasks.RunAll();
  ASSERT_FALSE(Toasts->Toasts.empty());
  EXPECT_EQ(Toasts->Toasts.back().Text, QStringLiteral("Cotele TVA au fost programate. Modificări rămase: 3."));
}

TEST_F(VatDepartmentsTest, TheFirstInvalidRateStopsTheSaveBeforeTheDevice) {
  struct TCase {
    QString A, B, C, D;
    QString Letter;
  };
  const TCase cases[] = {
      {"100", "-1", "5", "0", "A"},
      {"19", "100", "-1", "0", "B"},
      {"19", "9", "-1", "abc", "C"},
      {"19", "9", "5", "99.991", "D"},
      {"19", "9", "5", "", "D"},
      {"19", "9,5,1", "5", "0", "B"},
  };
  auto form = FormInEditMode(QStringLiteral("Celdra"));
  Answer = 6;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Letter.toStdString());
    Toasts->Toasts.clear();
    Device()->ClearLog();
    TypeRates(*form, c.A, c.B, c.C, c.D);
    Click(form->Button5);
    Tasks.RunAll();
    ASSERT_EQ(Toasts->Toasts.size(), 1u);
    EXPECT_EQ(Toasts->Toasts[0].Title, QStringLiteral("Cote TVA"));
    EXPECT_EQ(Toasts->Toasts[0].Text,
              QStringLiteral("Cota %1 trebuie să fie un număr între 0 și 99.99.").arg(c.Letter));
    EXPECT_EQ(Toasts->Toasts[0].Severity, 1);
    EXPECT_TRUE(Questions.empty());
    EXPECT_TRUE(Device()->Log().isEmpty());
    EXPECT_TRUE(form->VatEditMode());
  }
  // The bounds themselves are rates.
  TypeRates(*form, QStringLiteral("0"), QStringLiteral("99.99"), QStringLiteral("99,99"), QStringLiteral("0.0"));
  Click(form->Button5);
  Tasks.RunAll();
  EXPECT_EQ(Device()->Count(QStringLiteral("SetVATRates(0,99.99,99.99,0,")), 1);
}

// A group the device reports as a code (100.00 exempt, 100.02 not in use)
// shows the code's meaning; left as shown it is written back as the device
// reports it, while the other groups take their new rates.
TEST_F(VatDepartmentsTest, AGroupHoldingACodeIsShownByItsMeaningAndWrittenBackUnchanged) {
  Prepare = [](TSettingsFakeDevice& ADevice) {
    ADevice.Rates.vATrateC = 100.00;
    ADevice.Rates.vATrateD = 100.02;
  };
  auto form = FormInEditMode(QStringLiteral("Datecs"));
  EXPECT_EQ(form->VAT_A_Edit->text(), QStringLiteral("19"));
  EXPECT_EQ(form->VAT_C_Edit->text(), QStringLiteral("scutit"));
  EXPECT_EQ(form->VAT_D_Edit->text(), QStringLiteral("inactivă"));
  Type(form->VAT_A_Edit, QStringLiteral("21"));
  Answer = 6;
  Device()->ClearLog();
  Click(form->Button5);
  EXPECT_TRUE(Toasts->Toasts.empty()) << Toasts->Toasts.front().Text.toStdString();
  ASSERT_EQ(Questions.size(), 1u);
  EXPECT_EQ(Questions[0].second,
            QStringLiteral("Programați cotele TVA: A 21%, B 9%, C scutit, D inactivă?\r\n\r\nProgramarea se "
                           "scrie în memoria fiscală a casei, iar numărul de modificări este limitat."));
  Tasks.RunAll();
  const QStringList log = Device()->Log();
  ASSERT_GE(log.size(), 2);
  EXPECT_EQ(log[1], QStringLiteral("SetVATRates(21,9,100,100.02,100,100.01,\"\")"));
  EXPECT_FALSE(form->VatEditMode());
  EXPECT_EQ(LastHistory(*form), QStringLiteral("Cote TVA programate: A 21, B 9, C scutit, D inactivă"));
  // Read again: the codes are still shown by their meanings.
  EXPECT_EQ(form->VAT_A_Edit->text(), QStringLiteral("21"));
  EXPECT_EQ(form->VAT_C_Edit->text(), QStringLiteral("scutit"));
  EXPECT_EQ(form->VAT_D_Edit->text(), QStringLiteral("inactivă"));
}

TEST_F(VatDepartmentsTest, AChangedCodeIsCheckedAsARate) {
  Prepare = [](TSettingsFakeDevice& ADevice) {
    ADevice.Rates.vATrateB = 100.01;
    ADevice.Rates.vATrateD = 100.02;
  };
  struct TCase {
    QString A, B, D;
    QString Refused;  // the letter refused, or empty
    QString Sent;     // A, B and D sent
  };
  const TCase cases[] = {
      // The meaning typed into a group that holds a rate is no rate.
      {"inactivă", "alte taxe", "inactivă", "A", ""},
      // A meaning changed, or another code's meaning: refused.
      {"19", "alte taxe", "inactiv", "D", ""},
      {"19", "scutit", "inactivă", "B", ""},
      {"19", "alte taxe", "100", "D", ""},
      // The code's own number, or blanks around the meaning, keep it.
      {"19", " alte taxe ", "100,02", "", "19,100.01,5,100.02"},
      // A real rate for an unused group is a change like any other.
      {"19", "alte taxe", "7.5", "", "19,100.01,5,7.5"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE((c.A + QLatin1Char('|') + c.B + QLatin1Char('|') + c.D).toStdString());
    Made.clear();
    Toasts->Toasts.clear();
    Questions.clear();
    auto form = FormInEditMode(QStringLiteral("Celdra"));
    // Set, not typed: the test's key clicks take ASCII only.
    form->VAT_A_Edit->setText(c.A);
    form->VAT_B_Edit->setText(c.B);
    form->VAT_D_Edit->setText(c.D);
    Answer = 6;
    Device()->ClearLog();
    Click(form->Button5);
    Tasks.RunAll();
    if (!c.Refused.isEmpty()) {
      ASSERT_EQ(Toasts->Toasts.size(), 1u);
      EXPECT_EQ(Toasts->Toasts[0].Text,
                QStringLiteral("Cota %1 trebuie să fie un număr între 0 și 99.99.").arg(c.Refused));
      EXPECT_TRUE(Device()->Log().isEmpty());
      EXPECT_TRUE(form->VatEditMode());
    } else {
      EXPECT_EQ(Device()->Count(QStringLiteral("SetVATRates(%1,100,100.01,").arg(c.Sent)), 1)
          << Device()->Log().join(QLatin1Char(' ')).toStdString();
    }
  }
}

TEST_F(VatDepartmentsTest, AnswerNoSendsNothing) {
  auto form = FormInEditMode(QStringLiteral("Celdra"));
  Device()->ClearLog();
  for (int answer : {7, 2}) {
    Answer = answer;
    Click(form->Button5);
    Tasks.RunAll();
  }
  EXPECT_EQ(Questions.size(), 2u);
  EXPECT_TRUE(Device()->Log().isEmpty());
  EXPECT_TRUE(form->VatEditMode());
  EXPECT_TRUE(form->Button5->isEnabled());
}

TEST_F(VatDepartmentsTest, ThePasswordIsAskedAndSentByFamily) {
  struct TCase {
    const char* Family;
    bool Field;
    const char* Sent;
  };
  for (const TCase& c : {TCase{"Celdra", true, "1234"}, TCase{"Datecs", false, ""}, TCase{"Daisy", true, "1234"}}) {
    SCOPED_TRACE(c.Family);
    Made.clear();
    auto form = FormInEditMode(QString::fromUtf8(c.Family));
    EXPECT_EQ(form->Edit1->isVisibleTo(form.get()), c.Field);
    EXPECT_EQ(form->LabelVatPassword->isVisibleTo(form.get()), c.Field);
    EXPECT_EQ(form->Edit1->echoMode(), QLineEdit::Password);
    // Text in a hidden field is not sent either.
    form->Edit1->setText(QStringLiteral("1234"));
    Answer = 6;
    Click(form->Button5);
    Tasks.RunAll();
    EXPECT_EQ(Device()->Count(QStringLiteral("SetVATRates(19,9,5,0,100,100.01,\"%1\")").arg(QString::fromUtf8(c.Sent))),
              1)
        << Device()->Log().join(QLatin1Char(' ')).toStdString();
  }
}

TEST_F(VatDepartmentsTest, SalesOnTheCurrentZKeepEditModeOff) {
  Prepare = [](TSettingsFakeDevice& ADevice) { ADevice.Sales = true; };
  auto form = CreateSettingsForm(QStringLiteral("Datecs"));
  OpenSettingsPage(*form);
  Click(form->ButtonEditVAT);
  EXPECT_FALSE(form->VatEditMode());
  EXPECT_EQ(form->VATTabControl->currentWidget(), form->VATNonEditTAB);
  EXPECT_FALSE(form->VAT_A_Edit->isEnabled());
  ASSERT_FALSE(Toasts->Toasts.empty());
  EXPECT_EQ(Toasts->Toasts.back().Title, QStringLiteral("Cote TVA"));
  EXPECT_EQ(Toasts->Toasts.back().Text,
            QStringLiteral("Există vânzări pe Z-ul curent, este necesară listarea unui raport Z înainte de "
                           "modificarea cotelor."));
  EXPECT_EQ(Toasts->Toasts.back().Severity, 1);
}

TEST_F(VatDepartmentsTest, AFailedSalesCheckStillAllowsEditing) {
  Prepare = [](TSettingsFakeDevice& ADevice) {
    ADevice.Sales = true;
    ADevice.SalesResult = TFiscalOperationResult::Fail(QStringLiteral("HasNonZeroDailyReport"), QStringLiteral("-1"),
                                                       QStringLiteral("Eroare"));
  };
  auto form = FormInEditMode(QStringLiteral("Celdra"));
  EXPECT_EQ(Device()->Count(QStringLiteral("HasNonZeroDailyReport")), 1);
  // A second click in edit mode asks nothing.
  form->VATTabControl->setCurrentWidget(form->VATNonEditTAB);
  Click(form->ButtonEditVAT);
  EXPECT_EQ(Device()->Count(QStringLiteral("HasNonZeroDailyReport")), 1);
}

TEST_F(VatDepartmentsTest, AFailedProgrammingKeepsEditModeAndReadsTheRatesAgain) {
  for (bool failRead : {false, true}) {
    SCOPED_TRACE(failRead);
    Made.clear();
    Toasts->Toasts.clear();
    Prepare = [failRead](TSettingsFakeDevice& ADevice) {
      ADevice.SetRatesResult = TFiscalOperationResult::Fail(QStringLiteral("SetVATRates"), QStringLiteral("-5"),
                                                            QStringLiteral("Parola greșită"));
    };
    auto form = FormInEditMode(QStringLiteral("Celdra"));
    TypeRates(*form, QStringLiteral("20"), QStringLiteral("9"), QStringLiteral("5"), QStringLiteral("0"));
    form->Edit1->setText(QStringLiteral("x"));
    if (failRead)
      Device()->GetRatesResult = TFiscalOperationResult::Fail(QStringLiteral("GetVATRates"), QStringLiteral("-5"),
                                                              QStringLiteral("Parola greșită"));
    Answer = 6;
    Device()->ClearLog();
    Click(form->Button5);
    Tasks.RunAll();
    // A failed read of the current rates programs nothing.
    EXPECT_EQ(Device()->Count(QStringLiteral("SetVATRates")), failRead ? 0 : 1);
    EXPECT_EQ(Device()->Log().last(), QStringLiteral("GetVATRates"));
    EXPECT_TRUE(form->VatEditMode());
    EXPECT_TRUE(form->Button5->isEnabled());
    EXPECT_EQ(form->Edit1->text(), QStringLiteral("x"));
    ASSERT_FALSE(Toasts->Toasts.empty());
    EXPECT_EQ(Toasts->Toasts[Toasts->Toasts.size() - (failRead ? 2 : 1)].Text, QStringLiteral("Parola greșită"));
    EXPECT_EQ(Toasts->Toasts.back().Severity, 2);
    if (!failRead) {
      EXPECT_EQ(form->VAT_A_Edit->text(), QStringLiteral("19"));
    }
  }
}

TEST_F(VatDepartmentsTest, CancelLeavesEditModeEmptiesThePasswordAndReadsAgain) {
  auto form = FormInEditMode(QStringLiteral("Daisy"));
  Type(form->VAT_A_Edit, QStringLiteral("55"));
  form->Edit1->setText(QStringLiteral("1234"));
  Device()->ClearLog();
  Click(form->Button11);
  Tasks.RunAll();
  EXPECT_FALSE(form->VatEditMode());
  EXPECT_TRUE(form->Edit1->text().isEmpty());
  EXPECT_EQ(Device()->Log(), QStringList{QStringLiteral("GetVATRates")});
  EXPECT_EQ(form->VAT_A_Edit->text(), QStringLiteral("19"));
}

// ---------------------------------------------------------------------------
// Departments
// ---------------------------------------------------------------------------

TEST_F(VatDepartmentsTest, DepartmentsAreReadOneByOneUnderTheLock) {
  Prepare = [](TSettingsFakeDevice& ADevice) { ADevice.Departments[3] = QStringLiteral("Băuturi"); };
  auto form = CreateSettingsForm(QStringLiteral("Celdra"));
  EXPECT_TRUE(form->GridDepartamente->isColumnHidden(TForm1::DepModificatColumn));
  EXPECT_EQ(form->GridDepartamente->rowCount(), 20);
  EXPECT_EQ(form->GridDepartamente->horizontalHeaderItem(0)->text(), QStringLiteral("ID"));
  EXPECT_EQ(form->GridDepartamente->horizontalHeaderItem(1)->text(), QStringLiteral("Nume"));
  EXPECT_EQ(form->GridDepartamente->horizontalHeaderItem(2)->text(), QStringLiteral("Modificat"));
  EXPECT_FALSE(form->BtnSalvareModificariDepart->isVisibleTo(form.get()));
  OpenSettingsPage(*form);
  for (int row = 0; row < 20; ++row) {
    EXPECT_EQ(Cell(*form, row, 0), QString::number(row + 1));
    EXPECT_EQ(Cell(*form, row, 1), row == 2 ? QStringLiteral("Băuturi") : QStringLiteral("Dep %1").arg(row + 1));
    EXPECT_EQ(Cell(*form, row, 2), QStringLiteral("0"));
  }
  EXPECT_FALSE(form->GridDepartamente->item(0, 0)->flags() & Qt::ItemIsEditable);
  const QStringList log = Device()->Log();
  const std::vector<bool> held = Device()->Held();
  int reads = 0;
  for (int i = 0; i < log.size(); ++i) {
    if (!log[i].startsWith(QLatin1String("GetDepartmentInfo("))) continue;
    ++reads;
    EXPECT_EQ(log[i], QStringLiteral("GetDepartmentInfo(%1)").arg(reads));
    EXPECT_TRUE(held[i]);
  }
  EXPECT_EQ(reads, 20);
  EXPECT_TRUE(Toasts->Toasts.empty());
}

TEST_F(VatDepartmentsTest, AFailedDepartmentReadStopsTheReadAndKeepsTheLaterRows) {
  auto form = CreateSettingsForm(QStringLiteral("Datecs"));
  for (int row = 0; row < 20; ++row) form->GridDepartamente->item(row, 1)->setText(QStringLiteral("vechi"));
  Device()->ReadFails = 7;
  OpenSettingsPage(*form);
  for (int row = 0; row < 6; ++row) EXPECT_EQ(Cell(*form, row, 1), QStringLiteral("Dep %1").arg(row + 1));
  for (int row = 6; row < 20; ++row) EXPECT_EQ(Cell(*form, row, 1), QStringLiteral("vechi"));
  EXPECT_EQ(Device()->Count(QStringLiteral("GetDepartmentInfo(")), 7);
  ASSERT_EQ(Toasts->Toasts.size(), 1u);
  EXPECT_EQ(Toasts->Toasts[0].Title, QStringLiteral("Departamente"));
  EXPECT_EQ(Toasts->Toasts[0].Text, QStringLiteral("Departament ilizibil"));
  EXPECT_EQ(Toasts->Toasts[0].Severity, 2);
}

TEST_F(VatDepartmentsTest, EditedNamesAreSavedUnderTheLockPastAFailureThenReadAgain) {
  auto form = CreateSettingsForm(QStringLiteral("Daisy"));
  OpenSettingsPage(*form);
  EditName(*form, 3, QStringLiteral("Refuzat"));
  EXPECT_EQ(Cell(*form, 3, 2), QStringLiteral("1"));
  EXPECT_TRUE(form->BtnSalvareModificariDepart->isVisible());
  EXPECT_TRUE(form->DepartmentEditMode());
  EditName(*form, 1, QStringLiteral("Un nume de departament mult prea lu"));  // 35 characters
  EditName(*form, 9, QStringLiteral("Pâine"));
  EXPECT_EQ(Cell(*form, 0, 2), QStringLiteral("0"));
  Device()->WriteFails = {4};
  Device()->ClearLog();
  Click(form->BtnSalvareModificariDepart);
  const QStringList log = Device()->Log();
  ASSERT_GE(log.size(), 3);
  EXPECT_EQ(log.mid(0, 3), (QStringList{QStringLiteral("SetDepartmentName(2,Un nume de departament mult pr)"),
                                        QStringLiteral("SetDepartmentName(4,Refuzat)"),
                                        QStringLiteral("SetDepartmentName(10,Pâine)")}));
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(Device()->Held()[i]);
  ASSERT_EQ(Toasts->Toasts.size(), 1u);
  EXPECT_EQ(Toasts->Toasts[0].Title, QStringLiteral("Departamente"));
  EXPECT_EQ(Toasts->Toasts[0].Text, QStringLiteral("Departamentul 4: Nume refuzat"));
  EXPECT_FALSE(form->BtnSalvareModificariDepart->isVisible());
  Tasks.RunAll();
  EXPECT_EQ(Device()->Count(QStringLiteral("GetDepartmentInfo(")), 20);
  for (int row = 0; row < 20; ++row) EXPECT_EQ(Cell(*form, row, 2), QStringLiteral("0"));
  EXPECT_EQ(Cell(*form, 1, 1), QStringLiteral("Un nume de departament mult pr"));
  EXPECT_EQ(Cell(*form, 3, 1), QStringLiteral("Dep 4"));
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
}  // namespace uitest
