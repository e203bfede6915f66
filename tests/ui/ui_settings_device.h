#pragma once
// Doubles for the cash-register settings page: fiscal devices of the three
// families that answer the VAT, department, daily-sales, receipt-layout and
// logo-printing operations as the test sets them and record every call
// with its arguments and whether the device lock was held by the caller,
// and a fixture that makes the main window over them, connected, for a
// family.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QString>
#include <QStringList>
#include <QTableWidget>
#include <QTest>

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "app/foundation/u_settings.h"
#include "tests/foundation/qt_gtest_print.h"
#include "tests/ui/ui_call_log.h"
#include "tests/ui/ui_fixture.h"

namespace uitest {

class TSettingsFakeDevice : public TUiFakeDevice, public TDeviceCallLog {
 public:
  explicit TSettingsFakeDevice(TFiscalDeviceKind AKind) : TUiFakeDevice(AKind) {}

  // Answers.
  TFiscalVATRates Rates = [] {
    TFiscalVATRates r;
    r.vATrateA = 19;
    r.vATrateB = 9;
    r.vATrateC = 5;
    r.vATrateD = 0;
    r.vATrateE = 100.00;
    r.alteTaxeF = 100.01;
    return r;
  }();
  TFiscalOperationResult GetRatesResult = TFiscalOperationResult::Ok(QStringLiteral("GetVATRates"));
  TFiscalOperationResult SetRatesResult = TFiscalOperationResult::Ok(QStringLiteral("SetVATRates"));
  int Remaining = -1;
  bool Sales = false;
  TFiscalOperationResult SalesResult = TFiscalOperationResult::Ok(QStringLiteral("HasNonZeroDailyReport"));
  // Department names by number ("Dep <n>" when not set); reading ReadFails
  // fails; writing a number in WriteFails fails.
  std::map<int, QString> Departments;
  int ReadFails = 0;
  std::set<int> WriteFails;

  TFiscalOperationResult GetVATRates(TFiscalVATRates& ARates) override {
    Note(QStringLiteral("GetVATRates"));
    ARates = GetRatesResult.Success ? Rates : TFiscalVATRates();
    return GetRatesResult;
  }
  TFiscalOperationResult SetVATRates(const TFiscalVATRates& ARates, const QString& APassword,
                                     int& ARemaining) override {
    const auto n = [](double AValue) { return QString::number(AValue, 'g', 15); };
    Note(QStringLiteral("SetVATRates(%1,%2,%3,%4,%5,%6,\"%7\")")
             .arg(n(ARates.vATrateA), n(ARates.vATrateB), n(ARates.vATrateC), n(ARates.vATrateD),
                  n(ARates.vATrateE), n(ARates.alteTaxeF), APassword));
    ARemaining = SetRatesResult.Success ? Remaining : -1;
    if (SetRatesResult.Success) Rates = ARates;
    return SetRatesResult;
  }
  TFiscalOperationResult HasNonZeroDailyReport(bool& AValue) override {
    Note(QStringLiteral("HasNonZeroDailyReport"));
    AValue = SalesResult.Success && Sales;
    return SalesResult;
  }
  TFiscalOperationResult GetDepartmentInfo(int ANumber, TFiscalDepartmentInfo& AInfo) override {
    Note(QStringLiteral("GetDepartmentInfo(%1)").arg(ANumber));
    AInfo = {};
    if (ANumber == ReadFails)
      return TFiscalOperationResult::Fail(QStringLiteral("GetDepartmentInfo"), QStringLiteral("-1"),
                                          QStringLiteral("Departament ilizibil"));
    const auto it = Departments.find(ANumber);
    AInfo.DepartmentNo = ANumber;
    AInfo.Name = it != Departments.end() ? it->second : QStringLiteral("Dep %1").arg(ANumber);
    return TFiscalOperationResult::Ok(QStringLiteral("GetDepartmentInfo"));
  }
  TFiscalOperationResult SetDepartmentName(int ANumber, const QString& AName) override {
    Note(QStringLiteral("SetDepartmentName(%1,%2)").arg(ANumber).arg(AName));
    if (WriteFails.count(ANumber))
      return TFiscalOperationResult::Fail(QStringLiteral("SetDepartmentName"), QStringLiteral("-2"),
                                          QStringLiteral("Nume refuzat"));
    Departments[ANumber] = AName;
    return TFiscalOperationResult::Ok(QStringLiteral("SetDepartmentName"));
  }
};

// A Datecs device with its receipt layout.
class TLayoutFakeDevice : public TSettingsFakeDevice, public IFiscalReceiptLayout {
 public:
  explicit TLayoutFakeDevice(TFiscalDeviceKind AKind) : TSettingsFakeDevice(AKind) {}

