#include "app/services/online/u_vornak_online_file_queue.h"

#include "app/foundation/u_event_store.h"
#include "app/foundation/u_settings.h"
#include "tests/services/online/ej_device_fake.h"
#include "tests/support/fresh_file_blocker.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <QDir>

#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <tuple>
#include <vector>
#include "tests/support/qt_text.h"

using ejtest::TEJDeviceFake;

namespace fs = std::filesystem;

namespace {
namespace VORNAK_UNITY_ID {

using testsupport::Q;

const QString kReadStopped = QString::fromUtf8("Citirea jurnalului oprită: bon în procesare.");
const QString kAccessSuspended =
    QStringLiteral("Acces la casa suspendat (auto-detectare / test conexiune in curs).");

struct TEntry {
  QString Level;
  QString Subject;
  QString Message;
  bool operator==(const TEntry& o) const {
    return Level == o.Level && Subject == o.Subject && Message == o.Message;
  }
};

std::ostream& operator<<(std::ostream& os, const TEntry& e) {
  return os << e.Level.toStdString() << " | " << e.Subject.toStdString() << " | "
            << e.Message.toStdString();
}

struct TProgress {
  int Current;
  int Total;
  QString Text;
  bool operator==(const TProgress& o) const {
    return Current == o.Current && Total == o.Total && Text == o.Text;
  }
};

std::ostream& operator<<(std::ostream& os, const TProgress& p) {
  return os << p.Current << "/" << p.Total << " " << p.Text.toStdString();
}

// A queue over a temporary base folder, the global device lock, a fake
// device, an injected clock and pauses that only record.
class QueueTest : public ::testing::Test {
 public:
  testsupport::ScopedProgramFolder program;
  fs::path base = program.path() / "storage";
  std::shared_ptr<TEJDeviceFake> device = std::make_shared<TEJDeviceFake>(GlobalCashRegisterLock());
  std::unique_ptr<TVornakOnlineFileQueue> queue;
  QDateTime now = QDateTime(QDate(2025, 3, 14), QTime(10, 0, 0));
  std::vector<int> pauses;
  std::vector<TProgress> progress;
  // Runs in each pause (between two ranges of a batch).
  std::function<void()> inPause;

  void SetUp() override {
    ResetEventStoreForTesting();
    queue = std::make_unique<TVornakOnlineFileQueue>(Q(base));
    queue->SetHooks({[this] { return now; },
                     [this](int AMs) {
                       pauses.push_back(AMs);
                       if (inPause) inPause();
                     },
                     nullptr});
    queue->SetCashRegisterLock(&GlobalCashRegisterLock());
    queue->SetFiscalDevice(device);
    queue->SetOnSyncProgress([this](TVornakOnlineFileQueue* ASender, int ACurrent, int ATotal,
                                    const QString& AText) {
      EXPECT_EQ(ASender, queue.get());
      progress.push_back({ACurrent, ATotal, AText});
    });
  }
  void TearDown() override {
    // Whatever happened, the device is free and every background read ended.
    bool free = false;
    std::thread([&] {
      free = GlobalCashRegisterLock().TryAcquire();
      if (free) GlobalCashRegisterLock().Release();
    }).join();
    EXPECT_TRUE(free) << "device lock still held";
    EXPECT_EQ(device->Begins(), device->Ends());
    EXPECT_FALSE(queue->IsSynchronizingLocalEJ());
    ResetEventStoreForTesting();
  }

  fs::path SerialDir() const { return base / "RO123"; }
  fs::path ToSend(const std::string& AName) const { return SerialDir() / "ToSend" / AName; }
  fs::path Sent(const std::string& AName) const { return SerialDir() / "Sent" / AName; }
  static std::string Range(int AStart, int AStop, const char* AExt = ".txt") {
    return QString::asprintf("range_%.10d_%.10d", AStart, AStop).toStdString() + AExt;
  }

  struct TBatch {
    bool Ok = false;
    int Created = -1;
    bool HasMore = false;
    QString Error;
  };
  TBatch Batch(int AMax = 3) {
    TBatch b;
    b.Ok = queue->SynchronizeLocalEJBatch(AMax, b.Created, b.HasMore, b.Error);
    return b;
  }

