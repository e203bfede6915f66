// The export window: the previous month and the folder when shown, the
// requests refused before anything starts, an export followed through the
// device's answers with the device held at each file, stop and errors, a
// late range result after closing, and the done panel with the A4200
// declaration (the stand-in validator) and the mail through the real
// outbox, the sender and the SMTP test server.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <QToolButton>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>

#include "app/foundation/u_settings.h"
#include "app/services/email/u_email_constants.h"
#include "app/services/email/u_email_generator.h"
#include "app/services/email/u_email_outbox_thread.h"
#include "app/services/email/u_email_report_settings.h"
#include "app/services/tax_export/ui/u_form_export_xml.h"
#include "tests/services/tax_export/export_device_fake.h"
#include "tests/support/qt_test_application.h"
#include "tests/support/qt_text.h"
#include "tests/support/smtp_test_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/unanswering_mount.h"
#include "tests/ui/recording_boxes.h"
#include "tests/ui/ui_fixture.h"
#include "tests/widgets/romanian_widget_checks.h"

namespace uitest {
namespace {
namespace VORNAK_UNITY_ID {

namespace fs = std::filesystem;
using testsupport::Q;
using testsupport::U;

// A device call held on its worker thread until the test lets it go.
class TGate {
 public:
  void Wait() {
    std::unique_lock lock(FMutex);
    FEntered = true;
    FChanged.notify_all();
    FChanged.wait_for(lock, std::chrono::seconds(20), [this] { return FOpen; });
  }
  bool Entered() {
    std::lock_guard lock(FMutex);
    return FEntered;
  }
  void Open() {
    std::lock_guard lock(FMutex);
    FOpen = true;
    FChanged.notify_all();
  }

 private:
  std::mutex FMutex;
  std::condition_variable FChanged;
  bool FEntered = false;
  bool FOpen = false;
};

const QString kCaption = QStringLiteral("Export XML");

class ExportXmlFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* folder : {"DUK", "Mail", "DailyXML", "Temp_XML_Mail", "ExporturiXML"})
      fs::remove_all(Program() / folder);
    SetSetting(QStringLiteral("LastKnownSerialNumber"), QStringLiteral("CE000123"));
    fs::create_directories(exports);
    SetSetting(QStringLiteral("PreviousXMLExportPath"), Q(exports));
    SetSetting(QStringLiteral("DukJavaPath"), Q(validator));
    InstallValidator("printf OK > \"$6\"; printf pdf > \"$5.pdf\"; exit 0");
    SetEmailGeneratorClock([] { return QDateTime(QDate(2024, 4, 15), QTime(10, 0, 0)); });
  }
  void TearDown() override {
    for (TGate* gate : {&zGate, &summaryGate}) gate->Open();
    form.reset();
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    for (const char* key : {"LastKnownSerialNumber", "PreviousXMLExportPath", "DukJavaPath"})
      SetSetting(QLatin1String(key), DefaultSetting(QLatin1String(key)));
    SetEmailGeneratorClock({});
    EmailReportItems()->clear();
  }

  static fs::path Program() { return UiWorld().ProgramFolder; }

  // The stand-in validator ($5 is the summary, $6 the answer file).
  void InstallValidator(const std::string& ABody) {
    testsupport::WriteFileBytes(validator, "#!/bin/sh\n" + ABody + "\n");
    fs::permissions(validator, fs::perms::owner_all);
    fs::create_directories(Program() / "DUK");
    testsupport::WriteFileBytes(Program() / "DUK" / "DUKIntegrator.jar", "jar");
  }

  TF_XML_Export::TServices Services() {
    TF_XML_Export::TServices services;
    services.Boxes = boxes;
    services.FolderPicker = picker;
    services.Now = [this] { return now; };
    services.OpenUrl = [this](const QUrl& AUrl) { opened.push_back(AUrl); };
    services.RunInBackground = [this](std::function<void()> ATask) {
      if (holdTasks)
        held.push_back(std::move(ATask));
      else
        QThreadPool::globalInstance()->start(std::move(ATask));
    };
    services.StartReceiptProcessor = [this](IReceiptProcessor::TProcessingCallback ACallback) {
      irp1Calls.push_back(ACallback == nullptr);
      return true;
    };
    return services;
  }

  // The window made, given the device and shown as the opener does.
  TF_XML_Export& Open() {
    form = std::make_unique<TF_XML_Export>(nullptr, Services());
    form->SetFiscalDevice(device);
    form->show();
    QCoreApplication::processEvents();
    return *form;
  }

  // Runs the oldest held background task here.
  void RunHeld() {
    ASSERT_FALSE(held.empty());
    auto task = std::move(held.front());
    held.pop_front();
    task();
  }

  void ChooseZ(const QString& AStart, const QString& AStop) {
    form->ButonRaportDupaZ->click();
    form->EditStartZ->setText(AStart);
    form->EditStopZ->setText(AStop);
  }

