// The family settings of the cash-register settings page and the driver
// page's total correction switch, through the widgets over settings
// devices of the three families: the page by family, the Datecs receipt
// layout (no capability, the apply state, a failed read, applying), the
// Daisy logo-printing switch (no stored height, the stored height from
// the read, a write with it, QR printing in the way), the Celdra postponed
// printing, the logo editor's re-read, and screenshots of the page.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTest>

#include "app/foundation/fiscal_fiscalqr.h"
#include "app/ui/u_form_footer.h"
#include "app/ui/u_form_logo.h"
#include "tests/ui/ui_settings_device.h"

namespace uitest {
namespace {
namespace VORNAK_UNITY_ID {

const QString kNotSaved = QStringLiteral("Modificările nu sunt încă salvate în casa de marcat.");

class DeviceSettingsTest : public SettingsWindowTest {
 protected:
  void SetUp() override {
    SettingsWindowTest::SetUp();
    SetSetting(QStringLiteral("LogoHeight_AB123456"), QString());
    SetSetting(QStringLiteral("PrintigIsDoneAtEnd"), QStringLiteral("0"));
    SetSetting(QStringLiteral("AutoCorrectTotal"), QStringLiteral("1"));
  }
  static std::vector<QWidget*> LayoutControls(TForm1& AForm) {
    return {AForm.TrackPrintQuality, AForm.CheckEmptyLineAfterTotal, AForm.CheckDoubleHeightTotal,
            AForm.CheckBoldPayments, AForm.CheckItemsCount,          AForm.CheckLogoPrint,
            AForm.ButtonApplyLayout};
  }
  static void ExpectLayoutControlsEnabled(TForm1& AForm, bool AEnabled) {
    for (QWidget* control : LayoutControls(AForm)) EXPECT_EQ(control->isEnabled(), AEnabled) << control->objectName().toStdString();
  }
  // The stored logo height of the connected device.
  static QString StoredHeight() {
    return GetSetting(QStringLiteral("LogoHeight_") + GetSetting(QStringLiteral("LastKnownSerialNumber")));
  }
};

TEST_F(DeviceSettingsTest, ThePageIsChosenByFamily) {
  struct TCase {
    const char* Family;
    QWidget* TForm1::*Page;
    const char* FirstRead;
  };
  const TCase cases[] = {{"Celdra", &TForm1::TabRegCeldra, nullptr},
                         {"Datecs", &TForm1::TabRegDatecs, "ReadReceiptLayout"},
                         {"Daisy", &TForm1::TabRegDaisy, "ReadLogoPrinting"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Family);
    Made.clear();
    auto form = CreateSettingsForm(QString::fromUtf8(c.Family));
    OpenSettingsPage(*form);
    EXPECT_EQ(form->RegisterSettingsTabs->currentWidget(), (*form).*(c.Page));
    EXPECT_TRUE(((*form).*(c.Page))->isVisible());
    for (QWidget* other : {form->TabRegCeldra, form->TabRegDatecs, form->TabRegDaisy})
      if (other != (*form).*(c.Page)) {
        EXPECT_FALSE(other->isVisible());
      }
    const QStringList log = Device()->Log();
    EXPECT_EQ(Device()->Count(QStringLiteral("ReadReceiptLayout")) + Device()->Count(QStringLiteral("ReadLogoPrinting")),
              c.FirstRead ? 1 : 0);
    if (c.FirstRead) {
      const int at = log.indexOf(QString::fromUtf8(c.FirstRead));
      ASSERT_GE(at, 0);
      EXPECT_TRUE(Device()->Held()[at]);
    }
  }
}

TEST_F(DeviceSettingsTest, DatecsWithoutTheLayoutCapabilitySaysSoWithTheControlsDisabled) {
  WithoutLayout = true;
  auto form = CreateSettingsForm(QStringLiteral("Datecs"));
  OpenSettingsPage(*form);
  EXPECT_EQ(form->RegisterSettingsTabs->currentWidget(), form->TabRegDatecs);
  ExpectLayoutControlsEnabled(*form, false);
  EXPECT_EQ(form->LabelLayoutStatus->text(), QStringLiteral("Casa conectată nu are aceste setări."));
  EXPECT_FALSE(form->ButtonApplyLayout->isVisible());
}

TEST_F(DeviceSettingsTest, TheLayoutReadFillsTheControlsAndChangesShowTheApplyButton) {
  auto form = CreateSettingsForm(QStringLiteral("Datecs"));
  ClickNavigationItem(*form, form->MVItemCashRegisterSettings);
  // While the read waits for the device.
  ExpectLayoutControlsEnabled(*form, false);
  EXPECT_EQ(form->LabelLayoutStatus->text(), QStringLiteral("Se citesc setările din casa de marcat..."));
  Tasks.RunAll();
  ExpectLayoutControlsEnabled(*form, true);
  EXPECT_EQ(form->TrackPrintQuality->minimum(), 0);
  EXPECT_EQ(form->TrackPrintQuality->maximum(), 20);
  EXPECT_EQ(form->TrackPrintQuality->value(), 7);
  EXPECT_EQ(form->LabelPrintQuality->text(), QStringLiteral("Calitatea printului (contrast): 7"));
  EXPECT_TRUE(form->CheckEmptyLineAfterTotal->isChecked());
  EXPECT_FALSE(form->CheckDoubleHeightTotal->isChecked());
  EXPECT_TRUE(form->CheckBoldPayments->isChecked());
  EXPECT_FALSE(form->CheckItemsCount->isChecked());
  EXPECT_FALSE(form->CheckLogoPrint->isChecked());
  EXPECT_TRUE(form->FLayoutLoaded);
  EXPECT_FALSE(form->ButtonApplyLayout->isVisible());
  EXPECT_TRUE(form->LabelLayoutStatus->text().isEmpty());

  // The track bar away and back.
  form->TrackPrintQuality->setFocus();
  QTest::keyClick(form->TrackPrintQuality, Qt::Key_Right);
  EXPECT_EQ(form->LabelPrintQuality->text(), QStringLiteral("Calitatea printului (contrast): 8"));
  EXPECT_TRUE(form->ButtonApplyLayout->isVisible());
  EXPECT_EQ(form->LabelLayoutStatus->text(), kNotSaved);
  QTest::keyClick(form->TrackPrintQuality, Qt::Key_Left);
  EXPECT_FALSE(form->ButtonApplyLayout->isVisible());
  EXPECT_TRUE(form->LabelLayoutStatus->text().isEmpty());

  // Each flag on its own, and back.
  for (QCheckBox* check : {form->CheckEmptyLineAfterTotal, form->CheckDoubleHeightTotal, form->CheckBoldPayments,
                           form->CheckItemsCount, form->CheckLogoPrint}) {
    SCOPED_TRACE(check->objectName().toStdString());
    Click(check);
    EXPECT_TRUE(form->ButtonApplyLayout->isVisible());
    EXPECT_EQ(form->LabelLayoutStatus->text(), kNotSaved);
    Click(check);
    EXPECT_FALSE(form->ButtonApplyLayout->isVisible());
    EXPECT_TRUE(form->LabelLayoutStatus->text().isEmpty());
  }
}

TEST_F(DeviceSettingsTest, AFailedLayoutReadKeepsTheControlsDisabledWithItsText) {
  Prepare = [](TSettingsFakeDevice& ADevice) {
    static_cast<TLayoutFakeDevice&>(ADevice).ReadResult = TFiscalOperationResult::Fail(
        QStringLiteral("ReadReceiptLayout"), QStringLiteral("-1"), QStringLiteral("Comanda refuzată."));
  };
  auto form = CreateSettingsForm(QStringLiteral("Datecs"));
  OpenSettingsPage(*form);
  ExpectLayoutControlsEnabled(*form, false);
  EXPECT_FALSE(form->FLayoutLoaded);
  EXPECT_EQ(form->LabelLayoutStatus->text(),
            QStringLiteral("Citirea setărilor a eșuat: Comanda refuzată. Redeschideți setările casei pentru a "
                           "reîncerca."));
  EXPECT_EQ(LastHistory(*form), QStringLiteral("Aspect bon: citirea setărilor a eșuat: Comanda refuzată."));
  // Changes made meanwhile never show the apply button.
  form->TrackPrintQuality->setValue(15);
  EXPECT_FALSE(form->ButtonApplyLayout->isVisible());
}

TEST_F(DeviceSettingsTest, ApplyingTheLayoutWritesItAndReadsItAgain) {
  auto form = CreateSettingsForm(QStringLiteral("Datecs"));
  OpenSettingsPage(*form);
  form->TrackPrintQuality->setValue(12);
  Click(form->CheckItemsCount);
  ASSERT_TRUE(form->ButtonApplyLayout->isVisible());
  Device()->ClearLog();
  Click(form->ButtonApplyLayout);
  ExpectLayoutControlsEnabled(*form, false);
  EXPECT_EQ(form->LabelLayoutStatus->text(), QStringLiteral("Se scriu setările în casa de marcat..."));
  Tasks.RunAll();
  EXPECT_EQ(Device()->Log(), (QStringList{QStringLiteral("WriteReceiptLayout(12,10110)"),
                                          QStringLiteral("ReadReceiptLayout")}));
  EXPECT_TRUE(Device()->Held()[0]);
  const int rows = form->ListBoxMainLog->count();
  ASSERT_GE(rows, 1);
  EXPECT_EQ(LastHistory(*form), QStringLiteral("Aspect bon: setările au fost scrise în casa de marcat."));
  ExpectLayoutControlsEnabled(*form, true);
  EXPECT_FALSE(form->ButtonApplyLayout->isVisible());
  EXPECT_TRUE(form->LabelLayoutStatus->text().isEmpty());
  EXPECT_EQ(form->FLoadedLayout.PrintQuality, 12);
}

TEST_F(DeviceSettingsTest, AFailedLayoutWriteEnablesTheControlsWithItsText) {
  auto form = CreateSettingsForm(QStringLiteral("Datecs"));
  OpenSettingsPage(*form);
  Datecs()->WriteResult = TFiscalOperationResult::Fail(QStringLiteral("WriteReceiptLayout"), QStringLiteral("-1"),
                                                       QStringLiteral("Casa ocupată."));
  Click(form->CheckLogoPrint);
  Device()->ClearLog();
  Click(form->ButtonApplyLayout);
  Tasks.RunAll();
  EXPECT_EQ(Device()->Log(), QStringList{QStringLiteral("WriteReceiptLayout(7,10101)")});
  for (QWidget* control : LayoutControls(*form)) EXPECT_TRUE(control->isEnabled());
  EXPECT_EQ(form->LabelLayoutStatus->text(), QStringLiteral("Scrierea setărilor a eșuat: Casa ocupată."));
  EXPECT_EQ(LastHistory(*form), QStringLiteral("Aspect bon: scrierea setărilor a eșuat: Casa ocupată."));
}

TEST_F(DeviceSettingsTest, DaisyWithoutAStoredHeightUndoesTheTickWithoutWriting) {
  auto form = CreateSettingsForm(QStringLiteral("Daisy"));
  OpenSettingsPage(*form);
  ASSERT_TRUE(form->CheckDaisyLogoPrint->isEnabled());
  EXPECT_FALSE(form->CheckDaisyLogoPrint->isChecked());
  EXPECT_TRUE(form->LabelDaisySettings->text().isEmpty());
  Device()->ClearLog();
  Click(form->CheckDaisyLogoPrint);
  Tasks.RunAll();
  EXPECT_FALSE(form->CheckDaisyLogoPrint->isChecked());
  EXPECT_TRUE(form->CheckDaisyLogoPrint->isEnabled());
  EXPECT_EQ(form->LabelDaisySettings->text(),
            QStringLiteral("Înălțimea logo-ului nu este cunoscută: încărcați din nou logo-ul (Logo pe bon...)."));
  EXPECT_TRUE(Device()->Log().isEmpty());
  EXPECT_TRUE(form->FLogoPrintingLoaded);
}

TEST_F(DeviceSettingsTest, TheReadStoresOnlyAHeightAboveZero) {
  for (int height : {120, 0}) {
    SCOPED_TRACE(height);
    Made.clear();
    Prepare = [height](TSettingsFakeDevice& ADevice) {
      auto& daisy = static_cast<TLogoPrintingFakeDevice&>(ADevice);
      daisy.Enabled = true;
      daisy.Height = height;
    };
    auto form = CreateSettingsForm(QStringLiteral("Daisy"));
    OpenSettingsPage(*form);
    // The read's state is shown, not written back.
    EXPECT_TRUE(form->CheckDaisyLogoPrint->isChecked());
    EXPECT_EQ(Device()->Count(QStringLiteral("WriteLogoPrinting")), 0);
    // 0 leaves the height stored by the first round.
    EXPECT_EQ(StoredHeight(), QStringLiteral("120"));
  }
}

TEST_F(DeviceSettingsTest, AStoredHeightIsWrittenWithTheTick) {
  auto form = CreateSettingsForm(QStringLiteral("Daisy"));
  SetSetting(QStringLiteral("LogoHeight_") + GetSetting(QStringLiteral("LastKnownSerialNumber")), QStringLiteral("96"));
  OpenSettingsPage(*form);
  Device()->ClearLog();
  Click(form->CheckDaisyLogoPrint);
  EXPECT_FALSE(form->CheckDaisyLogoPrint->isEnabled());
  EXPECT_EQ(form->LabelDaisySettings->text(), QStringLiteral("Se scrie setarea în casa de marcat..."));
  Tasks.RunAll();
  EXPECT_EQ(Device()->Log(), (QStringList{QStringLiteral("WriteLogoPrinting(1,96)"), QStringLiteral("ReadLogoPrinting")}));
  EXPECT_TRUE(Device()->Held()[0]);
  EXPECT_EQ(LastHistory(*form), QStringLiteral("Logo pe bon: pornit."));
  EXPECT_TRUE(form->CheckDaisyLogoPrint->isChecked());
  EXPECT_TRUE(form->CheckDaisyLogoPrint->isEnabled());

  // Off is written with the height too; a failure says so and enables the box.
  Daisy()->WriteResult = TFiscalOperationResult::Fail(QStringLiteral("WriteLogoPrinting"), QStringLiteral("-1"),
                                                      QStringLiteral("Eroare de scriere."));
  Device()->ClearLog();
  Click(form->CheckDaisyLogoPrint);
  Tasks.RunAll();
  EXPECT_EQ(Device()->Log(), QStringList{QStringLiteral("WriteLogoPrinting(0,96)")});
  EXPECT_EQ(form->LabelDaisySettings->text(), QStringLiteral("Scrierea setării a eșuat: Eroare de scriere."));
  EXPECT_EQ(LastHistory(*form), QStringLiteral("Logo pe bon: scrierea setării a eșuat: Eroare de scriere."));
  EXPECT_TRUE(form->CheckDaisyLogoPrint->isEnabled());
}

TEST_F(DeviceSettingsTest, AFailedLogoPrintingReadKeepsTheBoxDisabled) {
  Prepare = [](TSettingsFakeDevice& ADevice) {
    static_cast<TLogoPrintingFakeDevice&>(ADevice).ReadResult = TFiscalOperationResult::Fail(
        QStringLiteral("ReadLogoPrinting"), QStringLiteral("-1"), QStringLiteral("Fără răspuns."));
  };
  auto form = CreateSettingsForm(QStringLiteral("Daisy"));
  OpenSettingsPage(*form);
  EXPECT_FALSE(form->CheckDaisyLogoPrint->isEnabled());
  EXPECT_FALSE(form->FLogoPrintingLoaded);
  EXPECT_EQ(form->LabelDaisySettings->text(),
            QStringLiteral("Citirea setării a eșuat: Fără răspuns. Redeschideți setările casei pentru a reîncerca."));
}

TEST_F(DeviceSettingsTest, QrPrintingAsTheLogoDisablesTheDaisyLogoControls) {
  auto form = CreateSettingsForm(QStringLiteral("Daisy"));
  OpenSettingsPage(*form);
  ASSERT_TRUE(form->CheckDaisyLogoPrint->isEnabled());
  SetPrintQrEnabled(true);
  form->UpdateQuickOperations();
  EXPECT_TRUE(form->DaisyQrAsLogoActive());
  EXPECT_FALSE(form->CheckDaisyLogoPrint->isEnabled());
  EXPECT_FALSE(form->ButtonLogoDaisy->isEnabled());
  EXPECT_TRUE(form->LabelDaisySettings->text().startsWith(QStringLiteral("Printare QR este pornită: QR-ul")));
  SetPrintQrEnabled(false);
  form->UpdateQuickOperations();
  EXPECT_TRUE(form->CheckDaisyLogoPrint->isEnabled());
  EXPECT_TRUE(form->ButtonLogoDaisy->isEnabled());
  EXPECT_TRUE(form->LabelDaisySettings->text().isEmpty());
}

TEST_F(DeviceSettingsTest, ClosingTheLogoEditorReadsTheFamilyStateAgain) {
  struct TCase {
    const char* Family;
    QPushButton* TForm1::*Button;
    const char* Reread;
  };
  const TCase cases[] = {{"Datecs", &TForm1::ButtonLogoDatecs, "ReadReceiptLayout"},
                         {"Daisy", &TForm1::ButtonLogoDaisy, "ReadLogoPrinting"},
                         {"Celdra", nullptr, nullptr}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Family);
    Made.clear();
    auto form = CreateSettingsForm(QString::fromUtf8(c.Family));
    OpenSettingsPage(*form);
    Device()->ClearLog();
    bool seen = false;
    WhenModal([&](QWidget* AModal) {
      seen = qobject_cast<TF_Logo*>(AModal) != nullptr;
      static_cast<QDialog*>(AModal)->reject();
    });
    // Celdra's page has no logo button; the handler is the same.
    if (c.Button)
      Click((*form).*(c.Button));
    else
      form->ButtonLogoClick();
    EXPECT_TRUE(seen);
    Tasks.RunAll();
    if (c.Reread) {
      EXPECT_EQ(Device()->Count(QString::fromUtf8(c.Reread)), 1);
    } else {
      EXPECT_TRUE(Device()->Log().isEmpty()) << Device()->Log().join(QLatin1Char(' ')).toStdString();
    }
  }
}

TEST_F(DeviceSettingsTest, TheFooterEditorOpensAndNothingIsReadAfterIt) {
  auto form = CreateSettingsForm(QStringLiteral("Datecs"));
  OpenSettingsPage(*form);
  Device()->ClearLog();
  bool seen = false;
  WhenModal([&](QWidget* AModal) {
    seen = qobject_cast<TF_Footer*>(AModal) != nullptr;
    static_cast<QDialog*>(AModal)->reject();
  });
  Click(form->ButtonFooterDatecs);
  EXPECT_TRUE(seen);
  Tasks.RunAll();
  EXPECT_EQ(Device()->Count(QStringLiteral("ReadReceiptLayout")), 0);
}

TEST_F(DeviceSettingsTest, TheTwoCheckBoxesStoreTheirSettings) {
  SetSetting(QStringLiteral("PrintigIsDoneAtEnd"), QStringLiteral("1"));
  SetSetting(QStringLiteral("AutoCorrectTotal"), QStringLiteral("0"));
  auto form = CreateSettingsForm(QStringLiteral("Celdra"));
  // Loaded with the settings, and the printing mode handed to the device.
  EXPECT_TRUE(form->CheckPostponedPrinting->isChecked());
  EXPECT_FALSE(form->CheckAutoCorrectTotals->isChecked());
  EXPECT_EQ(form->CheckAutoCorrectTotals->text(),
            QStringLiteral("Corectează automat totaluri incorecte cu diferență mai mică de 1 leu"));
  EXPECT_EQ(form->CheckAutoCorrectTotals->parentWidget(), form->TabSettings);
  ASSERT_FALSE(Made.empty());
  EXPECT_EQ(Made.front()->CallCount("SetFiscalPrintingStyle(1)"), 1);
  OpenSettingsPage(*form);
  const std::shared_ptr<TSettingsFakeDevice> device = Device();
  Click(form->CheckPostponedPrinting);
  EXPECT_EQ(GetSetting(QStringLiteral("PrintigIsDoneAtEnd")), QStringLiteral("0"));
  EXPECT_EQ(device->CallCount("SetFiscalPrintingStyle(0)"), 1);
  Click(form->CheckPostponedPrinting);
  EXPECT_EQ(GetSetting(QStringLiteral("PrintigIsDoneAtEnd")), QStringLiteral("1"));
  EXPECT_TRUE(StoredGeneral().contains(QStringLiteral("PrintigIsDoneAtEnd=1\n")));

  ClickNavigationItem(*form, form->MVItemSettings);
  ASSERT_EQ(form->ActivePage(), form->TabSettings);
  Click(form->CheckAutoCorrectTotals);
  EXPECT_EQ(GetSetting(QStringLiteral("AutoCorrectTotal")), QStringLiteral("1"));
  Click(form->CheckAutoCorrectTotals);
  EXPECT_EQ(GetSetting(QStringLiteral("AutoCorrectTotal")), QStringLiteral("0"));
  EXPECT_TRUE(StoredGeneral().contains(QStringLiteral("AutoCorrectTotal=0\n")));
}

TEST_F(DeviceSettingsTest, ThePageIsRefusedWhileInError) {
  auto form = CreateSettingsForm(QStringLiteral("Datecs"));
  form->PresentCommError(QStringLiteral("Nu exista conexiune."), TFiscalCommErrorKind::cekNoConnection);
  Device()->ClearLog();
  form->MainMenuListBoxItemClick(form->MVItemCashRegisterSettings);
  Tasks.RunAll();
  EXPECT_NE(form->ActivePage(), form->TabCashRegisterSettings);
  EXPECT_EQ(Device()->Count(QStringLiteral("Get")) + Device()->Count(QStringLiteral("Read")), 0);
}

// Pictures to look at: the page of each family, the VAT edit mode and the
// driver settings page.
TEST_F(DeviceSettingsTest, Screenshots) {
  for (const char* family : {"Celdra", "Datecs", "Daisy"}) {
    SCOPED_TRACE(family);
    Made.clear();
    SetSetting(QStringLiteral("PrintigIsDoneAtEnd"), QStringLiteral("1"));
    Prepare = [](TSettingsFakeDevice& ADevice) {
      ADevice.Departments = {{1, QStringLiteral("Alimente")}, {2, QStringLiteral("Băuturi")},
                             {3, QStringLiteral("Țigări")}, {4, QStringLiteral("Diverse")}};
      ADevice.Rates.vATrateB = 9.5;
      if (auto* daisy = dynamic_cast<TLogoPrintingFakeDevice*>(&ADevice)) daisy->Enabled = true;
    };
    auto form = CreateSettingsForm(QString::fromUtf8(family));
    OpenSettingsPage(*form);
    const std::string name = std::string("cash-register-settings-") + family;
    if (std::string(family) == "Datecs") {
      Click(form->CheckItemsCount);
      EXPECT_TRUE(form->ButtonApplyLayout->isVisible());
    }
    QTest::qWait(20);
    EXPECT_TRUE(std::filesystem::exists(SaveScreenshot(form.get(), name)));
    if (std::string(family) == "Daisy") {
      Click(form->ButtonEditVAT);
      Type(form->VAT_B_Edit, QStringLiteral("11"));
      Type(form->Edit1, QStringLiteral("0000"));
      EditName(*form, 4, QStringLiteral("Cafea"));
      QTest::qWait(20);
      EXPECT_TRUE(std::filesystem::exists(SaveScreenshot(form.get(), "cash-register-settings-vat-edit")));
    }
    if (std::string(family) == "Celdra") {
      ClickNavigationItem(*form, form->MVItemSettings);
      QTest::qWait(20);
      EXPECT_TRUE(std::filesystem::exists(SaveScreenshot(form.get(), "driver-settings")));
    }
  }
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
}  // namespace uitest
