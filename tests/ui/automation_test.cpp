// The document timer's Z pass and monthly export, the online timer's start
// of the journal upload, and the services the window starts for them.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QLabel>
#include <QProgressBar>
#include <QStackedWidget>

#include <QCoreApplication>
#include <QFile>
#include <QThreadPool>
#include <QTimer>

#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

#include "app/foundation/u_criticals.h"
#include "app/services/online/u_thread_interogare_http.h"
#include "tests/support/fake_online_service.h"
#include "tests/support/fresh_file_blocker.h"
#include "tests/support/qt_test_application.h"
#include "tests/support/qt_text.h"
#include "tests/ui/automation_fixture.h"

namespace uitest {
namespace {
namespace VORNAK_UNITY_ID {

using testsupport::U;

std::string ReadAll(const std::filesystem::path& APath) {
  std::ifstream in(APath, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// ---- The Z pass -------------------------------------------------------------------------

TEST_F(AutomationTest, ValidatorUpdateWithoutAMirrorSaysNothing) {
  TReportAutomationServices services;
  QString message = QStringLiteral("old");
  SetSetting(QStringLiteral("DukMirrorUrl"), QString());
  EXPECT_TRUE(services.UpdateDUK(message));
  EXPECT_TRUE(message.isEmpty());
  // With a mirror the real update runs (a closed loopback port here).
  SetSetting(QStringLiteral("DukMirrorUrl"), QStringLiteral("https://127.0.0.1:1"));
  EXPECT_FALSE(services.UpdateDUK(message));
  EXPECT_TRUE(message.startsWith(QStringLiteral("DUK: versiunile nu pot fi citite de pe server: "))) << message.toStdString();
  SetSetting(QStringLiteral("DukMirrorUrl"), QString());
}

TEST_F(AutomationTest, ZPassProcessesEveryNewZInOrderThenOnlyTheLatestOnFirstRun) {
  SetSetting(QStringLiteral("LastProcessedZ_AB123456"), QStringLiteral("5"));
  auto form = CreateAutomationForm();
  DocumentTick(*form);

  std::vector<QString> expected;
  for (int z = 6; z <= 9; ++z) {
    expected.push_back(QStringLiteral("SimpleGetZReport %1").arg(z));
    expected.push_back(QStringLiteral("GetXMLForZNumber %1").arg(z));
  }
  std::vector<QString> work;
  for (const QString& line : Device->Log())
    if (line.startsWith(QLatin1String("SimpleGetZReport")) || line.startsWith(QLatin1String("GetXMLForZNumber")))
      work.push_back(line);
  EXPECT_EQ(work, expected);
  EXPECT_EQ(Automation->Mails, QStringList({QStringLiteral("Z AB123456 6 Raport Z 6"), QStringLiteral("Z AB123456 7 Raport Z 7"),
                                            QStringLiteral("Z AB123456 8 Raport Z 8"), QStringLiteral("Z AB123456 9 Raport Z 9")}));
  for (int z = 6; z <= 9; ++z)
    EXPECT_EQ(ReadAll(Temp / "DailyXML" / QStringLiteral("AB123456_Z%1.p7b").arg(z, 4, 10, QLatin1Char('0')).toStdString()),
              "semnat " + std::to_string(z));
  EXPECT_EQ(StoredLastZ(), 9);
  EXPECT_EQ(History(*form).last(), U("OK|Email system: Extragere raporte și XML pentru Z-urile: 6 - 9"));
  EXPECT_FALSE(form->FWeAreCheckingForNewZReports);

  // Nothing new: the next pass does nothing and shows nothing.
  const int lines = form->ListBoxMainLog->count();
  DocumentTick(*form);
  EXPECT_EQ(Automation->Mails.size(), 4);
  EXPECT_EQ(form->ListBoxMainLog->count(), lines);

  // A device seen for the first time: only its latest Z.
  SetSetting(QStringLiteral("LastProcessedZ_AB123456"), QStringLiteral("-1"));
  Device->LastZ = 120;
  Automation->Mails.clear();
  DocumentTick(*form);
  EXPECT_EQ(Automation->Mails, QStringList({QStringLiteral("Z AB123456 120 Raport Z 120")}));
  EXPECT_EQ(Device->LogOf(QStringLiteral("GetXMLForZNumber")).size(), 5u);
  EXPECT_EQ(StoredLastZ(), 120);
  EXPECT_EQ(History(*form).last(), U("OK|Email system: Extragere raport și XML pentru Z-ul 120"));
}

TEST_F(AutomationTest, WithoutDailyRecipientsSignedFilesAreCachedAndZRecorded) {
  SetSetting(QStringLiteral("LastProcessedZ_AB123456"), QStringLiteral("7"));
  Automation->Daily = QStringList();
  auto form = CreateAutomationForm();
  DocumentTick(*form);
  EXPECT_TRUE(Device->LogOf(QStringLiteral("SimpleGetZReport")).empty());
  EXPECT_TRUE(Automation->Mails.isEmpty());
  EXPECT_EQ(Device->LogOf(QStringLiteral("GetXMLForZNumber")),
            (std::vector<QString>{QStringLiteral("GetXMLForZNumber 8"), QStringLiteral("GetXMLForZNumber 9")}));
  EXPECT_TRUE(std::filesystem::exists(Temp / "DailyXML" / "AB123456_Z0009.p7b"));
  EXPECT_EQ(StoredLastZ(), 9);
}

TEST_F(AutomationTest, FailingMailStopsThePassAndTheNextPassStartsAtThatZ) {
  SetSetting(QStringLiteral("LastProcessedZ_AB123456"), QStringLiteral("5"));
  Automation->ZMailFails = {7};
  auto form = CreateAutomationForm();
  DocumentTick(*form);
  EXPECT_EQ(StoredLastZ(), 6);
  EXPECT_EQ(Automation->Mails, QStringList({QStringLiteral("Z AB123456 6 Raport Z 6")}));
  // Z 7's signed file was not fetched either: the pass stopped at its mail.
  EXPECT_EQ(Device->LogOf(QStringLiteral("GetXMLForZNumber")).size(), 1u);
  EXPECT_EQ(History(*form).last(), U("Eroare|Email system: mail Z 7 refuzat"));
  EXPECT_NE(GeneralLogText().find("CheckAndProcessZReports\r\nmail Z 7 refuzat"), std::string::npos);
  EXPECT_FALSE(form->FWeAreCheckingForNewZReports);

  Automation->ZMailFails.clear();
  DocumentTick(*form);
  EXPECT_EQ(Automation->Mails.mid(1), QStringList({QStringLiteral("Z AB123456 7 Raport Z 7"), QStringLiteral("Z AB123456 8 Raport Z 8"),
                                                   QStringLiteral("Z AB123456 9 Raport Z 9")}));
  EXPECT_EQ(StoredLastZ(), 9);
  EXPECT_EQ(History(*form).last(), U("OK|Email system: Extragere raporte și XML pentru Z-urile: 7 - 9"));
}

TEST_F(AutomationTest, UnreadableReportTextOrSerialEndsThePassWithTheDeviceText) {
  struct TCase {
    const char* Name;
    std::function<void(TZFakeDevice&)> Break;
    const char* Line;
  };
  const TCase cases[] = {
      {"report text", [](TZFakeDevice& d) { d.ZTextFails = {8}; }, "Eroare|Email system: raport Z necitit"},
      {"serial", [](TZFakeDevice& d) { d.SerialOk = false; }, "Eroare|Email system: seria necitita"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    SetSetting(QStringLiteral("LastProcessedZ_AB123456"), QStringLiteral("7"));
    PrepareDevice = c.Break;
    auto form = CreateAutomationForm();
    DocumentTick(*form);
    EXPECT_EQ(History(*form).last(), U(c.Line));
    EXPECT_EQ(StoredLastZ(), 7);
  }
}

TEST_F(AutomationTest, SignedFileThatFailsIsLoggedKeepsTheCachedFileAndTheZCounts) {
  SetSetting(QStringLiteral("LastProcessedZ_AB123456"), QStringLiteral("8"));
  // An earlier, whole copy of Z 9's file is in the cache.
  std::ofstream(Temp / "DailyXML" / "AB123456_Z0009.p7b", std::ios::binary) << "copie veche";
  PrepareDevice = [](TZFakeDevice& d) { d.XmlFails = {9}; };
  auto form = CreateAutomationForm();
  DocumentTick(*form);
  EXPECT_EQ(StoredLastZ(), 9);
  EXPECT_EQ(ReadAll(Temp / "DailyXML" / "AB123456_Z0009.p7b"), "copie veche");
  EXPECT_NE(GeneralLogText().find("CheckAndProcessZReports GetCacheXML\r\nXML indisponibil"), std::string::npos);
  EXPECT_EQ(History(*form).last(), U("OK|Email system: Extragere raport și XML pentru Z-ul 9"));
}

TEST_F(AutomationTest, SettingsFileThatCannotBeWrittenDoesNotMailTheSameZAgain) {
  SetSetting(QStringLiteral("LastProcessedZ_AB123456"), QStringLiteral("8"));
  auto form = CreateAutomationForm();
  // No file can be made beside the settings file: every write fails.
  {
    testsupport::TFreshFileBlocker blocker(std::filesystem::path(SettingsFilePath().toStdString()).parent_path());
    DocumentTick(*form);
  }
  EXPECT_EQ(Automation->Mails, QStringList({QStringLiteral("Z AB123456 9 Raport Z 9")}));
  ASSERT_FALSE(History(*form).isEmpty());
  EXPECT_TRUE(History(*form).last().startsWith(QLatin1String("Eroare|Email system: ")));
  // The settings store keeps the value it could not write: the next pass
  // does not mail Z 9 again.
  DocumentTick(*form);
  EXPECT_EQ(Automation->Mails.size(), 1);
}

// A last Z that leaves nothing to mail: none yet, a nonsense answer, or one
// below what is already recorded. Nothing is fetched, mailed or recorded.
TEST_F(AutomationTest, LastZThatLeavesNothingToMail) {
  struct TCase {
    const char* Name;
    const char* Recorded;
    int LastZ;
  };
  const TCase cases[] = {
      {"no Z report yet, first run", "-1", 0},
      {"negative, first run", "-1", -3},
      {"lower than the one recorded", "8", 5},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    SetSetting(QStringLiteral("LastProcessedZ_AB123456"), QLatin1String(c.Recorded));
    PrepareDevice = [&](TZFakeDevice& d) { d.LastZ = c.LastZ; };
    Automation->Mails.clear();
    auto form = CreateAutomationForm();
    DocumentTick(*form);
    EXPECT_TRUE(Device->LogOf(QStringLiteral("SimpleGetZReport")).empty());
    EXPECT_TRUE(Device->LogOf(QStringLiteral("GetXMLForZNumber")).empty());
    EXPECT_TRUE(Automation->Mails.isEmpty());
    EXPECT_EQ(StoredLastZ(), QByteArray(c.Recorded).toInt());
    EXPECT_TRUE(HistoryWith(*form, QStringLiteral("Email system")).isEmpty());
    EXPECT_FALSE(form->FWeAreCheckingForNewZReports);
  }
}

// The program stopped while a mailed Z's signed file is fetched: started
// again, it does not mail that Z a second time.
TEST_F(AutomationTest, ProgramStoppedWhileTheSignedFileIsFetchedDoesNotMailTheZAgain) {
  SetSetting(QStringLiteral("LastProcessedZ_AB123456"), QStringLiteral("8"));
  const QString settings = SettingsFilePath();
  QByteArray atStop;
  PrepareDevice = [&](TZFakeDevice& d) {
    d.BeforeSignedFile = [&](int) {
      QFile file(settings);
      if (file.open(QIODevice::ReadOnly)) atStop = file.readAll();
    };
  };
  auto form = CreateAutomationForm();
  DocumentTick(*form);
  ASSERT_EQ(Automation->Mails, QStringList({QStringLiteral("Z AB123456 9 Raport Z 9")}));
  form.reset();
  // What the stopped program left on disk is what the new one reads.
  ASSERT_FALSE(atStop.isEmpty());
  {
    QFile file(settings);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(atStop);
  }
  ASSERT_TRUE(LoadSettings(settings));
  auto restarted = CreateAutomationForm();
  DocumentTick(*restarted);
  EXPECT_EQ(Automation->Mails.size(), 1);
  EXPECT_EQ(StoredLastZ(), 9);
}

TEST_F(AutomationTest, DocumentTickGates) {
  struct TCase {
    const char* Name;
    std::function<void(AutomationTest&, TForm1&)> Arrange;
    bool PassStarts;
  };
  const TCase cases[] = {
      {"in error", [](AutomationTest&, TForm1& f) { f.FWeAreInError = true; }, false},
      {"suspended", [](AutomationTest&, TForm1&) { SuspendDeviceAccess(); }, false},
      {"pass running", [](AutomationTest&, TForm1& f) { f.FWeAreCheckingForNewZReports = true; }, false},
      {"monthly chain running", [](AutomationTest&, TForm1& f) { f.FWeAreCheckingIfWeNeedToSendXML = true; }, false},
      {"not fiscalised", [](AutomationTest& t, TForm1&) { t.Device->Fiscalized = false; }, false},
      {"fiscalisation unreadable", [](AutomationTest& t, TForm1&) { t.Device->FiscalizedOk = false; }, false},
      {"Z pending", [](AutomationTest& t, TForm1&) { t.Device->ZPending = true; }, false},
      {"pending-Z query failing", [](AutomationTest& t, TForm1&) {
         t.Device->ZPending = true;
         t.Device->ZPendingOk = false;
       }, true},
      {"no serial number",
       [](AutomationTest&, TForm1&) { SetSetting(QStringLiteral("LastKnownSerialNumber"), QString()); }, false},
      {"serial number that makes no settings key",
       [](AutomationTest&, TForm1&) { SetSetting(QStringLiteral("LastKnownSerialNumber"), QStringLiteral("AB=123456")); },
       false},
      {"all clear", [](AutomationTest&, TForm1&) {}, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    SetSetting(QStringLiteral("LastKnownSerialNumber"), QStringLiteral("AB123456"));
    SetSetting(QStringLiteral("LastProcessedZ_AB123456"), QStringLiteral("8"));
    auto form = CreateAutomationForm();
    c.Arrange(*this, *form);
    form->Timer_Check_DocumentsTimer();
    EXPECT_EQ(Tasks.Pending(), c.PassStarts ? 1u : 0u);
    Tasks.RunAll();
    EXPECT_EQ(StoredLastZ(), c.PassStarts ? 9 : 8);
    while (IsDeviceAccessSuspended()) ResumeDeviceAccess();
  }
}

TEST_F(AutomationTest, DocumentTickDoesNotWaitForALockHeldElsewhere) {
  SetSetting(QStringLiteral("LastProcessedZ_AB123456"), QStringLiteral("8"));
  auto form = CreateAutomationForm();
  std::mutex m;
  std::condition_variable cv;
  bool held = false;
  bool release = false;
  std::thread holder([&] {
    Lock.Acquire();
    {
      std::unique_lock lock(m);
      held = true;
      cv.notify_all();
      cv.wait(lock, [&] { return release; });
    }
    Lock.Release();
  });
  {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return held; });
  }
  form->Timer_Check_DocumentsTimer();
  form->ButtonSyncLocalEJClick();
  EXPECT_EQ(Tasks.Pending(), 0u);
  EXPECT_TRUE(Device->Log().empty());
  EXPECT_TRUE(Automation->SyncStarts.empty());
  {
    std::lock_guard lock(m);
    release = true;
  }
  cv.notify_all();
  holder.join();
  DocumentTick(*form);
  EXPECT_EQ(StoredLastZ(), 9);
}

// ---- The wait after a new Z report ---------------------------------------------------------

TEST_F(AutomationTest, DelayMinutesFromSettingOrProfile) {
  struct TCase {
    const char* Maker;
    const char* Value;
    int Minutes;
  };
  const TCase cases[] = {{"Daisy", "", 4},   {"Daisy", "abc", 4}, {"Daisy", "-3", 0}, {"Datecs", "-3", 0},
                         {"Datecs", "abc", 0}, {"Celdra", "7", 7},  {"Celdra", "", 0}};
  auto form = CreateAutomationForm();
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Maker) + " " + c.Value);
    SetSetting(QStringLiteral("CashRegisterType"), QLatin1String(c.Maker));
    SetSetting(QStringLiteral("ZOperationsDelayMinutes_") + QLatin1String(c.Maker), QLatin1String(c.Value));
    EXPECT_EQ(form->GetZOperationsDelayMinutes(), c.Minutes);
  }
}

TEST_F(AutomationTest, NewZIsWaitedForFromWhenAPassFirstSawIt) {
  // Daisy without a setting: four minutes.
  SetSetting(QStringLiteral("CashRegisterType"), QStringLiteral("Daisy"));
  SetSetting(QStringLiteral("LastProcessedZ_AB123456"), QStringLiteral("9"));
  auto form = CreateAutomationForm();
  // The first pass after start-up sees Z 10 and does not wait for it.
  Device->LastZ = 10;
  WallNow = QDateTime(QDate(2025, 4, 15), QTime(9, 0, 0));
  DocumentTick(*form);
  EXPECT_EQ(StoredLastZ(), 10);
  EXPECT_EQ(form->LastSeenZ(), 10);
  EXPECT_FALSE(form->ZSeenAt().isValid());
  EXPECT_FALSE(form->InZOperationsDelay());

  // Z 11 is first seen at 10:00:30.
  Device->LastZ = 11;
  WallNow = QDateTime(QDate(2025, 4, 15), QTime(10, 0, 30));
  DocumentTick(*form);
  EXPECT_EQ(StoredLastZ(), 10);
  EXPECT_EQ(form->ZSeenAt(), WallNow);
  EXPECT_FALSE(form->FWeAreCheckingForNewZReports);
  WallNow = QDateTime(QDate(2025, 4, 15), QTime(10, 4, 29));
  EXPECT_TRUE(form->InZOperationsDelay());
  DocumentTick(*form);
  EXPECT_EQ(StoredLastZ(), 10);
  EXPECT_EQ(form->ZSeenAt(), QDateTime(QDate(2025, 4, 15), QTime(10, 0, 30)));
  WallNow = QDateTime(QDate(2025, 4, 15), QTime(10, 4, 30));
  EXPECT_FALSE(form->InZOperationsDelay());
  DocumentTick(*form);
  EXPECT_EQ(StoredLastZ(), 11);
}

TEST_F(AutomationTest, OnlineStartHoldsOffDuringTheWait) {
  SetSetting(QStringLiteral("ZOperationsDelayMinutes_Celdra"), QStringLiteral("4"));
  SetSetting(QStringLiteral("LastProcessedZ_AB123456"), QStringLiteral("9"));
  auto form = CreateAutomationForm();
  DocumentTick(*form);  // sees Z 9 at start-up
  Device->LastZ = 10;
  WallNow = QDateTime(QDate(2025, 4, 15), QTime(10, 0, 30));
  DocumentTick(*form);
  WallNow = QDateTime(QDate(2025, 4, 15), QTime(10, 4, 29));
  form->TimerVornakOnlineTimer();
  EXPECT_TRUE(Automation->SyncStarts.empty());
  WallNow = QDateTime(QDate(2025, 4, 15), QTime(10, 4, 30));
  form->TimerVornakOnlineTimer();
  EXPECT_EQ(Automation->SyncStarts.size(), 1u);
}

// ---- The monthly export -----------------------------------------------------------------

class MonthlyExportTest : public AutomationTest {
 protected:
  void SetUp() override {
    AutomationTest::SetUp();
    Automation->Monthly = QStringList{QStringLiteral("lunar@magazin.ro")};
    SetSetting(QStringLiteral("LastProcessedZ_AB123456"), QStringLiteral("8"));
  }
  // A window and one pass that processes Z 9 without a mail failure.
  std::unique_ptr<TForm1> PassWithNewZ() {
    auto form = CreateAutomationForm();
    DocumentTick(*form);
    return form;
  }
};

TEST_F(MonthlyExportTest, ExportsThePreviousMonthOnceFromTheSecondDay) {
  WallNow = QDateTime(QDate(2025, 4, 1), QTime(12, 0));
  auto form = PassWithNewZ();
  EXPECT_EQ(Automation->ExportersMade, 0);
  EXPECT_TRUE(StoredMonth().isEmpty());

  WallNow = QDateTime(QDate(2025, 4, 2), QTime(12, 0));
  SetSetting(QStringLiteral("LastProcessedZ_AB123456"), QStringLiteral("8"));
  DocumentTick(*form);
  EXPECT_EQ(Automation->Exporter->Ranges, (std::vector<std::pair<int, int>>{{3, 2025}}));
  EXPECT_EQ(Automation->Exporter->Device, Device);
  EXPECT_EQ(Automation->Exporter->Starts, 1);
  EXPECT_EQ(Automation->A4200Folders, QStringList({QStringLiteral("/tmp/Temp_XML_Mail")}));
  EXPECT_EQ(Automation->Mails.last(), QStringLiteral("XML AB123456 /tmp/Temp_XML_Mail/A4200_De_Semnat.p7b.pdf|"));
  EXPECT_EQ(StoredMonth(), QStringLiteral("032025"));
  EXPECT_EQ(HistoryWith(*form, QStringLiteral("XML Email system")),
            QStringList({QStringLiteral("Info|XML Email system: Start generare Email luna 3 2025"),
                         QStringLiteral("OK|XML Email system: Luna 3 2025")}));
  EXPECT_FALSE(form->FWeAreCheckingIfWeNeedToSendXML);

  // Recorded: the next pass with a new Z does not export it again.
  SetSetting(QStringLiteral("LastProcessedZ_AB123456"), QStringLiteral("8"));
  DocumentTick(*form);
  EXPECT_EQ(Automation->ExportersMade, 1);
}

TEST_F(MonthlyExportTest, InJanuaryThePreviousMonthIsDecemberOfTheYearBefore) {
  WallNow = QDateTime(QDate(2026, 1, 15), QTime(12, 0));
  SetSetting(QStringLiteral("LastXMLProcessedMonthAB123456"), QStringLiteral("112025"));
  auto form = PassWithNewZ();
  EXPECT_EQ(Automation->Exporter->Ranges, (std::vector<std::pair<int, int>>{{12, 2025}}));
  EXPECT_EQ(StoredMonth(), QStringLiteral("122025"));
}

TEST_F(MonthlyExportTest, PassWithoutNewZOrWithoutMonthlyRecipientsDoesNotLookAtTheMonth) {
  SetSetting(QStringLiteral("LastProcessedZ_AB123456"), QStringLiteral("9"));
  auto form = PassWithNewZ();
  EXPECT_EQ(Automation->ExportersMade, 0);
  Automation->Monthly = QStringList();
  SetSetting(QStringLiteral("LastProcessedZ_AB123456"), QStringLiteral("8"));
  DocumentTick(*form);
  EXPECT_EQ(Automation->ExportersMade, 0);
  EXPECT_TRUE(StoredMonth().isEmpty());
}

TEST_F(MonthlyExportTest, OutcomesOfTheChain) {
  struct TCase {
    const char* Name;
    std::function<void(TRecordingAutomation&, TZFakeDevice&)> Arrange;
    QStringList Lines;  // the history lines after the pass's own
    QString Month;      // what is recorded
    QString Mail;       // the last mail, when one is made
  };
  const TCase cases[] = {
      {"month without Z reports",
       [](TRecordingAutomation& a, TZFakeDevice&) {
         a.Exporter->RangeOk = false;
         a.Exporter->NoZ = true;
       },
       {U("OK|XML Email system: Luna 3 2025 fără rapoarte Z, email trimis")}, QStringLiteral("032025"),
       QStringLiteral("NoZ AB123456 3 2025")},
      {"no-Z mail failing",
       [](TRecordingAutomation& a, TZFakeDevice&) {
         a.Exporter->RangeOk = false;
         a.Exporter->NoZ = true;
         a.NoZMailFails = true;
       },
       {QStringLiteral("Eroare|XML Email system: mail fara Z refuzat Luna 3 2025")}, QString(), QString()},
      {"range refused",
       [](TRecordingAutomation& a, TZFakeDevice&) { a.Exporter->RangeOk = false; },
       {QStringLiteral("Eroare|XML Email system: SetXMLRangeMonth interval refuzat")}, QString(), QString()},
      {"export error",
       [](TRecordingAutomation& a, TZFakeDevice&) {
         a.Exporter->RunError = QStringLiteral("fisier lipsa");
         a.Exporter->RunOutcome = TAnafZExportCompletedKind::ekFailed;
       },
       {QStringLiteral("Info|XML Email system: Start generare Email luna 3 2025"),
        QStringLiteral("Eroare|XML Email system: fisier lipsa Luna 3 2025")},
       QString(), QString()},
      {"A4200 not produced",
       [](TRecordingAutomation& a, TZFakeDevice&) {
         a.A4200Ok = false;
         a.A4200Error = QStringLiteral("Java lipseste");
       },
       {QStringLiteral("Info|XML Email system: Start generare Email luna 3 2025"),
        U("Eroare|Declarația A4200 nu a putut fi generată: Java lipseste"),
        QStringLiteral("OK|XML Email system: Luna 3 2025")},
       QStringLiteral("032025"), QStringLiteral("XML AB123456 |Java lipseste")},
      {"A4200 raising",
       [](TRecordingAutomation& a, TZFakeDevice&) { a.A4200Raises = true; },
       {QStringLiteral("Info|XML Email system: Start generare Email luna 3 2025"),
        U("Eroare|Declarația A4200 nu a putut fi generată: validatorul a cazut"),
        QStringLiteral("OK|XML Email system: Luna 3 2025")},
       QStringLiteral("032025"), QStringLiteral("XML AB123456 |validatorul a cazut")},
      {"export mail failing",
       [](TRecordingAutomation& a, TZFakeDevice&) { a.XMLMailFails = true; },
       {QStringLiteral("Info|XML Email system: Start generare Email luna 3 2025"),
        QStringLiteral("Eroare|XML Email system: mail XML refuzat Luna 3 2025")},
       QString(), QString()},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Automation = std::make_shared<TRecordingAutomation>();
    SetUp();
    WallNow = QDateTime(QDate(2025, 4, 20), QTime(12, 0));
    auto form = CreateAutomationForm();
    c.Arrange(*Automation, *Device);
    DocumentTick(*form);
    QStringList lines = History(*form);
    const int pass = static_cast<int>(lines.indexOf(U("OK|Email system: Extragere raport și XML pentru Z-ul 9")));
    ASSERT_GE(pass, 0);
    EXPECT_EQ(lines.mid(pass + 1), c.Lines);
    EXPECT_EQ(StoredMonth(), c.Month);
    if (!c.Mail.isEmpty()) {
      EXPECT_EQ(Automation->Mails.last(), c.Mail);
    }
    EXPECT_FALSE(form->FWeAreCheckingIfWeNeedToSendXML);
  }
}

// The month mailed but the settings file not written: said in the history,
// the chain ends (the next Z pass is not held back) and the month is not
// mailed again while the program runs.
TEST_F(MonthlyExportTest, SettingsFileThatCannotBeWrittenAfterTheMailEndsTheChain) {
  std::optional<testsupport::TFreshFileBlocker> blocker;
  Automation->OnMonthlyMail = [&] {
    blocker.emplace(std::filesystem::path(SettingsFilePath().toStdString()).parent_path());
  };
  for (const bool noZ : {false, true}) {
    SCOPED_TRACE(noZ ? "month without Z reports" : "month with Z reports");
    SetSetting(QStringLiteral("LastXMLProcessedMonthAB123456"), QString());
    SetSetting(QStringLiteral("LastProcessedZ_AB123456"), QStringLiteral("8"));
    Automation->Exporter->RangeOk = !noZ;
    Automation->Exporter->NoZ = noZ;
    Automation->Mails.clear();
    auto form = PassWithNewZ();
    blocker.reset();
    ASSERT_EQ(Automation->Mails.size(), 2);
    EXPECT_TRUE(Automation->Mails.last().startsWith(QLatin1String(noZ ? "NoZ " : "XML ")));
    EXPECT_FALSE(form->FWeAreCheckingIfWeNeedToSendXML);
    ASSERT_FALSE(History(*form).isEmpty());
    EXPECT_TRUE(History(*form).last().startsWith(QLatin1String("Eroare|XML Email system: "))) << History(*form).last().toStdString();
    EXPECT_EQ(StoredMonth(), QStringLiteral("032025"));

    // The next Z pass runs and does not mail the month again.
    Device->LastZ = 10;
    DocumentTick(*form);
    EXPECT_EQ(Automation->Mails.size(), 3);
    EXPECT_TRUE(Automation->Mails.last().startsWith(QLatin1String("Z ")));
  }
}

TEST_F(MonthlyExportTest, UnreadableSerialNumberEndsTheChain) {
  WallNow = QDateTime(QDate(2025, 4, 20), QTime(12, 0));
  // Daily recipients would need the serial number too.
  Automation->Daily = QStringList();
  PrepareDevice = [](TZFakeDevice& d) { d.SerialOk = false; };
  auto form = PassWithNewZ();
  EXPECT_EQ(History(*form).last(), QStringLiteral("Eroare|XML Email system: seria necitita"));
  EXPECT_TRUE(Automation->Exporter->Ranges.empty());
  EXPECT_FALSE(form->FWeAreCheckingIfWeNeedToSendXML);
  EXPECT_TRUE(StoredMonth().isEmpty());
}

// ---- The online tick --------------------------------------------------------------------

TEST_F(AutomationTest, OnlineTickGates) {
  struct TCase {
    const char* Name;
    std::function<void(AutomationTest&, TForm1&)> Arrange;
  };
  const TCase cases[] = {
      {"family without the online service",
       [](AutomationTest&, TForm1&) { SetSetting(QStringLiteral("CashRegisterType"), QStringLiteral("Daisy")); }},
      {"not linked", [](AutomationTest& t, TForm1&) { t.Automation->Cloud.Link = false; }},
      {"queue synchronising", [](AutomationTest& t, TForm1&) { t.Automation->Synchronizing = true; }},
      {"upload running", [](AutomationTest& t, TForm1&) { t.Automation->UploadRunning = true; }},
      {"in error", [](AutomationTest&, TForm1& f) { f.FWeAreInError = true; }},
      {"suspended", [](AutomationTest&, TForm1&) { SuspendDeviceAccess(); }},
      {"not fiscalised", [](AutomationTest& t, TForm1&) { t.Device->Fiscalized = false; }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    SetSetting(QStringLiteral("CashRegisterType"), QStringLiteral("Celdra"));
    Automation = std::make_shared<TRecordingAutomation>();
    Automation->QueueFolder = QString::fromStdString((Temp / "Storage").string());
    auto form = CreateAutomationForm();
    c.Arrange(*this, *form);
    const int lines = form->ListBoxMainLog->count();
    QWidget* const page = form->TabOnlineStaus->currentWidget();
    const QString errorText = form->LabelEroareLink->text();
    form->TimerVornakOnlineTimer();
    EXPECT_TRUE(Automation->SyncStarts.empty());
    EXPECT_EQ(form->ListBoxMainLog->count(), lines);
    // Nothing reached the online panel.
    EXPECT_EQ(form->TabOnlineStaus->currentWidget(), page);
    EXPECT_EQ(form->LabelEroareLink->text(), errorText);
    while (IsDeviceAccessSuspended()) ResumeDeviceAccess();
  }
  SetSetting(QStringLiteral("CashRegisterType"), QStringLiteral("Celdra"));
}

TEST_F(AutomationTest, OnlineTickWithoutQueueOrSerialNumberSaysSo) {
  Automation->NoQueue = true;
  auto form = CreateAutomationForm();
  EXPECT_EQ(form->OnlineFileQueue(), nullptr);
  form->TimerVornakOnlineTimer();
  EXPECT_EQ(History(*form).last(), QStringLiteral("Eroare|Vornak Online: local file queue is not initialized."));
  EXPECT_EQ(form->TabOnlineStaus->currentWidget(), form->TErrorLink);
  EXPECT_EQ(form->LabelEroareLink->text(), QStringLiteral("Vornak Online: coada locala nu este initializata."));

  for (const bool readFails : {true, false}) {
    SCOPED_TRACE(readFails ? "serial read fails" : "blank serial");
    Automation = std::make_shared<TRecordingAutomation>();
    Automation->QueueFolder = QString::fromStdString((Temp / "Storage").string());
    PrepareDevice = [readFails](TZFakeDevice& d) {
      if (readFails)
        d.SerialOk = false;
      else
        d.Serial = QStringLiteral("  ");
    };
    auto other = CreateAutomationForm();
    other->TimerVornakOnlineTimer();
    EXPECT_EQ(History(*other).last(), U("Eroare|Vornak Online: casa de marcat nu are seria citită."));
    EXPECT_EQ(other->TabOnlineStaus->currentWidget(), other->TErrorLink);
    EXPECT_EQ(other->LabelEroareLink->text(), QStringLiteral("Vornak Online: casa de marcat nu are seria citita."));
    EXPECT_TRUE(Automation->SyncStarts.empty());
  }
}

TEST_F(AutomationTest, OnlineTickStartsTheUploadWithDeviceSerialAndProgress) {
  auto form = CreateAutomationForm();
  TVornakOnlineFileQueue* queue = form->OnlineFileQueue();
  ASSERT_NE(queue, nullptr);
  EXPECT_EQ(queue->CashRegisterLock(), &Lock);
  form->ButtonSyncLocalEJClick();
  ASSERT_EQ(Automation->SyncStarts, std::vector<TVornakOnlineFileQueue*>{queue});
  EXPECT_EQ(queue->FiscalDevice(), Device);
  EXPECT_EQ(queue->ConnectedSerialNumber(), QStringLiteral("AB123456"));
  EXPECT_FALSE(form->ButtonSyncLocalEJ->isEnabled());
  EXPECT_TRUE(form->ButtonSyncLocalEJ->isHidden());
  // The start resets the panel's progress bar.
  EXPECT_EQ(form->ProgressBarVornakOnline->maximum(), 1);
  EXPECT_EQ(form->ProgressBarVornakOnline->value(), 0);
  ASSERT_TRUE(queue->OnSyncProgress());
  queue->OnSyncProgress()(queue, 30, 200, QStringLiteral("Citire"));
  QCoreApplication::processEvents();
  EXPECT_EQ(form->ProgressBarVornakOnline->maximum(), 200);
  EXPECT_EQ(form->ProgressBarVornakOnline->value(), 30);
  EXPECT_EQ(form->LabelUploadProgress->text(), QStringLiteral("30 din 200 documente pregatite"));
  // The device lock is free again.
  EXPECT_TRUE(Lock.TryAcquire());
  Lock.Release();
}

TEST_F(AutomationTest, DeviceIsBusyWhileTheOnlineLinkReadsAJournalBatch) {
  const std::string key = "5f0c9a1e27b84d36a9e3c1f07d2b6e48a1c3e5f7092b4d6f8e0a2c4e6b8d0f1a";
  testsupport::TFakeOnlineService service(key);
  TVornakOnlineLink::ResetUnitState();
  TVornakOnlineLink::Configure(QString::fromStdString(service.BaseUrl()), QString::fromStdString(key));
  service.Script("/api/v1/device/status", {200, R"({"link":true,"upload_enabled":true})"});
  TVornakOnlineLink::SetDevice(QStringLiteral("AB123456"), TFiscalDeviceKind::fdkCeldra);
  ASSERT_TRUE(testsupport::PumpUntil([] { return TVornakOnlineLink::GetCloudStatus().Link; }, 30000));
  service.Hold(testsupport::TFakeOnlineService::kUploadPath);

  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  Automation->RealLink = true;
  PrepareDevice = [released](TZFakeDevice& d) {
    d.LastDocNo = 20;
    d.BeforeJournalRead = [released] { released.wait(); };
  };
  auto form = CreateAutomationForm();
  EXPECT_FALSE(form->DeviceBusyWithBackgroundWork());
  form->ButtonSyncLocalEJClick();
  ASSERT_EQ(Automation->SyncStarts.size(), 1u);
  ASSERT_TRUE(testsupport::PumpUntil([] { return TVornakOnlineLink::LocalEJBatchInFlight(); }, 30000));
  EXPECT_TRUE(form->DeviceBusyWithBackgroundWork());
  release.set_value();
  ASSERT_TRUE(testsupport::PumpUntil([] { return !TVornakOnlineLink::LocalEJBatchInFlight(); }, 30000));
  EXPECT_FALSE(form->DeviceBusyWithBackgroundWork());
  EXPECT_EQ(Device->LogOf(QStringLiteral("ReportEJByZBillNum")),
            (std::vector<QString>{QStringLiteral("ReportEJByZBillNum 1-20")}));

  service.Release(testsupport::TFakeOnlineService::kUploadPath);
  testsupport::PumpUntil([] { return !TVornakOnlineLink::UploadActivityRunning(); }, 30000);
  testsupport::PumpUntil([] { return THttpQueryThread::Living() == 0; }, 30000);
  QThreadPool::globalInstance()->waitForDone();
  TVornakOnlineLink::ResetUnitState();
}

// ---- Creation ---------------------------------------------------------------------------

TEST_F(AutomationTest, ValidatorUpdateResultGoesToTheHistory) {
  struct TCase {
    const char* Name;
    bool Ok;
    const char* Message;
    bool Raises;
    const char* Line;  // empty: no line
  };
  const TCase cases[] = {
      {"updated", true, "DUK actualizat (2 componente).", false, "Info|DUK actualizat (2 componente)."},
      {"nothing new", true, "", false, ""},
      {"failed", false, "DUK: mirror indisponibil", false, "Eroare|DUK: mirror indisponibil"},
      {"raising", false, "", true, "Eroare|DUK: disc plin"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Automation->DukOk = c.Ok;
    Automation->DukMessage = QLatin1String(c.Message);
    Automation->DukRaises = c.Raises;
    auto form = CreateAutomationForm();
    const QStringList lines = HistoryWith(*form, QStringLiteral("DUK"));
    if (*c.Line)
      EXPECT_EQ(lines, QStringList({QLatin1String(c.Line)}));
    else
      EXPECT_TRUE(lines.isEmpty());
  }
}

TEST_F(AutomationTest, MailThreadThatCannotStartIsReportedAndStartUpGoesOn) {
  CreateMailThread = []() -> TEmailSenderThread* { throw std::runtime_error("folder OutBox blocat"); };
  auto form = CreateAutomationForm();
  EXPECT_EQ(form->MailThread, nullptr);
  EXPECT_TRUE(History(*form).contains(QStringLiteral("Eroare|MailThread:folder OutBox blocat")));
  // Start-up went on past it.
  EXPECT_NE(form->OnlineFileQueue(), nullptr);
}

TEST_F(AutomationTest, OnlineLinkTakesItsAddressFromTheSettingsAtStartUp) {
  SetSetting(QStringLiteral("VornakOnlineUrl"), QStringLiteral("https://127.0.0.1:9/online"));
  auto form = CreateAutomationForm();
  EXPECT_EQ(TVornakOnlineLink::BaseUrl(), QStringLiteral("https://127.0.0.1:9/online"));
  SetSetting(QStringLiteral("VornakOnlineUrl"), DefaultSetting(QStringLiteral("VornakOnlineUrl")));
}

TEST_F(AutomationTest, TimersAreWiredToTheirTicks) {
  SetSetting(QStringLiteral("LastProcessedZ_AB123456"), QStringLiteral("8"));
  auto form = CreateAutomationForm();
  EXPECT_EQ(form->Timer_Check_Documents->interval(), 30000);
  EXPECT_EQ(form->TimerVornakOnline->interval(), 5000);
  // Each timer fires once at the next turn of the event loop.
  form->Timer_Check_Documents->setSingleShot(true);
  form->Timer_Check_Documents->start(0);
  while (form->Timer_Check_Documents->isActive()) QCoreApplication::processEvents();
  Tasks.RunAll();
  EXPECT_EQ(StoredLastZ(), 9);
  form->TimerVornakOnline->setSingleShot(true);
  form->TimerVornakOnline->start(0);
  while (form->TimerVornakOnline->isActive()) QCoreApplication::processEvents();
  EXPECT_EQ(Automation->SyncStarts.size(), 1u);
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
}  // namespace uitest
