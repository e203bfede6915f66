// The queue never waits unsaid: while processing runs and something holds
// the receipts (the register out of paper, silent, a receipt open on it,
// the list of sent receipts that cannot be written, a scan folder the
// program cannot write its answers in, one on a share that does not
// answer), the main page says so under "Stare driver": what holds them,
// how many files wait and what to do, for as long as it lasts. A picture
// of each, to look at: "main-queue-<cause>-<platform>.png". And a resident
// start (at logon) whose scan folder is not there yet starts processing,
// says it waits, makes neither the folder nor its parents, and prints the
// receipts once the folder appears.
#include <gtest/gtest.h>

#include <QLabel>
#include <QListWidget>
#include <QTest>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include <sys/mount.h>

#include "app/foundation/u_settings.h"
#include "app/services/intake/scan_folder_look.h"
#include "app/services/intake/shared_answer_folder.h"
#include "app/widgets/elided_wrap_label.h"
#include "tests/support/fresh_file_blocker.h"
#include "tests/support/temp_dir.h"
#include "tests/support/unanswering_mount.h"
#include "tests/ui/ui_fixture.h"

namespace uitest {
namespace {
namespace VORNAK_UNITY_ID {

namespace fs = std::filesystem;

const QString kNotTaking = QStringLiteral("Bonurile nu se preiau");
const QString kHeld = QStringLiteral("Bonurile noi așteaptă");

QString Q(const fs::path& APath) { return QString::fromStdString(APath.string()); }

class QueueHoldsTest : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    ConfigureConnection(true);
    SetSetting(QStringLiteral("ScanFolder"), Q(Scan.path()));
  }
  void TearDown() override {
    Blocker.reset();
    MainWindowTest::TearDown();
  }

  // The window with processing on, two receipts dropped.
  std::unique_ptr<TForm1> StartWithTwoReceipts() {
    testsupport::WriteFileBytes(Scan.path() / "a.txt", "S^Paine^100^1\r\n");
    testsupport::WriteFileBytes(Scan.path() / "b.txt", "S^Apa^100^1\r\n");
    auto form = CreateShownForm();
    Tasks.RunAll();
    QTest::mouseClick(form->ButtonStartStopDriver, Qt::LeftButton);
    EXPECT_TRUE(form->GetDriverStarted());
    return form;
  }
  // The box as a person reads it: shown under the driver state box, with
  // ATitle, a reason that has AReason, what to do and the files waiting.
  static bool Says(const TForm1& AForm, const QString& ATitle, const QString& AReason) {
    // Shown, also while the window is in the notification area.
    return !AForm.RectIntakeState->isHidden() && AForm.LabelIntakeStateTitle->text() == ATitle &&
           AForm.LabelIntakeState->text().contains(AReason);
  }
  static void ExpectPlaced(const TForm1& AForm) {
    const QRect box = AForm.RectIntakeState->geometry();
    EXPECT_GT(box.top(), AForm.GroupDriverState->geometry().bottom());
    EXPECT_GT(AForm.LayoutQuickOperations->geometry().top(), box.bottom());
    EXPECT_LE(AForm.ListBoxMainLog->geometry().bottom(), AForm.TabMain->height());
    // Nothing of the reason or of what to do cut off the box.
    EXPECT_LE(AForm.LabelIntakeState->geometry().bottom(), AForm.RectIntakeState->height());
    if (!AForm.LabelIntakeToDo->isHidden()) {
      EXPECT_LE(AForm.LabelIntakeToDo->geometry().bottom(), AForm.RectIntakeState->height());
      EXPECT_GT(AForm.LabelIntakeToDo->geometry().top(), AForm.LabelIntakeState->geometry().bottom());
    }
  }
  // The device is used by the scan thread only under the device lock.
  void UnderDeviceLock(const std::function<void()>& AChange) {
    Lock.Acquire();
    AChange();
    Lock.Release();
  }
  // How many history lines begin with ATex
  static int HistoryLinesStartingWith(const TForm1& AForm, const QString& AText) {
    int n = 0;
    for (int i = 0; i < AForm.ListBoxMainLog->count(); ++i) {
      auto* label = AForm.ListBoxMainLog->itemWidget(AForm.ListBoxMainLog->item(i))
                        ->findChild<QLabel*>(QStringLiteral("HistoryMessage"));
      n += label && label->text().startsWith(AText) ? 1 : 0;
    }
    return n;
  }
  void StopProcessing(TForm1& AForm) {
    TFolderScanThread* thread = AForm.ScanThread;
    QTest::mouseClick(AForm.ButtonStartStopDriver, Qt::LeftButton);
    EXPECT_TRUE(PumpUntil([&] { return AForm.ScanThread != thread; }));
  }