  TFiscalReceiptLayout Layout = [] {
    TFiscalReceiptLayout l;
    l.PrintQuality = 7;
    l.EmptyLineAfterTotal = true;
    l.BoldPayments = true;
    return l;
  }();
  TFiscalOperationResult ReadResult = TFiscalOperationResult::Ok(QStringLiteral("ReadReceiptLayout"));
  TFiscalOperationResult WriteResult = TFiscalOperationResult::Ok(QStringLiteral("WriteReceiptLayout"));

  static QString Text(const TFiscalReceiptLayout& A) {
    QString flags;
    for (bool flag : {A.EmptyLineAfterTotal, A.DoubleHeightTotal, A.BoldPayments, A.ItemsCount, A.LogoPrint})
      flags += flag ? QLatin1Char('1') : QLatin1Char('0');
    return QString::number(A.PrintQuality) + QLatin1Char(',') + flags;
  }
  TFiscalOperationResult ReadReceiptLayout(TFiscalReceiptLayout& ALayout) override {
    Note(QStringLiteral("ReadReceiptLayout"));
    ALayout = ReadResult.Success ? Layout : TFiscalReceiptLayout();
    return ReadResult;
  }
  TFiscalOperationResult WriteReceiptLayout(const TFiscalReceiptLayout& ALayout) override {
    Note(QStringLiteral("WriteReceiptLayout(%1)").arg(Text(ALayout)));
    if (WriteResult.Success) Layout = ALayout;
    return WriteResult;
  }
};

// A Daisy device with its logo-printing switch.
class TLogoPrintingFakeDevice : public TSettingsFakeDevice, public IFiscalLogoPrinting {
 public:
  explicit TLogoPrintingFakeDevice(TFiscalDeviceKind AKind) : TSettingsFakeDevice(AKind) {}

  bool Enabled = false;
  int Height = 0;
  TFiscalOperationResult ReadResult = TFiscalOperationResult::Ok(QStringLiteral("ReadLogoPrinting"));
  TFiscalOperationResult WriteResult = TFiscalOperationResult::Ok(QStringLiteral("WriteLogoPrinting"));

  TFiscalOperationResult ReadLogoPrinting(bool& AEnabled, int& AHeight) override {
    Note(QStringLiteral("ReadLogoPrinting"));
    AEnabled = ReadResult.Success && Enabled;
    AHeight = ReadResult.Success ? Height : 0;
    return ReadResult;
  }
  TFiscalOperationResult WriteLogoPrinting(bool AEnabled, int AHeight) override {
    Note(QStringLiteral("WriteLogoPrinting(%1,%2)").arg(int(AEnabled)).arg(AHeight));
    if (WriteResult.Success) Enabled = AEnabled;
    return WriteResult;
  }
};

// The main window over settings devices: Datecs ones with the layout
// unless WithoutLayout, Daisy ones with logo printing, Celdra plain.
class SettingsWindowTest : public MainWindowTest {
 protected:
  std::vector<std::shared_ptr<TSettingsFakeDevice>> Made;
  bool WithoutLayout = false;
  // Runs on each new device before it is handed out.
  std::function<void(TSettingsFakeDevice&)> Prepare;

