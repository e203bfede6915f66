// The local API's device routes: the shared device call (the device lock
// tried without blocking, journal reading suspended while it waits, the
// error mappings, a device that raises), device information and status from
// the pushed state, VAT rates, cash in the drawer, cash and report jobs,
// receipt copies and the kind of a printed job, and every wrong method.
#include "app/foundation/u_criticals.h"
#include "app/services/http_api/u_vornak_http_jobs.h"
#include "app/services/online/u_vornak_online_file_queue.h"
#include "tests/services/http_api/http_server_fixture.h"
#include "tests/services/http_api/route_device_fake.h"
#include "tests/support/qt_text.h"
#include "tests/support/temp_dir.h"

#include <filesystem>
#include <future>
#include <thread>

namespace {
namespace VORNAK_UNITY_ID {

namespace fs = std::filesystem;
using namespace httptest;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

using testsupport::Q;

const QDateTime kJobTime(QDate(2026, 3, 5), QTime(7, 8, 9, 12));
const std::string kFirstJob = "http_20260305_070809_012_00001";

class HttpDeviceRoutesTest : public HttpServerFixture {
 protected:
  void SetUp() override {
    HttpServerFixture::SetUp();
    fs::create_directories(scan);
    SetSetting("ScanFolder", Q(scan));
    SetSetting("ScanFileExtensions", "*.bon;*.inp;*.txt");
    server->SetJobClock([] { return kJobTime; });
    server->SetJobCounter(&counter);
    PushState(true, true);
  }
  void TearDown() override {
    HttpServerFixture::TearDown();
    EXPECT_EQ(TVornakOnlineFileQueue::EJReadingSuspendCount(), 0);
  }
  void PushState(bool AStarted, bool AConnected, const QString& AError = QString(),
                 bool AWithDevice = true) {
    state.DriverStarted = AStarted;
    state.Connected = AConnected;
    state.Error = AError;
    server->SetState(state, AWithDevice ? device : nullptr);
  }
  void Put(const std::string& ASub, const std::string& AName, const std::string& AContent) {
    const fs::path folder = ASub.empty() ? scan : scan / ASub;
    fs::create_directories(folder);
    WriteFileBytes(folder / AName, AContent);
  }
  // The test thread holds the device lock for the object's life.
  struct THeldLock {
    THeldLock() { GlobalCashRegisterLock().Acquire(); }
    ~THeldLock() { Release(); }
    void Release() {
      if (held) GlobalCashRegisterLock().Release();
      held = false;
    }
    bool held = true;
  };

