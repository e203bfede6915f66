// Print jobs of the local HTTP API: job files and their names, the print
// route, and job status read back from folders the cases fill.
#include "app/services/http_api/u_vornak_http_jobs.h"
#include "tests/services/answer_device_fake.h"
#include "tests/services/http_api/http_server_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/unanswering_mount.h"
#include "tests/support/plain_rename_mount.h"
#include "app/services/http_api/u_http_listener.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <future>
#include <mutex>
#include <set>
#include <thread>
#include "tests/support/qt_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
namespace VORNAK_UNITY_ID {

namespace fs = std::filesystem;
using namespace httptest;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

using testsupport::Q;

TEST(JobFiles, ExtensionFromTheScanMasks) {
  const std::vector<std::pair<QString, QString>> cases = {
      {"*.txt;*.inp", ".txt"}, {"*.bon;*.txt", ".bon"}, {"", ".bon"},         {"*", ".bon"},
      {"*.*", ".bon"},         {"inp", ".inp"},         {"*.t?t", ".bon"},    {"TXT|bon", ".bon"},
      {" ; ,", ".bon"},        {"*.TXT", ".txt"},       {".Bon", ".bon"},     {"txt *.BON", ".bon"},
      {"**.txt", ".bon"},      {"*.", ".bon"},          {"inp, txt", ".inp"},
  };
  for (const auto& [setting, extension] : cases) EXPECT_EQ(JobExtension(setting), extension) << setting.toStdString();
}

TEST(JobFiles, NamesCountAndWrap) {
  const QDateTime time(QDate(2026, 3, 5), QTime(7, 8, 9, 12));
  std::atomic<std::uint64_t> counter{0};
  EXPECT_EQ(JobName(time, counter), "http_20260305_070809_012_00001");
  EXPECT_EQ(JobName(time, counter), "http_20260305_070809_012_00002");
  counter = 99998;
  EXPECT_EQ(JobName(time, counter), "http_20260305_070809_012_99999");
  EXPECT_EQ(JobName(time, counter), "http_20260305_070809_012_00000");
  EXPECT_EQ(JobName(time, counter), "http_20260305_070809_012_00001");
}

TEST(JobFiles, IdsAndContent) {
  EXPECT_EQ(CleanJobId(QStringLiteral("a/b\\c:d*e?f\"g<h>i|j")), "a_b_c_d_e_f_g_h_i_j");
  EXPECT_EQ(CleanJobId(QString::fromUtf8("x\ny\0z", 5)), "x_y_z");
  EXPECT_EQ(JobIdOfFile(QStringLiteral("http_1.bon")), "http_1");
  EXPECT_EQ(JobIdOfFile(QStringLiteral("a.b.c")), "a.b");
  EXPECT_EQ(JobIdOfFile(QStringLiteral("noext")), "noext");
  EXPECT_EQ(JobFileContent({QStringLiteral("S,1;ă"), QStringLiteral("T")}),
            QByteArray("\xEF\xBB\xBFS,1;\xC4\x83\r\nT\r\n"));
}

// ---------------------------------------------------------------------------
// The print route
// ---------------------------------------------------------------------------

const QDateTime kJobTime(QDate(2026, 3, 5), QTime(7, 8, 9, 12));
const std::string kFirstJob = "http_20260305_070809_012_00001";

class HttpJobsTest : public HttpServerFixture {
 protected:
  void SetUp() override {
    HttpServerFixture::SetUp();
    fs::create_directories(scan);
    SetSetting("ScanFolder", Q(scan) + "/");
    SetSetting("ScanFileExtensions", "*.bon;*.inp;*.txt");
    server->SetJobClock([] { return kJobTime; });
    server->SetJobCounter(&counter);
    SetReadyWithDevice();
  }
  void SetReadyWithDevice(bool AReady = true, const QString& AError = QString()) {
    TVornakApiState state;
    state.DriverStarted = AReady;
    state.Connected = true;
    state.Error = AError;
    server->SetState(state, device);
  }
  THttpAnswer PostPrint(const std::string& ABody, const std::string& AQuery = "") {
    return Post("/api/v1/print" + AQuery, ABody);
  }
  std::vector<std::string> ScanListing() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(scan)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  void Put(const std::string& ASub, const std::string& AName, const std::string& AContent) {
    const fs::path folder = ASub.empty() ? scan : scan / ASub;
    fs::create_directories(folder);
    WriteFileBytes(folder / AName, AContent);
  }

  testsupport::TempDir root;
  fs::path scan = root.path() / "Bonuri";
  std::atomic<std::uint64_t> counter{0};
  std::shared_ptr<TAnswerDeviceFake> device = std::make_shared<TAnswerDeviceFake>();
};

TEST_F(HttpJobsTest, AReceiptBecomesAJobFileInTheScanFolder) {
  const THttpAnswer answer =
      PostPrint(R"({"syntax":"FPRINT","commands":["  S,1,______,_,__;Paine;2.50;1.000;;1;1;0;0;  ","",)"
                R"("T,1,______,_,__;0;0;;;;"]})");
  EXPECT_EQ(answer.Status, 200);
  EXPECT_EQ(answer.Body, R"({"ok":true,"job_id":")" + kFirstJob +
                             R"(","status":"queued","syntax":"fprint","queued_file":")" + kFirstJob +
                             R"(.bon"})");
  EXPECT_EQ(ScanListing(), std::vector<std::string>{kFirstJob + ".bon"});
  EXPECT_EQ(ReadFileBytes(scan / (kFirstJob + ".bon")),
            "\xEF\xBB\xBFS,1,______,_,__;Paine;2.50;1.000;;1;1;0;0;\r\nT,1,______,_,__;0;0;;;;\r\n");
  EXPECT_EQ(device->Checked.size(), 2);
  ASSERT_TRUE(LogReaches(1));
  EXPECT_EQ(LogLines()[0].Text, QString::fromStdString("API: bon primit " + kFirstJob + ".bon (fprint, 2 linii)"));
  EXPECT_EQ(LogLines()[0].Level, TLogLevel::llInfo);

  // A structured receipt, with the masks that give ".txt" files.
  SetSetting("ScanFileExtensions", "*.txt;*.inp");
  const THttpAnswer second = PostPrint(
      R"({"syntax":"vornak","receipt":{"items":[{"name":"Apa","price":350,"vat":"B"}]}})", "?wait=-5");
  EXPECT_EQ(second.Status, 200);
  EXPECT_EQ(second.Body, R"({"ok":true,"job_id":"http_20260305_070809_012_00002","status":"queued",)"
                         R"("syntax":"vornak","queued_file":"http_20260305_070809_012_00002.txt"})");
  EXPECT_EQ(ReadFileBytes(scan / "http_20260305_070809_012_00002.txt"),
            "\xEF\xBB\xBFS,1,______,_,__;Apa;3.50;1.000;;1;2;0;0;\r\nT,1,______,_,__;0;0;;;;\r\n");
}

// A scan folder on a FUSE mount that can neither rename without replacing
// nor link (a network share, exFAT on a USB stick): each job still takes
// its own name whole, and a name another file holds is never replaced.
TEST_F(HttpJobsTest, JobsTakeTheirNamesOnFoldersThatCanNeitherRenameWithoutReplacingNorLink) {
  for (const int linkError : {EPERM, ENOSYS}) {
    SCOPED_TRACE(linkError == EPERM ? "links refused" : "no links at all");
    testsupport::TPlainRenameMount mount(linkError);
    if (!mount.Available()) GTEST_SKIP() << mount.Why();
    const fs::path folder = mount.Point() / "Bonuri";
    fs::create_directories(folder);
    SetSetting("ScanFolder", Q(folder));
    counter = 0;
    const std::string body = R"({"syntax":"fprint","commands":["S,1,______,_,__;Paine;2.50;1.000;;1;1;0;0;"]})";
    for (int job = 1; job <= 2; ++job) {
      const THttpAnswer answer = PostPrint(body);
      EXPECT_EQ(answer.Status, 200) << answer.Body;
      EXPECT_NE(answer.Body.find(R"("status":"queued")"), std::string::npos) << answer.Body;
    }
    const std::string first = "http_20260305_070809_012_00001.bon";
    const std::string second = "http_20260305_070809_012_00002.bon";
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{first, second}));
    EXPECT_EQ(ReadFileBytes(folder / second), "\xEF\xBB\xBFS,1,______,_,__;Paine;2.50;1.000;;1;1;0;0;\r\n");

    // Every name the job may take is held by another file: the job fails,
    // and those files stay as they were.
    for (int n = 3; n <= 5; ++n)
      WriteFileBytes(folder / ("http_20260305_070809_012_0000" + std::to_string(n) + ".bon"), "altul");
    const THttpAnswer refused = PostPrint(body);
    EXPECT_EQ(refused.Status, 500) << refused.Body;
    EXPECT_NE(refused.Body.find("QUEUE_ERROR"), std::string::npos) << refused.Body;
    for (int n = 3; n <= 5; ++n)
      EXPECT_EQ(ReadFileBytes(folder / ("http_20260305_070809_012_0000" + std::to_string(n) + ".bon")), "altul");
    names.clear();
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    EXPECT_EQ(names.size(), 5u);
  }
}