  // The online log's entries so far, oldest first.
  std::vector<TEntry> Entries() {
    ShutdownEventStore();
    std::vector<TStoredEvent> events;
    QString error;
    EXPECT_TRUE(QueryEvents({}, "online", {}, {}, 100000, events, error)) << error.toStdString();
    ResetEventStoreForTesting();
    std::vector<TEntry> out;
    for (auto it = events.rbegin(); it != events.rend(); ++it)
      out.push_back({it->Level, it->Subject, it->Msg});
    return out;
  }
  bool Logged(const TEntry& AEntry) {
    for (const TEntry& e : Entries())
      if (e == AEntry) return true;
    return false;
  }
  std::string LogFile() const {
    const fs::path file = program.path() / "OnlineVornak.txt";
    return fs::exists(file) ? testsupport::ReadFileBytes(file) : std::string();
  }
};

// ---------------------------------------------------------------------------
// Names, folders and the serial number
// ---------------------------------------------------------------------------

TEST_F(QueueTest, SerialNumbersBecomeFolderNames) {
  const std::pair<QString, QString> cases[] = {
      {" ro-12/ab_c\t", "RO-12AB_C"},
      {"\x01 dt123456 \r\n", "DT123456"},
      {QString::fromUtf8("Șer ial.01"), "ERIAL01"},
      {"///", ""},
  };
  for (const auto& [raw, folder] : cases)
    EXPECT_EQ(TVornakOnlineFileQueue::SanitizeSerialNumber(raw), folder) << raw.toStdString();

  EXPECT_TRUE(fs::is_directory(base));
  EXPECT_TRUE(queue->BasePath().endsWith('/'));
  queue->SetConnectedSerialNumber(" ro123 ");
  EXPECT_EQ(queue->ConnectedSerialNumber(), "RO123");
  EXPECT_TRUE(fs::is_directory(SerialDir() / "ToSend"));
  EXPECT_TRUE(fs::is_directory(SerialDir() / "Sent"));
  queue->SetConnectedSerialNumber("RO123");  // the same: nothing
  queue->SetConnectedSerialNumber("");
  EXPECT_FALSE(queue->HasConnectedSerial());
  const std::vector<TEntry> expected{{"info", "Queue device changed", "ConnectedSerialNumber=RO123"},
                                     {"info", "Queue device changed", "ConnectedSerialNumber="}};
  EXPECT_EQ(Entries(), expected);
  EXPECT_NE(LogFile().find(" - Queue device changed\r\nConnectedSerialNumber=RO123\r\n"),
            std::string::npos);
  EXPECT_EQ(TVornakOnlineFileQueue::DefaultBasePath(), Q(program.path() / "VornakOnline/Storage"));
}

TEST_F(QueueTest, AnotherSerialForgetsWhatWasKnownAboutTheDevice) {
  queue->SetConnectedSerialNumber("RO123");
  device->LastDocNo = 30;
  ASSERT_TRUE(Batch().Ok);
  EXPECT_TRUE(queue->IsLocalEJSynced());
  EXPECT_EQ(queue->LastLocalDocNo(), 30);
  queue->SetConnectedSerialNumber("RO999");
  EXPECT_FALSE(queue->IsLocalEJSynced());
  EXPECT_EQ(queue->LastLocalDocNo(), 0);
  EXPECT_EQ(queue->LastCashRegisterDocNo(), 0);
  EXPECT_TRUE(fs::exists(ToSend(Range(1, 30))));  // the other serial's files stay
}

TEST_F(QueueTest, MembersThatNeedFoldersRefuseWithoutASerial) {
  const std::string text = "No connected cash register serial number.";
  bool exhausted = false;
  QString error;
  const std::vector<std::pair<const char*, std::function<void()>>> members{
      {"RangeToSendFilePath", [&] { queue->RangeToSendFilePath(1, 30); }},
      {"RangeSentFilePath", [&] { queue->RangeSentFilePath(1, 30); }},
      {"RangeTempFilePath", [&] { queue->RangeTempFilePath(1, 30); }},
      {"RangeAlreadyStored", [&] { queue->RangeAlreadyStored(1, 30); }},
      {"SaveRange", [&] { queue->SaveRange(1, 30, "x"); }},
      {"GetPendingRangeFiles", [&] { queue->GetPendingRangeFiles(); }},
      {"MarkAsSent", [&] { queue->MarkAsSent(Q(base / "x.txt")); }},
      {"RereadRangeForCorruptUpload",
       [&] { queue->RereadRangeForCorruptUpload(Q(base / "x.txt"), 3, exhausted, error); }},
  };
  for (const auto& [name, call] : members) {
    SCOPED_TRACE(name);
    try {
      call();
      ADD_FAILURE() << "no refusal";
    } catch (const EVornakQueueError& e) {
      EXPECT_EQ(std::string(e.what()), text);
    }
  }
  const TBatch b = Batch();
  EXPECT_FALSE(b.Ok);
  EXPECT_EQ(b.Error.toStdString(), text);
  EXPECT_TRUE(Logged({"error", "Local EJ batch sync error", QString::fromStdString(text)}));
  EXPECT_EQ(device->LastDocCalls, 0);
}

TEST_F(QueueTest, TheRangeNameCheck) {
  struct Case {
    const char* name;
    bool valid;
    int first;
    int last;
  };
  const Case cases[] = {
      {"/x/range_0000000801_0000000830.txt", true, 801, 830},
      {"range_0000000001_0000000001.tmp", true, 1, 1},
      {"range_0000000001_0000000001", true, 1, 1},
      {"range_0000000000_0000000030.txt", false, 0, 0},
      {"range_0000000031_0000000030.txt", false, 0, 0},
      {"range_000000001_0000000030.txt", false, 0, 0},
      {"range_00000000x1_0000000030.txt", false, 0, 0},
      {"range-0000000001_0000000030.txt", false, 0, 0},
      {"range_0000000001-0000000030.txt", false, 0, 0},
      {"range_9999999999_9999999999.txt", false, 0, 0},
      {"Range_0000000001_0000000030.txt", false, 0, 0},
  };
  for (const Case& c : cases) {
    int first = -1;
    int last = -1;
    EXPECT_EQ(TVornakOnlineFileQueue::TryParseRangeFileName(c.name, first, last), c.valid) << c.name;
    EXPECT_EQ(first, c.first) << c.name;
    EXPECT_EQ(last, c.last) << c.name;
  }
}

// ---------------------------------------------------------------------------
// Range files
// ---------------------------------------------------------------------------

TEST_F(QueueTest, SaveRangeRefusesBadRangesAndEmptyTexts) {
  queue->SetConnectedSerialNumber("RO123");
  const std::tuple<int, int, QString, const char*> cases[] = {
      {0, 30, "x", "Invalid start document number."},
      {-5, 30, "x", "Invalid start document number."},
      {1, 0, "x", "Invalid stop document number."},
      {31, 30, "x", "Invalid document range."},
      {1, 30, " \r\n\t", "Cannot save empty fiscal EJ range."},
  };
  for (const auto& [first, last, text, refusal] : cases) {
    try {
      queue->SaveRange(first, last, text);
      ADD_FAILURE() << refusal;
    } catch (const EVornakQueueError& e) {
      EXPECT_STREQ(e.what(), refusal);
    }
  }
  EXPECT_TRUE(fs::is_empty(SerialDir() / "ToSend"));
}

TEST_F(QueueTest, SaveRangeWritesTheTextUntrimmedAfterAByteOrderMark) {
  queue->SetConnectedSerialNumber("RO123");
  const QString text = QString::fromUtf8("  \r\nBON 801 ț\r\n\r\n  ");
  queue->SaveRange(801, 830, text);
  EXPECT_EQ(testsupport::ReadFileBytes(ToSend(Range(801, 830))),
            "\xEF\xBB\xBF" + text.toUtf8().toStdString());
  EXPECT_FALSE(fs::exists(ToSend(Range(801, 830, ".tmp"))));
  EXPECT_EQ(queue->LastLocalDocNo(), 830);
  EXPECT_TRUE(queue->RangeAlreadyStored(801, 830));
  EXPECT_TRUE(Logged({"info", "Local EJ range saved",
                      "File=" + Q(ToSend(Range(801, 830))) + " StartDoc=801 StopDoc=830"}));

  // Stored already, in ToSend or in Sent: nothing is written.
  queue->SaveRange(801, 830, "other");
  testsupport::WriteFileBytes(Sent(Range(831, 860)), "sent");
  queue->SaveRange(831, 860, "other");
  EXPECT_FALSE(fs::exists(ToSend(Range(831, 860))));
  EXPECT_EQ(testsupport::ReadFileBytes(ToSend(Range(801, 830))),
            "\xEF\xBB\xBF" + text.toUtf8().toStdString());
}

TEST_F(QueueTest, ARangeFileThatAppearsBeforeTheMoveIsKept) {
  queue->SetConnectedSerialNumber("RO123");
  testsupport::WriteFileBytes(ToSend(Range(1, 30, ".tmp")), "leftover");
  bool sawTemp = false;
  queue->SetHooks({[this] { return now; }, nullptr, [&] {
                     sawTemp = testsupport::ReadFileBytes(ToSend(Range(1, 30, ".tmp"))) ==
                               "\xEF\xBB\xBFnew text";
                     testsupport::WriteFileBytes(ToSend(Range(1, 30)), "written meanwhile");
                   }});
  queue->SaveRange(1, 30, "new text");
  EXPECT_TRUE(sawTemp);
  EXPECT_EQ(testsupport::ReadFileBytes(ToSend(Range(1, 30))), "written meanwhile");
  EXPECT_FALSE(fs::exists(ToSend(Range(1, 30, ".tmp"))));
  for (const TEntry& e : Entries()) EXPECT_NE(e.Subject, "Local EJ range saved");
}

TEST_F(QueueTest, PendingFilesInCodeUnitOrder) {
  queue->SetConnectedSerialNumber("RO123");
  for (const char* name : {"range_0000000031_0000000060.txt", "range_0000000001_0000000030.txt",
                           "a.txt", "Z.txt", "notes.TXT", "range_0000000061_0000000090.tmp"})
    testsupport::WriteFileBytes(ToSend(name), "x");
  fs::create_directory(ToSend("folder.txt"));
  QStringList expected;
  for (const char* name : {"Z.txt", "a.txt", "notes.TXT", "range_0000000001_0000000030.txt",
                           "range_0000000031_0000000060.txt"})
    expected << Q(ToSend(name));
  EXPECT_EQ(queue->GetPendingRangeFiles(), expected);
}

TEST_F(QueueTest, MarkAsSentMovesDeletesATwinOrLeavesAMissingFile) {
  queue->SetConnectedSerialNumber("RO123");
  queue->SaveRange(1, 30, "one");
  queue->SaveRange(31, 60, "two");
  const QString first = Q(ToSend(Range(1, 30)));
  const QString second = Q(ToSend(Range(31, 60)));

  queue->MarkAsSent(first);
  EXPECT_FALSE(fs::exists(ToSend(Range(1, 30))));
  EXPECT_EQ(testsupport::ReadFileBytes(Sent(Range(1, 30))), "\xEF\xBB\xBFone");

  testsupport::WriteFileBytes(Sent(Range(31, 60)), "already there");
  queue->MarkAsSent(second);
  EXPECT_FALSE(fs::exists(ToSend(Range(31, 60))));
  EXPECT_EQ(testsupport::ReadFileBytes(Sent(Range(31, 60))), "already there");

  queue->MarkAsSent(Q(ToSend(Range(61, 90))));  // missing: nothing

  std::vector<TEntry> marks;
  for (const TEntry& e : Entries())
    if (e.Subject.startsWith("Local EJ range") && e.Subject != "Local EJ range saved")
      marks.push_back(e);
  const std::vector<TEntry> expected{
      {"info", "Local EJ range marked sent", "From=" + first + "\r\nTo=" + Q(Sent(Range(1, 30)))},
      {"info", "Local EJ range already sent", "Deleting duplicate pending file: " + second}};
  EXPECT_EQ(marks, expected);
}

TEST_F(QueueTest, AFailedMoveIntoSentRaises) {
  queue->SetConnectedSerialNumber("RO123");
  queue->SaveRange(1, 30, "one");
  fs::remove_all(SerialDir() / "Sent");
  testsupport::WriteFileBytes(SerialDir() / "Sent", "a file where the folder should be");
  EXPECT_THROW(queue->MarkAsSent(Q(ToSend(Range(1, 30)))), std::exception);
  EXPECT_TRUE(fs::exists(ToSend(Range(1, 30))));
}

// ---------------------------------------------------------------------------
// Synchronisation
// ---------------------------------------------------------------------------

TEST_F(QueueTest, ADeviceAt1000StartsAt801ThreeRangesWithTwoPauses) {
  queue->SetConnectedSerialNumber("RO123");
  device->LastDocNo = 1000;
  std::vector<bool> lockFreeInPause;
  inPause = [&] {
    // Another thread can take the device lock between two ranges.
    std::thread([&] {
      const bool took = GlobalCashRegisterLock().TryAcquire();
      if (took) GlobalCashRegisterLock().Release();
      lockFreeInPause.push_back(took);
    }).join();
  };
  const TBatch b = Batch(3);
  ASSERT_TRUE(b.Ok) << b.Error.toStdString();
  EXPECT_EQ(b.Created, 3);
  EXPECT_TRUE(b.HasMore);
  EXPECT_FALSE(queue->IsLocalEJSynced());
  EXPECT_EQ(queue->LastCashRegisterDocNo(), 1000);
  EXPECT_EQ(queue->LastLocalDocNo(), 890);
  EXPECT_EQ(pauses, (std::vector<int>{3000, 3000}));
  EXPECT_EQ(lockFreeInPause, (std::vector<bool>{true, true}));
  const auto calls = device->Calls();
  ASSERT_EQ(calls.size(), 3u);
  const int starts[] = {801, 831, 861};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(calls[i].Start, starts[i]);
    EXPECT_EQ(calls[i].Stop, starts[i] + 29);
    EXPECT_TRUE(calls[i].LockHeld);
    EXPECT_TRUE(calls[i].BackgroundReadOpen);
  }
  EXPECT_EQ(device->Begins(), 3);
  for (int first : starts)
    EXPECT_EQ(testsupport::ReadFileBytes(ToSend(Range(first, first + 29))),
              "\xEF\xBB\xBF" + TEJDeviceFake::JournalText("RAPORT JURNAL", first, first + 29)
                                   .toStdString());
  const std::vector<TProgress> expected{
      {0, 200, "Se pregatesc documentele pentru trimitere..."},
      {30, 200, "30 din 200 documente pregatite"},
      {60, 200, "60 din 200 documente pregatite"},
      {90, 200, "90 din 200 documente pregatite"}};
  EXPECT_EQ(progress, expected);
  const auto entries = Entries();
  const std::vector<TEntry> tail(entries.end() - 1, entries.end());
  EXPECT_EQ(tail, (std::vector<TEntry>{{"info", "Local EJ batch sync finished",
                                        "CreatedFileCount=3 HasMore=True LocalLastDocNo=890 "
                                        "CashRegisterLastDocNo=1000 IsSynced=False"}}));
  EXPECT_TRUE(Logged({"info", "Local EJ batch sync started", "MaxRangeFiles=3 Serial=RO123"}));
  EXPECT_TRUE(Logged({"info", "Local EJ range read started", "StartDoc=861 StopDoc=890"}));