  bool Choosing() const {
    return form->TabControl1->currentWidget() == form->TabStartExport && form->StartButton->isEnabled() &&
           !form->StopButton->isEnabled() && form->CloseApplicationButton->isVisibleTo(form.get()) &&
           !form->FPrepareTimer->isActive() && !form->FDonePanel->isVisibleTo(form.get());
  }

  // An export of Z 5..5 through to the done panel, its A4200 task held.
  void ExportToDonePanel() {
    holdTasks = true;
    ChooseZ(QStringLiteral("5"), QStringLiteral("5"));
    form->StartButton->click();
    ASSERT_TRUE(testsupport::PumpUntil([&] { return held.size() == 1; }));
    RunHeld();  // the range
    ASSERT_TRUE(testsupport::PumpUntil([&] { return form->FDonePanel->isVisible(); }));
    ASSERT_EQ(held.size(), 1u);  // the A4200 run
  }

  QStringList OutBoxJobs() const {
    return QDir(OutBoxFolderPath()).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
  }

  static QString LabelColor(const QLabel* ALabel) { return ALabel->styleSheet(); }

  testsupport::TempDir root;
  fs::path exports = root.path() / "exports";
  fs::path validator = root.path() / "java.sh";
  std::shared_ptr<TRecordingBoxes> boxes = std::make_shared<TRecordingBoxes>();
  std::shared_ptr<TFakeFolderPicker> picker = std::make_shared<TFakeFolderPicker>();
  std::shared_ptr<TExportDeviceFake> device = std::make_shared<TExportDeviceFake>();
  QDateTime now = QDateTime(QDate(2024, 4, 15), QTime(10, 0, 0));
  std::vector<QUrl> opened;
  bool holdTasks = false;
  std::deque<std::function<void()>> held;
  std::vector<bool> irp1Calls;  // true: called with no callback
  TGate zGate;
  TGate summaryGate;
  std::unique_ptr<TF_XML_Export> form;
};