  testsupport::TempDir root;
  fs::path scan = root.path() / "Bonuri";
  std::atomic<std::uint64_t> counter{0};
  std::shared_ptr<TRouteDeviceFake> device = std::make_shared<TRouteDeviceFake>();
  TVornakApiState state;
};

// ---------------------------------------------------------------------------
// The device call
// ---------------------------------------------------------------------------

TEST_F(HttpDeviceRoutesTest, TheDeviceMustBeConnected) {
  // Receipt processing need not run; the connection must.
  PushState(false, true);
  EXPECT_EQ(Get("/api/v1/vat-rates").Status, 200);

  PushState(true, false, QString::fromUtf8("Casa de marcat nu răspunde"));
  THttpAnswer answer = Get("/api/v1/vat-rates");
  EXPECT_EQ(answer.Status, 409);
  EXPECT_EQ(answer.Body, ErrorBody("PRINTER_NOT_READY", "Casa de marcat nu r\\u0103spunde"));
  ExpectOpenCors(answer);

  PushState(true, true, QString(), false);
  answer = Get("/api/v1/cash");
  EXPECT_EQ(answer.Status, 409);
  EXPECT_EQ(answer.Body, ErrorBody("PRINTER_NOT_READY", "Printer is not connected"));
  PushState(true, false, "  ");
  EXPECT_EQ(Get("/api/v1/receipt-copy?document=3").Body,
            ErrorBody("PRINTER_NOT_READY", "Printer is not connected"));
  ASSERT_EQ(device->Calls().size(), 1u);
}

TEST_F(HttpDeviceRoutesTest, AForeignHostNameReachesNeitherTheDeviceNorTheScanFolder) {
  const auto send = [&](const std::string& AMethod, const std::string& ATarget, const std::string& AHost,
                        const std::string& ABody = std::string()) {
    std::string request = AMethod + " " + ATarget + " HTTP/1.1\r\nHost: " + AHost +
                          "\r\nSec-Fetch-Site: same-origin\r\nConnection: close\r\n";
    if (!ABody.empty()) request += "Content-Length: " + std::to_string(ABody.size()) + "\r\n";
    return Send(request + "\r\n" + ABody);
  };
  const std::string foreign = "rebound.example:" + std::to_string(port);
  for (const char* target : {"/api/v1/device", "/api/v1/vat-rates", "/api/v1/cash", "/api/v1/receipt-copy?document=3",
                             "/api/v1/status", "/api/v1/last-receipt", "/api/v1/card/terminals"}) {
    const THttpAnswer answer = send("GET", target, foreign);
    EXPECT_EQ(answer.Status, 403) << target;
    EXPECT_EQ(answer.Body, ErrorBody("HOST_NOT_ALLOWED", "Host not allowed: " + foreign)) << target;
  }
  EXPECT_EQ(send("POST", "/api/v1/report", foreign, R"({"type":"z"})").Status, 403);
  EXPECT_EQ(send("POST", "/api/v1/print", foreign, R"({"syntax":"fprint","commands":["x"]})").Status, 403);
  EXPECT_TRUE(device->Calls().empty());
  EXPECT_TRUE(fs::is_empty(scan));
  // By its own name the same call reaches the device.
  EXPECT_EQ(send("GET", "/api/v1/vat-rates", "localhost:" + std::to_string(port)).Status, 200);
  EXPECT_EQ(device->Calls().size(), 1u);
}

TEST_F(HttpDeviceRoutesTest, VatRatesUnderTheLockWithJournalReadingSuspended) {
  device->Rates = {19, 9, 5, 0, 100.02, 100};
  const THttpAnswer answer = Get("/api/v1/vat-rates");
  EXPECT_EQ(answer.Status, 200);
  EXPECT_EQ(answer.Body,
            R"({"ok":true,"vat":{"A":19,"B":9,"C":5,"D":0,"E":100.02,"F":100},"note":"Values >= 100 )"
            R"(are not percentages: 100.00 = VAT exempt, 100.01 = other taxes, 100.02 = inactive"})");
  ExpectOpenCors(answer);
  const auto calls = device->Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].Operation, "GetVATRates");
  EXPECT_TRUE(calls[0].JournalSuspended);
  EXPECT_FALSE(calls[0].LockFreeForOthers);
  EXPECT_EQ(TVornakOnlineFileQueue::EJReadingSuspendCount(), 0);
}

TEST_F(HttpDeviceRoutesTest, AWaitingCallKeepsJournalReadingSuspendedAndAnswersOnceTheLockIsFree) {
  THeldLock held;
  auto pending = std::async(std::launch::async, [this] { return Get("/api/v1/vat-rates"); });
  // Waiting for the lock: reading is suspended, the device not called yet.
  ASSERT_TRUE(testsupport::PumpUntil([] { return TVornakOnlineFileQueue::EJReadingSuspendCount() == 1; }));
  EXPECT_TRUE(device->Calls().empty());
  held.Release();
  const THttpAnswer answer = pending.get();
  EXPECT_EQ(answer.Status, 200);
  ASSERT_EQ(device->Calls().size(), 1u);
  EXPECT_TRUE(device->Calls()[0].JournalSuspended);
  EXPECT_EQ(TVornakOnlineFileQueue::EJReadingSuspendCount(), 0);
}

