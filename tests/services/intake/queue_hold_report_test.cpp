// The queue never waits unsaid: whatever holds it (the register refusing
// by its state, the register silent, a receipt open on it, the list of
// sent receipts that cannot be written) is told to the main page for as
// long as it lasts, with what holds it, what a person must do and how many
// files wait; once it is over, the main page is told files are taken again.
#include "app/services/intake/folder_scan_thread.h"

#include "tests/services/intake/scan_fixture.h"
#include "tests/support/fresh_file_blocker.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace {
namespace VORNAK_UNITY_ID {

using namespace scantest;

class QueueHoldReportTest : public ScanFixture {
 public:
  void Start() { StartScanner(reports); }
  std::shared_ptr<TToldReports> reports = std::make_shared<TToldReports>();
  std::optional<testsupport::TFreshFileBlocker> blocker;
};

TEST_F(QueueHoldReportTest, WhatHoldsTheQueueIsToldWithWhatToDoAndTheFilesWaitingUntilItIsOver) {
  struct TRow {
    const char* Name;
    std::function<void(QueueHoldReportTest&)> Hold;
    std::function<void(QueueHoldReportTest&)> Release;
    TIntakeCause Cause;
    QString Reason;  // the start of what holds it
    QString ToDo;    // a part of what to do
  };
  const TRow rows[] = {
      {"paper out",
       [](QueueHoldReportTest& t) {
         // Refused at every attempt until paper is put in.
         for (int i = 0; i < 20; ++i)
           t.device->Scripts.push_back([](const QString&, TFiscalReceiptProcessInfo& AInfo) {
             AInfo.Stage = TReceiptAttemptStage::rasNothing;
             AInfo.NotIssued = true;
             AInfo.ErrorMessage = QStringLiteral("Lipsa hartie");
             return TFiscalOperationResult::Fail("ProcessReceiptFile", "", "Lipsa hartie");
           });
       },
       [](QueueHoldReportTest& t) { t.device->Scripts.clear(); }, TIntakeCause::icDeviceRefuses,
       QStringLiteral("Casa de marcat nu primește bonul a.txt acum (Lipsa hartie)"),
       QStringLiteral("Puneti hartie in casa de marcat.")},
      {"register silent",
       [](QueueHoldReportTest& t) {
         t.device->CountersOffered = true;
         t.device->CounterReads = std::deque<bool>(40, false);
       },
       [](QueueHoldReportTest& t) { t.device->CounterReads.clear(); }, TIntakeCause::icDeviceSilent,
       QStringLiteral("Casa de marcat nu răspunde: bonul a.txt și cele de după el așteaptă."),
       QStringLiteral("Verificați că aparatul de marcat este pornit și conectat")},
      {"a receipt open",
       [](QueueHoldReportTest& t) {
         TFakeDevice* device = t.device.get();
         t.device->Scripts.push_back([device](const QString&, TFiscalReceiptProcessInfo& AInfo) {
           // Refused by the register after its open: a receipt stays open.
           device->ReceiptOpen = true;
           AInfo.Stage = TReceiptAttemptStage::rasSale;
           AInfo.ErrorMessage = QStringLiteral("Eroare la vanzare");
           return TFiscalOperationResult::Fail("ProcessReceiptFile", "", "Eroare la vanzare");
         });
       },
       [](QueueHoldReportTest& t) { t.device->ReceiptOpen = false; }, TIntakeCause::icReceiptOpen,
       QStringLiteral("Un bon este deschis pe casa de marcat: bonul "),
       QStringLiteral("pe casa de marcat bonul")},
      {"the journal not writable",
       [](QueueHoldReportTest& t) { t.blocker.emplace(t.program.path()); },
       [](QueueHoldReportTest& t) { t.blocker.reset(); }, TIntakeCause::icJournal,
       QStringLiteral("Bonul a.txt nu a fost trimis: lista bonurilor trimise (bonuri_trimise.txt) nu poate fi "
                      "scrisă"),
       QStringLiteral("Verificați că folderul programului se poate scrie")},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Name);
    scanner.reset();
    std::filesystem::remove_all(scanDir);
    std::filesystem::remove(journalFile);
    device = std::make_shared<TFakeDevice>();
    device->Lock = &lock;
    device->JournalPath = Q(journalFile);
    post = std::make_shared<TRecordingPostProcessor>(Q(scanDir));
    reports = std::make_shared<TToldReports>();
    Start();
    Drop("a.txt", "S^Paine^100^1\r\n");
    Drop("b.txt", "S^Apa^100^1\r\n");
    row.Hold(*this);
    Passes(3);
    ASSERT_FALSE(reports->Told.empty());
    const TIntakeReport held = reports->Told.back();
    EXPECT_EQ(held.State, TIntakeState::isHeld);
    EXPECT_EQ(held.Cause, row.Cause);
    EXPECT_TRUE(held.Reason.startsWith(row.Reason)) << held.Reason.toStdString();
    EXPECT_TRUE(held.ToDo.contains(row.ToDo)) << held.ToDo.toStdString();
    // The files of the folder still to go.
    const int printed = static_cast<int>(post->Posts.size());
    EXPECT_EQ(held.Waiting, 2 - printed);
    // Told for as long as it lasts: nothing else meanwhile.
    const std::size_t told = reports->Told.size();
    Passes(2);
    EXPECT_EQ(reports->Told.size(), told);

    row.Release(*this);
    Passes(6);
    EXPECT_EQ(PrintsOf("b.txt"), 1);
    EXPECT_EQ(reports->Told.back(), TIntakeReport());
  }
}

// Files that cannot be taken are counted as they come: the page never says
// fewer wait than do.
TEST_F(QueueHoldReportTest, TheFilesThatWaitWhileNothingIsTakenAreCountedAsTheyCome) {
  std::filesystem::create_directories(scanDir);
  // A plain file where an answer folder should be: no answer can be written.
  std::filesystem::remove_all(scanDir / "BonOK");
  testsupport::WriteFileBytes(scanDir / "BonOK", "nu este un folder");
  Start();
  for (int waiting = 1; waiting <= 3; ++waiting) {
    Drop(std::to_string(waiting) + ".txt", "S^Paine^100^1\r\n");
    Passes(2);
    ASSERT_FALSE(reports->Told.empty());
    EXPECT_EQ(reports->Told.back().State, TIntakeState::isNotTaking);
    EXPECT_EQ(reports->Told.back().Waiting, waiting);
  }
  EXPECT_TRUE(post->Posts.empty());
  std::filesystem::remove(scanDir / "BonOK");
  Passes(8);
  EXPECT_EQ(post->Posts.size(), 3u);
  EXPECT_EQ(reports->Told.back(), TIntakeReport());
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