TEST_F(ExportXmlFormTest, ShownWithThePreviousMonthTheFolderAndItsControls) {
  now = QDateTime(QDate(2024, 1, 10), QTime(9, 0));
  TF_XML_Export& f = Open();
  EXPECT_EQ(f.size(), QSize(640, 480));
  EXPECT_TRUE(f.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_EQ(f.TitleText->text(), kCaption);
  // The previous month, in the edits and as its first and last day.
  EXPECT_EQ(f.MonthEdit->text(), QStringLiteral("12"));
  EXPECT_EQ(f.YearEdit->text(), QStringLiteral("2023"));
  EXPECT_EQ(f.DateEditReportStart->date(), QDate(2023, 12, 1));
  EXPECT_EQ(f.DateEditReportStop->date(), QDate(2023, 12, 31));
  EXPECT_EQ(f.DateEditReportStart->displayFormat(), QStringLiteral("dd.MM.yyyy"));
  EXPECT_EQ(f.EditPath->text(), Q(exports));
  EXPECT_TRUE(f.EditPath->isReadOnly());
  EXPECT_EQ(f.ReportsRangeType(), TXMLRangeType::MonthRange);
  EXPECT_EQ(f.TabControlReportRange->currentWidget(), f.TabReportsByMonth);
  EXPECT_TRUE(Choosing());

  // Every control under its name, with its text.
  const std::vector<std::pair<const char*, const char*>> texts = {
      {"ButonRaportDupaLuna", "Lună"},          {"ButonRaportDupaData", "Dată"},
      {"ButonRaportDupaZ", "Interval Z-uri"},   {"ButtonChangePath", "..."},
      {"StartButton", "Start Export"},          {"StopButton", "Stop"},
      {"ButtonSendMail", "Trimite"},            {"ButtonViewA4200", "Vezi declarația A4200"},
      {"ButtonOpenFolder", "Deschide folderul exportului"}, {"ButtonCloseDone", "Închide"}};
  for (const auto& [name, text] : texts) {
    auto* button = f.findChild<QPushButton*>(QLatin1String(name));
    ASSERT_NE(button, nullptr) << name;
    EXPECT_EQ(button->text(), U(text)) << name;
  }
  for (const char* name : {"TabControlReportRange", "TabReportsByMonth", "TabReportsByDate", "TabReportsByZ",
                           "MonthEdit", "YearEdit", "DateEditReportStart", "DateEditReportStop", "EditStartZ",
                           "EditStopZ", "KeyboardPanel", "EditPath", "TabControl1", "TabStartExport",
                           "TabExporting", "ProgressBar1", "LabelStatusExport", "CloseApplicationButton"})
    EXPECT_NE(f.findChild<QWidget*>(QLatin1String(name)), nullptr) << name;

  // The range buttons switch the page and the focus.
  f.ButonRaportDupaData->click();
  EXPECT_EQ(f.ReportsRangeType(), TXMLRangeType::DateRange);
  EXPECT_EQ(f.TabControlReportRange->currentWidget(), f.TabReportsByDate);
  f.ButonRaportDupaZ->click();
  EXPECT_EQ(f.ReportsRangeType(), TXMLRangeType::ZRange);
  EXPECT_EQ(f.TabControlReportRange->currentWidget(), f.TabReportsByZ);
  f.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
  f.EditStartZ->setFocus();
  // The keypad types into the focused edit.
  for (const char* key : {"4", "2", "←", "7"}) {
    for (auto* button : f.KeyboardPanel->findChildren<QPushButton*>())
      if (button->text() == U(key)) button->click();
    QCoreApplication::processEvents();
  }
  EXPECT_EQ(f.EditStartZ->text(), QStringLiteral("47"));

  // The folder picker: opened at the current folder; a cancel changes nothing.
  picker->Folder.clear();
  f.ButtonChangePath->click();
  EXPECT_EQ(f.EditPath->text(), Q(exports));
  picker->Folder = Q(root.path() / "elsewhere");
  f.ButtonChangePath->click();
  EXPECT_EQ(f.EditPath->text(), picker->Folder);
  EXPECT_EQ(picker->Titles.value(0), U("Alegeți Folderul unde vor fi salvate fișierele extrase:"));
  EXPECT_EQ(picker->StartFolders.value(0), Q(exports));

  // Shown again with the remembered folder gone: the program's folder.
  f.close();
  SetSetting(QStringLiteral("PreviousXMLExportPath"), Q(root.path() / "gone"));
  f.show();
  ASSERT_TRUE(testsupport::PumpUntil([&] { return f.EditPath->text() == XmlExportFolderPath(); }));
  EXPECT_EQ(f.LabelFolderState->text(), QString());
  EXPECT_EQ(f.ReportsRangeType(), TXMLRangeType::MonthRange);
  EXPECT_TRUE(boxes->Boxes.empty());
}

// The date range's fields: their calendars and context menus read
// Romanian.
TEST_F(ExportXmlFormTest, DateFieldsReadRomanian) {
  TF_XML_Export& f = Open();
  for (QDateEdit* field : {f.DateEditReportStart, f.DateEditReportStop}) {
    SCOPED_TRACE(field->objectName().toStdString());
    ExpectRomanianCalendar(field);
    EXPECT_EQ(ContextMenuTexts(field), RomanianDateFieldMenu());
  }
}

TEST_F(ExportXmlFormTest, RequestsRefusedBeforeAnyExportStarts) {
  TF_XML_Export& f = Open();
  struct TCase {
    const char* Start;
    const char* Stop;
    const char* Box;
  };
  for (const TCase& c : {TCase{"5", "x", "Numărul Z-ului de stop este incorect."},
                         TCase{"abc", "5", "Numărul Z-ului de start este incorect."}}) {
    boxes->Boxes.clear();
    ChooseZ(QLatin1String(c.Start), QLatin1String(c.Stop));
    f.StartButton->click();
    EXPECT_EQ(boxes->Boxes, (std::vector<TBox>{{kCaption, U(c.Box), 13}}));
    EXPECT_EQ(f.Exporter(), nullptr);
    EXPECT_TRUE(Choosing());
  }

  // A file in the way of the base folder.
  boxes->Boxes.clear();
  const QString remembered = GetSetting(QStringLiteral("PreviousXMLExportPath"));
  testsupport::WriteFileBytes(root.path() / "file", "x");
  picker->Folder = Q(root.path() / "file" / "exports");
  f.ButtonChangePath->click();
  ChooseZ(QStringLiteral("5"), QStringLiteral("5"));
  f.StartButton->click();
  ASSERT_TRUE(testsupport::PumpUntil([&] { return !boxes->Boxes.empty(); }));
  ASSERT_EQ(boxes->Boxes.size(), 1u);
  const QString prefix = U("Folderul destinație nu există sau nu este accesibil.") + QStringLiteral("\r\n");
  EXPECT_TRUE(boxes->Boxes[0].Text.startsWith(prefix)) << boxes->Boxes[0].Text.toStdString();
  EXPECT_GT(boxes->Boxes[0].Text.size(), prefix.size());
  EXPECT_EQ(f.Exporter(), nullptr);
  EXPECT_TRUE(Choosing());
  EXPECT_EQ(GetSetting(QStringLiteral("PreviousXMLExportPath")), remembered);

  // A missing base folder is made and remembered; month 13 is refused by
  // the range step, in a box, back in the choosing state.
  boxes->Boxes.clear();
  picker->Folder = Q(root.path() / "new" / "folder");
  f.ButtonChangePath->click();
  f.ButonRaportDupaLuna->click();
  f.MonthEdit->setText(QStringLiteral("13"));
  f.StartButton->click();
  ASSERT_TRUE(testsupport::PumpUntil([&] { return !boxes->Boxes.empty(); }));
  EXPECT_TRUE(fs::is_directory(root.path() / "new" / "folder"));
  EXPECT_EQ(GetSetting(QStringLiteral("PreviousXMLExportPath")), picker->Folder);
  EXPECT_EQ(boxes->Boxes, (std::vector<TBox>{{kCaption, QStringLiteral("Month must be between 1 and 12."), 13}}));
  EXPECT_TRUE(Choosing());
  EXPECT_TRUE(device->Calls().empty());
}

TEST_F(ExportXmlFormTest, AZExportShowsItsStepsAndEndsInTheDonePanel) {
  TF_XML_Export& f = Open();
  device->BeforeFetch = [this](int) { zGate.Wait(); };
  device->BeforeSummary = [this] { summaryGate.Wait(); };
  holdTasks = true;
  ChooseZ(QStringLiteral("5"), QStringLiteral("5"));
  f.StartButton->click();
  // The folder is looked at where the window does not wait.
  ASSERT_TRUE(testsupport::PumpUntil([&] { return held.size() == 1; }));

  // Preparing: nothing to press, the seconds counted.
  EXPECT_EQ(f.TabControl1->currentWidget(), f.TabExporting);
  EXPECT_FALSE(f.StartButton->isEnabled());
  EXPECT_FALSE(f.StopButton->isEnabled());
  EXPECT_FALSE(f.CloseApplicationButton->isVisibleTo(&f));
  EXPECT_EQ(f.LabelStatusExport->text(), U("Casa de marcat pregătește exportul..."));
  EXPECT_TRUE(f.FPrepareTimer->isActive());
  EXPECT_EQ(f.FPrepareTimer->interval(), 1000);
  now = now.addMSecs(3600);
  f.PrepareTimerTimer();
  EXPECT_EQ(f.LabelStatusExport->text(), U("Casa de marcat pregătește exportul... (4 s)"));
  // A second start while the range is set does nothing.
  f.StartButton_Click();
  EXPECT_EQ(held.size(), 1u);
  SaveScreenshot(&f, "export-xml-preparing");

  RunHeld();
  EXPECT_FALSE(f.FPrepareTimer->isActive());
  EXPECT_EQ(f.ProgressBar1->maximum(), 2);
  EXPECT_TRUE(f.StopButton->isEnabled());
  ASSERT_TRUE(testsupport::PumpUntil([&] { return zGate.Entered() && f.LabelStatusExport->text() ==
                                                                         QStringLiteral("Se extrage Z nr. 5 ( 0 din 2 )"); }));
  EXPECT_TRUE(f.StopButton->isEnabled());
  EXPECT_FALSE(f.StartButton->isEnabled());
  SaveScreenshot(&f, "export-xml-exporting");
  zGate.Open();
  ASSERT_TRUE(testsupport::PumpUntil([&] {
    return summaryGate.Entered() &&
           f.LabelStatusExport->text() == QStringLiteral("Se extrage raportul centralizator ( 1 din 2 )");
  }));
  EXPECT_EQ(f.ProgressBar1->value(), 1);
  summaryGate.Open();

  // The done panel: the A4200 declaration being made, its buttons off.
  ASSERT_TRUE(testsupport::PumpUntil([&] { return f.FDonePanel->isVisible(); }));
  EXPECT_EQ(f.FDonePanel->geometry(), QRect(0, 0, 640, 440));
  EXPECT_EQ(f.FDonePanel->mapTo(&f, QPoint(0, 0)), QPoint(0, 40));
  EXPECT_EQ(f.FLabelA4200->text(), U("Se generează declarația A4200..."));
  EXPECT_TRUE(LabelColor(f.FLabelA4200).contains(QStringLiteral("#000000")));
  EXPECT_FALSE(f.FButtonViewA4200->isEnabled());
  EXPECT_FALSE(f.FButtonSendMail->isEnabled());
  EXPECT_FALSE(f.FButtonCloseDone->isEnabled());
  EXPECT_TRUE(f.FButtonOpenFolder->isEnabled());
  EXPECT_FALSE(f.CloseApplicationButton->isVisibleTo(&f));
  EXPECT_EQ(f.FLabelDoneTitle->text(),
            U("Exportul a fost efectuat cu succes.\r\nCe doriți să faceți în continuare cu exportul?"));
  EXPECT_EQ(f.FLabelDoneTitle->geometry(), QRect(20, 10, 600, 56));
  EXPECT_EQ(f.FComboEmail->geometry(), QRect(20, 178, 420, 32));
  EXPECT_EQ(f.FButtonSendMail->geometry(), QRect(450, 178, 170, 32));
  EXPECT_EQ(f.FButtonCloseDone->geometry(), QRect(20, 330, 600, 36));
  const QString folder = f.Exporter()->FinalDestinationFolder;
  EXPECT_TRUE(fs::exists(fs::path(folder.toStdString()) / "CE000123_Z0005.p7b"));
  EXPECT_TRUE(fs::exists(fs::path(folder.toStdString()) / "Perioada_raportare.p7b"));
  SaveScreenshot(&f, "export-xml-done-generating");

  // The validator succeeds.
  RunHeld();
  EXPECT_EQ(f.FLabelA4200->text(), U("Declarația A4200 a fost generată (A4200_De_Semnat.p7b.pdf)."));
  EXPECT_TRUE(LabelColor(f.FLabelA4200).contains(QStringLiteral("#009846")));
  EXPECT_EQ(f.A4200Pdf(), folder + QStringLiteral("/A4200_De_Semnat.p7b.pdf"));
  EXPECT_TRUE(f.FButtonViewA4200->isEnabled());
  EXPECT_TRUE(f.FButtonCloseDone->isEnabled());
  EXPECT_TRUE(f.CloseApplicationButton->isVisibleTo(&f));
  EXPECT_FALSE(f.FButtonSendMail->isEnabled());  // no address yet
  f.FButtonViewA4200->click();
  f.FButtonOpenFolder->click();
  EXPECT_EQ(opened, (std::vector<QUrl>{QUrl::fromLocalFile(f.A4200Pdf()), QUrl::fromLocalFile(folder)}));
  EXPECT_TRUE(boxes->Boxes.empty());
  f.FComboEmail->setEditText(QStringLiteral("contabil@firma.ro"));
  SaveScreenshot(&f, "export-xml-done");

  // "Închide": result 1, the window closed with IRP1 called once.
  f.FButtonCloseDone->click();
  EXPECT_EQ(f.result(), TF_XML_Export::ResultDone);
  EXPECT_FALSE(f.isVisible());
  EXPECT_EQ(irp1Calls, std::vector<bool>{true});
}

TEST_F(ExportXmlFormTest, ADatecsExportNamesTheDeviceFiles) {
  device->Kind = TFiscalDeviceKind::fdkDatecs;
  device->Files = {TFiscalXMLFile{QStringLiteral("/j/1"), QStringLiteral("Z_0041_A.p7b"), false},
                   TFiscalXMLFile{QStringLiteral("/j/2"), QStringLiteral("P_0041.p7b"), true}};
  device->BeforeFetch = [this](int) { zGate.Wait(); };
  TF_XML_Export& f = Open();
  f.StartButton->click();  // the previous month
  ASSERT_TRUE(testsupport::PumpUntil([&] {
    return zGate.Entered() && f.LabelStatusExport->text() == QStringLiteral("Se extrage Z_0041_A.p7b ( 0 din 2 )");
  }));
  EXPECT_EQ(device->CallsOf("list"), std::vector<std::string>{"01.03.2024-31.03.2024"});
  zGate.Open();
  ASSERT_TRUE(testsupport::PumpUntil([&] { return f.FDonePanel->isVisible(); }));
  EXPECT_TRUE(boxes->Boxes.empty());
}

TEST_F(ExportXmlFormTest, ADateRangeIsResolvedOnTheDevice) {
  device->Range = {7, 8};
  TF_XML_Export& f = Open();
  f.ButonRaportDupaData->click();
  f.DateEditReportStart->setDate(QDate(2024, 3, 2));
  f.DateEditReportStop->setDate(QDate(2024, 3, 5));
  f.StartButton->click();
  ASSERT_TRUE(testsupport::PumpUntil([&] { return f.FDonePanel->isVisible(); }));
  EXPECT_EQ(device->CallsOf("range"), std::vector<std::string>{"02.03.2024-05.03.2024"});
  EXPECT_EQ(device->CallsOf("z"), (std::vector<std::string>{"7", "8"}));
  EXPECT_EQ(device->CallsOf("summary"), std::vector<std::string>{"7-8"});
  EXPECT_TRUE(device->LockHeldInEveryCall());
  EXPECT_EQ(f.Exporter()->FinalDestinationFolder.toStdString(),
            (exports / "Export XML Perioada_02.03.2024-05.03.2024").string());
  EXPECT_TRUE(boxes->Boxes.empty());
}

TEST_F(ExportXmlFormTest, StopAndErrorsGoBackToChoosing) {
  TF_XML_Export& f = Open();
  // Stop during the first of two Z reports: cancelled, back to choosing.
  device->BeforeFetch = [this](int) { zGate.Wait(); };
  ChooseZ(QStringLiteral("5"), QStringLiteral("6"));
  f.StartButton->click();
  ASSERT_TRUE(testsupport::PumpUntil([&] { return zGate.Entered() && f.StopButton->isEnabled(); }));
  f.StopButton->click();
  zGate.Open();
  ASSERT_TRUE(testsupport::PumpUntil([&] { return Choosing(); }));
  QThreadPool::globalInstance()->waitForDone();
  QCoreApplication::processEvents();
  EXPECT_EQ(device->CallsOf("z"), std::vector<std::string>{"5"});
  EXPECT_TRUE(boxes->Boxes.empty());
  EXPECT_FALSE(f.FDonePanel->isVisible());

  // A device error (Z 5 now comes from the cache): its box, then choosing
  // again.
  device->BeforeFetch = nullptr;
  device->ZErrors[6] = QStringLiteral("Eroare la citire");
  f.StartButton->click();
  ASSERT_TRUE(testsupport::PumpUntil([&] { return !boxes->Boxes.empty(); }));
  QThreadPool::globalInstance()->waitForDone();
  QCoreApplication::processEvents();
  EXPECT_EQ(boxes->Boxes, (std::vector<TBox>{{kCaption, QStringLiteral("Z 6: Eroare la citire"), 13}}));
  EXPECT_TRUE(Choosing());
  EXPECT_FALSE(f.FDonePanel->isVisible());
}

TEST_F(ExportXmlFormTest, ALateRangeResultAfterClosingChangesNothing) {
  TF_XML_Export& f = Open();
  holdTasks = true;
  ChooseZ(QStringLiteral("5"), QStringLiteral("5"));
  f.StartButton->click();
  ASSERT_TRUE(testsupport::PumpUntil([&] { return held.size() == 1; }));
  // Escape does not close the window.
  QTest::keyClick(&f, Qt::Key_Escape);
  EXPECT_TRUE(f.isVisible());
  f.close();
  EXPECT_EQ(irp1Calls, std::vector<bool>{true});
  RunHeld();
  QCoreApplication::processEvents();
  EXPECT_TRUE(device->CallsOf("z").empty());
  EXPECT_FALSE(f.Exporter()->IsRunning());
  EXPECT_FALSE(f.StopButton->isEnabled());
  EXPECT_TRUE(boxes->Boxes.empty());

  // Shown again: choosing; the title-bar button closes with -1 and IRP1
  // once more.
  f.show();
  EXPECT_TRUE(Choosing());
  f.CloseApplicationButton->click();
  EXPECT_EQ(f.result(), TF_XML_Export::ResultClosed);
  EXPECT_FALSE(f.isVisible());
  EXPECT_EQ(irp1Calls, (std::vector<bool>{true, true}));
}

TEST_F(ExportXmlFormTest, AFailedDeclarationIsShownAndMailed) {
  InstallValidator("printf 'Sumar respins' > \"$6\"; exit 3");
  TF_XML_Export& f = Open();
  ExportToDonePanel();
  RunHeld();
  EXPECT_TRUE(f.A4200Pdf().isEmpty());
  ASSERT_FALSE(f.A4200Error().isEmpty());
  EXPECT_TRUE(f.A4200Error().contains(QStringLiteral("Sumar respins"))) << f.A4200Error().toStdString();
  EXPECT_EQ(f.FLabelA4200->text(), U("Declarația A4200 nu a putut fi generată: ") + f.A4200Error());
  EXPECT_TRUE(LabelColor(f.FLabelA4200).contains(QStringLiteral("#f65659")));
  EXPECT_FALSE(f.FButtonViewA4200->isEnabled());
  EXPECT_TRUE(f.FButtonCloseDone->isEnabled());
  f.FButtonViewA4200->click();
  EXPECT_TRUE(opened.empty());
  SaveScreenshot(&f, "export-xml-done-a4200-failed");

  // A serial number that cannot name a job: nothing written, said in red.
  SetSetting(QStringLiteral("LastKnownSerialNumber"), QStringLiteral("AB/12"));
  f.FComboEmail->setEditText(QStringLiteral("a@b.c"));
  f.FButtonSendMail->click();
  EXPECT_TRUE(OutBoxJobs().isEmpty());
  EXPECT_TRUE(f.FLabelMail->text().startsWith(U("Emailul nu a putut fi pregătit: "))) << f.FLabelMail->text().toStdString();
  EXPECT_GT(f.FLabelMail->text().size(), U("Emailul nu a putut fi pregătit: ").size());
  EXPECT_TRUE(LabelColor(f.FLabelMail).contains(QStringLiteral("#f65659")));
  EXPECT_FALSE(f.FMailTimer->isActive());
  EXPECT_TRUE(f.FButtonSendMail->isEnabled());

  SetSetting(QStringLiteral("LastKnownSerialNumber"), QStringLiteral("CE000123"));
  f.FButtonSendMail->click();
  ASSERT_EQ(OutBoxJobs().size(), 1u);
  const fs::path job = fs::path(OutBoxFolderPath().toStdString()) / OutBoxJobs()[0].toStdString();
  EXPECT_EQ(f.MailFolder(), Q(job));
  const QString body = QString::fromUtf8(QByteArray::fromStdString(testsupport::ReadFileBytes(job / "body.txt")));
  EXPECT_TRUE(body.contains(QStringLiteral("Sumar respins"))) << body.toStdString();
  EXPECT_FALSE(fs::exists(job / "Attachments" / "A4200_De_Semnat.p7b.pdf"));
}

TEST_F(ExportXmlFormTest, TheExportIsMailedThroughTheOutbox) {
  {
    auto items = EmailReportItems();
    const std::vector<std::pair<const char*, bool>> recipients = {
        {"x@y.ro", true}, {"X@y.ro", true}, {"z@w.ro", false}, {"", true}};
    for (const auto& [address, active] : recipients)
      items->push_back(std::make_unique<TEmailReportItem>(TEmailReportItem{QString::fromUtf8(address), active}));
  }
  TF_XML_Export& f = Open();
  // Filled once at creation: every address once, inactive ones too.
  QStringList offered;
  for (int i = 0; i < f.FComboEmail->count(); ++i) offered << f.FComboEmail->itemText(i);
  EXPECT_EQ(offered, (QStringList{QStringLiteral("x@y.ro"), QStringLiteral("z@w.ro")}));
  ExportToDonePanel();
  // The send button waits for the declaration.
  f.FComboEmail->setEditText(QStringLiteral("a@b.c"));
  EXPECT_FALSE(f.FButtonSendMail->isEnabled());
  RunHeld();
  const std::vector<std::pair<const char*, bool>> rule = {
      {"a@b", false}, {"a@b.c", true}, {"a @b.c", false}, {" a@b.c ", true}, {"a@b.", false}, {"a@@b.c", false}};
  for (const auto& [address, enabled] : rule) {
    f.FComboEmail->setEditText(QLatin1String(address));
    EXPECT_EQ(f.FButtonSendMail->isEnabled(), enabled) << address;
  }

  // "Trimite": one job for that one address, watched.
  f.FComboEmail->setEditText(QStringLiteral(" a@b.c "));
  f.FButtonSendMail->click();
  f.ButtonSendMailClick();  // a second press while watched does nothing
  ASSERT_EQ(OutBoxJobs().size(), 1u);
  const fs::path job = fs::path(OutBoxFolderPath().toStdString()) / OutBoxJobs()[0].toStdString();
  EXPECT_EQ(testsupport::ReadFileBytes(job / "destination.txt"), "\xEF\xBB\xBF" "a@b.c");
  EXPECT_EQ(f.FLabelMail->text(), U("Se trimite emailul către a@b.c..."));
  EXPECT_TRUE(f.FMailTimer->isActive());
  EXPECT_EQ(f.FMailTimer->interval(), 500);
  EXPECT_FALSE(f.FButtonSendMail->isEnabled());
  f.MailTimerTimer();
  EXPECT_EQ(f.FLabelMail->text(), U("Se trimite emailul către a@b.c..."));

  // The sender sends it and moves it to "SentBox".
  testsupport::TSmtpTestServer server({});
  TEmailSenderOptions options;
  options.Clock = [] { return QDateTime::currentDateTime().addSecs(30); };
  TEmailSenderThread sender(options);
  sender.SetSMTPHost(QStringLiteral("127.0.0.2"));
  sender.SetSMTPPort(server.Port());
  sender.SetSMTPUser(QString());
  sender.SetSMTPPassword(QString());
  sender.RunPass();
  EXPECT_EQ(server.MessageCount(), 1u);
  EXPECT_FALSE(fs::exists(job));
  f.MailTimerTimer();
  EXPECT_EQ(f.FLabelMail->text(), U("Emailul a fost trimis către a@b.c."));
  EXPECT_TRUE(LabelColor(f.FLabelMail).contains(QStringLiteral("#009846")));
  EXPECT_FALSE(f.FMailTimer->isActive());
  EXPECT_TRUE(f.FButtonSendMail->isEnabled());
  SaveScreenshot(&f, "export-xml-done-mailed");

  // A second mail nobody sends: still waiting at 60 s, the queue message
  // after; the job stays in the outbox.
  SetEmailGeneratorClock([] { return QDateTime(QDate(2024, 4, 15), QTime(10, 5, 0)); });
  f.FComboEmail->setEditText(QStringLiteral("c@d.ro"));
  f.FButtonSendMail->click();
  ASSERT_EQ(OutBoxJobs().size(), 1u);
  now = now.addSecs(60);
  f.MailTimerTimer();
  EXPECT_TRUE(f.FMailTimer->isActive());
  EXPECT_EQ(f.FLabelMail->text(), U("Se trimite emailul către c@d.ro..."));
  now = now.addSecs(1);
  f.MailTimerTimer();
  EXPECT_FALSE(f.FMailTimer->isActive());
  EXPECT_EQ(f.FLabelMail->text(), U("Emailul nu a plecat încă: rămâne în coada de trimitere și va fi reîncercat "
                                    "automat. Verificați setările de email."));
  EXPECT_TRUE(LabelColor(f.FLabelMail).contains(QStringLiteral("#f65659")));
  EXPECT_EQ(OutBoxJobs().size(), 1u);
  EXPECT_TRUE(f.FButtonSendMail->isEnabled());
}

TEST_F(ExportXmlFormTest, ScreenshotsOfTheRangePages) {
  TF_XML_Export& f = Open();
  SaveScreenshot(&f, "export-xml-month");
  f.ButonRaportDupaData->click();
  SaveScreenshot(&f, "export-xml-date");
  ChooseZ(QStringLiteral("120"), QStringLiteral("131"));
  EXPECT_TRUE(fs::exists(SaveScreenshot(&f, "export-xml-z")));
}

// The export folder on a share that stopped answering (a FUSE mount that
// never answers): the window is never held by it. Skipped, with the
// reason, where this machine cannot mount a FUSE file system.
class ExportXmlFolderNotAnsweringTest : public ExportXmlFormTest {
 protected:
  void SetUp() override {
    ExportXmlFormTest::SetUp();
    if (!mount.Available()) GTEST_SKIP() << mount.Why();
    picker->LooksItself = true;
    ticks.setInterval(50);
    QObject::connect(&ticks, &QTimer::timeout, [this] { ++ticked; });
    ticks.start();
  }
  void TearDown() override {
    ticks.stop();
    ExportXmlFormTest::TearDown();
    // The calls still waiting there return.
    mount.End();
  }

  // What the window says under "Start Export" of a folder that does not
  // answer.
  static QString NotAnswering(const QString& AFolder) {
    return U("Folderul %1 nu răspunde: discul sau partajarea de rețea pe care se află nu mai răspunde, așa că "
             "exportul nu poate fi făcut acolo. Alegeți alt folder sau reveniți după ce răspunde din nou.")
        .arg(AFolder);
  }

  testsupport::TUnansweringMount mount;
  // A timer of the window's thread.
  QTimer ticks;
  int ticked = 0;
};

// Shown with the remembered folder there: the window goes on answering, the
// folder stays shown and is said not to answer; an export started there
// starts nothing and writes nothing, the window answering meanwhile; a
// folder that answers is then chosen and the export is made there as
// before.
TEST_F(ExportXmlFolderNotAnsweringTest, ARememberedFolderThatDoesNotAnswerNeverHoldsTheWindow) {
  const QString hung = Q(mount.Unanswering() / "ExporturiXML");
  SetSetting(QStringLiteral("PreviousXMLExportPath"), hung);
  TF_XML_Export& f = Open();
  EXPECT_EQ(f.EditPath->text(), hung);
  ASSERT_TRUE(testsupport::PumpUntil([&] { return f.LabelFolderState->text() == NotAnswering(hung); }));
  EXPECT_GE(ticked, 3);
  EXPECT_EQ(f.EditPath->text(), hung);
  EXPECT_TRUE(f.LabelFolderState->isVisible());
  EXPECT_TRUE(Choosing());
  SaveScreenshot(&f, "export-xml-folder-not-answering");

  // "Start Export" there: looked at, said again, nothing started.
  ChooseZ(QStringLiteral("5"), QStringLiteral("5"));
  f.StartButton->click();
  EXPECT_EQ(f.LabelFolderState->text(), U("Se verifică folderul %1…").arg(hung));
  EXPECT_FALSE(f.StartButton->isEnabled());
  EXPECT_FALSE(f.ButtonChangePath->isEnabled());
  ASSERT_TRUE(testsupport::PumpUntil([&] { return Choosing() && f.LabelFolderState->text() == NotAnswering(hung); }));
  EXPECT_EQ(f.Exporter(), nullptr);
  EXPECT_TRUE(held.empty());
  EXPECT_TRUE(device->Calls().empty());
  EXPECT_TRUE(boxes->Boxes.empty());
  EXPECT_TRUE(f.ButtonChangePath->isEnabled());
  EXPECT_EQ(GetSetting(QStringLiteral("PreviousXMLExportPath")), hung);

  // Another folder, one that answers: chosen, nothing said; the export
  // goes there as before and is remembered.
  picker->Folder = Q(exports);
  f.ButtonChangePath->click();
  EXPECT_EQ(f.EditPath->text(), Q(exports));
  EXPECT_EQ(f.LabelFolderState->text(), QString());
  f.StartButton->click();
  ASSERT_TRUE(testsupport::PumpUntil([&] { return f.FDonePanel->isVisible(); }));
  EXPECT_TRUE(boxes->Boxes.empty());
  EXPECT_EQ(f.Exporter()->FinalDestinationFolder.toStdString(), (exports / "Export XML Interval Z 5-5").string());
  EXPECT_TRUE(fs::exists(exports / "Export XML Interval Z 5-5" / "CE000123_Z0005.p7b"));
  EXPECT_EQ(GetSetting(QStringLiteral("PreviousXMLExportPath")), Q(exports));
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
}  // namespace uitest