TEST_F(HttpDeviceRoutesTest, ALockHeldForTheWholeWaitIsABusyPrinter) {
  std::vector<int> sleeps;
  std::vector<int> suspendedWhileSleeping;
  server->SetDeviceLockWait(TVornakHttpServer::kDeviceLockWaitMs, [&](int AMilliseconds) {
    sleeps.push_back(AMilliseconds);
    suspendedWhileSleeping.push_back(TVornakOnlineFileQueue::EJReadingSuspendCount());
  });
  THeldLock held;
  const THttpAnswer answer = std::async(std::launch::async, [this] { return Get("/api/v1/cash"); }).get();
  EXPECT_EQ(answer.Status, 503);
  EXPECT_EQ(answer.Body, ErrorBody("PRINTER_BUSY", "Printer is busy, try again"));
  // 101 tries: one at once, then one after each of 100 sleeps of 100 ms.
  EXPECT_EQ(sleeps, std::vector<int>(100, 100));
  EXPECT_EQ(suspendedWhileSleeping, std::vector<int>(100, 1));
  EXPECT_TRUE(device->Calls().empty());
  EXPECT_EQ(TVornakOnlineFileQueue::EJReadingSuspendCount(), 0);
}

TEST_F(HttpDeviceRoutesTest, DeviceFailuresAndExceptions) {
  struct TCase {
    const char* Name;
    std::optional<TFiscalOperationResult> Failure;
    std::string Raises;
    int Status;
    std::string Body;
  };
  const std::vector<TCase> cases = {
      {"missing document",
       TFiscalOperationResult::Fail("GetDocumentCopy", "DOCUMENT_NOT_FOUND", "Documentul 7 nu exist\xC4\x83"),
       "", 404,
       ErrorBody("DOCUMENT_NOT_FOUND",
                 "Document not found in the electronic journal of the cash register: Documentul 7 nu exist\\u0103")},
      {"device error", TFiscalOperationResult::Fail("GetDocumentCopy", "-112006", "Lipsa hartie"), "", 502,
       ErrorBody("DEVICE_ERROR", "Lipsa hartie")},
      {"no code", TFiscalOperationResult::Fail("GetDocumentCopy", "", "Eroare"), "", 502,
       ErrorBody("DEVICE_ERROR", "Eroare")},
      {"raises", std::nullopt, "port closed", 500, ErrorBody("INTERNAL_ERROR", "port closed")},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    device->Failure = c.Failure;
    device->Raises = c.Raises;
    const THttpAnswer answer = Get("/api/v1/receipt-copy?document=7");
    EXPECT_EQ(answer.Status, c.Status);
    EXPECT_EQ(answer.Body, c.Body);
    // The lock is free again and journal reading resumed, on every path.
    const bool free = std::async(std::launch::async, [] {
                        if (!GlobalCashRegisterLock().TryAcquire()) return false;
                        GlobalCashRegisterLock().Release();
                        return true;
                      }).get();
    EXPECT_TRUE(free);
    EXPECT_EQ(TVornakOnlineFileQueue::EJReadingSuspendCount(), 0);
  }
  EXPECT_EQ(device->Calls().size(), cases.size());
}

// ---------------------------------------------------------------------------
// Device information and status
// ---------------------------------------------------------------------------