  std::shared_ptr<TSettingsFakeDevice> Device() const { return Made.empty() ? nullptr : Made.back(); }
  TLayoutFakeDevice* Datecs() const { return dynamic_cast<TLayoutFakeDevice*>(Device().get()); }
  TLogoPrintingFakeDevice* Daisy() const { return dynamic_cast<TLogoPrintingFakeDevice*>(Device().get()); }

  TMainWindowServices SettingsServices() {
    TMainWindowServices services = Services();
    services.CreateDevice = [this](TFiscalDeviceKind AKind) -> IFiscalDevicePtr {
      std::shared_ptr<TSettingsFakeDevice> device;
      if (AKind == TFiscalDeviceKind::fdkDatecs && !WithoutLayout)
        device = std::make_shared<TLayoutFakeDevice>(AKind);
      else if (AKind == TFiscalDeviceKind::fdkDaisy)
        device = std::make_shared<TLogoPrintingFakeDevice>(AKind);
      else
        device = std::make_shared<TSettingsFakeDevice>(AKind);
      device->Watch = &Lock;
      if (Prepare) Prepare(*device);
      Made.push_back(device);
      return device;
    };
    return services;
  }

  // A window of that family, connected and shown on its main page.
  std::unique_ptr<TForm1> CreateSettingsForm(const QString& AFamily) {
    ConfigureConnection(true);
    SetSetting(QStringLiteral("CashRegisterType"), AFamily);
    auto form = std::make_unique<TForm1>(SettingsServices());
    form->show();
    Tasks.RunAll();
    EXPECT_FALSE(form->FWeAreInError);
    return form;
  }

  // A click where a person clicks: a check box on its box.
  static void Click(QAbstractButton* AButton) {
    if (qobject_cast<QCheckBox*>(AButton))
      QTest::mouseClick(AButton, Qt::LeftButton, {}, QPoint(8, AButton->height() / 2));
    else
      QTest::mouseClick(AButton, Qt::LeftButton);
  }
  static void Type(QLineEdit* AEdit, const QString& AText) {
    AEdit->clear();
    QTest::keyClicks(AEdit, AText);
  }
  // The message of the history's last line.
  static QString LastHistory(TForm1& AForm) {
    const int rows = AForm.ListBoxMainLog->count();
    if (rows == 0) return QString();
    return AForm.ListBoxMainLog->itemWidget(AForm.ListBoxMainLog->item(rows - 1))
        ->findChild<QLabel*>(QStringLiteral("HistoryMessage"))
        ->text();
  }
  // Renames a department through the grid's editor.
  static void EditName(TForm1& AForm, int ARow, const QString& AName) {
    QTableWidget* grid = AForm.GridDepartamente;
    grid->setCurrentCell(ARow, TForm1::DepNameColumn);
    QTableWidgetItem* item = grid->item(ARow, TForm1::DepNameColumn);
    grid->editItem(item);
    auto* editor = qobject_cast<QLineEdit*>(grid->indexWidget(grid->indexFromItem(item)));
    ASSERT_NE(editor, nullptr) << "no editor opened";
    // Typed as one input (key clicks take only ASCII).
    editor->selectAll();
    editor->insert(AName);
    QTest::keyClick(editor, Qt::Key_Return);
    // The delegate commits the text through a queued call.
    QCoreApplication::processEvents();
  }

  // Opens the cash-register settings page through the navigation and runs
  // its reads.
  void OpenSettingsPage(TForm1& AForm) {
    ClickNavigationItem(AForm, AForm.MVItemCashRegisterSettings);
    ASSERT_EQ(AForm.ActivePage(), AForm.TabCashRegisterSettings);
    Tasks.RunAll();
  }
};

}  // namespace uitest