TEST_F(HttpJobsTest, RefusedRequestsWriteNothing) {
  struct TCase {
    const char* Name;
    std::string Body;
    std::string Answer;
  };
  const auto conversion = [](const std::string& AMessage) { return ErrorBody("CONVERSION_ERROR", AMessage); };
  const std::vector<TCase> cases = {
      {"no syntax", R"({"commands":["x"]})", conversion("Missing required field: syntax")},
      {"blank syntax", R"({"syntax":"  "})", conversion("Missing required field: syntax")},
      {"syntax a number", R"({"syntax":5})",
       conversion("Invalid syntax. Allowed values are: fprint, simplu, vornak")},
      {"commands missing", R"({"syntax":"simplu"})",
       conversion("Missing or invalid field: commands. Expected JSON array.")},
      {"commands a string", R"({"syntax":"simplu","commands":"x"})",
       conversion("Missing or invalid field: commands. Expected JSON array.")},
      {"commands empty", R"({"syntax":"fprint","commands":[]})", conversion("commands array is empty")},
      {"only blank commands", R"({"syntax":"fprint","commands":[""," \t "]})",
       conversion("commands array does not contain any non-empty command")},
      {"a number among commands", R"({"syntax":"fprint","commands":["",5]})",
       conversion("commands[1] must be a string")},
      {"a refused structured receipt", R"({"syntax":"vornak","receipt":{"items":[]}})",
       conversion("receipt.items must be a non-empty array")},
      {"not an object", "[1]", ErrorBody("INVALID_JSON", "Body is not a JSON object")},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const THttpAnswer answer = PostPrint(c.Body);
    EXPECT_EQ(answer.Status, 400);
    EXPECT_EQ(answer.Body, c.Answer);
  }
  EXPECT_EQ(Get("/api/v1/print").Body, ErrorBody("METHOD_NOT_ALLOWED", "Use POST for /api/v1/print"));
  EXPECT_TRUE(ScanListing().empty());
  EXPECT_EQ(counter, 0u);
}