TEST_F(HttpDeviceRoutesTest, DeviceInformationWithTheLastNumbersWhenTheLockIsFree) {
  state.Manufacturer = "Datecs";
  state.BasicInfo.Model = "FP-700";
  state.BasicInfo.SerialNumber = "DT123456";
  state.BasicInfo.FiscalNumber = "RO123";
  state.BasicInfo.FiscalMemory = "02123456";
  state.BasicInfo.HeaderText = "SC Magazin SRL\nBucure\xC8\x99ti";
  state.ErrorKind = "other";
  PushState(true, true);
  device->Last = {41, 1234, 7};
  const std::string info =
      R"("device":{"manufacturer":"Datecs","model":"FP-700","serial_number":"DT123456","cif":"RO123",)"
      R"("fiscal_memory":"02123456","header":"SC Magazin SRL\u000aBucure\u0219ti"})";
  const std::string connection =
      R"("connection":{"ready":true,"driver_started":true,"connected":true,"error":"","error_kind":"other"})";
  THttpAnswer answer = Get("/api/v1/device");
  EXPECT_EQ(answer.Status, 200);
  EXPECT_EQ(answer.Body, "{\"ok\":true," + info + "," + connection +
                             R"(,"last":{"receipt_number":41,"document_number":1234,"z_number":7}})");
  ASSERT_EQ(device->Calls().size(), 1u);
  EXPECT_FALSE(device->Calls()[0].JournalSuspended);  // no journal pause here

  {
    // Held by someone else: one try, no waiting, no "last".
    THeldLock held;
    answer = std::async(std::launch::async, [this] { return Get("/api/v1/device"); }).get();
    EXPECT_EQ(answer.Body, "{\"ok\":true," + info + "," + connection + "}");
  }
  // A failing read leaves "last" out too; a status read adds "fiscalized".
  device->Failure = TFiscalOperationResult::Fail("x", "NO_RESPONSE", "x");
  state.StatusRead = true;
  state.Status.Fiscalized = true;
  PushState(false, true, "Procesarea bonurilor este oprit\xC4\x83");
  answer = Get("/api/v1/device");
  EXPECT_EQ(answer.Body,
            R"({"ok":true,"device":{"manufacturer":"Datecs","model":"FP-700","serial_number":"DT123456",)"
            R"("cif":"RO123","fiscal_memory":"02123456","header":"SC Magazin SRL\u000aBucure\u0219ti",)"
            R"("fiscalized":true},"connection":{"ready":false,"driver_started":false,"connected":true,)"
            R"("error":"Procesarea bonurilor este oprit\u0103","error_kind":"other"}})");
  // Not connected: the device is not asked.
  PushState(true, false);
  EXPECT_EQ(Get("/api/v1/device").Status, 200);
  EXPECT_EQ(device->Calls().size(), 2u);
}

TEST_F(HttpDeviceRoutesTest, DeviceStatusFromThePushedStateOnly) {
  state.ErrorKind = "no_paper";
  PushState(true, true, "Lipsa hartie");
  EXPECT_EQ(Get("/api/v1/device/status").Body,
            R"({"ok":true,"ready":true,"driver_started":true,"connected":true,"error":"Lipsa hartie",)"
            R"("error_kind":"no_paper","status_read":false})");
  state.StatusRead = true;
  state.Status = {true, true, false, false, true, "  Memorie fiscala aproape plina \r\n"};
  PushState(false, true);
  EXPECT_EQ(Get("/api/v1/device/status").Body,
            R"({"ok":true,"ready":false,"driver_started":false,"connected":true,"error":"",)"
            R"("error_kind":"no_paper","status_read":true,"paper_ok":false,"fiscal_receipt_open":true,)"
            R"("nonfiscal_receipt_open":false,"fiscalized":true,"warnings":"Memorie fiscala aproape plina"})");
  EXPECT_TRUE(device->Calls().empty());
}

// ---------------------------------------------------------------------------
// Cash and reports
// ---------------------------------------------------------------------------

TEST_F(HttpDeviceRoutesTest, CashInTheDrawerInBani) {
  const std::vector<std::pair<std::int64_t, std::string>> cases = {
      {12345678, "123457"},  // 1234.5678 lei
      {105000, "1050"},      {50, "1"},   {49, "0"},
      {0, "0"},              {-150, "-2"},
  };
  for (const auto& [units, bani] : cases) {
    device->Cash = TCurrency::FromUnits(units);
    const THttpAnswer answer = Get("/api/v1/cash");
    EXPECT_EQ(answer.Status, 200);
    EXPECT_EQ(answer.Body, R"({"ok":true,"cash":)" + bani + "}") << units;
  }
}