  testsupport::TempDir Scan;
  std::optional<testsupport::TFreshFileBlocker> Blocker;
};

TEST_F(QueueHoldsTest, WhatHoldsTheQueueIsSaidWithTheFilesWaitingAndWhatToDo) {
  struct TRow {
    const char* Picture;
    std::function<void()> Hold;
    std::function<void()> Release;
    QString Reason;  // a part of what holds the queue
    QString ToDo;    // a part of what to do
  };
  const TRow rows[] = {
      {"paper-out",
       [this] {
         Devices.Prepare = [](TUiFakeDevice& ADevice) {
           for (int i = 0; i < 1000; ++i)
             ADevice.Scripts.push_back([](const QString&, TFiscalReceiptProcessInfo& AInfo) {
               AInfo.Stage = TReceiptAttemptStage::rasNothing;
               AInfo.NotIssued = true;
               AInfo.ErrorMessage = QStringLiteral("Lipsa hartie");
               return TFiscalOperationResult::Fail("ProcessReceiptFile", "", "Lipsa hartie");
             });
         };
       },
       [this] { UnderDeviceLock([&] { Devices.Last()->Scripts.clear(); }); },
       QStringLiteral("Casa de marcat nu primește bonul a.txt acum (Lipsa hartie)"),
       QStringLiteral("Puneti hartie in casa de marcat.")},
      {"register-silent",
       [this] {
         Devices.Prepare = [](TUiFakeDevice& ADevice) {
           ADevice.CountersOffered = true;
           ADevice.CounterReads = std::deque<bool>(100000, false);
         };
       },
       [this] { UnderDeviceLock([&] { Devices.Last()->CounterReads.clear(); }); },
       QStringLiteral("Casa de marcat nu răspunde: bonul a.txt și cele de după el așteaptă."),
       QStringLiteral("Verificați că aparatul de marcat este pornit și conectat")},
      {"receipt-open",
       [this] {
         Devices.Prepare = [](TUiFakeDevice& ADevice) {
           TUiFakeDevice* device = &ADevice;
           ADevice.Scripts.push_back([device](const QString&, TFiscalReceiptProcessInfo& AInfo) {
             // Called under the device lock, as every status read is.
             device->Status.HasFiscalReceiptOpen = true;
             AInfo.Stage = TReceiptAttemptStage::rasSale;
             AInfo.ErrorMessage = QStringLiteral("Eroare la vanzare");
             return TFiscalOperationResult::Fail("ProcessReceiptFile", "", "Eroare la vanzare");
           });
         };
       },
       [this] { UnderDeviceLock([&] { Devices.Last()->Status.HasFiscalReceiptOpen = false; }); },
       QStringLiteral("Un bon este deschis pe casa de marcat"), QStringLiteral("pe casa de marcat bonul")},
      {"journal",
       [this] { Blocker.emplace(UiWorld().ProgramFolder); },
       [this] { Blocker.reset(); },
       QStringLiteral("lista bonurilor trimise (bonuri_trimise.txt) nu poate fi scrisă"),
       QStringLiteral("Verificați că folderul programului se poate scrie")},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Picture);
    fs::remove(UiWorld().ProgramFolder / "bonuri_trimise.txt");
    for (const auto& entry : fs::directory_iterator(Scan.path())) fs::remove_all(entry.path());
    row.Hold();
    auto form = StartWithTwoReceipts();
    ASSERT_TRUE(PumpUntil([&] { return Says(*form, kHeld, row.Reason); }))
        << form->LabelIntakeStateTitle->text().toStdString() << ": " << form->LabelIntakeState->text().toStdString();
    EXPECT_FALSE(form->LabelIntakeToDo->isHidden());
    EXPECT_TRUE(form->LabelIntakeToDo->text().startsWith(QStringLiteral("Ce este de făcut: ")));
    EXPECT_TRUE(form->LabelIntakeToDo->text().contains(row.ToDo)) << form->LabelIntakeToDo->text().toStdString();
    EXPECT_FALSE(form->LabelIntakeWaiting->text().isEmpty());
    EXPECT_TRUE(form->LabelIntakeWaiting->text().endsWith(QStringLiteral("așteaptă")))
        << form->LabelIntakeWaiting->text().toStdString();
    // The register's column stays as it is drawn; processing is on.
    EXPECT_EQ(form->ButtonStartStopDriver->text(), QStringLiteral("Printare este pornită\r\nStop procesare"));
    ExpectPlaced(*form);
    SaveScreenshot(form.get(), std::string("main-queue-") + row.Picture);
    // Stopped on request: what held the queue is no longer said.
    StopProcessing(*form);
    EXPECT_TRUE(form->RectIntakeState->isHidden());
    row.Release();
    Devices.Prepare = nullptr;
  }
}