  // The next batches go on from 891 and end with a short last range.
  progress.clear();
  pauses.clear();
  ASSERT_TRUE(Batch(0).Ok);  // below 1 counts as 3
  const TBatch last = Batch(3);
  ASSERT_TRUE(last.Ok);
  EXPECT_EQ(last.Created, 1);
  EXPECT_FALSE(last.HasMore);
  EXPECT_TRUE(queue->IsLocalEJSynced());
  EXPECT_TRUE(fs::exists(ToSend(Range(981, 1000))));
  EXPECT_EQ(progress.back(), (TProgress{20, 20, "20 din 20 documente pregatite"}));

  progress.clear();
  const TBatch again = Batch();
  EXPECT_TRUE(again.Ok);
  EXPECT_EQ(again.Created, 0);
  EXPECT_EQ(progress, (std::vector<TProgress>{{0, 0, "Toate documentele sunt deja pregatite."}}));
  EXPECT_EQ(Entries().back(),
            (TEntry{"info", "Local EJ batch sync complete",
                    "Already synced. LocalLastDocNo=1000 CashRegisterLastDocNo=1000"}));
}

TEST_F(QueueTest, ADeviceWithoutDocumentsCountsAsSynced) {
  queue->SetConnectedSerialNumber("RO123");
  device->LastDocNo = 0;
  const TBatch b = Batch();
  EXPECT_TRUE(b.Ok);
  EXPECT_FALSE(b.HasMore);
  EXPECT_TRUE(queue->IsLocalEJSynced());
  EXPECT_TRUE(device->Calls().empty());
  EXPECT_EQ(progress, (std::vector<TProgress>{{0, 0, "Toate documentele sunt deja pregatite."}}));
  EXPECT_EQ(Entries().back(),
            (TEntry{"info", "Local EJ batch sync complete", "Cash register has no documents."}));
}

TEST_F(QueueTest, FailedReadsBlockReadingForGrowingDelays) {
  queue->SetConnectedSerialNumber("RO123");
  device->LastDocNo = 100;
  const auto failing = [](int, int, QString&) {
    return TFiscalOperationResult::Fail("ReportEJByZBillNum", "NO_RESPONSE", "Casa nu raspunde.");
  };
  const int delays[] = {15, 30, 60, 120, 240, 300, 300};
  for (int delay : delays) {
    device->Scripts.push_back(failing);
    const TBatch b = Batch();
    EXPECT_FALSE(b.Ok);
    EXPECT_EQ(b.Error, "Casa nu raspunde.");
    EXPECT_EQ(queue->ReadRetryAfter(), now.addSecs(delay));

    // During the block the batch answers at once, without the device.
    const int reads = static_cast<int>(device->Calls().size());
    const int lastDocReads = device->LastDocCalls;
    now = now.addSecs(delay - 1);
    const TBatch blocked = Batch();
    EXPECT_FALSE(blocked.Ok);
    EXPECT_EQ(blocked.Error, QString::fromUtf8("Casa nu raspunde. Următoarea încercare la %1.")
                                 .arg(queue->ReadRetryAfter().toString("HH:mm:ss")));
    EXPECT_EQ(static_cast<int>(device->Calls().size()), reads);
    EXPECT_EQ(device->LastDocCalls, lastDocReads);
    now = now.addSecs(1);
  }
  EXPECT_EQ(queue->ReadFailCount(), 7);
  EXPECT_TRUE(Logged({"error", "Local EJ range read error",
                      "StartDoc=1 StopDoc=30 Error=Casa nu raspunde."}));

  // A successful save resets the count and the block.
  ASSERT_TRUE(Batch().Ok);
  EXPECT_EQ(queue->ReadFailCount(), 0);
  EXPECT_FALSE(queue->ReadRetryAfter().isValid());
  device->Scripts.push_back(failing);
  EXPECT_FALSE(Batch().Ok);
  EXPECT_EQ(queue->ReadRetryAfter(), now.addSecs(15));
}

TEST_F(QueueTest, AnEmptyRangeTextStopsTheBatch) {
  queue->SetConnectedSerialNumber("RO123");
  device->LastDocNo = 1000;
  device->Scripts.push_back([](int, int, QString& AText) {
    AText = " \r\n";
    return TFiscalOperationResult::Ok("ReportEJByZBillNum");
  });
  const TBatch b = Batch();
  EXPECT_FALSE(b.Ok);
  EXPECT_EQ(b.Error, "Cash register returned empty text for EJ range 801 - 830.");
  EXPECT_FALSE(fs::exists(ToSend(Range(801, 830))));
  EXPECT_EQ(queue->ReadFailCount(), 0);
  EXPECT_EQ(Entries().back(), (TEntry{"info", "Local EJ range read empty response", b.Error}));
}

TEST_F(QueueTest, RecoveredDocumentsAreAWarningBesideASavedRange) {
  queue->SetConnectedSerialNumber("RO123");
  device->LastDocNo = 20;
  device->Scripts.push_back([](int AStart, int AStop, QString& AText) {
    AText = TEJDeviceFake::JournalText("RAPORT", AStart, AStop);
    TFiscalOperationResult r = TFiscalOperationResult::Ok("ReportEJByZBillNum");
    r.ErrorMessage = "2 documente refacute";
    return r;
  });
  const TBatch b = Batch();
  ASSERT_TRUE(b.Ok);
  EXPECT_TRUE(b.Error.isEmpty());
  EXPECT_TRUE(fs::exists(ToSend(Range(1, 20))));
  EXPECT_TRUE(Logged({"warning", "Local EJ range documents recovered / skipped",
                      "StartDoc=1 StopDoc=20 2 documente refacute"}));
}

TEST_F(QueueTest, AFailedSaveStopsTheBatch) {
  queue->SetConnectedSerialNumber("RO123");
  device->LastDocNo = 30;
  testsupport::TFreshFileBlocker blocker(ToSend(""));  // no file can be made there
  const TBatch b = Batch();
  EXPECT_FALSE(b.Ok);
  EXPECT_TRUE(b.Error.contains(Q(ToSend(Range(1, 30, ".tmp"))))) << b.Error.toStdString();
  EXPECT_FALSE(fs::exists(ToSend(Range(1, 30))));
  EXPECT_TRUE(Logged({"info", "Local EJ range save error",
                      "StartDoc=1 StopDoc=30 Error=" + b.Error}));
}

TEST_F(QueueTest, ASuspensionBeforeTheBatchPostponesIt) {
  queue->SetConnectedSerialNumber("RO123");
  device->LastDocNo = 100;
  TBatch b;
  {
    TEJReadingSuspension receipt;
    b = Batch();
  }
  EXPECT_FALSE(b.Ok);
  EXPECT_TRUE(queue->LastReadPreempted());
  EXPECT_EQ(b.Error, QString::fromUtf8("Citirea jurnalului amânată: bon în procesare."));
  EXPECT_EQ(device->LastDocCalls, 0);
  EXPECT_TRUE(device->Calls().empty());
  ASSERT_TRUE(Batch().Ok);
  EXPECT_FALSE(queue->LastReadPreempted());
}

TEST_F(QueueTest, AReceiptDuringAReadMakesItYield) {
  queue->SetConnectedSerialNumber("RO123");
  device->LastDocNo = 100;
  device->Scripts.push_back(device->WaitForYield());
  auto running = std::async(std::launch::async, [this] { return Batch(); });
  ASSERT_TRUE(device->WaitUntilReading());

  // A second batch while this one runs is refused.
  const TBatch second = Batch();
  EXPECT_FALSE(second.Ok);
  EXPECT_EQ(second.Error, "Local EJ synchronization is already running.");
  EXPECT_TRUE(queue->IsSynchronizingLocalEJ());

  TBatch b;
  {
    TEJReadingSuspension receipt;  // from this thread, the folder scanner's way
    b = running.get();
  }
  EXPECT_FALSE(b.Ok);
  EXPECT_TRUE(queue->LastReadPreempted());
  EXPECT_EQ(b.Error, kReadStopped);
  EXPECT_EQ(queue->ReadFailCount(), 0);
  EXPECT_FALSE(queue->ReadRetryAfter().isValid());
  EXPECT_TRUE(Logged({"info", "Local EJ range read interrupted", "StartDoc=1 StopDoc=30 " + kReadStopped}));
  EXPECT_TRUE(Logged({"info", "Local EJ batch sync skipped", "Local EJ synchronization is already running."}));

  // The next batch reads the range again.
  const TBatch next = Batch();
  EXPECT_TRUE(next.Ok);
  EXPECT_TRUE(fs::exists(ToSend(Range(1, 30))));
}

TEST_F(QueueTest, ACancelledReadWithoutASuspensionIsAFailure) {
  queue->SetConnectedSerialNumber("RO123");
  device->LastDocNo = 100;
  device->Scripts.push_back([](int, int, QString&) { return FiscalCancelledResult("ReportEJByZBillNum"); });
  const TBatch b = Batch();
  EXPECT_FALSE(b.Ok);
  EXPECT_FALSE(queue->LastReadPreempted());
  EXPECT_EQ(queue->ReadFailCount(), 1);
}

TEST_F(QueueTest, SuspendedDeviceAccessStopsTheReads) {
  queue->SetConnectedSerialNumber("RO123");
  device->LastDocNo = 100;
  SuspendDeviceAccess();
  const TBatch before = Batch();
  ResumeDeviceAccess();
  EXPECT_FALSE(before.Ok);
  EXPECT_EQ(before.Error, kAccessSuspended);
  EXPECT_EQ(device->LastDocCalls, 0);
  EXPECT_TRUE(Logged({"info", "Local EJ batch sync cash register error", kAccessSuspended}));

  // Suspended once the batch has begun: the range read gives up.
  queue->SetOnSyncProgress([](TVornakOnlineFileQueue*, int, int, const QString&) { SuspendDeviceAccess(); });
  const TBatch during = Batch();
  ResumeDeviceAccess();
  EXPECT_FALSE(during.Ok);
  EXPECT_EQ(during.Error, kAccessSuspended);
  EXPECT_TRUE(device->Calls().empty());
  EXPECT_EQ(device->Begins(), 0);
}

TEST_F(QueueTest, MissingLockDeviceOrAnswer) {
  queue->SetConnectedSerialNumber("RO123");
  queue->SetCashRegisterLock(nullptr);
  TBatch b = Batch();
  EXPECT_EQ(b.Error, "Cash register lock is not assigned.");
  EXPECT_TRUE(Logged({"error", "Local EJ batch sync error", b.Error}));
  queue->SetCashRegisterLock(&GlobalCashRegisterLock());

  queue->SetFiscalDevice(nullptr);
  b = Batch();
  EXPECT_EQ(b.Error, "Fiscal device is not assigned.");
  queue->SetFiscalDevice(device);

  device->LastDocError = "Casa nu raspunde.";
  b = Batch();
  EXPECT_FALSE(b.Ok);
  EXPECT_EQ(b.Error, "Casa nu raspunde.");
  EXPECT_FALSE(queue->IsLocalEJSynced());
  EXPECT_EQ(Entries().back(), (TEntry{"info", "Local EJ batch sync cash register error", b.Error}));
}

// ---------------------------------------------------------------------------
// Reread of a corrupt range
// ---------------------------------------------------------------------------

class RereadTest : public QueueTest {
 public:
  QString file;
  void SetUp() override {
    QueueTest::SetUp();
    queue->SetConnectedSerialNumber("RO123");
    queue->SaveRange(801, 830, TEJDeviceFake::JournalText("RAPORT JURNAL", 801, 830));
    file = Q(ToSend(Range(801, 830)));
  }
  struct TReread {
    bool Ok = false;
    bool Exhausted = false;
    QString Error;
  };
  TReread Reread(const QString& APath, int AAttempts = 3) {
    TReread r;
    r.Ok = queue->RereadRangeForCorruptUpload(APath, AAttempts, r.Exhausted, r.Error);
    return r;
  }
};

TEST_F(RereadTest, TheSameContentThreeTimesExhaustsTheAttempts) {
  const std::string before = testsupport::ReadFileBytes(ToSend(Range(801, 830)));
  device->Header = "ANTET NOU 2025-03-14";  // only the first line differs
  const TReread r = Reread(file);
  EXPECT_FALSE(r.Ok);
  EXPECT_TRUE(r.Exhausted);
  EXPECT_EQ(r.Error,
            "Cash register did not return different content for corrupt EJ range 801 - 830 after 3 attempts.");
  EXPECT_EQ(device->Calls().size(), 3u);
  EXPECT_TRUE(pauses.empty());
  EXPECT_EQ(testsupport::ReadFileBytes(ToSend(Range(801, 830))), before);
  std::vector<TEntry> reread;
  for (const TEntry& e : Entries())
    if (e.Subject.startsWith("Corrupt reread")) reread.push_back(e);
  const QString at = "File=" + file + " StartDoc=801 StopDoc=830 Attempt=";
  const std::vector<TEntry> expected{
      {"info", "Corrupt reread started", "File=" + file + " StartDoc=801 StopDoc=830 MaxAttempts=3"},
      {"info", "Corrupt reread attempt", at + "1"},
      {"warning", "Corrupt reread unchanged content", at + "1"},
      {"info", "Corrupt reread attempt", at + "2"},
      {"warning", "Corrupt reread unchanged content", at + "2"},
      {"info", "Corrupt reread attempt", at + "3"},
      {"warning", "Corrupt reread unchanged content", at + "3"},
      {"info", "Corrupt reread attempts exhausted", r.Error}};
  EXPECT_EQ(reread, expected);
  EXPECT_TRUE(Reread(file, 0).Error.endsWith("after 3 attempts."));  // below 1 counts as 3
}

TEST_F(RereadTest, ADifferentBodyReplacesTheFile) {
  device->Scripts.push_back([](int, int, QString&) {
    return TFiscalOperationResult::Ok("ReportEJByZBillNum");  // empty: refused below
  });
  TReread r = Reread(file);
  EXPECT_FALSE(r.Ok);
  EXPECT_EQ(r.Error, "Cash register returned empty text while rereading corrupt EJ range 801 - 830.");

  device->Scripts.push_back([](int, int, QString& AText) {
    AText = "RAPORT JURNAL 801-830\r\nBON 801 TOTAL 1.00\r\n";  // attempt 1: different too
    return TFiscalOperationResult::Ok("ReportEJByZBillNum");
  });
  r = Reread(file);
  EXPECT_TRUE(r.Ok) << r.Error.toStdString();
  EXPECT_FALSE(r.Exhausted);
  EXPECT_EQ(testsupport::ReadFileBytes(ToSend(Range(801, 830))),
            "\xEF\xBB\xBFRAPORT JURNAL 801-830\r\nBON 801 TOTAL 1.00\r\n");
  EXPECT_FALSE(fs::exists(ToSend(Range(801, 830, ".tmp"))));
  EXPECT_EQ(Entries().back(),
            (TEntry{"info", "Corrupt reread replaced file",
                    "File=" + file + " StartDoc=801 StopDoc=830 Attempt=1"}));
}

TEST_F(RereadTest, AReplacementThatCannotBeWrittenLeavesTheFile) {
  const std::string before = testsupport::ReadFileBytes(ToSend(Range(801, 830)));
  testsupport::TFreshFileBlocker blocker(ToSend(""));
  device->Scripts.push_back([](int, int, QString& AText) {
    AText = "RAPORT JURNAL 801-830\r\nBON 801 TOTAL 9.00\r\n";
    return TFiscalOperationResult::Ok("ReportEJByZBillNum");
  });
  const TReread r = Reread(file);
  EXPECT_FALSE(r.Ok);
  EXPECT_FALSE(r.Exhausted);
  EXPECT_TRUE(r.Error.contains(Q(ToSend(Range(801, 830, ".tmp"))))) << r.Error.toStdString();
  EXPECT_EQ(testsupport::ReadFileBytes(ToSend(Range(801, 830))), before);
  EXPECT_EQ(Entries().back(), (TEntry{"info", "Corrupt reread replace error", r.Error}));
}

TEST_F(RereadTest, MissingFilesBadNamesAndDeviceFailures) {
  const QString missing = Q(ToSend(Range(831, 860)));
  TReread r = Reread(missing);
  EXPECT_EQ(r.Error, "Cannot reread corrupt upload because local file was not found.");
  EXPECT_EQ(Entries().back(), (TEntry{"error", "Corrupt reread error", r.Error + "\r\nFile=" + missing}));

  const QString odd = Q(ToSend("upload.txt"));
  testsupport::WriteFileBytes(ToSend("upload.txt"), "x");
  r = Reread(odd);
  EXPECT_EQ(r.Error, "Cannot reread corrupt upload because local file name has invalid range format.");
  EXPECT_EQ(Entries().back(), (TEntry{"error", "Corrupt reread error", r.Error + "\r\nFile=" + odd}));
  EXPECT_TRUE(device->Calls().empty());

  device->Scripts.push_back([](int, int, QString&) {
    return TFiscalOperationResult::Fail("ReportEJByZBillNum", "NO_RESPONSE", "Casa nu raspunde.");
  });
  r = Reread(file);
  EXPECT_FALSE(r.Ok);
  EXPECT_FALSE(r.Exhausted);
  EXPECT_EQ(r.Error, "Casa nu raspunde.");
  EXPECT_EQ(Entries().back(), (TEntry{"error", "Corrupt reread cash register error", r.Error}));

  {
    TEJReadingSuspension receipt;
    r = Reread(file);
  }
  EXPECT_EQ(r.Error, kReadStopped);
  EXPECT_EQ(Entries().back(), (TEntry{"info", "Corrupt reread cash register error", kReadStopped}));
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