TEST_F(HttpDeviceRoutesTest, CashInOrOutAndReportsAreQueuedAsJobs) {
  struct TCase {
    std::string Target;
    std::string Body;
    std::string Line;
    std::string LogLine;
  };
  const std::vector<TCase> cases = {
      {"/api/v1/cash", R"({"operation":" OUT ","amount":"1050"})", "I,1,______,_,__;1;10.50;;;;",
       "API: retragere numerar primit %1 (vornak, 1 linii)"},
      {"/api/v1/cash", R"({"operation":"in","amount":1})", "I,1,______,_,__;0;0.01;;;;",
       "API: depunere numerar primit %1 (vornak, 1 linii)"},
      {"/api/v1/cash", R"({"operation":"in","amount":999999999999999})",
       "I,1,______,_,__;0;9999999999999.99;;;;", "API: depunere numerar primit %1 (vornak, 1 linii)"},
      {"/api/v1/report", R"({"type":"Z"})", "Z,1,______,_,__;1;", "API: raport Z primit %1 (vornak, 1 linii)"},
      {"/api/v1/report", R"({"type":" x "})", "Z,1,______,_,__;0;", "API: raport X primit %1 (vornak, 1 linii)"},
  };
  int number = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Body);
    const std::string job = QStringLiteral("http_20260305_070809_012_%1").arg(++number, 5, 10, QLatin1Char('0')).toStdString();
    const THttpAnswer answer = Post(c.Target, c.Body);
    EXPECT_EQ(answer.Status, 200);
    EXPECT_EQ(answer.Body, R"({"ok":true,"job_id":")" + job + R"(","status":"queued","syntax":"vornak",)"
                               R"("queued_file":")" + job + R"(.bon"})");
    EXPECT_EQ(ReadFileBytes(scan / (job + ".bon")), "\xEF\xBB\xBF" + c.Line + "\r\n");
    ASSERT_TRUE(LogReaches(static_cast<std::size_t>(number)));
    EXPECT_EQ(LogLines().back().Text, QString::fromStdString(c.LogLine).arg(QString::fromStdString(job + ".bon")));
  }
  // A driver that is not ready refuses the job, as for receipts.
  PushState(false, true);
  EXPECT_EQ(Post("/api/v1/report", R"({"type":"x"})").Status, 409);
}

TEST_F(HttpDeviceRoutesTest, RefusedCashAndReportRequests) {
  const std::string amount = ErrorBody("CONVERSION_ERROR", "amount must be an integer > 0, in bani (1050 = 10.50 lei)");
  const std::string operation = ErrorBody("CONVERSION_ERROR", "operation must be in or out");
  const std::string type = ErrorBody("CONVERSION_ERROR", "type must be x or z");
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      // The amount is checked before the operation.
      {"/api/v1/cash", R"({"operation":"sideways","amount":10.5})", amount},
      {"/api/v1/cash", R"({"operation":"in","amount":0})", amount},
      {"/api/v1/cash", R"({"operation":"in","amount":-5})", amount},
      {"/api/v1/cash", R"({"operation":"in","amount":1000000000000000})", amount},
      {"/api/v1/cash", R"({"operation":"in","amount":"10,50"})", amount},
      {"/api/v1/cash", R"({"operation":"in","amount":true})", amount},
      {"/api/v1/cash", R"({"operation":"in"})", amount},
      {"/api/v1/cash", R"({"operation":"inout","amount":100})", operation},
      {"/api/v1/cash", R"({"amount":100})", operation},
      {"/api/v1/report", R"({"type":"y"})", type},
      {"/api/v1/report", R"({"type":["z"]})", type},
      {"/api/v1/report", R"({})", type},
      {"/api/v1/report", R"([])", ErrorBody("INVALID_JSON", "Body is not a JSON object")},
      {"/api/v1/cash", "", ErrorBody("EMPTY_BODY", "Request body is empty")},
  };
  for (const auto& [target, body, answer] : cases) {
    const THttpAnswer got = Post(target, body);
    EXPECT_EQ(got.Status, 400) << body;
    EXPECT_EQ(got.Body, answer) << body;
  }
  EXPECT_TRUE(fs::is_empty(scan));
}