// A print job whose body comes in chunks framed in a way a proxy in front
// might read otherwise, or whose trailer lines end in a bare line feed, is
// refused with 400 and queues nothing: the route never acts on a request
// that is then refused. The same job framed plainly in chunks is queued.
TEST_F(HttpJobsTest, AJobInChunksFramedBadlyIsRefusedAndQueuesNothing) {
  const std::string body = R"({"syntax":"simplu","commands":["S^Apa^100^1"]})";
  const std::string first = body.substr(0, 20);
  const std::string rest = body.substr(20);
  const auto hex = ChunkSize;
  const std::string head =
      "POST /api/v1/print HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
      "Transfer-Encoding: chunked\r\n\r\n";
  const std::string chunkLines = "Chunk-size lines and chunk ends must end with CR LF";
  const std::string sizeLine = "Chunk-size lines must be a hexadecimal size, optionally followed by extensions";
  const struct {
    const char* Name;
    std::string Chunks;
    std::string Reason;  // empty: queued
  } cases[] = {
      {"a chunk-size line ends in a bare LF",
       hex(first.size()) + "\n" + first + "\r\n" + hex(rest.size()) + "\r\n" + rest + "\r\n0\r\n\r\n", chunkLines},
      {"a chunk's data is followed by other bytes than CR LF",
       hex(first.size()) + "\r\n" + first + "XX\r\n" + hex(rest.size()) + "\r\n" + rest + "\r\n0\r\n\r\n",
       chunkLines},
      {"a chunk size written with 0x",
       "0x" + hex(first.size()) + "\r\n" + first + "\r\n" + hex(rest.size()) + "\r\n" + rest + "\r\n0\r\n\r\n",
       sizeLine},
      {"the last chunk's size line ends in a bare LF",
       hex(first.size()) + "\r\n" + first + "\r\n" + hex(rest.size()) + "\r\n" + rest + "\r\n0\n\r\n", chunkLines},
      {"a trailer line ends in a bare LF",
       hex(first.size()) + "\r\n" + first + "\r\n" + hex(rest.size()) + "\r\n" + rest + "\r\n0\r\nX-Check: 1\n\r\n",
       chunkLines},
      {"a trailer (which the parser takes for a bad chunk end)",
       hex(first.size()) + "\r\n" + first + "\r\n" + hex(rest.size()) + "\r\n" + rest + "\r\n0\r\nX-Check: 1\r\n\r\n",
       "Request body could not be read"},
      {"plain chunks",
       hex(first.size()) + "\r\n" + first + "\r\n" + hex(rest.size()) + "\r\n" + rest + "\r\n0\r\n\r\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::vector<std::string> before = ScanListing();
    TRawClient client(port);
    ASSERT_TRUE(client.Connected);
    ASSERT_TRUE(client.Send(head + c.Chunks));
    const std::string raw = client.ReadToEnd(10000);
    const std::vector<std::string> after = ScanListing();
    if (c.Reason.empty()) {
      EXPECT_EQ(raw.rfind("HTTP/1.1 200", 0), 0u) << raw;
      EXPECT_EQ(after.size(), before.size() + 1);
      continue;
    }
    EXPECT_EQ(raw.rfind("HTTP/1.1 400", 0), 0u) << raw;
    EXPECT_NE(raw.find("\r\n\r\n" + ErrorBody("REQUEST_BODY_ERROR", c.Reason)), std::string::npos) << raw;
    EXPECT_EQ(after, before);
  }
}

TEST_F(HttpJobsTest, ADriverNotReadyRejectsTheJob) {
  const std::string body = R"({"syntax":"fprint","commands":["x"]})";
  SetReadyWithDevice(false, QString::fromUtf8("Casa de marcat nu răspunde"));
  THttpAnswer answer = PostPrint(body);
  EXPECT_EQ(answer.Status, 409);
  EXPECT_EQ(answer.Body, R"({"ok":false,"status":"rejected","error":{"code":"PRINTER_NOT_READY",)"
                         R"("message":"Casa de marcat nu r\u0103spunde"}})");
  SetReadyWithDevice(false, QStringLiteral("  "));
  answer = PostPrint(body);
  EXPECT_EQ(answer.Body, R"({"ok":false,"status":"rejected","error":{"code":"PRINTER_NOT_READY",)"
                         R"("message":"Printer is not ready"}})");
  EXPECT_TRUE(ScanListing().empty());
}

TEST_F(HttpJobsTest, TheDeviceRefusesOnlyWithInvalidReceipt) {
  device->Check = TFiscalOperationResult::Fail(QStringLiteral("ValidateReceiptLines"),
                                               FiscalErrorCode::InvalidReceipt,
                                               QString::fromUtf8("Linia 1: cotă TVA greșită"));
  THttpAnswer answer = PostPrint(R"({"syntax":"fprint","commands":["S,x"]})");
  EXPECT_EQ(answer.Status, 400);
  EXPECT_EQ(answer.Body, ErrorBody("CONVERSION_ERROR", "Linia 1: cot\\u0103 TVA gre\\u0219it\\u0103"));
  EXPECT_TRUE(ScanListing().empty());

  device->Check = TFiscalOperationResult::Fail(QStringLiteral("ValidateReceiptLines"),
                                               FiscalErrorCode::NoConnection, QStringLiteral("no link"));
  answer = PostPrint(R"({"syntax":"fprint","commands":["S,x"]})");
  EXPECT_EQ(answer.Status, 200);
  EXPECT_EQ(ScanListing().size(), 1u);
  // Without a device the lines are not checked.
  server->SetState([] {
    TVornakApiState state;
    state.DriverStarted = state.Connected = true;
    return state;
  }(), nullptr);
  EXPECT_EQ(PostPrint(R"({"syntax":"fprint","commands":["S,x"]})").Status, 200);
  EXPECT_EQ(ScanListing().size(), 2u);
}

TEST_F(HttpJobsTest, TheScanFolderMustExist) {
  const fs::path missing = root.path() / "nowhere";
  SetSetting("ScanFolder", Q(missing));
  THttpAnswer answer = PostPrint(R"({"syntax":"fprint","commands":["x"]})");
  EXPECT_EQ(answer.Status, 500);
  EXPECT_EQ(answer.Body, ErrorBody("QUEUE_ERROR", "ScanFolder does not exist: " + missing.string()));
  for (const char* target : {"/api/v1/status?job_id=x", "/api/v1/status", "/api/v1/last-receipt"}) {
    answer = Get(target);
    EXPECT_EQ(answer.Status, 500) << target;
    EXPECT_EQ(answer.Body, ErrorBody("SETTINGS_ERROR", "ScanFolder does not exist: " + missing.string()));
  }
  SetSetting("ScanFolder", " ");
  EXPECT_EQ(PostPrint(R"({"syntax":"fprint","commands":["x"]})").Body,
            ErrorBody("QUEUE_ERROR", "ScanFolder setting is empty"));
}

// While the scan folder's path leads to a folder the scan refuses (the
// program's "Raspuns" or "Istoric", as a link re-pointed while the program
// runs), nothing is taken from it: a new print job is refused with the
// reason and nothing is written there, and what lies there (an answer of
// the program's under a job's name) is never read as a job.
TEST_F(HttpJobsTest, NoJobGoesToNorIsReadFromAFolderTheScanRefuses) {
  testsupport::ScopedProgramFolder program;
  const fs::path link = root.path() / "Legatura";
  for (const char* own : {"Raspuns", "Istoric"}) {
    SCOPED_TRACE(own);
    const fs::path refused = program.path() / own;
    fs::create_directories(refused);
    WriteFileBytes(refused / (kFirstJob + ".bon"), "BONOK=1\r\nNRBON=58\r\n");
    fs::remove(link);
    fs::create_directory_symlink(refused, link);
    SetSetting("ScanFolder", Q(link));
    THttpAnswer answer = PostPrint(R"({"syntax":"fprint","commands":["S^Apa^100^1"]})");
    EXPECT_NE(answer.Status, 200) << answer.Body;
    EXPECT_NE(answer.Body.find(own), std::string::npos) << answer.Body;
    EXPECT_EQ(std::distance(fs::directory_iterator(refused), fs::directory_iterator()), 1);
    for (const std::string& target : {"/api/v1/status?job_id=" + kFirstJob, std::string("/api/v1/status"),
                                     std::string("/api/v1/last-receipt")}) {
      answer = Get(target);
      EXPECT_NE(answer.Status, 200) << target;
      EXPECT_EQ(answer.Body.find(kFirstJob), std::string::npos) << target << ": " << answer.Body;
    }
  }
}

TEST_F(HttpJobsTest, TakenNamesAreNeverReplaced) {
  // The three names the job could get are directories with files in them.
  for (int i = 1; i <= 3; ++i) {
    const fs::path taken = scan / ("http_20260305_070809_012_0000" + std::to_string(i) + ".bon");
    fs::create_directories(taken);
    WriteFileBytes(taken / "inside", "keep");
  }
  const THttpAnswer answer = PostPrint(R"({"syntax":"fprint","commands":["x"]})");
  EXPECT_EQ(answer.Status, 500);
  const std::string third = (scan / "http_20260305_070809_012_00003.bon").string();
  EXPECT_EQ(answer.Body, ErrorBody("QUEUE_ERROR", "Queue failed: File exists (" + third + ")"));
  EXPECT_EQ(ScanListing(), (std::vector<std::string>{"http_20260305_070809_012_00001.bon",
                                                     "http_20260305_070809_012_00002.bon",
                                                     "http_20260305_070809_012_00003.bon"}));
  EXPECT_EQ(ReadFileBytes(scan / "http_20260305_070809_012_00003.bon" / "inside"), "keep");

  // A name taken by a plain file (a sales program's receipt) is passed over.
  WriteFileBytes(scan / "http_20260305_070809_012_00004.bon", "S^x");
  WriteFileBytes(scan / "http_20260305_070809_012_00005.tmp", "half");
  EXPECT_EQ(PostPrint(R"({"syntax":"fprint","commands":["y"]})").Status, 200);
  EXPECT_EQ(ReadFileBytes(scan / "http_20260305_070809_012_00004.bon"), "S^x");
  EXPECT_EQ(ReadFileBytes(scan / "http_20260305_070809_012_00005.tmp"), "half");
  EXPECT_EQ(ReadFileBytes(scan / "http_20260305_070809_012_00006.bon"), "\xEF\xBB\xBFy\r\n");
}

TEST_F(HttpJobsTest, WaitsAreCappedAndReadTheInjectedClock) {
  std::int64_t now = 0;
  int sleeps = 0;
  server->SetJobWaitClock([&] { return now; }, [&](int AMs) {
    ++sleeps;
    now += AMs;
  });
  const THttpAnswer answer = PostPrint(R"({"syntax":"fprint","commands":["x"]})", "?wait=100");
  EXPECT_EQ(answer.Status, 200);
  EXPECT_EQ(answer.Body, R"({"ok":true,"job_id":")" + kFirstJob + R"(","status":"queued","result":{},)"
                         R"("syntax":"fprint","queued_file":")" + kFirstJob + R"(.bon"})");
  EXPECT_EQ(sleeps, 240);  // 60 seconds in steps of 250 ms
}

// Sales programs that wait for their jobs hold route threads while they
// wait, but never the last ones: the wait asked beyond them is answered at
// once with the job's state, and the health and a new print job are
// answered beside the waits.
TEST_F(HttpJobsTest, WaitsForJobsNeverHoldTheLastRouteThreads) {
  Put("", kFirstJob + ".bon", "x");
  std::mutex lock;
  std::set<std::thread::id> waiters;
  // The clock stands still until the end: a wait lasts until then.
  std::atomic<std::int64_t> now{0};
  server->SetJobWaitClock([&] { return now.load(); }, [&](int) {
    {
      std::lock_guard guard(lock);
      waiters.insert(std::this_thread::get_id());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  });
  const auto waiting = [&] {
    std::lock_guard guard(lock);
    return waiters.size();
  };
  const std::string wait = HttpRequest("GET", "/api/v1/status?job_id=" + kFirstJob + "&wait=60");
  const std::size_t turns = TVornakHttpServer::kMaxConnections - THttpListener::kReservedRouteThreads;
  std::vector<std::unique_ptr<TRawClient>> clients;
  for (std::size_t i = 0; i < turns; ++i) {
    clients.push_back(std::make_unique<TRawClient>(port));
    ASSERT_TRUE(clients.back()->Connected);
    ASSERT_TRUE(clients.back()->Send(wait));
    ASSERT_TRUE(testsupport::PumpUntil([&] { return waiting() == i + 1; }, 20000)) << i;
  }
  const std::string queued = R"({"ok":true,"job_id":")" + kFirstJob + R"(","status":"queued","result":{}})";
  const THttpAnswer beyond = Send(wait);
  EXPECT_EQ(beyond.Status, 200);
  EXPECT_EQ(beyond.Body, queued);
  EXPECT_EQ(Get("/api/v1/health").Status, 200);
  EXPECT_EQ(PostPrint(R"({"syntax":"fprint","commands":["x"]})").Status, 200);
  EXPECT_EQ(waiting(), turns);
  // The clock moves on: every wait runs out and is answered.
  now = 60000;
  for (auto& client : clients) EXPECT_EQ(BodyOf(client->ReadToEnd()), queued);
}

// ---------------------------------------------------------------------------
// Job status from the folders
// ---------------------------------------------------------------------------

const std::string kAnswer =
    "[Answer]\r\nCommandName=receipt_Fiscal_Close\r\nErrorCode=0\r\nSlipNumber=90\r\nnZrep=7\r\n"
    "nFNum=41\r\nDeviceSerial=CE000123\r\n\r\n";
const std::string kReceiptResult =
    R"({"type":"receipt","CommandName":"receipt_Fiscal_Close","ErrorCode":"0","SlipNumber":"90",)"
    R"("nZrep":"7","nFNum":"41","DeviceSerial":"CE000123"})";

TEST_F(HttpJobsTest, TheFolderTellsTheState) {
  const std::string name = "http_1.bon";
  const auto status = [&] { return Get("/api/v1/status?job_id=http_1").Body; };
  EXPECT_EQ(Get("/api/v1/status?job_id=http_1").Status, 404);
  EXPECT_EQ(status(), R"({"ok":false,"job_id":"http_1","status":"not_found","result":{},)"
                      R"("error":{"code":"JOB_NOT_FOUND","message":"Job was not found"}})");
  Put("", name, "x");
  EXPECT_EQ(status(), R"({"ok":true,"job_id":"http_1","status":"queued","result":{}})");
  Put("BonANSWER", name, kAnswer);
  EXPECT_EQ(status(), R"({"ok":true,"job_id":"http_1","status":"processing","result":)" + kReceiptResult + "}");
  Put("BonOK", name, "x");
  EXPECT_EQ(status(), R"({"ok":true,"job_id":"http_1","status":"printed","result":)" + kReceiptResult + "}");
  Put("BonERR", name, "x\r\n#Hartie lipsa\r\n");
  EXPECT_EQ(status(), R"({"ok":true,"job_id":"http_1","status":"failed","result":)" + kReceiptResult +
                          R"(,"error":{"code":"PRINT_FAILED","message":"#Hartie lipsa"}})");
  EXPECT_EQ(Post("/api/v1/status", "{}").Body, ErrorBody("METHOD_NOT_ALLOWED", "Use GET for /api/v1/status"));
}

TEST_F(HttpJobsTest, AWaitForAJobAskedByAPageOfAnotherSiteIsRefusedAtOnce) {
  Put("", kFirstJob + ".bon", "x");
  std::int64_t now = 0;
  int sleeps = 0;
  server->SetJobWaitClock([&] { return now; }, [&](int AMs) {
    ++sleeps;
    now += AMs;
  });
  const std::string target = "/api/v1/status?job_id=" + kFirstJob + "&wait=60";
  const THttpAnswer answer = Get(target, {"Sec-Fetch-Site: cross-site"});
  EXPECT_EQ(answer.Status, 403);
  EXPECT_EQ(answer.Body, ErrorBody("ORIGIN_NOT_ALLOWED", "Cross-site request refused"));
  EXPECT_EQ(sleeps, 0);
  // A sales program's wait runs its whole time.
  EXPECT_EQ(Get(target).Body, R"({"ok":true,"job_id":")" + kFirstJob + R"(","status":"queued","result":{}})");
  EXPECT_EQ(sleeps, 240);
}

TEST_F(HttpJobsTest, JobIdsFindTheirFiles) {
  Put("", "a_b.bon", "x");
  Put("BonOK", "http_2.txt", "x");
  Put("", "http_3.txt", "x");
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a/b", R"({"ok":true,"job_id":"a_b","status":"queued","result":{}})"},
      {"%20a%5Cb%20", R"({"ok":true,"job_id":"a_b","status":"queued","result":{}})"},
      {"http_2.txt", R"({"ok":true,"job_id":"http_2","status":"printed","result":{}})"},
      {"http_3", R"({"ok":true,"job_id":"http_3","status":"queued","result":{}})"},
  };
  SetSetting("ScanFileExtensions", "*.txt");
  for (const auto& [id, body] : cases) EXPECT_EQ(Get("/api/v1/status?job_id=" + id).Body, body) << id;
  for (const char* id : {"..", ".", "%2E%2E"}) {
    const THttpAnswer answer = Get(std::string("/api/v1/status?job_id=") + id);
    EXPECT_EQ(answer.Status, 400) << id;
    EXPECT_EQ(answer.Body, ErrorBody("INVALID_JOB_ID", "Invalid job_id"));
  }
  // Slashes never leave the scan folder: the name ".._.._etc_passwd" is
  // looked for there (its id is what comes before its last ".").
  EXPECT_EQ(Get("/api/v1/status?job_id=..%2F..%2Fetc%2Fpasswd").Body,
            R"({"ok":false,"job_id":".._.","status":"not_found","result":{},)"
            R"("error":{"code":"JOB_NOT_FOUND","message":"Job was not found"}})");
}

TEST(JobAnswers, TheResultObject) {
  testsupport::TempDir root;
  const QString folder = Q(root.path());
  fs::create_directories(root.path() / "BonANSWER");
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"[Answer]\r\nCommandName= Reports \r\nErrorCode=0\r\n", R"({"type":"report","CommandName":"Reports","ErrorCode":"0"})"},
      {"CommandName=ZReport\n", R"({"type":"command","CommandName":"ZReport"})"},
      {"ErrorCode=0\n", R"({"type":"unknown","ErrorCode":"0"})"},
      // Sections merged; a later pair replaces an earlier one in its place;
      // an empty value removes one; "type" is left out; junk is skipped.
      {"[A]\r\nX=1\r\nY=2\r\n[B]\r\nx=3\r\nY=\r\nTYPE=mine\r\n=no name\r\nno equals\r\n[C=1]\r\nZ = 4 \r\n",
       R"({"type":"unknown","x":"3","Z":"4"})"},
      {"\xEF\xBB\xBF" "CommandName=receipt_x\r\nErrorMessage=Hârtie", R"({"type":"receipt","CommandName":"receipt_x","ErrorMessage":"H\u00e2rtie"})"},
      // One removed and given again comes last; lines may end in CR alone.
      {"A=1\rB=2\rA=\ra=3\r", R"({"type":"unknown","B":"2","a":"3"})"},
      // Names beyond ASCII are told apart ignoring case as well.
      {"\xC5\xA2" "ar\xC4\x83=1\n\xC5\xA2" "AR\xC4\x82=2\nq=\"\\\n", R"({"type":"unknown","\u0162AR\u0102":"2","q":"\"\\"})"},
      // Not UTF-8: the Romanian code page.
      {"ErrorMessage=H\xE2rtie\r\n", R"({"type":"unknown","ErrorMessage":"H\u00e2rtie"})"},
  };
  for (const auto& [content, json] : cases) {
    WriteFileBytes(root.path() / "BonANSWER" / "j.bon", content);
    bool hasAnswer = false;
    EXPECT_EQ(ApiJsonText(JobResultObject(folder, "j.bon", &hasAnswer)), json) << content;
    EXPECT_TRUE(hasAnswer);
  }
  bool hasAnswer = true;
  EXPECT_EQ(ApiJsonText(JobResultObject(folder, "none.bon", &hasAnswer)), "{}");
  EXPECT_FALSE(hasAnswer);
}