// Files are taken, but answered ones of another account cannot leave a
// folder with the sticky bit: the page says the folder cannot be emptied
// and what the shop can do, while the receipts go on.
TEST_F(QueueHoldsTest, AFolderThatCannotBeEmptiedIsSaidWhileFilesAreTaken) {
  auto form = CreateShownForm();
  Tasks.RunAll();
  TIntakeReport report;
  report.State = TIntakeState::isTaking;
  report.Cause = TIntakeCause::icFolderNotEmptied;
  report.Reason = QStringLiteral(
                      "Folderul de scanat %1 nu poate fi golit: 3 fișiere de bon care au primit răspuns rămân în el, "
                      "pentru că folderul are bitul sticky (t) și fișierele sunt ale altui cont decât al programului. "
                      "Bonurile noi se preiau în continuare.")
                      .arg(Q(Scan.path()));
  report.ToDo = QStringLiteral(
      "Faceți folderul de scanat al contului sub care rulează programul, sau scoateți-i bitul sticky și lăsați-l să "
      "fie scris de un grup comun contului programului și contului programului de vânzare. Fișierele rămase au "
      "primit deja răspuns și nu se retrimit.");
  form->ShowIntakeReport(report);
  EXPECT_FALSE(form->RectIntakeState->isHidden());
  EXPECT_EQ(form->LabelIntakeStateTitle->text(), QStringLiteral("Folderul de scanat nu poate fi golit"));
  EXPECT_EQ(form->LabelIntakeState->text(), report.Reason);
  EXPECT_TRUE(form->LabelIntakeWaiting->text().isEmpty());
  // The reason and the way out read whole in the box, not only in a tooltip.
  EXPECT_FALSE(form->LabelIntakeToDo->isHidden());
  EXPECT_EQ(form->LabelIntakeToDo->text(), QStringLiteral("Ce este de făcut: ") + report.ToDo);
  EXPECT_FALSE(form->LabelIntakeState->IsElided());
  EXPECT_FALSE(form->LabelIntakeToDo->IsElided());
  ExpectPlaced(*form);
  SaveScreenshot(form.get(), "main-queue-not-emptied");
  // A name another till's receipts use too waits in a shared "Raspuns":
  // its own title, the name, the way out.
  report.Cause = TIntakeCause::icSharedAnswers;
  report.Reason = QStringLiteral(
      "Bonul bon.txt așteaptă: în /srv/share/Raspuns scrie și Vornak pe calculatorul casa2 (contul vanzari), cu "
      "folderul de scanat /srv/share/casa2, care are acum sau a avut în ultimele 10 minute un bon cu același nume; "
      "programul de vânzare ar putea citi răspunsul acelui bon drept al său. Bonurile cu alte nume se preiau în "
      "continuare.");
  report.ToDo = QStringLiteral(
      "Dați fișierelor de bon nume diferite pe fiecare casă (de exemplu cu numărul casei în nume), sau folosiți "
      "câte un folder părinte pentru fiecare casă, ca fiecare să aibă folderul Raspuns al ei.");
  report.Waiting = 2;
  form->ShowIntakeReport(report);
  EXPECT_EQ(form->LabelIntakeStateTitle->text(), QStringLiteral("Nume folosit și de altă casă"));
  EXPECT_EQ(form->LabelIntakeWaiting->text(), QStringLiteral("2 fișiere așteaptă"));
  EXPECT_FALSE(form->LabelIntakeState->IsElided());
  EXPECT_FALSE(form->LabelIntakeToDo->IsElided());
  ExpectPlaced(*form);
  SaveScreenshot(form.get(), "main-queue-shared-answers");
  // Nothing to see to: no box.
  form->ShowIntakeReport(TIntakeReport());
  EXPECT_TRUE(form->RectIntakeState->isHidden());
}