TEST_F(HttpDeviceRoutesTest, EveryWrongMethod) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"POST /api/v1/device", "Use GET for /api/v1/device"},
      {"POST /api/v1/device/status", "Use GET for /api/v1/device/status"},
      {"POST /api/v1/vat-rates", "Use GET for /api/v1/vat-rates"},
      {"GET /api/v1/report", "Use POST for /api/v1/report"},
      {"POST /api/v1/receipt-copy", "Use GET for /api/v1/receipt-copy"},
      {"POST /api/v1/processing", "Use GET for /api/v1/processing"},
      {"GET /api/v1/processing/start", "Use POST for /api/v1/processing/start"},
      {"GET /api/v1/processing/stop", "Use POST for /api/v1/processing/stop"},
      {"POST /api/v1/card/terminals", "Use GET for /api/v1/card/terminals"},
      {"GET /api/v1/card/sale", "Use POST for /api/v1/card/sale"},
      // Only HEAD reaches the cash route with another method; its answer
      // has no body, but says how long the body would be.
      {"HEAD /api/v1/cash", "Use GET or POST for /api/v1/cash"},
  };
  for (const auto& [request, message] : cases) {
    SCOPED_TRACE(request);
    const std::string method = request.substr(0, request.find(' '));
    const std::string target = request.substr(request.find(' ') + 1);
    const THttpAnswer answer = Send(HttpRequest(method, target, {}, method == "POST" ? "{}" : ""));
    EXPECT_EQ(answer.Status, 405);
    const std::string body = ErrorBody("METHOD_NOT_ALLOWED", message);
    if (method == "HEAD")
      EXPECT_EQ(answer.Header("Content-Length"), std::to_string(body.size()));
    else
      EXPECT_EQ(answer.Body, body);
  }
  EXPECT_TRUE(device->Calls().empty());
  EXPECT_TRUE(fs::is_empty(scan));
}

// ---------------------------------------------------------------------------
// Receipt copies
// ---------------------------------------------------------------------------

TEST(ReceiptKindOfJob, FromTheFirstDecisiveLine) {
  testsupport::TempDir folder;
  fs::create_directories(folder.path() / "BonOK");
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"S,1,______,_,__;Paine;2.50;1.000;;1;1;0;0;\r\nT,1,______,_,__;0;0;;;;\r\n", "fiscal"},
      {"\xEF\xBB\xBF  s^Apa^350^1000\n", "fiscal"},
      {"P,1,______,_,__;text\r\nS,1,______,_,__;x\r\n", "fiscal"},
      {"I,1,______,_,__;0;10.50;;;;\r\n", "cash"},
      {"i^1050\r\n", "cash"},
      {"O^500\r\nS^x\r\n", "cash"},
      {"Z,1,______,_,__;1;\r\n", "report"},
      {"x^\r\n", "report"},
      {"X,1,______,_,__;0;\r\nI,1;\r\n", "report"},
      {"Z^\r\n", "report"},
      {"P,1,______,_,__;Text liber\r\n", "nonfiscal"},
      {"TL^Text liber\r\n", "nonfiscal"},
      {"# comentariu\r\n\r\n", ""},
      {"", ""},
      {"T,1,______,_,__;0;0;;;;\r\n", ""},
      {"SS,1\r\nIZ,2\r\n", ""},
  };
  int number = 0;
  for (const auto& [content, kind] : cases) {
    const QString name = QStringLiteral("job%1.bon").arg(++number);
    WriteFileBytes(folder.path() / "BonOK" / name.toStdString(), content);
    EXPECT_EQ(ReceiptKindOfJob(Q(folder.path()), name), QString::fromStdString(kind)) << content;
  }
  EXPECT_EQ(ReceiptKindOfJob(Q(folder.path()), "missing.bon"), "");
}