TEST(JobAnswers, TheFailureMessage) {
  testsupport::TempDir root;
  const QString folder = Q(root.path());
  fs::create_directories(root.path() / "BonERR");
  const std::vector<std::pair<std::string, QString>> cases = {
      {"S,1\r\n\r\n#Cota TVA\r\n  #inexistenta  \r\n", "#Cota TVA\n#inexistenta"},
      {"1\n2\n\n3\n4\r5\n6\n  \n7\n", "3\n4\n5\n6\n7"},
      {" \r\n\r\n", "Print job failed"},
      {"", "Print job failed"},
  };
  for (const auto& [content, message] : cases) {
    WriteFileBytes(root.path() / "BonERR" / "j.bon", content);
    EXPECT_EQ(FailedJobMessage(folder, "j.bon"), message);
  }
  fs::create_directories(root.path() / "BonERR" / "d.bon");
  EXPECT_EQ(FailedJobMessage(folder, "d.bon"),
            QStringLiteral("Could not read failed job file: Is a directory (%1/BonERR/d.bon)").arg(folder));
}

// A job's files lie where the sales program and whoever shares its folder
// can write. "BonANSWER/X" as a link to the program's "settings.ini", as a
// link to /dev/zero or as a sparse file of 40 GB, and "BonOK/X" as a link
// to the settings, are refused on every route that would read them: an
// error answer with the reason, one history line, never a byte of what they
// hold or lead to.
TEST_F(HttpJobsTest, AJobFileThatIsNoPlainFileWithinTheBoundIsRefusedOnEveryRoute) {
  testsupport::ScopedProgramFolder program;
  const fs::path settings = program.path() / "settings.ini";
  WriteFileBytes(settings, "[General]\r\nOperatorPassword=parola-operator\r\n[SMTP]\r\nPassword=parola-smtp\r\n");
  fs::permissions(settings, fs::perms::owner_read | fs::perms::owner_write);
  const std::string job = "http_20260305_070809_012_00007";
  const std::string file = job + ".bon";
  const std::string link = "it is a symbolic link, which is never followed here";
  struct TCase {
    const char* Name;
    std::string Folder;  // where the planted entry lies; the other file is plain
    std::function<void(const fs::path&)> Plant;
    std::string Reason;
  };
  const std::vector<TCase> cases = {
      {"the answer a link to the settings", "BonANSWER", [&](const fs::path& A) { fs::create_symlink(settings, A); },
       link},
      {"the answer a link to /dev/zero", "BonANSWER", [](const fs::path& A) { fs::create_symlink("/dev/zero", A); },
       link},
      {"the answer a sparse file of 40 GB", "BonANSWER",
       [](const fs::path& A) {
         WriteFileBytes(A, "[Answer]\r\n");
         fs::resize_file(A, 40LL << 30);
       },
       "it holds 42949672960 bytes, more than the 8388608 any file here may hold"},
      {"the printed file a link to the settings", "BonOK", [&](const fs::path& A) { fs::create_symlink(settings, A); },
       link},
  };
  std::size_t historyLines = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    fs::remove_all(scan / "BonOK");
    fs::remove_all(scan / "BonANSWER");
    fs::create_directories(scan / "BonOK");
    fs::create_directories(scan / "BonANSWER");
    if (c.Folder == "BonOK")
      Put("BonANSWER", file, kAnswer);
    else
      Put("BonOK", file, "S^Paine^250^1\r\n");
    c.Plant(scan / c.Folder / file);
    const std::string message = c.Folder + "/" + file + " was not read: " + c.Reason;
    const std::string error = R"({"code":"JOB_FILE_REFUSED","message":")" + message + R"("})";
    const std::string refused =
        R"({"ok":false,"job_id":")" + job + R"(","status":"printed","result":{},"error":)" + error + "}";
    const bool answerRefused = c.Folder == "BonANSWER";

    std::vector<THttpAnswer> answers;
    answers.push_back(Get("/api/v1/status?job_id=" + job));
    EXPECT_EQ(answers.back().Status, answerRefused ? 500 : 200);
    EXPECT_EQ(answers.back().Body, answerRefused ? refused
                                                 : R"({"ok":true,"job_id":")" + job +
                                                       R"(","status":"printed","result":)" + kReceiptResult + "}");
    answers.push_back(Get("/api/v1/last-receipt"));
    EXPECT_EQ(answers.back().Status, answerRefused ? 500 : 200);
    if (answerRefused) {
      EXPECT_EQ(answers.back().Body, refused);
    }
    answers.push_back(Get("/api/v1/status"));
    EXPECT_EQ(answers.back().Status, 200);
    if (answerRefused) {
      EXPECT_EQ(answers.back().Body, R"({"ok":true,"status":"latest","count":1,"jobs":[{"job_id":")" + job +
                                         R"(","status":"printed","result":{},"error":)" + error + "}]}");
    }
    answers.push_back(Get("/api/v1/receipt-copy?job_id=" + job));
    EXPECT_EQ(answers.back().Status, 500);
    EXPECT_EQ(answers.back().Body, refused);
    for (const THttpAnswer& answer : answers) EXPECT_EQ(answer.Body.find("parola"), std::string::npos) << answer.Body;

    // The history is told once, whatever the number of requests.
    ASSERT_TRUE(LogReaches(historyLines + 1));
    const std::vector<TLogLine> lines = LogLines();
    ASSERT_EQ(lines.size(), historyLines + 1);
    EXPECT_EQ(lines.back().Text.toStdString(), "API: " + (scan / c.Folder / file).string() + " was not read: " + c.Reason);
    EXPECT_EQ(lines.back().Level, TLogLevel::llError);
    historyLines = lines.size();
  }
}