// Two tills on one share, both using the same names: receipts of casa1 wait
// behind the other till (names it took lately, its answer that stays
// under a name), said under "Stare driver" with the names, the count and
// the way out, while other names go on; the box goes by itself once
// nothing waits so. An answer left out of the shared "Raspuns" (the other
// till has a file of its name waiting) is said there too.
TEST_F(QueueHoldsTest, FilesWaitingBehindTheOtherTillAreSaidWithTheirNamesAndTheWayOut) {
  testsupport::TempDir share;
  const fs::path casa1 = share.path() / "casa1";
  const fs::path raspuns = share.path() / "Raspuns";
  fs::create_directories(casa1);
  fs::create_directories(raspuns);
  SetSetting(QStringLiteral("ScanFolder"), Q(casa1));
  auto other = std::make_unique<TSharedAnswerFolder>(Q(raspuns), Q(share.path() / "casa2"));
  for (const char* name : {"g.txt", "h.txt", "z.txt"}) ASSERT_TRUE(other->Claim(QString::fromLatin1(name)));
  other->KeepInHand([](const QString& AName) { return AName == QStringLiteral("z.txt"); });
  other->Look();
  testsupport::WriteFileBytes(raspuns / "k.txt", "BONOK=1\r\nNRBON=43\r\nNRDOC=1043\r\nNRZ=7");
  for (const char* name : {"g.txt", "h.txt", "k.txt", "m.txt"})
    testsupport::WriteFileBytes(casa1 / name, "S^Paine^100^1\r\n");
  auto form = CreateShownForm();
  Tasks.RunAll();
  QTest::mouseClick(form->ButtonStartStopDriver, Qt::LeftButton);
  ASSERT_TRUE(form->GetDriverStarted());
  const QString title = QStringLiteral("Nume folosit și de altă casă");
  ASSERT_TRUE(PumpUntil([&] {
    return fs::exists(casa1 / "BonOK" / "m.txt") && Says(*form, title, QStringLiteral("k.txt"));
  })) << form->LabelIntakeState->text().toStdString();
  const QString reason = form->LabelIntakeState->text();
  for (const char* name : {"g.txt", "h.txt", "k.txt"})
    EXPECT_TRUE(reason.contains(QString::fromLatin1(name))) << reason.toStdString();
  EXPECT_TRUE(reason.contains(other->Program())) << reason.toStdString();
  EXPECT_FALSE(reason.contains(QStringLiteral("m.txt"))) << reason.toStdString();
  EXPECT_EQ(form->LabelIntakeWaiting->text(), QStringLiteral("3 fișiere așteaptă"));
  EXPECT_TRUE(form->LabelIntakeToDo->text().contains(QStringLiteral("nume diferite pe fiecare casă")));
  EXPECT_TRUE(form->LabelIntakeToDo->text().contains(QStringLiteral("câte un folder părinte pentru fiecare casă")));
  EXPECT_FALSE(form->LabelIntakeState->IsElided());
  EXPECT_FALSE(form->LabelIntakeToDo->IsElided());
  ExpectPlaced(*form);
  SaveScreenshot(form.get(), "main-queue-behind-other-till");
  EXPECT_FALSE(fs::exists(casa1 / "BonOK" / "g.txt"));
  EXPECT_EQ(testsupport::ReadFileBytes(raspuns / "k.txt"), "BONOK=1\r\nNRBON=43\r\nNRDOC=1043\r\nNRZ=7");

  // The other till stops and its answer is read: they go, and the box.
  other->Leave();
  fs::remove(raspuns / "k.txt");
  EXPECT_TRUE(PumpUntil([&] {
    return fs::exists(casa1 / "BonOK" / "g.txt") && fs::exists(casa1 / "BonOK" / "h.txt") &&
           fs::exists(casa1 / "BonOK" / "k.txt") && form->RectIntakeState->isHidden();
  })) << form->LabelIntakeState->text().toStdString();

  // Back, with w.txt waiting in its folder (out of paper): this till's
  // w.txt prints, and its answer is left out of the shared folder, said.
  other = std::make_unique<TSharedAnswerFolder>(Q(raspuns), Q(share.path() / "casa2"));
  other->SetWaiting({QStringLiteral("w.txt")});
  other->Look();
  testsupport::WriteFileBytes(casa1 / "w.txt", "S^Apa^100^1\r\n");
  ASSERT_TRUE(PumpUntil([&] {
    return fs::exists(casa1 / "BonOK" / "w.txt") &&
           Says(*form, title, QStringLiteral("Răspunsul bonului w.txt nu a fost pus în Raspuns"));
  })) << form->LabelIntakeState->text().toStdString();
  EXPECT_FALSE(fs::exists(raspuns / "w.txt"));
  EXPECT_TRUE(fs::exists(casa1 / "BonANSWER" / "w.txt"));
  EXPECT_FALSE(form->LabelIntakeState->IsElided());
  ExpectPlaced(*form);
  SaveScreenshot(form.get(), "main-queue-answer-left-out");
  StopProcessing(*form);
}