TEST_F(HttpDeviceRoutesTest, ReceiptCopyOfADocumentOrOfAPrintedJob) {
  device->Copy = {0, "fiscal_cif", "BON FISCAL\nTOTAL 10,50"};
  // A document number wins over a job id and gets no kind check; no scan
  // folder is needed for it.
  SetSetting("ScanFolder", "");
  THttpAnswer answer = Get("/api/v1/receipt-copy?document=%2012&job_id=whatever");
  EXPECT_EQ(answer.Status, 200);
  EXPECT_EQ(answer.Body, R"({"ok":true,"document":12,"type":"fiscal_cif","text":"BON FISCAL\u000aTOTAL 10,50"})");
  EXPECT_EQ(Get("/api/v1/receipt-copy?job_id=http_1").Body,
            ErrorBody("SETTINGS_ERROR", "ScanFolder setting is empty"));
  SetSetting("ScanFolder", Q(scan));

  // A printed fiscal job: its answer file gives the document.
  Put("BonOK", "http_1.bon", "\xEF\xBB\xBFS,1,______,_,__;Paine;2.50;1.000;;1;1;0;0;\r\n");
  Put("BonANSWER", "http_1.bon", "[Result]\r\nCommandName=fiscalReceipt\r\nslipnumber= 41 \r\n");
  answer = Get("/api/v1/receipt-copy?job_id=http_1");
  EXPECT_EQ(answer.Status, 200);
  EXPECT_EQ(answer.Body, R"({"ok":true,"document":41,"type":"fiscal_cif","text":"BON FISCAL\u000aTOTAL 10,50"})");

  // A cash job whose number names a fiscal receipt: not its own document.
  Put("BonOK", "http_2.txt", "I,1,______,_,__;0;10.50;;;;\r\n");
  Put("BonANSWER", "http_2.txt", "SlipNumber=42\r\n");
  device->Copy.Kind = "fiscal";
  answer = Get("/api/v1/receipt-copy?job_id=http_2.txt");
  EXPECT_EQ(answer.Status, 404);
  EXPECT_EQ(answer.Body, ErrorBody("DOCUMENT_NOT_FOUND",
                                   "This job (cash) has no document of its own in the electronic journal of "
                                   "the cash register; document 42 is a fiscal document"));
  // A document of unknown kind is not checked.
  device->Copy.Kind = "unknown";
  EXPECT_EQ(Get("/api/v1/receipt-copy?job_id=http_2.txt").Status, 200);
  // A report job accepts non-fiscal and Z documents.
  Put("BonOK", "http_3.bon", "Z,1,______,_,__;1;\r\n");
  Put("BonANSWER", "http_3.bon", "SlipNumber=43\r\n");
  for (const char* kind : {"z_report", "nonfiscal"}) {
    device->Copy.Kind = kind;
    EXPECT_EQ(Get("/api/v1/receipt-copy?job_id=http_3").Status, 200) << kind;
  }
  device->Copy.Kind = "fiscal";
  EXPECT_EQ(Get("/api/v1/receipt-copy?job_id=http_3").Status, 404);

  const auto calls = device->Calls();
  ASSERT_EQ(calls.size(), 7u);
  EXPECT_EQ(calls[0].Document, 12);
  EXPECT_EQ(calls[1].Document, 41);
  EXPECT_EQ(calls[2].Document, 42);
}

TEST_F(HttpDeviceRoutesTest, ReceiptCopyWithoutAPrintedJob) {
  const std::string noJob = ErrorBody("JOB_NOT_FOUND", "No printed job with this job_id");
  // Failed: its number does not count.
  Put("BonERR", "http_1.bon", "S,1;x\r\n# Eroare\r\n");
  Put("BonANSWER", "http_1.bon", "SlipNumber=41\r\n");
  // Printed, without a number.
  Put("BonOK", "http_2.bon", "S,1;x\r\n");
  Put("BonANSWER", "http_2.bon", "SlipNumber=abc\r\n");
  for (const char* target : {"/api/v1/receipt-copy?job_id=http_1", "/api/v1/receipt-copy?job_id=http_2",
                             "/api/v1/receipt-copy?job_id=nothing", "/api/v1/receipt-copy?job_id=..",
                             "/api/v1/receipt-copy?job_id=..%2FBonOK%2Fhttp_2&document=-4"}) {
    const THttpAnswer answer = Get(target);
    EXPECT_EQ(answer.Status, 404) << target;
    EXPECT_EQ(answer.Body, noJob) << target;
  }
  const std::string invalid = ErrorBody("INVALID_REQUEST", "Use job_id=... or document=N");
  for (const char* target : {"/api/v1/receipt-copy", "/api/v1/receipt-copy?document=0",
                             "/api/v1/receipt-copy?document=abc&job_id=%20", "/api/v1/receipt-copy?document=-3"})
    EXPECT_EQ(Get(target).Body, invalid) << target;
  EXPECT_TRUE(device->Calls().empty());
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
