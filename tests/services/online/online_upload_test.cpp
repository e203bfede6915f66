#include "app/foundation/u_criticals.h"
#include "app/services/online/u_vornak_online_file_queue.h"
#include "tests/services/online/ej_device_fake.h"
#include "tests/services/online/online_link_fixture.h"
#include "tests/support/process_memory.h"
#include "tests/support/qt_text.h"

#include <QFile>

#include <algorithm>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <vector>

namespace {
namespace VORNAK_UNITY_ID {

using namespace onlinetest;
using ejtest::TEJDeviceFake;
using testsupport::Q;
using testsupport::TScriptedAnswer;
using Strings = std::vector<std::string>;
namespace fs = std::filesystem;

const std::string kSuspended = "Acces la casa suspendat (auto-detectare / test conexiune in curs).";

std::string Range(int AStart, int AStop) {
  return QString::asprintf("range_%.10d_%.10d.txt", AStart, AStop).toStdString();
}

// The link and the fake service of the link tests, plus the real queue over
// a temporary folder and a fake device with a journal of numbered
// documents; the queue's pauses between ranges only return.
class OnlineUploadTest : public OnlineLinkFixture {
 public:
  std::shared_ptr<TEJDeviceFake> device = std::make_shared<TEJDeviceFake>(GlobalCashRegisterLock());
  std::unique_ptr<TVornakOnlineFileQueue> queue;

  void SetUp() override {
    OnlineLinkFixture::SetUp();
    // The status asked at the end of a run.
    service.SetAnswer(kStatus, {200, R"({"link":true,"upload_enabled":true})"});
    queue = std::make_unique<TVornakOnlineFileQueue>(Q(program.path() / "storage"));
    queue->SetHooks({nullptr, [](int) {}, nullptr});
    queue->SetCashRegisterLock(&GlobalCashRegisterLock());
    queue->SetFiscalDevice(device);
    queue->SetConnectedSerialNumber("RO123");
  }
  void TearDown() override {
    OnlineLinkFixture::TearDown();
    EXPECT_FALSE(queue->IsSynchronizingLocalEJ());
  }

