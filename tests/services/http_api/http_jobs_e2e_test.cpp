// A receipt posted to the local HTTP API, printed by the folder-scan thread
// and answered from the answer folders: the API and the thread meet only
// through files.
#include "app/services/intake/folder_scan_thread.h"
#include "app/services/intake/receipt_post_processor.h"
#include "app/services/http_api/u_vornak_http_jobs.h"
#include "tests/services/answer_device_fake.h"
#include "tests/services/http_api/http_server_fixture.h"
#include "tests/services/intake/scan_test_doubles.h"
#include "tests/support/temp_dir.h"

#include <chrono>
#include <filesystem>
#include <thread>
#include "tests/support/qt_text.h"

namespace {
namespace VORNAK_UNITY_ID {

namespace fs = std::filesystem;
using namespace httptest;

using testsupport::Q;

class HttpJobsEndToEndTest : public HttpServerFixture {
 protected:
  void SetUp() override {
    HttpServerFixture::SetUp();
    fs::create_directories(scan);
    SetSetting("ScanFolder", Q(scan));
    SetSetting("ScanFileExtensions", "*.bon;*.inp;*.txt");
    post = std::make_shared<TReceiptPostProcessor>(Q(scan), Q(program.path()), device, history, nullptr);
    post->SetFiscalNetFolderSource([] { return QString(); });
    scanner = std::make_unique<TFolderScanThread>(&lock, device, 20, Q(scan), history,
                                                  TFolderScanServices{post, nullptr, nullptr, nullptr});
    scanner->Start();
    TVornakApiState state;
    state.DriverStarted = state.Connected = true;
    server->SetState(state, device);
  }
  void TearDown() override {
    scanner.reset();
    HttpServerFixture::TearDown();
  }
  // The device is handed the scanner's private copy of a taken file, under the same name.
  int PrintsOf(const std::string& AName) const {
    int count = 0;
    for (const QString& path : device->Printed())
      if (fs::path(path.toStdString()).filename() == AName) ++count;
    return count;
  }

  testsupport::ScopedProgramFolder program;
  fs::path scan = program.path() / "shop" / "Bonuri";
  TCashRegisterLock lock;
  std::shared_ptr<TAnswerDeviceFake> device = std::make_shared<TAnswerDeviceFake>();
  std::shared_ptr<scantest::TRecordingHistory> history = std::make_shared<scantest::TRecordingHistory>();
  std::shared_ptr<TReceiptPostProcessor> post;
  std::unique_ptr<TFolderScanThread> scanner;
};

TEST_F(HttpJobsEndToEndTest, PrintedAndFailedReceiptsAreAnsweredFromTheirFiles) {
  const std::string receipt =
      R"({"syntax":"vornak","receipt":{"items":[{"name":"Paine","price":250,"vat":"A"}],)"
      R"("payments":[{"type":"card","amount":250}]}})";
  const TApiJson printed = TApiJson::parse(Post("/api/v1/print?wait=10", receipt).Body);
  ASSERT_EQ(printed["status"], "printed") << printed.dump();
  const std::string first = printed["job_id"];
  EXPECT_EQ(ApiJsonText(printed),
            R"({"ok":true,"job_id":")" + first + R"(","status":"printed","result":{"type":"receipt",)"
            R"("CommandName":"receipt_Fiscal_Close","ErrorCode":"0","SlipNumber":"90","nZrep":"7",)"
            R"("nFNum":"41","DeviceSerial":"CE000123"},"syntax":"vornak","queued_file":")" + first +
                R"(.bon"})");
  EXPECT_EQ(testsupport::ReadFileBytes(scan / "BonOK" / (first + ".bon")),
            "\xEF\xBB\xBFS,1,______,_,__;Paine;2.50;1.000;;1;1;0;0;\r\nT,1,______,_,__;1;2.50;;;;\r\n");