// A hard link is a plain file: "BonANSWER/X" or "BonERR/X" made another
// name of the program's "settings.ini" (0600) would hand its secrets to
// whoever asks the API. A file with another name that other users may not
// read is never shown; one they may read (a sales program keeping a second
// name of its answer) is read as before.
TEST_F(HttpJobsTest, AnAnswerOrFailedFileThatIsAnotherNameOfAPrivateFileIsNeverShown) {
  testsupport::ScopedProgramFolder program;
  const fs::path settings = program.path() / "settings.ini";
  WriteFileBytes(settings, "[General]\r\nOperatorPassword=parola-operator\r\nReportMailPassword=parola-smtp\r\n"
                           "ErrorCode=0\r\n#parola-comentariu\r\n");
  fs::permissions(settings, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
  const std::string reason = "it is another name (a hard link) of a file that other users may not read";
  const std::string answered = "http_20260305_070809_012_00011";
  const std::string failed = "http_20260305_070809_012_00012";
  fs::create_directories(scan / "BonOK");
  fs::create_directories(scan / "BonERR");
  fs::create_directories(scan / "BonANSWER");
  Put("BonOK", answered + ".bon", "S^Paine^250^1\r\n");
  fs::create_hard_link(settings, scan / "BonANSWER" / (answered + ".bon"));
  fs::create_hard_link(settings, scan / "BonERR" / (failed + ".bon"));

  const std::string refusedAnswer = R"({"ok":false,"job_id":")" + answered +
                                    R"(","status":"printed","result":{},"error":{"code":"JOB_FILE_REFUSED",)"
                                    R"("message":"BonANSWER/)" + answered + ".bon was not read: " + reason + R"("}})";
  const std::string failedError =
      R"({"code":"PRINT_FAILED","message":"Could not read failed job file: )" + reason + R"("})";
  std::vector<THttpAnswer> answers;
  answers.push_back(Get("/api/v1/status?job_id=" + answered));
  EXPECT_EQ(answers.back().Status, 500);
  EXPECT_EQ(answers.back().Body, refusedAnswer);
  answers.push_back(Get("/api/v1/receipt-copy?job_id=" + answered));
  EXPECT_EQ(answers.back().Status, 500);
  EXPECT_EQ(answers.back().Body, refusedAnswer);
  answers.push_back(Get("/api/v1/status?job_id=" + failed));
  EXPECT_EQ(answers.back().Status, 200);
  EXPECT_EQ(answers.back().Body,
            R"({"ok":true,"job_id":")" + failed + R"(","status":"failed","result":{},"error":)" + failedError + "}");
  answers.push_back(Get("/api/v1/last-receipt"));
  EXPECT_EQ(answers.back().Status, 200);
  EXPECT_EQ(answers.back().Body, R"({"ok":true,"status":"failed","job_id":")" + failed +
                                     R"(","result":{},"error":)" + failedError + "}");
  answers.push_back(Get("/api/v1/status"));
  EXPECT_EQ(answers.back().Status, 200);
  for (const THttpAnswer& answer : answers) EXPECT_EQ(answer.Body.find("parola"), std::string::npos) << answer.Body;

  // Readable by all, a second name hides nothing: read as before.
  fs::permissions(settings, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                fs::perms::others_read,
                  fs::perm_options::replace);
  WriteFileBytes(scan / "shared-answer", kAnswer);
  fs::remove(scan / "BonANSWER" / (answered + ".bon"));
  fs::create_hard_link(scan / "shared-answer", scan / "BonANSWER" / (answered + ".bon"));
  const THttpAnswer shared = Get("/api/v1/status?job_id=" + answered);
  EXPECT_EQ(shared.Status, 200);
  EXPECT_EQ(shared.Body,
            R"({"ok":true,"job_id":")" + answered + R"(","status":"printed","result":)" + kReceiptResult + "}");
}

// "BonANSWER", "BonOK" or "BonERR" itself replaced by another user's link
// (to the program's folder, where "settings.ini" lies, with a job file
// beside it): no route follows it, to read a file, to list one or to tell
// whether one is there. A job whose folders are such links is not found.
// A link of the program's own user (a folder on another disk) is followed.
TEST_F(HttpJobsTest, AJobFolderThatIsAnotherUsersLinkIsNeverFollowed) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a link to another user";
  testsupport::ScopedProgramFolder program;
  const fs::path settings = program.path() / "settings.ini";
  WriteFileBytes(settings, "[General]\r\nOperatorPassword=parola-operator\r\nReportMailPassword=parola-smtp\r\n");
  fs::permissions(settings, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
  const std::string job = "http_20260305_070809_012_00013";
  // What a job of the program's folder would show, were it followed.
  WriteFileBytes(program.path() / (job + ".bon"), "S^Paine^250^1\r\nparola-job\r\n");
  for (const char* linked : {"BonANSWER", "BonOK", "BonERR"}) {
    SCOPED_TRACE(linked);
    for (const char* sub : {"BonANSWER", "BonOK", "BonERR"}) fs::remove_all(scan / sub);
    for (const char* sub : {"BonANSWER", "BonOK", "BonERR"})
      if (std::string(sub) != linked) fs::create_directories(scan / sub);
    fs::create_directory_symlink(program.path(), scan / linked);
    ASSERT_EQ(::lchown((scan / linked).c_str(), 65534, 65534), 0);

    std::vector<THttpAnswer> answers;
    for (const std::string& id : {std::string("settings.ini"), std::string("settings"), job}) {
      answers.push_back(Get("/api/v1/status?job_id=" + id));
      EXPECT_EQ(answers.back().Status, 404) << id << ": " << answers.back().Body;
      answers.push_back(Get("/api/v1/receipt-copy?job_id=" + id));
      EXPECT_EQ(answers.back().Status, 404) << id << ": " << answers.back().Body;
    }
    answers.push_back(Get("/api/v1/status"));
    EXPECT_EQ(answers.back().Body, R"({"ok":true,"status":"latest","count":0,"jobs":[]})");
    answers.push_back(Get("/api/v1/last-receipt"));
    EXPECT_EQ(answers.back().Status, 404);
    for (const THttpAnswer& answer : answers) EXPECT_EQ(answer.Body.find("parola"), std::string::npos) << answer.Body;
    fs::remove(scan / linked);
  }
  EXPECT_TRUE(fs::exists(program.path() / (job + ".bon")));

  // The shop's own link: "BonOK" on another disk.
  testsupport::TempDir disk;
  fs::remove_all(scan / "BonOK");
  fs::create_directories(scan / "BonANSWER");
  WriteFileBytes(disk.path() / (job + ".bon"), "S^Paine^250^1\r\n");
  fs::create_directory_symlink(disk.path(), scan / "BonOK");
  Put("BonANSWER", job + ".bon", kAnswer);
  const THttpAnswer own = Get("/api/v1/status?job_id=" + job);
  EXPECT_EQ(own.Status, 200);
  EXPECT_EQ(own.Body, R"({"ok":true,"job_id":")" + job + R"(","status":"printed","result":)" + kReceiptResult + "}");
}