  fs::path ToSend(const std::string& AName = "") const {
    return program.path() / "storage" / "RO123" / "ToSend" / AName;
  }
  fs::path Sent(const std::string& AName = "") const {
    return program.path() / "storage" / "RO123" / "Sent" / AName;
  }
  static Strings Names(const fs::path& AFolder) {
    Strings out;
    if (!fs::exists(AFolder)) return out;
    for (const auto& e : fs::directory_iterator(AFolder)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  void Store(int AStart, int AStop) {
    queue->SaveRange(AStart, AStop, TEJDeviceFake::JournalText(device->Header, AStart, AStop));
  }

  // Starts a run and waits until no upload activity is left.
  void Run() {
    TVornakOnlineLink::StartBatchedLocalEJSyncAndUpload(queue.get());
    ASSERT_TRUE(Quiet());
  }
  static bool Quiet() {
    return testsupport::PumpUntil(
        [] {
          return !TVornakOnlineLink::UploadActivityRunning() && THttpQueryThread::Living() == 0;
        },
        30000);
  }
  // The upload events only.
  Strings UploadEvents() {
    Strings out;
    for (const auto& line : events.Take())
      if (line.rfind("upload ", 0) == 0) out.push_back(line);
    return out;
  }
  bool HasEntry(const std::string& AEntry) {
    const auto log = LogEntries();
    return std::find(log.begin(), log.end(), AEntry) != log.end();
  }
  void ExpectRunFailed(const std::string& AText) {
    EXPECT_EQ(TVornakOnlineLink::UploadState(), usError);
    EXPECT_EQ(TVornakOnlineLink::UploadMessage().toStdString(), AText);
    EXPECT_FALSE(TVornakOnlineLink::BatchedMode());
    EXPECT_FALSE(TVornakOnlineLink::AutoContinue());
    EXPECT_FALSE(TVornakOnlineLink::UploadAllSynced());
    EXPECT_FALSE(TVornakOnlineLink::UploadActivityRunning());
  }
};

// ---------------------------------------------------------------------------
// Whole runs
// ---------------------------------------------------------------------------

TEST_F(OnlineUploadTest, AFullBatchedRunReadsAndUploadsEveryDocumentInOrder) {
  LinkedDevice();
  device->LastDocNo = 95;
  // At each upload, the files before it are in Sent and it is still in
  // ToSend.
  std::vector<Strings> sentAtUpload;
  service.OnUpload([&](const testsupport::TOnlineUpload&) { sentAtUpload.push_back(Names(Sent())); });
  events.Take();

  Run();

  const auto uploads = service.Uploads();
  ASSERT_EQ(uploads.size(), 4u);
  const Strings order{Range(1, 30), Range(31, 60), Range(61, 90), Range(91, 95)};
  for (size_t i = 0; i < uploads.size(); ++i) {
    SCOPED_TRACE(order[i]);
    EXPECT_EQ(uploads[i].FileName, order[i]);
    EXPECT_EQ(uploads[i].SerialNumber, "RO123");
    EXPECT_EQ(uploads[i].BestEffort, "0");
    EXPECT_EQ(uploads[i].XBody, R"({"serial_number":"RO123","best_effort":"0"})");
    EXPECT_TRUE(uploads[i].HasFile);
    EXPECT_EQ(uploads[i].FileContent, testsupport::ReadFileBytes(Sent(order[i])));
    EXPECT_EQ(sentAtUpload[i], Strings(order.begin(), order.begin() + static_cast<long>(i)));
  }
  EXPECT_EQ(uploads[0].FileContent.substr(0, 3), "\xEF\xBB\xBF");
  for (const auto& r : service.Requests(kUpload)) {
    EXPECT_TRUE(r.SignatureOk()) << r.SignatureProblem;
    EXPECT_EQ(r.Raw.Header("accept"), "application/json");
  }
  EXPECT_TRUE(Names(ToSend()).empty());
  EXPECT_EQ(Names(Sent()), order);
  EXPECT_EQ(TVornakOnlineLink::UploadState(), usIdle);
  EXPECT_EQ(TVornakOnlineLink::UploadMessage(), "No pending files to upload.");
  EXPECT_TRUE(TVornakOnlineLink::UploadAllSynced());
  // One status request at the start (the device) and one at the end.
  EXPECT_EQ(service.Count(kStatus), 2u);

  const Strings ev = UploadEvents();
  ASSERT_FALSE(ev.empty());
  EXPECT_EQ(ev.front(), "upload usUploading file= msg=Preparing local EJ documents... 0/0");
  EXPECT_EQ(ev.back(), "upload usIdle file= msg=No pending files to upload. 5/5");
  const std::string base = (ToSend()).string();
  EXPECT_NE(std::find(ev.begin(), ev.end(),
                      "upload usUploading file=" + base + Range(31, 60) + " msg=Uploading... 60/90"),
            ev.end());
  EXPECT_TRUE(HasEntry("info | Upload accepted | File=" + base + Range(91, 95) +
                       " BestEffort=False"));
}

TEST_F(OnlineUploadTest, SentCountFollowsTheRangesAndOddNamesStillGoOut) {
  LinkedDevice();
  Store(801, 830);
  Store(831, 860);
  device->LastDocNo = 860;
  events.Take();
  Run();
  const std::string base = ToSend().string();
  const Strings ev = UploadEvents();
  EXPECT_NE(std::find(ev.begin(), ev.end(),
                      "upload usUploading file=" + base + Range(801, 830) + " msg=Uploading... 30/60"),
            ev.end());
  EXPECT_NE(std::find(ev.begin(), ev.end(),
                      "upload usUploading file=" + base + Range(831, 860) + " msg=Uploading... 60/60"),
            ev.end());
  // Nothing new on the device: the run ends after the batch read.
  EXPECT_EQ(ev.back(), "upload usIdle file= msg=No pending files to upload. 60/60");

  // A name that is not a range name: sent all the same, counted as a file.
  testsupport::WriteFileBytes(ToSend("extra.txt"), "JURNAL");
  events.Take();
  Run();
  ASSERT_EQ(service.Uploads().size(), 3u);
  EXPECT_EQ(service.Uploads().back().FileName, "extra.txt");
  EXPECT_EQ(Names(Sent()), (Strings{"extra.txt", Range(801, 830), Range(831, 860)}));
  const Strings second = UploadEvents();
  EXPECT_NE(std::find(second.begin(), second.end(),
                      "upload usIdle file=" + base + "extra.txt msg=Uploaded OK: extra.txt 0/1"),
            second.end());
}

TEST_F(OnlineUploadTest, ARoutineCheckAfterACompleteRunRaisesOnlyTheFinalEvent) {
  LinkedDevice();
  device->LastDocNo = 20;
  Run();
  ASSERT_TRUE(TVornakOnlineLink::UploadAllSynced());
  events.Take();
  ResetEventStoreForTesting();
  Run();
  EXPECT_EQ(UploadEvents(), (Strings{"upload usIdle file= msg=No pending files to upload. 0/0"}));
  EXPECT_TRUE(HasEntry("info | Local EJ next batch started | MaxRangeFiles=3 RoutineCheck=True"));
  EXPECT_EQ(service.Uploads().size(), 1u);
}

// ---------------------------------------------------------------------------
// Failures: the run ends in error and the file stays in ToSend
// ---------------------------------------------------------------------------

TEST_F(OnlineUploadTest, AnswersThatFailTheUploadLeaveTheFileInToSend) {
  struct TCase {
    const char* Name;
    TScriptedAnswer Answer;
    std::string Text;  // empty: the thread's error message
    std::string Subject;
  };
  const std::vector<TCase> cases = {
      {"empty 200", {200, "", "text/plain"},
       "Upload failed: empty backend response; file was not marked as sent.", "Upload error"},
      {"not JSON", {200, "<html>ok</html>", "text/html"},
       "Upload failed: invalid backend response; file was not marked as sent.", "Upload error"},
      {"HTTP error without JSON", {500, "Internal Server Error", "text/plain"}, "",
       "Upload transport error"},
      {"HTTP error, JSON without error", {502, R"({"detail":"gateway"})"}, "",
       "Upload transport error"},
      {"refused with code 33", {200, R"({"ErrorCode":33,"message":"Serial mismatch"})"},
       "Upload failed (33): Serial mismatch", "Upload error"},
      {"ok false", {200, R"({"ok":false,"error":"Quota exceeded"})"},
       "Upload failed (1): Quota exceeded", "Upload error"},
      {"HTTP error with a JSON refusal", {422, R"({"error_code":"7","errors":["bad file"]})"},
       "Upload failed (7): bad file", "Upload error"},
  };
  LinkedDevice();
  Store(1, 30);
  device->LastDocNo = 30;
  const std::string file = ToSend(Range(1, 30)).string();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    service.ScriptUpload(Range(1, 30), c.Answer);
    ResetEventStoreForTesting();
    events.Take();
    // Started by hand: a file refused for good in the case before goes again.
    TVornakOnlineLink::RetryRefusedUploads();
    Run();
    std::string text = c.Text;
    if (text.empty()) {
      text = TVornakOnlineLink::UploadMessage().toStdString();
      EXPECT_EQ(text.rfind("Response CODE: ", 0), 0u) << text;
    }
    // A refusal for good keeps the file in ToSend and skips it; the run
    // ends showing it.
    const bool refused = text.rfind("Upload failed (", 0) == 0;
    const std::string shown =
        refused ? text + "; the file stays in ToSend and is skipped: " + Range(1, 30) + "." : text;
    ExpectRunFailed(shown);
    EXPECT_EQ(Names(ToSend()), Strings{Range(1, 30)});
    EXPECT_TRUE(Names(Sent()).empty());
    EXPECT_EQ(UploadEvents().back(),
              "upload usError file=" + file + " msg=" + shown + " 30/30");
    const auto log = LogEntries();
    ASSERT_FALSE(log.empty());
    const auto entry = std::find_if(log.begin(), log.end(), [&](const std::string& AEntry) {
      return AEntry.rfind("error | " + c.Subject + " | " + text, 0) == 0;
    });
    ASSERT_NE(entry, log.end()) << log.back();
    EXPECT_NE(entry->find("\r\nFile=" + file), std::string::npos);
    EXPECT_EQ(TVornakOnlineLink::RefusedUploads(), refused ? QStringList{Q(file)} : QStringList());
  }
  // The next run sends the file again and it is accepted.
  TVornakOnlineLink::RetryRefusedUploads();
  Run();
  EXPECT_EQ(Names(Sent()), Strings{Range(1, 30)});
  EXPECT_EQ(service.Uploads().size(), cases.size() + 1);
}

// One file the service refuses for good does not stop the queue: the files
// behind it go out, it stays in ToSend, skipped and shown, until the long
// wait is over or the user starts the synchronisation by hand.
TEST_F(OnlineUploadTest, AFileRefusedForGoodIsSkippedAndTheQueueGoesOn) {
  for (const bool byHand : {false, true}) {
    SCOPED_TRACE(byHand ? "retried by hand" : "retried after the wait");
    TVornakOnlineLink::ResetUnitState();
    TVornakOnlineLink::SetHooks({[this] { return now; }, nullptr, nullptr});
    TVornakOnlineLink::Configure(Q(service.BaseUrl()), kKey);
    TVornakOnlineLink::RegisterListener(events.Listener(this));
    for (const std::string& name : Names(Sent())) fs::rename(Sent(name), ToSend(name));
    const size_t before = service.Uploads().size();
    LinkedDevice();
    Store(1, 30);
    Store(31, 60);
    Store(61, 90);
    device->LastDocNo = 90;
    service.ScriptUpload(Range(31, 60), {200, R"({"ErrorCode":33,"message":"Serial mismatch"})"});
    const std::string shown = "Upload failed (33): Serial mismatch; the file stays in ToSend and is "
                              "skipped: " + Range(31, 60) + ".";
    Run();
    EXPECT_EQ(Names(Sent()), (Strings{Range(1, 30), Range(61, 90)}));
    EXPECT_EQ(Names(ToSend()), Strings{Range(31, 60)});
    EXPECT_EQ(service.Uploads().size(), before + 3);
    ExpectRunFailed(shown);
    EXPECT_EQ(TVornakOnlineLink::RefusedUploads(), QStringList{Q(ToSend(Range(31, 60)))});

    // The next runs (the online timer's) leave it alone.
    now = now.addSecs(TVornakOnlineLink::RefusedUploadRetrySeconds - 60);
    Run();
    EXPECT_EQ(service.Uploads().size(), before + 3);
    ExpectRunFailed(shown);

    if (byHand)
      TVornakOnlineLink::RetryRefusedUploads();
    else
      now = now.addSecs(60);
    Run();
    EXPECT_EQ(service.Uploads().size(), before + 4);
    EXPECT_EQ(service.Uploads().back().FileName, Range(31, 60));
    EXPECT_TRUE(Names(ToSend()).empty());
    EXPECT_EQ(TVornakOnlineLink::UploadState(), usIdle);
    EXPECT_TRUE(TVornakOnlineLink::RefusedUploads().isEmpty());
  }
}

TEST_F(OnlineUploadTest, AnUploadWithoutAnswerLeavesTheFileForTheNextRun) {
  LinkedDevice();
  Store(1, 30);
  device->LastDocNo = 30;
  // Nothing listens there: the request gets no answer at all.
  TVornakOnlineLink::Configure("http://127.0.0.1:1", kKey);
  Run();
  EXPECT_EQ(TVornakOnlineLink::UploadState(), usError);
  EXPECT_EQ(LogEntries().back().rfind("error | Upload transport error | ", 0), 0u);
  EXPECT_EQ(Names(ToSend()), Strings{Range(1, 30)});
  TVornakOnlineLink::Configure(Q(service.BaseUrl()), kKey);
  Run();
  EXPECT_EQ(Names(Sent()), Strings{Range(1, 30)});
  EXPECT_TRUE(Names(ToSend()).empty());
}

// A service that takes the upload and never answers: the upload fails
// within its time-out as a transport error and the next run sends it.
TEST_F(OnlineUploadTest, AnUploadNeverAnsweredFailsWithinItsTimeOut) {
  TVornakOnlineLink::SetRequestTimeouts({1000, 1000, 1000});
  LinkedDevice();
  Store(1, 30);
  device->LastDocNo = 30;
  service.Hold(kUpload);
  Run();
  EXPECT_EQ(TVornakOnlineLink::UploadState(), usError);
  EXPECT_TRUE(TVornakOnlineLink::UploadMessage().contains("Read time-out: nothing came from the server for 1 s."))
      << TVornakOnlineLink::UploadMessage().toStdString();
  EXPECT_EQ(LogEntries().back().rfind("error | Upload transport error | ", 0), 0u);
  EXPECT_EQ(Names(ToSend()), Strings{Range(1, 30)});
  service.Release(kUpload);
  Run();
  EXPECT_EQ(Names(Sent()), Strings{Range(1, 30)});
}

// An upload answered with 64 MiB, or with 16 bytes now and then for ever:
// the upload fails with the limit, or the total time-out, as a transport
// error without keeping the answer; the file stays for the next run. The
// 64 MiB answer has a total time-out it cannot reach, however slowly a
// loaded machine takes in the first 4 MiB.
TEST_F(OnlineUploadTest, AnAnswerPastTheLimitOrNeverDoneFailsTheUpload) {
  TVornakRequestTimeouts timeouts;
  timeouts.ConnectMs = 1000;
  timeouts.UploadReadMs = 2000;
  LinkedDevice();
  Store(1, 30);
  device->LastDocNo = 30;
  const struct {
    const char* Name;
    TScriptedAnswer Answer;
    int TotalMs;
    const char* Text;
  } rows[] = {
      {"64 MiB", testsupport::StreamedAnswer(64u << 20, true), 600000, "The answer is larger than 4194304 bytes."},
      {"dripping", testsupport::StreamedAnswer(16 * 40, false, 16, 250), 1200,
       "Total time-out: the request did not end within 1200 ms."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    timeouts.UploadTotalMs = row.TotalMs;
    TVornakOnlineLink::SetRequestTimeouts(timeouts);
    service.SetUploadAnswer(row.Answer);
    ASSERT_TRUE(testsupport::ResetPeakResident());
    const long before = testsupport::ResidentKiB();
    Run();
    // Kept whole, the 64 MiB answer raises the peak by 300 MiB and more; the
    // sanitizers' own bookkeeping adds some tens of MiB to a bounded read.
    EXPECT_LT(testsupport::PeakResidentKiB() - before, 64 * 1024) << "KiB";
    EXPECT_EQ(TVornakOnlineLink::UploadState(), usError);
    EXPECT_EQ(TVornakOnlineLink::UploadMessage().toStdString(),
              std::string("Response CODE: 200\r\nResponse->Text: ") + row.Text);
    EXPECT_EQ(LogEntries().back().rfind("error | Upload transport error | ", 0), 0u);
    EXPECT_EQ(Names(ToSend()), Strings{Range(1, 30)});
  }
  service.SetUploadAnswer({200, "{\"ok\":true}"});
  Run();
  EXPECT_EQ(Names(Sent()), Strings{Range(1, 30)});
}

TEST_F(OnlineUploadTest, SentFolderReplacedByAFileFailsTheMark) {
  LinkedDevice();
  Store(1, 30);
  device->LastDocNo = 30;
  service.Hold(kUpload);
  TVornakOnlineLink::StartBatchedLocalEJSyncAndUpload(queue.get());
  ASSERT_TRUE(WaitHeld(kUpload));
  const fs::path sent = Sent().parent_path();
  fs::remove_all(sent);
  testsupport::WriteFileBytes(sent, "not a folder");
  service.Release(kUpload);
  ASSERT_TRUE(Quiet());
  const std::string message = TVornakOnlineLink::UploadMessage().toStdString();
  EXPECT_EQ(message.rfind("Uploaded but failed to mark as sent: ", 0), 0u) << message;
  ExpectRunFailed(message);
  EXPECT_EQ(Names(ToSend()), Strings{Range(1, 30)});
  EXPECT_EQ(LogEntries().back().rfind("error | Upload mark-sent error | " + message, 0), 0u);
}

TEST_F(OnlineUploadTest, ASigningFailureSendsNothing) {
  LinkedDevice();
  Store(1, 30);
  TVornakOnlineLink::SetHooks({[this] { return now; }, [] { return qint64(-1); }, nullptr});
  events.Take();
  Run();
  ExpectRunFailed("Failed to sign upload request.");
  EXPECT_EQ(service.Count(kUpload), 0u);
  EXPECT_EQ(UploadEvents().back(), "upload usError file= msg=Failed to sign upload request. 0/30");
  EXPECT_TRUE(HasEntry("error | Upload request signing error | Failed to sign upload request."));
  EXPECT_EQ(Names(ToSend()), Strings{Range(1, 30)});
}

TEST_F(OnlineUploadTest, TheCloudStatusBlocksTheUpload) {
  struct TCase {
    const char* Name;
    TScriptedAnswer Status;
    std::string Text;
  };
  const std::vector<TCase> cases = {
      {"not linked", {200, R"({"link":false})"}, "Cannot upload because device is not linked."},
      {"status in error", {502, "bad gateway", "text/plain"},
       "Cannot upload because cloud status is in error: HTTP 502: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TVornakOnlineLink::ResetUnitState();
    TVornakOnlineLink::SetHooks({[this] { return now; }, nullptr, nullptr});
    TVornakOnlineLink::Configure(Q(service.BaseUrl()), kKey);
    TVornakOnlineLink::RegisterListener(events.Listener(this));
    ResetEventStoreForTesting();
    service.Script(kStatus, c.Status);
    TVornakOnlineLink::SetDevice("RO123", TFiscalDeviceKind::fdkCeldra);
    ASSERT_TRUE(Settle());
    Store(1, 30);
    Run();
    const std::string message = TVornakOnlineLink::UploadMessage().toStdString();
    EXPECT_EQ(message.rfind(c.Text, 0), 0u) << message;
    ExpectRunFailed(message);
    EXPECT_EQ(LogEntries().back(), "warning | Upload pending blocked | " + message);
    EXPECT_EQ(service.Count(kUpload), 0u);
  }
  // In error but linked: the error is cleared and the upload goes on.
  service.Script(kStatus, {200, R"({"link":true})"});
  TVornakOnlineLink::RefreshStatus();
  ASSERT_TRUE(Settle());
  service.Script(kStatus, {503, "down", "text/plain"});
  TVornakOnlineLink::RefreshStatus();
  ASSERT_TRUE(Settle());
  ASSERT_TRUE(TVornakOnlineLink::GetCloudStatus().WeAreInError);
  ASSERT_TRUE(TVornakOnlineLink::GetCloudStatus().Link);
  Run();
  EXPECT_FALSE(TVornakOnlineLink::GetCloudStatus().WeAreInError);
  EXPECT_EQ(service.Count(kUpload), 1u);
  EXPECT_EQ(Names(Sent()), Strings{Range(1, 30)});
}

TEST_F(OnlineUploadTest, AFailingBatchEndsTheRun) {
  LinkedDevice();
  device->LastDocNo = 60;
  device->Scripts.push_back([](int, int, QString&) {
    return TFiscalOperationResult::Fail("ReportEJByZBillNum", "NO_PAPER", "Lipsa hartie");
  });
  Run();
  const std::string message = TVornakOnlineLink::UploadMessage().toStdString();
  EXPECT_EQ(message.rfind("Local EJ batch synchronization failed: ", 0), 0u) << message;
  EXPECT_NE(message.find("Lipsa hartie"), std::string::npos) << message;
  EXPECT_EQ(TVornakOnlineLink::UploadState(), usError);
  EXPECT_FALSE(TVornakOnlineLink::BatchedMode());
  EXPECT_TRUE(HasEntry("error | Local EJ next batch error | " + message));
  EXPECT_EQ(service.Count(kUpload), 0u);
}

TEST_F(OnlineUploadTest, AStatusFailureDuringARunStopsIt) {
  LinkedDevice();
  Store(1, 30);
  Store(31, 60);
  service.Hold(kUpload);
  TVornakOnlineLink::StartBatchedLocalEJSyncAndUpload(queue.get());
  ASSERT_TRUE(WaitHeld(kUpload));
  service.Script(kStatus, {502, "bad gateway", "text/plain"});
  events.Take();
  TVornakOnlineLink::RefreshStatus();
  ASSERT_TRUE(testsupport::PumpUntil([] { return !TVornakOnlineLink::StatusInFlight(); }, 30000));
  const std::string text = TVornakOnlineLink::GetCloudStatus().ErrorMessage.toStdString();
  EXPECT_EQ(text.rfind("HTTP 502: ", 0), 0u);
  EXPECT_EQ(TVornakOnlineLink::UploadState(), usError);
  EXPECT_EQ(TVornakOnlineLink::UploadMessage().toStdString(), text);
  EXPECT_FALSE(TVornakOnlineLink::AutoContinue());
  service.Release(kUpload);
  ASSERT_TRUE(Quiet());
  // The file on its way was accepted and marked; nothing further was sent.
  EXPECT_EQ(service.Count(kUpload), 1u);
  EXPECT_EQ(Names(Sent()), Strings{Range(1, 30)});
  EXPECT_EQ(Names(ToSend()), Strings{Range(31, 60)});
}

// ---------------------------------------------------------------------------
// Quiet stops and overlapping starts
// ---------------------------------------------------------------------------

TEST_F(OnlineUploadTest, SuspendedDeviceAccessStopsQuietly) {
  LinkedDevice();
  device->LastDocNo = 30;
  SuspendDeviceAccess();
  events.Take();
  Run();
  ResumeDeviceAccess();
  EXPECT_EQ(UploadEvents(), (Strings{"upload usIdle file= msg= 0/0"}));
  EXPECT_EQ(LogEntries().back(), "warning | Local EJ batch stopped | " + kSuspended);
  EXPECT_FALSE(TVornakOnlineLink::UploadActivityRunning());
  EXPECT_TRUE(device->Calls().empty());
}

TEST_F(OnlineUploadTest, ABatchPreemptedByAReceiptStopsQuietlyAndTheNextStartGoesOn) {
  LinkedDevice();
  device->LastDocNo = 40;
  TVornakOnlineFileQueue::SuspendEJReading();
  events.Take();
  Run();
  TVornakOnlineFileQueue::ResumeEJReading();
  EXPECT_EQ(TVornakOnlineLink::UploadState(), usIdle);
  EXPECT_EQ(UploadEvents().back(), "upload usIdle file= msg= 0/0");
  EXPECT_FALSE(TVornakOnlineLink::UploadActivityRunning());
  EXPECT_EQ(service.Count(kUpload), 0u);

  Run();
  EXPECT_EQ(Names(Sent()), (Strings{Range(1, 30), Range(31, 40)}));
  EXPECT_TRUE(TVornakOnlineLink::UploadAllSynced());
}

TEST_F(OnlineUploadTest, ASecondStartWhileAFileIsSentOrABatchIsReadIsSkipped) {
  LinkedDevice();
  device->LastDocNo = 30;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  device->Scripts.push_back([released](int AStart, int AStop, QString& AText) {
    released.wait();
    AText = TEJDeviceFake::JournalText(QStringLiteral("RAPORT JURNAL"), AStart, AStop);
    return TFiscalOperationResult::Ok("ReportEJByZBillNum");
  });
  TVornakOnlineLink::StartBatchedLocalEJSyncAndUpload(queue.get());
  EXPECT_TRUE(TVornakOnlineLink::LocalEJBatchInFlight());
  EXPECT_TRUE(TVornakOnlineLink::UploadActivityRunning());
  TVornakOnlineLink::StartBatchedLocalEJSyncAndUpload(queue.get());
  service.Hold(kUpload);
  release.set_value();
  ASSERT_TRUE(WaitHeld(kUpload));
  EXPECT_FALSE(TVornakOnlineLink::LocalEJBatchInFlight());
  EXPECT_TRUE(TVornakOnlineLink::UploadInFlight());
  EXPECT_TRUE(TVornakOnlineLink::UploadActivityRunning());
  TVornakOnlineLink::StartBatchedLocalEJSyncAndUpload(queue.get());
  service.Release(kUpload);
  ASSERT_TRUE(Quiet());
  EXPECT_EQ(service.Count(kUpload), 1u);
  EXPECT_EQ(device->Calls().size(), 1u);
  const auto log = LogEntries();
  EXPECT_EQ(std::count(log.begin(), log.end(),
                       "info | Batched sync/upload skipped | Upload or local EJ batch sync "
                       "is already in flight."),
            2);
  EXPECT_FALSE(TVornakOnlineLink::UploadActivityRunning());
}

// ---------------------------------------------------------------------------
// Corrupt files
// ---------------------------------------------------------------------------

TEST_F(OnlineUploadTest, ACorruptFileIsRereadAndSentAgainAsAnOrdinaryUpload) {
  for (const int code : {31, 32, 30000, 30999}) {
    SCOPED_TRACE(code);
    TVornakOnlineLink::ResetUnitState();
    TVornakOnlineLink::SetHooks({[this] { return now; }, nullptr, nullptr});
    TVornakOnlineLink::Configure(Q(service.BaseUrl()), kKey);
    LinkedDevice();
    fs::remove_all(Sent());
    Store(1, 30);
    device->LastDocNo = 30;
    const size_t before = service.Uploads().size();
    // Refused once as corrupt (the last one through an HTTP error status);
    // the device then gives a different text.
    const std::string body = "{\"ErrorCode\":" + std::to_string(code) + ",\"message\":\"corrupt\"}";
    service.ScriptUpload(Range(1, 30), {code == 30999 ? 422 : 200, body});
    device->Scripts.push_back([](int AStart, int AStop, QString& AText) {
      AText = TEJDeviceFake::JournalText(QStringLiteral("RAPORT JURNAL"), AStart, AStop) +
              QStringLiteral("BON RECUPERAT\r\n");
      return TFiscalOperationResult::Ok("ReportEJByZBillNum");
    });
    Run();
    const auto uploads = service.Uploads();
    ASSERT_EQ(uploads.size(), before + 2);
    EXPECT_EQ(uploads.back().BestEffort, "0");
    EXPECT_NE(uploads.back().FileContent.find("BON RECUPERAT"), std::string::npos);
    EXPECT_EQ(uploads.back().FileContent, testsupport::ReadFileBytes(Sent(Range(1, 30))));
    EXPECT_EQ(TVornakOnlineLink::UploadState(), usIdle);
    EXPECT_TRUE(TVornakOnlineLink::UploadAllSynced());
  }
}

TEST_F(OnlineUploadTest, AnUnchangedCorruptFileGoesOutOnceWithBestEffortThenFails) {
  LinkedDevice();
  Store(1, 30);
  device->LastDocNo = 30;
  const std::string refusal = R"({"ErrorCode":30500,"message":"checksum"})";
  service.ScriptUpload(Range(1, 30), {200, refusal});
  service.ScriptUpload(Range(1, 30), {200, refusal});
  events.Take();
  Run();
  const auto uploads = service.Uploads();
  ASSERT_EQ(uploads.size(), 2u);
  EXPECT_EQ(uploads[1].BestEffort, "1");
  EXPECT_EQ(uploads[1].XBody, R"({"serial_number":"RO123","best_effort":"1"})");
  EXPECT_TRUE(service.Requests(kUpload)[1].SignatureOk());
  EXPECT_EQ(device->Calls().size(), 3u);
  ExpectRunFailed("Upload failed (30500): checksum; the file stays in ToSend and is skipped: " +
                  Range(1, 30) + ".");
  EXPECT_FALSE(TVornakOnlineLink::BestEffort());
  EXPECT_EQ(Names(ToSend()), Strings{Range(1, 30)});
  const std::string file = ToSend(Range(1, 30)).string();
  const Strings ev = UploadEvents();
  for (const std::string& line :
       {"upload usUploading file=" + file +
            " msg=Uploaded EJ file was rejected as corrupt. Rereading from cash register... 30/30",
        "upload usIdle file=" + file +
            " msg=Reread attempts exhausted. Retrying upload with best effort... 30/30",
        "upload usUploading file=" + file + " msg=Uploading with best effort... 30/30"})
    EXPECT_NE(std::find(ev.begin(), ev.end(), line), ev.end()) << line;
  EXPECT_TRUE(HasEntry("warning | Upload corrupt error detected | File=" + file +
                       " ErrorCode=30500 Error=checksum"));
}

TEST_F(OnlineUploadTest, CancelOrAnotherDeviceStopsEveryContinuation) {
  LinkedDevice();
  Store(1, 30);
  Store(31, 60);
  device->LastDocNo = 60;
  // An upload on its way when the linking is cancelled: accepted, marked as
  // sent, and nothing follows.
  service.Hold(kUpload);
  TVornakOnlineLink::StartBatchedLocalEJSyncAndUpload(queue.get());
  ASSERT_TRUE(WaitHeld(kUpload));
  TVornakOnlineLink::Cancel();
  EXPECT_EQ(TVornakOnlineLink::UploadQueue(), nullptr);
  service.Release(kUpload);
  ASSERT_TRUE(Quiet());
  EXPECT_EQ(service.Count(kUpload), 1u);
  EXPECT_EQ(Names(Sent()), Strings{Range(1, 30)});
  EXPECT_EQ(Names(ToSend()), Strings{Range(31, 60)});

  // A reread whose queue is detached meanwhile: "Upload stopped.".
  service.Script(kStatus, {200, R"({"link":true})"});
  TVornakOnlineLink::RefreshStatus();
  ASSERT_TRUE(Settle());
  service.ScriptUpload(Range(31, 60), {200, R"({"ErrorCode":31,"message":"corrupt"})"});
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  device->Scripts.push_back([released](int AStart, int AStop, QString& AText) {
    released.wait();
    AText = TEJDeviceFake::JournalText(QStringLiteral("RAPORT JURNAL"), AStart, AStop);
    return TFiscalOperationResult::Ok("ReportEJByZBillNum");
  });
  TVornakOnlineLink::StartBatchedLocalEJSyncAndUpload(queue.get());
  ASSERT_TRUE(testsupport::PumpUntil([&] { return device->Calls().size() == 1; }, 30000));
  TVornakOnlineLink::Cancel();
  events.Take();
  release.set_value();
  ASSERT_TRUE(Quiet());
  EXPECT_EQ(UploadEvents(), (Strings{"upload usIdle file= msg=Upload stopped. 30/30"}));
  EXPECT_EQ(service.Count(kUpload), 2u);
  EXPECT_EQ(Names(ToSend()), Strings{Range(31, 60)});

  // Another device while a file is on its way: its answer belongs to the
  // old device and changes nothing; the file waits for the next run.
  service.Script(kStatus, {200, R"({"link":true})"});
  TVornakOnlineLink::RefreshStatus();
  ASSERT_TRUE(Settle());
  service.Hold(kUpload);
  TVornakOnlineLink::StartBatchedLocalEJSyncAndUpload(queue.get());
  ASSERT_TRUE(WaitHeld(kUpload));
  service.Script(kStatus, {200, R"({"link":false})"});
  TVornakOnlineLink::SetDevice("RO999", TFiscalDeviceKind::fdkCeldra);
  EXPECT_FALSE(TVornakOnlineLink::UploadActivityRunning());
  EXPECT_EQ(TVornakOnlineLink::UploadQueue(), nullptr);
  events.Take();
  service.Release(kUpload);
  ASSERT_TRUE(Quiet());
  EXPECT_TRUE(UploadEvents().empty());
  EXPECT_EQ(service.Count(kUpload), 3u);
  EXPECT_EQ(TVornakOnlineLink::UploadState(), usIdle);
}

TEST_F(OnlineUploadTest, AFileStillOnItsWayIsNotSentASecondTime) {
  LinkedDevice();
  Store(1, 30);
  device->LastDocNo = 30;
  service.Hold(kUpload);
  TVornakOnlineLink::StartBatchedLocalEJSyncAndUpload(queue.get());
  ASSERT_TRUE(WaitHeld(kUpload));
  // Away to another device and back while the request is out.
  service.SetHandler(kStatus, [](const testsupport::TOnlineRequest& ARequest) {
    const bool ours = ARequest.SignedBody.find("RO123") != std::string::npos;
    return TScriptedAnswer{200, ours ? R"({"link":true})" : R"({"link":false})"};
  });
  TVornakOnlineLink::SetDevice("RO999", TFiscalDeviceKind::fdkCeldra);
  TVornakOnlineLink::SetDevice("RO123", TFiscalDeviceKind::fdkCeldra);
  ASSERT_TRUE(testsupport::PumpUntil([] { return TVornakOnlineLink::GetCloudStatus().Link; }, 30000));
  TVornakOnlineLink::StartBatchedLocalEJSyncAndUpload(queue.get());
  EXPECT_EQ(service.Waiting(kUpload), 1u);
  EXPECT_FALSE(TVornakOnlineLink::UploadActivityRunning());
  service.Release(kUpload);
  ASSERT_TRUE(Quiet());
  EXPECT_EQ(service.Count(kUpload), 1u);
  // Once the first request is over, the next run sends it.
  Run();
  EXPECT_EQ(service.Count(kUpload), 2u);
  EXPECT_EQ(Names(Sent()), Strings{Range(1, 30)});
}

TEST_F(OnlineUploadTest, WithoutAQueueTheRunFails) {
  LinkedDevice();
  events.Take();
  TVornakOnlineLink::StartBatchedLocalEJSyncAndUpload(nullptr);
  EXPECT_EQ(TVornakOnlineLink::UploadState(), usError);
  EXPECT_EQ(TVornakOnlineLink::UploadMessage(), "Upload queue not assigned.");
  EXPECT_FALSE(TVornakOnlineLink::UploadActivityRunning());
  EXPECT_EQ(UploadEvents(), (Strings{"upload usError file= msg=Upload queue not assigned. 0/0"}));
  EXPECT_EQ(LogEntries().back(), "error | Batched sync/upload error | Upload queue not assigned.");
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