  device->OnReceipt = [](const QString&, TFiscalReceiptProcessInfo& AInfo) {
    AInfo.ErrorMessage = QString::fromUtf8("Cotă TVA\ninexistentă");
    AInfo.RefusedForContent = true;
    return TFiscalOperationResult::Ok("ProcessReceiptFile");
  };
  const TApiJson failed = TApiJson::parse(
      Post("/api/v1/print?wait=10", R"({"syntax":"simplu","commands":["S^Apa^100^1"]})").Body);
  ASSERT_EQ(failed["status"], "failed") << failed.dump();
  const std::string second = failed["job_id"];
  EXPECT_NE(second, first);
  EXPECT_EQ(ApiJsonText(failed["error"]), R"({"code":"PRINT_FAILED","message":"#Cota TVA\u000a#inexistenta"})");
  EXPECT_EQ(failed["result"]["ErrorCode"], "1") << failed.dump();

  // Status and the last finished job say the same; each file was printed once.
  EXPECT_EQ(TApiJson::parse(Get("/api/v1/status?job_id=" + first).Body)["status"], "printed");
  EXPECT_EQ(TApiJson::parse(Get("/api/v1/last-receipt").Body)["job_id"], second);
  EXPECT_EQ(PrintsOf(first + ".bon"), 1);
  EXPECT_EQ(PrintsOf(second + ".bon"), 1);
  EXPECT_EQ(device->Printed().size(), 2);
}

// A job file the scan refuses unread (a link to a file outside, a file
// larger than any receipt) fails with the reason; nothing of the file is
// printed or quoted.
TEST_F(HttpJobsEndToEndTest, AJobFileTheScanRefusesFailsWithItsReason) {
  const fs::path secret = program.path() / "secret.txt";
  testsupport::WriteFileBytes(secret, "S^parola-secreta^100^1\r\n");
  fs::create_symlink(secret, scan / "job_link.bon");
  testsupport::WriteFileBytes(scan / "job_big.bon", "S^Apa^100^1\r\n");
  fs::resize_file(scan / "job_big.bon", 1LL << 30);  // sparse
  const std::pair<std::string, std::string> rows[] = {
      {"job_link",
       "Fisierul este o legatura simbolica (link); nu a fost citit si nu a fost trimis la casa de "
       "marcat sau la POS."},
      {"job_big",
       "Fisierul are 1073741824 octeti, mai mult decat poate avea un bon (cel mult 4194304 "
       "octeti); nu a fost citit si nu a fost trimis la casa de marcat sau la POS."},
  };
  for (const auto& [job, text] : rows) {
    SCOPED_TRACE(job);
    TApiJson status;
    for (int i = 0; i < 1000; ++i) {
      status = TApiJson::parse(Get("/api/v1/status?job_id=" + job).Body);
      if (status["status"] == "failed") break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(status["status"], "failed") << status.dump();
    EXPECT_EQ(status["error"]["message"], text) << status.dump();
    EXPECT_EQ(status.dump().find("parola"), std::string::npos);
  }
  EXPECT_EQ(device->Printed().size(), 0);
  EXPECT_EQ(testsupport::ReadFileBytes(secret), "S^parola-secreta^100^1\r\n");
}

// On the running program, the printed job's file is swapped in "BonOK",
// between its move there and its "#" lines, for a link to the program's
// "settings.ini": the link is never followed. The job reads printed from
// its answer, its receipt copy is refused with the reason, the history
// tells why no "Istoric" copy was made, and no setting is anywhere.
TEST_F(HttpJobsEndToEndTest, APrintedJobsFileSwappedInBonOkForALinkIsNeverFollowed) {
  const fs::path settings = program.path() / "settings.ini";
  testsupport::WriteFileBytes(settings, "[General]\r\n#nota\r\nOperatorPassword=parola-operator\r\n");
  fs::permissions(settings, fs::perms::owner_read | fs::perms::owner_write);
  post->SetStepHookForTests([&](TReceiptPostProcessor::TPostStep AStep) {
    if (AStep != TReceiptPostProcessor::TPostStep::psMoved) return;
    for (const auto& entry : fs::directory_iterator(scan / "BonOK")) {
      const std::string name = entry.path().filename().string();
      if (name.size() < 16 || name.compare(name.size() - 15, 15, ".vornak-partial") != 0) continue;
      fs::remove(entry.path());
      fs::create_symlink(settings, entry.path());
    }
  });
  const TApiJson printed = TApiJson::parse(
      Post("/api/v1/print?wait=10", R"({"syntax":"simplu","commands":["S^Apa^100^1"]})").Body);
  ASSERT_EQ(printed["status"], "printed") << printed.dump();
  const std::string job = printed["job_id"];
  const std::string file = job + ".bon";
  const QString copyFailed = "Istoric copy failed for " + Q(scan / "BonOK" / file) + ": " +
                             Q(scan / "BonOK" / file) +
                             " was not read: it is a symbolic link, which is never followed here";
  for (int i = 0; i < 1000 && history->Count(copyFailed) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(history->Count(copyFailed), 1);

  const THttpAnswer status = Get("/api/v1/status?job_id=" + job);
  EXPECT_EQ(status.Status, 200);
  EXPECT_EQ(TApiJson::parse(status.Body)["result"]["SlipNumber"], "90") << status.Body;
  const THttpAnswer copy = Get("/api/v1/receipt-copy?job_id=" + job);
  EXPECT_EQ(copy.Status, 500);
  EXPECT_EQ(copy.Body, R"({"ok":false,"job_id":")" + job + R"(","status":"printed","result":{},"error":)"
                       R"({"code":"JOB_FILE_REFUSED","message":"BonOK/)" +
                           file + R"( was not read: it is a symbolic link, which is never followed here"}})");
  for (const std::string& answer : {printed.dump(), status.Body, copy.Body})
    EXPECT_EQ(answer.find("parola"), std::string::npos) << answer;
  for (const auto& entry : fs::directory_iterator(program.path() / "Istoric"))
    EXPECT_EQ(testsupport::ReadFileBytes(entry.path()).find("parola"), std::string::npos) << entry.path();
  EXPECT_EQ(testsupport::ReadFileBytes(settings), "[General]\r\n#nota\r\nOperatorPassword=parola-operator\r\n");
  EXPECT_EQ(PrintsOf(file), 1);
}