// A mount put over the scan folder that the program cannot write (here:
// read-only) while processing runs: nothing taken, the page says why and
// what to do; taken away, the receipt prints.
TEST_F(QueueHoldsTest, AScanFolderWhereTheAnswersCannotBeWrittenTakesNothingAndSaysWhy) {
  auto form = StartWithTwoReceipts();
  // Both answered, the thread between receipts.
  ASSERT_TRUE(PumpUntil([&] {
    return fs::exists(Scan.path() / "BonOK" / "b.txt") && fs::exists(Scan.path() / "BonANSWER" / "b.txt") &&
           !form->ScanThread->InReceipt();
  }));
  const fs::path scan = Scan.path();
  if (::mount(scan.c_str(), scan.c_str(), nullptr, MS_BIND, nullptr) != 0)
    GTEST_SKIP() << "folders cannot be mounted here";
  const bool readOnly = ::mount(nullptr, scan.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  const std::shared_ptr<void> unmount(nullptr, [&](void*) { ::umount2(scan.c_str(), MNT_DETACH); });
  if (!readOnly) GTEST_SKIP() << "a mount cannot be made read-only here";
  ASSERT_TRUE(PumpUntil([&] {
    return Says(*form, kNotTaking, QStringLiteral("Răspunsurile bonurilor nu pot fi scrise în folderul de scanat"));
  }));
  EXPECT_TRUE(form->LabelIntakeToDo->text().contains(QStringLiteral("drept de scriere")));
  ExpectPlaced(*form);
  SaveScreenshot(form.get(), "main-queue-answers-not-writable");
  // The receipt dropped meanwhile (under the mount's own folder) waits;
  // the mount taken away, it goes.
  ::umount2(scan.c_str(), MNT_DETACH);
  testsupport::WriteFileBytes(scan / "c.txt", "S^Lapte^100^1\r\n");
  EXPECT_TRUE(PumpUntil([&] { return form->RectIntakeState->isHidden() && fs::exists(scan / "BonOK" / "c.txt"); }));
  StopProcessing(*form);
}

// The scan folder on a share that stopped answering: the window still
// opens and works, its start says why nothing is taken, and a resident
// start runs processing, the page saying the folder does not answer.
TEST_F(QueueHoldsTest, AScanFolderThatDoesNotAnswerHoldsNeitherTheWindowNorItsStart) {
  testsupport::TUnansweringMount mount;
  if (!mount.Available()) GTEST_SKIP() << mount.Why();
  SetSetting(QStringLiteral("ScanFolder"), Q(mount.Unanswering()));
  {
    auto form = CreateShownForm();
    Tasks.RunAll();
    QTest::mouseClick(form->ButtonStartStopDriver, Qt::LeftButton);
    EXPECT_FALSE(form->GetDriverStarted());
    ASSERT_TRUE(PumpUntil([&] { return Says(*form, kNotTaking, QStringLiteral("nu răspunde")); }));
    EXPECT_TRUE(form->LabelIntakeState->text().contains(Q(mount.Unanswering())));
  }
  auto form = CreateShownForm({QStringLiteral("AUTO_START_REZIDENT")});
  Tasks.RunAll();
  EXPECT_TRUE(form->GetDriverStarted());
  ASSERT_TRUE(PumpUntil([&] { return Says(*form, kNotTaking, QStringLiteral("nu răspunde")); }));
  EXPECT_TRUE(form->LabelIntakeToDo->text().contains(QStringLiteral("partajarea de rețea")));
  form->show();
  ExpectPlaced(*form);
  SaveScreenshot(form.get(), "main-queue-not-answering");
  // Stopped on request: the thread, which never stepped into the share,
  // ends.
  QTest::mouseClick(form->ButtonStartStopDriver, Qt::LeftButton);
  EXPECT_TRUE(PumpUntil([&] { return !form->GetDriverStarted(); }));
  mount.End();
  EXPECT_TRUE(PumpUntil([&] { return form->ScanThread == nullptr; }));
}

// The shop's own link for "BonOK" leads into a share that stopped
// answering: the receipt waits (nothing printed), and the page says why.
TEST_F(QueueHoldsTest, AnAnswerFolderOnAShareThatDoesNotAnswerHoldsTheReceiptAndThePageSaysWhy) {
  testsupport::TUnansweringMount mount;
  if (!mount.Available()) GTEST_SKIP() << mount.Why();
  auto form = StartWithTwoReceipts();
  ASSERT_TRUE(PumpUntil([&] { return form->RectIntakeState->isHidden() && !fs::exists(Scan.path() / "b.txt"); }));
  // The shop puts "BonOK" on its share, which then stops answering; a
  // receipt comes.
  const fs::path next = Scan.path() / "BonOK.nou";
  fs::create_directory_symlink(mount.Unanswering(), next);
  fs::rename(Scan.path() / "BonOK", Scan.path() / "BonOK.vechi");
  fs::rename(next, Scan.path() / "BonOK");
  testsupport::WriteFileBytes(Scan.path() / "c.txt", "S^Lapte^100^1\r\n");
  ASSERT_TRUE(PumpUntil([&] {
    return Says(*form, kNotTaking, QStringLiteral("Folderul BonOK al folderului de scanat (") + Q(Scan.path() / "BonOK"));
  })) << form->LabelIntakeState->text().toStdString();
  EXPECT_TRUE(form->LabelIntakeState->text().contains(QStringLiteral("bonul în curs și bonurile noi așteaptă")));
  ExpectPlaced(*form);
  SaveScreenshot(form.get(), "main-queue-answer-folder-not-answering");
  ASSERT_NE(Devices.Last(), nullptr);
  EXPECT_EQ(Devices.Last()->Prints.size(), 2u);
  EXPECT_TRUE(fs::exists(Scan.path() / "c.txt"));
  // The share goes: the thread, which may wait there, returns and stops.
  QTest::mouseClick(form->ButtonStartStopDriver, Qt::LeftButton);
  mount.End();
  EXPECT_TRUE(PumpUntil([&] { return form->ScanThread == nullptr; }));
}

// The start at logon, the scan folder on a share mounted 8 s later.
TEST_F(QueueHoldsTest, AResidentStartWaitsForAScanFolderNotThereYetAndPrintsOnceItAppears) {
  const fs::path share = Scan.path() / "share";
  const fs::path later = share / "casa" / "Bonuri";
  SetSetting(QStringLiteral("ScanFolder"), Q(later));
  SetSetting(QStringLiteral("HttpApiEnabled"), QStringLiteral("1"));
  auto form = CreateShownForm({QStringLiteral("AUTO_START_REZIDENT")});
  Tasks.RunAll();
  EXPECT_TRUE(form->GetDriverStarted());
  EXPECT_FALSE(form->isVisible());
  ASSERT_TRUE(PumpUntil([&] { return Says(*form, kNotTaking, Q(later) + QStringLiteral(" nu există")); }));
  EXPECT_TRUE(form->LabelIntakeToDo->text().contains(QStringLiteral("bonurile se preiau singure când folderul apare")));
  EXPECT_FALSE(fs::exists(share));
  // The history says it once (the scan thread's line may reach the window
  // after the main page's word); the local API is told processing runs.
  const QString missing = QStringLiteral("Folderul de scanat ") + Q(later) + QStringLiteral(" nu există");
  ASSERT_TRUE(PumpUntil([&] { return HistoryLinesStartingWith(*form, missing) > 0; }));
  EXPECT_EQ(HistoryLinesStartingWith(*form, missing), 1);
  ASSERT_FALSE(HttpApi->States.empty());
  EXPECT_TRUE(HttpApi->States.back().DriverStarted);
  EXPECT_NE(HttpApi->States.back().Error, QStringLiteral("Procesarea bonurilor este oprită"));
  form->show();
  ExpectPlaced(*form);
  SaveScreenshot(form.get(), "main-intake-waits-for-folder");

  const auto mountedAt = std::chrono::steady_clock::now() + std::chrono::seconds(8);
  ASSERT_TRUE(PumpUntil([&] { return std::chrono::steady_clock::now() >= mountedAt; }));
  EXPECT_FALSE(fs::exists(share));
  fs::create_directories(later);
  testsupport::WriteFileBytes(later / "r.txt", "S^Paine^100^1\r\n");
  ASSERT_TRUE(PumpUntil([&] { return fs::exists(later / "BonOK" / "r.txt"); }));
  ASSERT_NE(Devices.Last(), nullptr);
  EXPECT_EQ(Devices.Last()->Prints.size(), 1u);
  EXPECT_TRUE(PumpUntil([&] { return form->RectIntakeState->isHidden(); }));
  StopProcessing(*form);
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
}  // namespace uitest