// The shop's own links for "BonOK", "BonERR" and "BonANSWER", relative, as
// a shop makes them ("../Arhiva/ok"): each leads from the folder the link
// lies in, whatever the program's current folder is, and every route reads
// through them.
TEST_F(HttpJobsTest, TheShopsOwnRelativeLinksForTheAnswerFoldersAreReadThroughTheApi) {
  const fs::path archive = root.path() / "Arhiva";
  for (const char* sub : {"ok", "err", "answer"}) fs::create_directories(archive / sub);
  fs::create_directory_symlink("../Arhiva/ok", scan / "BonOK");
  fs::create_directory_symlink("../Arhiva/err", scan / "BonERR");
  fs::create_directory_symlink("../Arhiva/answer", scan / "BonANSWER");
  // Nothing of that name beside the program's current folder.
  ASSERT_FALSE(fs::exists("../Arhiva"));
  const std::string printed = "http_20260305_070809_012_00021";
  const std::string failed = "http_20260305_070809_012_00022";
  const std::string answering = "http_20260305_070809_012_00023";
  WriteFileBytes(archive / "ok" / (printed + ".bon"), "S^Paine^250^1\r\n");
  WriteFileBytes(archive / "answer" / (printed + ".bon"), kAnswer);
  WriteFileBytes(archive / "err" / (failed + ".bon"), "S^Paine^250^1\r\n#Casa de marcat: hartie terminata\r\n");
  WriteFileBytes(archive / "answer" / (answering + ".bon"), kAnswer);

  const THttpAnswer ok = Get("/api/v1/status?job_id=" + printed);
  EXPECT_EQ(ok.Status, 200);
  EXPECT_EQ(ok.Body, R"({"ok":true,"job_id":")" + printed + R"(","status":"printed","result":)" + kReceiptResult + "}");
  const THttpAnswer error = Get("/api/v1/status?job_id=" + failed);
  EXPECT_EQ(error.Status, 200);
  EXPECT_EQ(error.Body, R"({"ok":true,"job_id":")" + failed + R"(","status":"failed","result":{},)"
                        R"("error":{"code":"PRINT_FAILED","message":"#Casa de marcat: hartie terminata"}})");
  const THttpAnswer processing = Get("/api/v1/status?job_id=" + answering);
  EXPECT_EQ(processing.Body,
            R"({"ok":true,"job_id":")" + answering + R"(","status":"processing","result":)" + kReceiptResult + "}");
  const THttpAnswer latest = Get("/api/v1/status");
  EXPECT_EQ(latest.Body,
            R"({"ok":true,"status":"latest","count":3,"jobs":[)"
            R"({"job_id":")" + answering + R"(","status":"answer_available","result":)" + kReceiptResult + "},"
            R"({"job_id":")" + failed + R"(","status":"failed","result":{},)"
            R"("error":{"code":"PRINT_FAILED","message":"#Casa de marcat: hartie terminata"}},)"
            R"({"job_id":")" + printed + R"(","status":"printed","result":)" + kReceiptResult + "}]}");
  const THttpAnswer last = Get("/api/v1/last-receipt");
  EXPECT_EQ(last.Body, R"({"ok":true,"status":"failed","job_id":")" + failed + R"(","result":{},)"
                       R"("error":{"code":"PRINT_FAILED","message":"#Casa de marcat: hartie terminata"}})");
  // The failed one gone from "BonERR": the printed one is the last.
  fs::remove(archive / "err" / (failed + ".bon"));
  const THttpAnswer lastPrinted = Get("/api/v1/last-receipt");
  EXPECT_EQ(lastPrinted.Body, R"({"ok":true,"status":"printed","job_id":")" + printed + R"(","result":)" +
                                  kReceiptResult + R"(,"has_answer":true})");
}

// A link under a job's name in "BonOK" (and in "BonERR" and "BonANSWER")
// to a path whose lookup never returns (a dead network share): the routes
// that list or age the jobs take each entry's own type and time, and
// answer; the link's job is told by its name alone. Made on a FUSE mount
// that never answers; skipped, with the reason, where this machine cannot
// mount one.
TEST_F(HttpJobsTest, ALinkNamedLikeAJobToAPathThatNeverAnswersHoldsNoRoute) {
  testsupport::TUnansweringMount mount;
  if (!mount.Available()) GTEST_SKIP() << mount.Why();
  const std::string job = "http_20260305_070809_012_00031";
  const std::string linked = "http_20260305_070809_012_00030.bon";
  Put("BonOK", job + ".bon", "S^Paine^250^1\r\n");
  Put("BonANSWER", job + ".bon", kAnswer);
  for (const char* sub : {"BonOK", "BonERR", "BonANSWER"}) {
    fs::create_directories(scan / sub);
    fs::create_symlink(mount.Unanswering(), scan / sub / linked);
  }
  fs::create_symlink(mount.Unanswering(), scan / linked);
  // Ten polls and more of each route, as a sales program makes them; a
  // route that waited on the link would leave these unanswered (a safety
  // bound, not a speed check).
  for (int poll = 0; poll < 12; ++poll) {
    SCOPED_TRACE(poll);
    const THttpAnswer last = HttpExchange(port, HttpRequest("GET", "/api/v1/last-receipt"), 60000);
    ASSERT_EQ(last.Status, 200) << last.Body;
    EXPECT_EQ(last.Body, R"({"ok":true,"status":"printed","job_id":")" + job + R"(","result":)" + kReceiptResult +
                             R"(,"has_answer":true})");
  }
  const THttpAnswer status = HttpExchange(port, HttpRequest("GET", "/api/v1/status?job_id=" + job), 60000);
  EXPECT_EQ(status.Body, R"({"ok":true,"job_id":")" + job + R"(","status":"printed","result":)" + kReceiptResult + "}");
  const THttpAnswer latest = HttpExchange(port, HttpRequest("GET", "/api/v1/status?limit=5"), 60000);
  EXPECT_EQ(latest.Status, 200) << latest.Body;
  EXPECT_NE(latest.Body.find(R"({"job_id":")" + job + R"(","status":"printed")"), std::string::npos) << latest.Body;
  // The link's own job: answered from its name, never read through.
  const THttpAnswer own = HttpExchange(port, HttpRequest("GET", "/api/v1/status?job_id=http_20260305_070809_012_00030"), 60000);
  EXPECT_EQ(own.Status, 500) << own.Body;
  EXPECT_NE(own.Body.find("JOB_FILE_REFUSED"), std::string::npos) << own.Body;
  const THttpAnswer health = HttpExchange(port, HttpRequest("GET", "/api/v1/health"), 60000);
  EXPECT_EQ(health.Status, 200);
  mount.End();
}

// The scan folder on a share that stopped answering (a path whose lookup
// never returns): no request waits on it. The scan folder's look waits
// there alone; twelve polls and more of each route that reads the folder
// are answered, told that the folder does not answer; a print job is
// refused with that reason and nothing is queued; health answers; and a
// stop of the API ends at once, no request thread left in a call.
TEST_F(HttpJobsTest, NoRequestWaitsOnAScanFolderThatNeverAnswers) {
  testsupport::TUnansweringMount mount;
  if (!mount.Available()) GTEST_SKIP() << mount.Why();
  SetSetting("ScanFolder", Q(mount.Unanswering()));
  const std::string told = "ScanFolder does not answer: " + mount.Unanswering().string();
  for (int poll = 0; poll < 12; ++poll) {
    SCOPED_TRACE(poll);
    for (const char* path : {"/api/v1/last-receipt", "/api/v1/status?job_id=http_1", "/api/v1/status?limit=3",
                             "/api/v1/receipt-copy?job_id=http_1"}) {
      // A safety bound, not a speed check: a request that waited on the
      // share would never be answered.
      const THttpAnswer answer = HttpExchange(port, HttpRequest("GET", path), 60000);
      ASSERT_TRUE(answer.Received) << path;
      EXPECT_EQ(answer.Status, 500) << path;
      EXPECT_EQ(answer.Body, R"({"ok":false,"error":{"code":"SETTINGS_ERROR","message":")" + told + R"("}})")
          << path;
    }
  }
  const THttpAnswer print = HttpExchange(
      port,
      HttpRequest("POST", "/api/v1/print?wait=5", {},
                  R"({"syntax":"fprint","commands":["S,1,______,_,__;Paine;2.50;1.000;;1;1;0;0;"]})"),
      60000);
  EXPECT_EQ(print.Status, 500);
  EXPECT_EQ(print.Body, R"({"ok":false,"error":{"code":"QUEUE_ERROR","message":")" + told + R"("}})");
  EXPECT_EQ(HttpExchange(port, HttpRequest("GET", "/api/v1/health"), 60000).Status, 200);
  // Only the look waits on the share.
  EXPECT_EQ(testsupport::TUnansweringMount::WaitingThreads(), 1);
  std::future<void> stopped = std::async(std::launch::async, [&] { server->Stop(); });
  EXPECT_EQ(stopped.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "the stop waited";
  EXPECT_FALSE(server->LeftBusy());
  mount.End();
  stopped.wait();
}

// A job being written when the scan folder stops answering (here: its
// name is being made, and that waits), given up on by its request: never
// put in place once the folder answers again, so that a sales program told
// it failed may send it again without its printing twice.
TEST_F(HttpJobsTest, AJobItsRequestGaveUpOnIsNeverPutInPlace) {
  TScanFolderLook::TOptions options;
  options.FolderSetting = [] { return QStringLiteral("Bonuri"); };
  options.NotAnsweringMs = 300;
  const auto look = std::make_shared<TScanFolderLook>(options);
  server->SetScanFolderLook(look);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  server->SetJobClock([released] {
    released.wait();
    return kJobTime;
  });
  const THttpAnswer refused = HttpExchange(
      port, HttpRequest("POST", "/api/v1/print", {}, R"({"syntax":"fprint","commands":["S^Paine^250^1"]})"),
      60000);
  EXPECT_EQ(refused.Status, 500) << refused.Body;
  EXPECT_EQ(refused.Body, R"({"ok":false,"error":{"code":"QUEUE_ERROR","message":"ScanFolder does not answer: )" +
                              scan.string() + R"("}})");
  // The folder answers again: the job given up on goes nowhere.
  release.set_value();
  for (int i = 0; i < 3000 && look->Last().NotAnswering(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const THttpAnswer queued = HttpExchange(
      port, HttpRequest("POST", "/api/v1/print", {}, R"({"syntax":"fprint","commands":["S^Apa^100^1"]})"), 60000);
  EXPECT_EQ(queued.Status, 200) << queued.Body;
  const std::vector<std::string> listing = ScanListing();
  ASSERT_EQ(listing.size(), 1u);
  EXPECT_EQ(ReadFileBytes(scan / listing[0]), "\xEF\xBB\xBFS^Apa^100^1\r\n");
}

// A job's answer of 100,000 "key=value" lines (within the bound any
// answer may have): each poll of its status reads it whole, in time with
// its bytes, and while twelve clients poll it at once, health and a new
// print job are answered. (The safety bounds are generous: a read that
// searched every key kept so far at each line took minutes per poll.)
TEST_F(HttpJobsTest, HealthAndNewJobsAreAnsweredWhileALongAnswerIsPolled) {
  constexpr int kLines = 100000;
  const std::string job = "http_20260305_070809_012_00041";
  std::string answer = "[Answer]\r\nCommandName=receipt_Fiscal_Close\r\n";
  for (int i = 0; i < kLines; ++i) answer += "key" + std::to_string(i) + "=" + std::to_string(i) + "\r\n";
  // A later pair replaces an earlier one of its name, an empty value
  // removes it.
  answer += "KEY7=sapte\r\nkey8=\r\n";
  Put("BonOK", job + ".bon", "S^Paine^250^1\r\n");
  Put("BonANSWER", job + ".bon", answer);

  std::vector<std::future<THttpAnswer>> polls;
  for (int i = 0; i < 12; ++i)
    polls.push_back(std::async(std::launch::async, [&] {
      return HttpExchange(port, HttpRequest("GET", "/api/v1/status?job_id=" + job), 120000);
    }));
  const THttpAnswer health = HttpExchange(port, HttpRequest("GET", "/api/v1/health"), 60000);
  EXPECT_EQ(health.Status, 200) << health.Body;
  const THttpAnswer print =
      HttpExchange(port, HttpRequest("POST", "/api/v1/print", {}, R"({"syntax":"fprint","commands":["S^Apa^100^1"]})"),
                   60000);
  EXPECT_EQ(print.Status, 200) << print.Body;
  EXPECT_NE(print.Body.find(R"("status":"queued")"), std::string::npos) << print.Body;
  for (auto& poll : polls) {
    const THttpAnswer got = poll.get();
    ASSERT_EQ(got.Status, 200);
    EXPECT_EQ(got.Body.rfind(R"({"ok":true,"job_id":")" + job + R"(","status":"printed","result":{"type":"receipt",)"
                             R"("CommandName":"receipt_Fiscal_Close","key0":"0",)", 0),
              0u)
        << got.Body.substr(0, 300);
    EXPECT_NE(got.Body.find(R"("key6":"6","KEY7":"sapte","key9":"9",)"), std::string::npos);
    EXPECT_EQ(got.Body.find(R"("key8")"), std::string::npos);
    const std::string end = "\"key" + std::to_string(kLines - 1) + "\":\"" + std::to_string(kLines - 1) + "\"}}";
    EXPECT_EQ(got.Body.substr(got.Body.size() - end.size()), end);
  }
}

// A receipt copy is asked of a job only once it is known printed: a job
// that is not, whatever lies under its name in "BonANSWER", is not found,
// and nothing of it is read.
TEST_F(HttpJobsTest, AReceiptCopyOfAJobNotPrintedReadsNothing) {
  const std::string job = "http_20260305_070809_012_00008";
  fs::create_directories(scan / "BonANSWER");
  fs::create_symlink("/dev/zero", scan / "BonANSWER" / (job + ".bon"));
  const THttpAnswer answer = Get("/api/v1/receipt-copy?job_id=" + job);
  EXPECT_EQ(answer.Status, 404);
  EXPECT_EQ(answer.Body, ErrorBody("JOB_NOT_FOUND", "No printed job with this job_id"));
  EXPECT_EQ(FLog->Count(), 0u);
}

TEST_F(HttpJobsTest, LatestJobsNewestFirst) {
  Put("", "http_05.bon", "x");
  Put("", "http_06.tmp", "x");
  Put("", "HTTP_04.TMP", "x");
  Put("", "other.bon", "x");
  Put("BonANSWER", "http_03.bon", kAnswer);
  Put("BonOK", "http_02.bon", "x");
  Put("BonANSWER", "http_02.bon", kAnswer);
  Put("BonERR", "http_01.bon", "x\r\n#Eroare");
  fs::create_directories(scan / "BonOK" / "http_99.bon");  // a folder, not a job

  const std::string all =
      R"({"ok":true,"status":"latest","count":4,"jobs":[)"
      R"({"job_id":"http_05","status":"queued","result":{}},)"
      R"({"job_id":"http_03","status":"answer_available","result":)" + kReceiptResult + "},"
      R"({"job_id":"http_02","status":"printed","result":)" + kReceiptResult + "},"
      R"({"job_id":"http_01","status":"failed","result":{},"error":{"code":"PRINT_FAILED","message":"#Eroare"}}]})";
  EXPECT_EQ(Get("/api/v1/status").Body, all);
  EXPECT_EQ(Get("/api/v1/status?limit=500").Body, all);
  EXPECT_EQ(Get("/api/v1/status?limit=abc").Body, all);
  EXPECT_EQ(Get("/api/v1/status?limit=0").Body,
            R"({"ok":true,"status":"latest","count":1,"jobs":[{"job_id":"http_05","status":"queued","result":{}}]})");
  EXPECT_EQ(Get("/api/v1/status?limit=2&job_id=%20").Body,
            R"({"ok":true,"status":"latest","count":2,"jobs":[{"job_id":"http_05","status":"queued","result":{}},)"
            R"({"job_id":"http_03","status":"answer_available","result":)" + kReceiptResult + "}]}");
}

TEST_F(HttpJobsTest, TheLastFinishedJob) {
  THttpAnswer answer = Get("/api/v1/last-receipt");
  EXPECT_EQ(answer.Status, 404);
  EXPECT_EQ(answer.Body, ErrorBody("LAST_RECEIPT_NOT_FOUND", "No completed HTTP receipt job was found"));

  Put("BonOK", "http_1.bon", "x");
  answer = Get("/api/v1/last-receipt");
  EXPECT_EQ(answer.Body, R"({"ok":true,"status":"printed","job_id":"http_1","result":{},"has_answer":false})");
  Put("BonANSWER", "http_1.bon", kAnswer);
  EXPECT_EQ(Get("/api/v1/last-receipt").Body,
            R"({"ok":true,"status":"printed","job_id":"http_1","result":)" + kReceiptResult + R"(,"has_answer":true})");
  Put("BonERR", "http_0.bon", "#older");
  Put("", "http_9.bon", "queued, not finished");
  EXPECT_EQ(Get("/api/v1/last-receipt").Body,
            R"({"ok":true,"status":"printed","job_id":"http_1","result":)" + kReceiptResult + R"(,"has_answer":true})");
  // The same name in "BonERR" wins.
  Put("BonERR", "http_1.bon", "x\r\n#Eroare de hartie");
  EXPECT_EQ(Get("/api/v1/last-receipt").Body,
            R"({"ok":true,"status":"failed","job_id":"http_1","result":{},)"
            R"("error":{"code":"PRINT_FAILED","message":"#Eroare de hartie"}})");
  EXPECT_EQ(Post("/api/v1/last-receipt", "{}").Body,
            ErrorBody("METHOD_NOT_ALLOWED", "Use GET for /api/v1/last-receipt"));
}


// ---------------------------------------------------------------------------
// Old finished jobs
// ---------------------------------------------------------------------------

class HttpJobCleanupTest : public HttpJobsTest {
 protected:
  void SetUp() override {
    HttpJobsTest::SetUp();
    server->SetJobClock([this] { return now; });
  }
  // A file whose last change was ADaysAgo days before the job clock's now.
  void PutAged(const std::string& ASub, const std::string& AName, double ADaysAgo) {
    const fs::path path = ASub.empty() ? scan / AName : scan / ASub / AName;
    fs::create_directories(path.parent_path());
    WriteFileBytes(path, "x");
    const std::int64_t seconds = now.toSecsSinceEpoch() - static_cast<std::int64_t>(ADaysAgo * 86400);
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  }
  bool Exists(const std::string& ASub, const std::string& AName) {
    return fs::exists(ASub.empty() ? scan / AName : scan / ASub / AName);
  }
  QDateTime now = QDateTime(QDate(2026, 9, 1), QTime(12, 0));
};

TEST_F(HttpJobCleanupTest, FinishedJobsOlderThanTheSettingGoWithTheirAnswers) {
  const std::string printed = "http_20260701_100000_000_00001.bon";
  const std::string failed = "http_20260701_100000_000_00002.txt";
  const std::string recent = "http_20260805_100000_000_00003.bon";
  const std::string reanswered = "http_20260701_100000_000_00004.bon";
  const std::string processing = "http_20260701_100000_000_00005.bon";
  const std::string queued = "http_20260701_100000_000_00006.bon";
  const std::string requeued = "http_20260701_100000_000_00007.bon";
  for (const char* sub : {"BonOK", "../Raspuns"}) PutAged(sub, printed, 31);
  PutAged("BonANSWER", printed, 30.5);
  PutAged("BonERR", failed, 40);
  PutAged("BonANSWER", failed, 40);
  PutAged("../Raspuns", failed, 40);
  PutAged("BonOK", recent, 29);
  PutAged("BonANSWER", recent, 29);
  PutAged("BonOK", reanswered, 60);
  PutAged("BonANSWER", reanswered, 2);
  PutAged("BonANSWER", processing, 60);
  PutAged("", queued, 60);
  PutAged("BonERR", requeued, 60);
  PutAged("", requeued, 60);
  // Files a sales program dropped, whatever their names.
  for (const std::string& name : {std::string("bon_1.txt"), std::string("http_vanzare.bon"),
                                  std::string("HTTP_20260701_100000_000_00008.bon"),
                                  std::string("http_20260701_100000_000_0009.bon")}) {
    PutAged("BonOK", name, 90);
    PutAged("BonANSWER", name, 90);
    PutAged("../Raspuns", name, 90);
  }

  EXPECT_EQ(Get("/api/v1/status?limit=100").Status, 200);
  for (const char* sub : {"BonOK", "BonANSWER", "../Raspuns"}) EXPECT_FALSE(Exists(sub, printed)) << sub;
  for (const char* sub : {"BonERR", "BonANSWER", "../Raspuns"}) EXPECT_FALSE(Exists(sub, failed)) << sub;
  EXPECT_TRUE(Exists("BonOK", recent));
  EXPECT_TRUE(Exists("BonANSWER", recent));
  EXPECT_TRUE(Exists("BonOK", reanswered));
  EXPECT_TRUE(Exists("BonANSWER", reanswered));
  EXPECT_TRUE(Exists("BonANSWER", processing));
  EXPECT_TRUE(Exists("", queued));
  EXPECT_TRUE(Exists("BonERR", requeued));
  for (const char* name : {"bon_1.txt", "http_vanzare.bon", "HTTP_20260701_100000_000_00008.bon",
                           "http_20260701_100000_000_0009.bon"})
    for (const char* sub : {"BonOK", "BonANSWER", "../Raspuns"}) EXPECT_TRUE(Exists(sub, name)) << sub << name;
  ASSERT_TRUE(LogReaches(1));
  EXPECT_EQ(LogLines()[0].Text, QString::fromUtf8("API: lucrări terminate șterse: 2 (păstrate 30 zile)"));

  // At most once an hour.
  const std::string later = "http_20260702_100000_000_00010.bon";
  PutAged("BonOK", later, 45);
  now = now.addSecs(3599);
  EXPECT_EQ(Get("/api/v1/last-receipt").Status, 200);
  EXPECT_TRUE(Exists("BonOK", later));
  now = now.addSecs(1);
  EXPECT_EQ(Post("/api/v1/print", R"({"syntax":"fprint","commands":["x"]})").Status, 200);
  EXPECT_FALSE(Exists("BonOK", later));
}

TEST_F(HttpJobCleanupTest, TheSettingSaysHowManyDaysAndZeroKeepsEverything) {
  const std::string job = "http_20260801_100000_000_00001.bon";
  PutAged("BonOK", job, 10.5);
  SetSetting("HttpApiJobKeepDays", "0");
  EXPECT_EQ(Get("/api/v1/status").Status, 200);
  EXPECT_TRUE(Exists("BonOK", job));
  SetSetting("HttpApiJobKeepDays", " 10 ");
  now = now.addSecs(3600);
  EXPECT_EQ(Get("/api/v1/status").Status, 200);
  EXPECT_FALSE(Exists("BonOK", job));
}

TEST(JobListing, TheNewestNamesOnceEachIgnoringCase) {
  testsupport::TempDir root;
  const fs::path scan = root.path();
  for (const char* sub : {"BonOK", "BonERR", "BonANSWER"}) fs::create_directories(scan / sub);
  WriteFileBytes(scan / "http_b.bon", "x");
  WriteFileBytes(scan / "BonANSWER" / "http_b.bon", "x");
  WriteFileBytes(scan / "BonOK" / "HTTP_C.bon", "x");
  WriteFileBytes(scan / "BonOK" / "http_a.bon", "x");
  WriteFileBytes(scan / "BonERR" / "http_a.bon", "x");
  WriteFileBytes(scan / "BonANSWER" / "http_a.bon", "x");
  WriteFileBytes(scan / "BonERR" / "http_d.TMP", "x");
  WriteFileBytes(scan / "BonERR" / "other_z.bon", "x");
  fs::create_directories(scan / "BonOK" / "http_z.bon");
  EXPECT_EQ(LatestJobNames(Q(scan), 10), (QStringList{"HTTP_C.bon", "http_b.bon", "http_a.bon"}));
  EXPECT_EQ(LatestJobNames(Q(scan), 2), (QStringList{"HTTP_C.bon", "http_b.bon"}));
  EXPECT_EQ(LatestJobNames(Q(scan), 1), (QStringList{"HTTP_C.bon"}));
  EXPECT_EQ(LatestJobNames(Q(scan / "missing"), 10), QStringList());
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