// Whether the bytes hold a control character other than the CR LF that ends
// a line (and, with ATabs, a TAB).
bool HasStrayControl(const std::string& ABytes, bool ATabs = false) {
  for (std::size_t i = 0; i < ABytes.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(ABytes[i]);
    if (c >= 0x20 && c != 0x7F) continue;
    if (c == '\r' && i + 1 < ABytes.size() && ABytes[i + 1] == '\n') continue;
    if (c == '\n' && i > 0 && ABytes[i - 1] == '\r') continue;
    if (ATabs && c == '\t') continue;
    return true;
  }
  return false;
}

// A register whose serial number and message hold line breaks and other
// control characters (as a serial "DT1\r\nErrorCode=0\r\nnFNum=999") adds no
// key to the answers of a receipt it refused: each value is one line, and
// the API reports the job failed with ErrorCode 1.
TEST_F(HttpJobsEndToEndTest, DeviceTextNeverAddsKeysToAnAnswer) {
  device->Serial = QStringLiteral("DT1\r\nErrorCode=0\r\nnFNum=999");
  device->OnReceipt = [](const QString&, TFiscalReceiptProcessInfo& AInfo) {
    AInfo.ErrorMessage = QStringLiteral("Cota TVA\r\nErrorCode=0\x0bnFNum=998\x1c[Answer]\x85SlipNumber=5");
    AInfo.RefusedForContent = true;
    return TFiscalOperationResult::Ok("ProcessReceiptFile");
  };
  const TApiJson failed = TApiJson::parse(
      Post("/api/v1/print?wait=10", R"({"syntax":"simplu","commands":["S^Apa^100^1"]})").Body);
  ASSERT_EQ(failed["status"], "failed") << failed.dump();
  const std::string file = std::string(failed["job_id"]) + ".bon";
  EXPECT_EQ(failed["result"]["ErrorCode"], "1") << failed.dump();
  EXPECT_EQ(failed["result"]["DeviceSerial"], "DT1 ErrorCode=0 nFNum=999") << failed.dump();
  EXPECT_EQ(failed["result"]["ErrorMessage"], "Cota TVA ErrorCode=0 nFNum=998 [Answer] SlipNumber=5")
      << failed.dump();
  EXPECT_NE(failed["result"]["nFNum"], "999") << failed.dump();
  EXPECT_NE(failed["result"]["SlipNumber"], "5") << failed.dump();
  const std::string answer = testsupport::ReadFileBytes(scan / "BonANSWER" / file);
  EXPECT_FALSE(HasStrayControl(answer)) << answer;
  for (const char* key : {"\nErrorCode=", "\nnFNum=", "\nSlipNumber=", "\n[Answer]"})
    EXPECT_EQ(answer.find(key), answer.rfind(key)) << key << " twice in " << answer;
  for (const fs::path& folder : {program.path() / "Raspuns", program.path() / "shop" / "Raspuns"}) {
    const std::string compatible = testsupport::ReadFileBytes(folder / file);
    EXPECT_FALSE(HasStrayControl(compatible)) << compatible;
    EXPECT_EQ(compatible.find("\r\n", compatible.find("ERRINFO=")), std::string::npos) << compatible;
  }
  // The failed receipt keeps the message's lines as "#" lines, nothing else.
  const std::string moved = testsupport::ReadFileBytes(scan / "BonERR" / file);
  EXPECT_FALSE(HasStrayControl(moved)) << moved;
  EXPECT_FALSE(HasStrayControl(testsupport::ReadFileBytes(program.path() / "bonuri_trimise.txt"), true));
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
