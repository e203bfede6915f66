// The main window's version check and update against a loopback HTTPS
// update server made here (its CA trusted through "HttpsCaFile"), with a
// fake program file in a temporary program folder and the restart injected.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "app/foundation/u_settings.h"
#include "app/services/online/u_thread_interogare_http.h"
#include "app/ui/application_update.h"
#include "platform/program_folder.h"
#include "tests/support/http_test_server.h"
#include "tests/support/qt_test_application.h"
#include "tests/support/qt_text.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_certificates.h"
#include "tests/ui/ui_fixture.h"
#include "tests/ui/update_test_support.h"

namespace uitest {
namespace {
namespace VORNAK_UNITY_ID {

using testsupport::Q;
using testsupport::ReadFileBytes;
using testsupport::TScriptedAnswer;
using testsupport::WriteFileBytes;
using updatetest::FakeProgram;
using updatetest::Sha256Hex;
using updatetest::VersionAnswer;

const char kVersionPath[] = "/services/update/vornak2/getversion.php";
const char kProgramPath[] = "/services/update/vornak2/Vornak.exe";

using testsupport::S;

size_t CountOf(const std::string& AText, const std::string& APart) {
  size_t n = 0;
  for (size_t at = AText.find(APart); at != std::string::npos; at = AText.find(APart, at + 1)) ++n;
  return n;
}

class UpdateWindowTest : public MainWindowTest {
 protected:
  testsupport::TempDir dir;
  std::filesystem::path program = dir / "vornak";
  testsupport::TTestCertificateAuthority ca;
  std::unique_ptr<testsupport::THttpTestServer> server;
  std::mutex mutex;
  std::string versionBody;
  int versionStatus = 200;
  std::string programBody;
  int programStatus = 200;
  size_t cutAfter = 0;
  // While set, the program download (the version check) waits until it is
  // cleared.
  bool holdDownload = false;
  bool holdVersion = false;
  // When it has a streamed body: the version check's answer instead of
  // versionBody.
  TScriptedAnswer versionStream;
  std::condition_variable released;
  // The restarts asked for, and what they answer.
  std::vector<QStringList> restarts;
  int restartResult = 0;

  void SetUp() override {
    MainWindowTest::SetUp();
    TApplicationUpdate::ResetForTests();
    platform::SetProgramFolder(dir.path());
    ca.WriteCaFile(dir / "ca.pem");
    SetSetting(QStringLiteral("HttpsCaFile"), Q(dir / "ca.pem"));
    server = std::make_unique<testsupport::THttpTestServer>(ca.IssueServerCertificate({"127.0.0.1"}));
    server->On("GET", kVersionPath, [this](const testsupport::TRecordedRequest&) {
      std::unique_lock lock(mutex);
      released.wait(lock, [this] { return !holdVersion; });
      if (versionStream.StreamBytes > 0) return versionStream;
      return TScriptedAnswer(versionStatus, versionBody, "text/plain");
    });
    server->On("GET", kProgramPath, [this](const testsupport::TRecordedRequest&) {
      std::unique_lock lock(mutex);
      released.wait(lock, [this] { return !holdDownload; });
      TScriptedAnswer answer(programStatus, programBody, "application/octet-stream");
      answer.CutAfter = cutAfter;
      return answer;
    });
    SetSetting(QStringLiteral("UpdateServerUrl"), Q(server->BaseUrl()));
    WriteFileBytes(program, "old program");
    ::chmod(program.c_str(), 0755);
    Running(QStringLiteral("2.0.0.56"));
    TApplicationUpdate::Environment().StartProgram = [this](const QString& AProgram, const QStringList& AArguments,
                                                            const QString& AFolder) {
      restarts.push_back(QStringList{AProgram, AFolder} + AArguments);
      return restartResult;
    };
  }

  void TearDown() override {
    {
      std::lock_guard lock(mutex);
      holdDownload = false;
      holdVersion = false;
    }
    released.notify_all();
    // Requests still running end before the server and the folder go.
    testsupport::PumpUntil([] { return THttpQueryThread::Living() == 0; });
    server.reset();
    SetSetting(QStringLiteral("UpdateServerUrl"), QString());
    SetSetting(QStringLiteral("HttpsCaFile"), QString());
    TApplicationUpdate::ResetForTests();
    platform::SetProgramFolder(UiWorld().ProgramFolder);
    MainWindowTest::TearDown();
  }

  static void Running(const QString& AVersion) {
    TApplicationUpdate::Environment().RunningVersion = [AVersion] { return AVersion; };
  }
  void Serve(const std::string& AVersionBody, const std::string& AProgram = std::string()) {
    std::lock_guard lock(mutex);
    versionBody = AVersionBody;
    programBody = AProgram;
  }
  size_t Requests(const std::string& APath) const {
    size_t n = 0;
    for (const auto& r : server->Requests()) n += r.Path == APath ? 1 : 0;
    return n;
  }
  std::string Log() const {
    return std::filesystem::exists(dir / "GeneralLog.txt") ? ReadFileBytes(dir / "GeneralLog.txt") : std::string();
  }
  // Waits for the window's version check to end.
  static void AwaitCheck(TForm1& AForm) {
    ASSERT_TRUE(testsupport::PumpUntil([&] { return !AForm.FWeAreInCheckingNewVersion; }));
  }
  // A shown window whose version check has ended with the strip shown.
  std::unique_ptr<TForm1> FormWithStrip() {
    auto form = CreateShownForm();
    AwaitCheck(*form);
    EXPECT_FALSE(form->UpdateRectangle->isHidden());
    return form;
  }
  // Clicks the update button and waits until the download has ended and
  // its outcome is shown.
  static void ClickAndAwaitFailure(TForm1& AForm) {
    AForm.ButtonUpdateClick();
    ASSERT_TRUE(testsupport::PumpUntil(
        [&] { return !TApplicationUpdate::UpdateDownloadRunning() && !AForm.ButtonUpdate->isHidden(); }, 60000));
  }
};

TEST_F(UpdateWindowTest, StripHiddenAtCreation) {
  SetSetting(QStringLiteral("UpdateServerUrl"), QString());
  auto form = CreateForm();
  EXPECT_TRUE(form->UpdateRectangle->isHidden());
  EXPECT_TRUE(form->UpdateProgressBar->isHidden());
  EXPECT_EQ(S(form->ButtonUpdate->text()), "Instalează update");
  // Without an update server nothing is asked when the window shows.
  form->show();
  EXPECT_FALSE(form->FWeAreInCheckingNewVersion);
  EXPECT_EQ(server->RequestCount(), 0u);
}

TEST_F(UpdateWindowTest, VersionCheckShowsTheStripOnlyForANewerValidAnswer) {
  const std::string good = FakeProgram("2.0.0.57");
  const std::string digestLine = "\r\nsha256=" + Sha256Hex(good) + "\r\n";
  struct TCase {
    const char* Name;
    const char* Running;
    std::string Body;
    int Status;
    const char* Label;  // empty: no strip
  };
  const std::vector<TCase> cases = {
      {"equal", "2.0.0.57", "2.57" + digestLine, 200, ""},
      {"newer build", "2.0.0.56", "2.57" + digestLine, 200, "Update disponibil 2.56 → 2.57"},
      {"newer major", "2.0.0.99", "3.1" + digestLine, 200, "Update disponibil 2.99 → 3.1"},
      {"an HTML page", "2.0.0.56", "<html><body>Bad gateway</body></html>" + digestLine, 200, ""},
      {"three numbers", "2.0.0.56", "2.5.7" + digestLine, 200, ""},
      {"no major", "2.0.0.56", ".57" + digestLine, 200, ""},
      {"no build", "2.0.0.56", "2." + digestLine, 200, ""},
      {"no digest line", "2.0.0.56", "2.57\r\n", 200, ""},
      {"a malformed digest", "2.0.0.56", "2.57\r\nsha256=" + std::string(63, 'a') + "\r\n", 200, ""},
      {"a failed request", "2.0.0.56", "2.57" + digestLine, 500, ""},
  };
  auto form = CreateShownForm();
  AwaitCheck(*form);
  for (const TCase& c : cases) {
    form->UpdateRectangle->hide();
    form->LabelUpdate->clear();
    Running(QString::fromLatin1(c.Running));
    {
      std::lock_guard lock(mutex);
      versionBody = c.Body;
      versionStatus = c.Status;
    }
    const size_t before = Requests(kVersionPath);
    form->StartVersionCheck();
    EXPECT_TRUE(form->FWeAreInCheckingNewVersion);
    AwaitCheck(*form);
    EXPECT_EQ(Requests(kVersionPath), before + 1) << c.Name;
    const bool shown = *c.Label != '\0';
    EXPECT_EQ(!form->UpdateRectangle->isHidden(), shown) << c.Name;
    EXPECT_EQ(S(form->LabelUpdate->text()), shown ? c.Label : "") << c.Name;
  }
  // Asked over TLS, with the query as the server expects it.
  const auto requests = server->Requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_TRUE(requests.back().Tls);
  EXPECT_EQ(requests.back().Query, "filename=Vornak.exe");
}

TEST_F(UpdateWindowTest, PlainHttpIsNeverAsked) {
  testsupport::THttpTestServer plain;
  plain.On("GET", kVersionPath, TScriptedAnswer(200, VersionAnswer("2.57", "x"), "text/plain"));
  // A plain address is no update server.
  SetSetting(QStringLiteral("UpdateServerUrl"), Q(plain.BaseUrl()));
  auto form = CreateShownForm();
  EXPECT_FALSE(form->FWeAreInCheckingNewVersion);
  // Nor is a redirect from the HTTPS server to a plain one followed.
  SetSetting(QStringLiteral("UpdateServerUrl"), Q(server->BaseUrl()));
  server->On("GET", kVersionPath,
             TScriptedAnswer(302, "", "text/plain",
                             {{"Location", plain.BaseUrl() + kVersionPath + "?filename=Vornak.exe"}}));
  form->StartVersionCheck();
  AwaitCheck(*form);
  EXPECT_EQ(Requests(kVersionPath), 1u);
  EXPECT_EQ(plain.RequestCount(), 0u);
  EXPECT_TRUE(form->UpdateRectangle->isHidden());
}

TEST_F(UpdateWindowTest, FailedDownloadsLeaveTheProgramAndReportOnce) {
  const std::string good = FakeProgram("2.0.0.57");
  const std::string folder = dir.path().string();
  struct TCase {
    const char* Name;
    std::string Served;
    std::string Announced;  // the file whose digest is announced
    size_t CutAfter;
    int Status;
    bool FailInstall;
    std::string Message;  // a message ending in "..." is matched by its beginning
  };
  const std::vector<TCase> cases = {
      {"500 KiB", FakeProgram("2.0.0.57", 512000), FakeProgram("2.0.0.57", 512000), 0, 200, false,
       "Fisierul descarcat este prea mic (512000 octeti)."},
      {"another digest", good + "x", good, 0, 200, false,
       "Amprenta SHA-256 a fisierului descarcat nu corespunde celei anuntate."},
      {"not a Linux program", FakeProgram("2.0.0.57", 1100000, false), FakeProgram("2.0.0.57", 1100000, false), 0,
       200, false, "Fisierul descarcat nu este un program Linux valid."},
      {"no marker", FakeProgram(""), FakeProgram(""), 0, 200, false,
       "Fisierul descarcat nu are informatii de versiune (descarcare incompleta?)."},
      {"another version", FakeProgram("2.0.0.58"), FakeProgram("2.0.0.58"), 0, 200, false,
       "Versiunea descarcata (2.58) nu corespunde celei anuntate (2.57)."},
      {"cut short", good, good, 600000, 200, false, "Descarcare esuata: Response CODE: 200\r\nResponse->Text: ..."},
      {"not found", "gone", good, 0, 404, false,
       "Descarcare esuata: Response CODE: 404\r\nResponse->Text: gone"},
      {"install rename fails", good, good, 0, 200, true,
       "Nu se poate instala " + folder + "/vornak.new (Windows error 5)."},
  };
  for (const TCase& c : cases) {
    Serve(VersionAnswer("2.57", c.Announced), c.Served);
    {
      std::lock_guard lock(mutex);
      cutAfter = c.CutAfter;
      programStatus = c.Status;
    }
    TApplicationUpdate::Environment().RenameFile = [&c](const QString& AFrom, const QString& ATo) {
      if (c.FailInstall && QFileInfo(AFrom).fileName() == QLatin1String("vornak.new")) {
        errno = EACCES;
        return false;
      }
      return ::rename(QFile::encodeName(AFrom).constData(), QFile::encodeName(ATo).constData()) == 0;
    };
    const std::string logBefore = Log();
    auto form = FormWithStrip();
    ClickAndAwaitFailure(*form);
    const std::string shown = S(form->LabelUpdate->text());
    if (c.Message.size() > 3 && c.Message.compare(c.Message.size() - 3, 3, "...") == 0) {
      EXPECT_EQ(shown.rfind(c.Message.substr(0, c.Message.size() - 3), 0), 0u) << c.Name << ": " << shown;
    } else {
      EXPECT_EQ(shown, c.Message) << c.Name;
    }
    // Once in the general log, under "Update".
    const std::string added = Log().substr(logBefore.size());
    EXPECT_EQ(CountOf(added, shown), 1u) << c.Name;
    EXPECT_EQ(CountOf(added, " - Update\r\n"), 1u) << c.Name;
    // The running program is untouched, the download gone, the button back.
    EXPECT_EQ(ReadFileBytes(program), "old program") << c.Name;
    EXPECT_FALSE(std::filesystem::exists(dir / "vornak.new")) << c.Name;
    EXPECT_FALSE(form->ButtonUpdate->isHidden()) << c.Name;
    EXPECT_TRUE(form->UpdateProgressBar->isHidden()) << c.Name;
    EXPECT_FALSE(form->UpdateRectangle->isHidden()) << c.Name;
    EXPECT_TRUE(restarts.empty()) << c.Name;
  }
}

// A server that takes the download and sends nothing, and one that sends
// the program a byte every 200 ms, never quiet long enough for the read
// time-out: each fails within its time-out like any other network failure
// (the dripping one by the total time-out: the largest download, 2 MB, at
// the slow line's rate, 2 MB a second here), the ".new" file goes and the
// button is back.
TEST_F(UpdateWindowTest, ADownloadThatNeverEndsFailsWithinItsTimeOuts) {
  const std::string good = FakeProgram("2.0.0.57");
  Serve(VersionAnswer("2.57", good), good);
  auto form = FormWithStrip();
  const struct {
    const char* Name;
    bool Drips;
    int ReadMs;
    qint64 BytesPerSecond;
    std::string Message;
  } rows[] = {
      {"sends nothing", false, 1000, 128 << 10,
       "Descarcare esuata: Response CODE: 0\r\nResponse->Text: Read time-out: nothing came from the server "
       "for 1 s."},
      // Five seconds for the whole: the answer's head comes well within
      // them on a loaded machine, the dripping lasts two minutes.
      {"drips", true, 60000, 400000,
       "Descarcare esuata: Response CODE: 200\r\nResponse->Text: Total time-out: the request did not end "
       "within 5000 ms."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    TApplicationUpdateEnvironment& e = TApplicationUpdate::Environment();
    e.DownloadReadTimeoutMs = row.ReadMs;
    e.MaxDownloadBytes = 2000000;
    e.DownloadSlowLineBytesPerSecond = row.BytesPerSecond;
    e.DownloadTotalTimeoutFloorMs = 100;
    {
      std::lock_guard lock(mutex);
      holdDownload = !row.Drips;
    }
    if (row.Drips) server->On("GET", kProgramPath, testsupport::StreamedAnswer(600, false, 1, 200));
    ClickAndAwaitFailure(*form);
    EXPECT_EQ(S(form->LabelUpdate->text()), row.Message);
    EXPECT_EQ(ReadFileBytes(program), "old program");
    EXPECT_FALSE(std::filesystem::exists(dir / "vornak.new"));
    EXPECT_FALSE(form->ButtonUpdate->isHidden());
    EXPECT_TRUE(restarts.empty());
    {
      std::lock_guard lock(mutex);
      holdDownload = false;
    }
    released.notify_all();
  }
}

// The download goes to the program's folder, beside the sent-receipts
// journal and the answer files: a download that would leave less than the
// reserve free on that disk stops there, the ".new" file goes and the
// running program stays; with room for it, the same download installs.
TEST_F(UpdateWindowTest, ADownloadNeverTakesTheDisksReserve) {
  const std::string good = FakeProgram("2.0.0.57");
  Serve(VersionAnswer("2.57", good), good);
  TApplicationUpdateEnvironment& e = TApplicationUpdate::Environment();
  e.DiskReserveBytes = 1000000;
  // A disk with this much free before the download; what the download
  // writes is no longer free.
  std::vector<QString> asked;
  std::atomic<std::int64_t> free{e.DiskReserveBytes + 500000};
  e.FreeBytes = [&](const QString& AFolder) -> std::int64_t {
    asked.push_back(AFolder);
    std::error_code error;
    const auto written = std::filesystem::file_size(dir / "vornak.new", error);
    return free - (error ? 0 : static_cast<std::int64_t>(written));
  };
  auto form = FormWithStrip();
  ClickAndAwaitFailure(*form);
  const std::string shown = S(form->LabelUpdate->text());
  const std::string message = "Descarcare esuata: Response CODE: 200\r\nResponse->Text: Not enough free disk space for \"" +
                              (dir / "vornak.new").string() + "\": ";
  EXPECT_EQ(shown.rfind(message, 0), 0u) << shown;
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(asked.front(), Q(dir.path()));
  EXPECT_EQ(ReadFileBytes(program), "old program");
  EXPECT_FALSE(std::filesystem::exists(dir / "vornak.new"));
  EXPECT_TRUE(restarts.empty());

  free = e.DiskReserveBytes + static_cast<std::int64_t>(good.size());
  restartResult = ENOENT;  // no closing here
  ClickAndAwaitFailure(*form);
  EXPECT_EQ(ReadFileBytes(program), good);
}

TEST_F(UpdateWindowTest, GoodUpdateSwapsRestartsAndCloses) {
  const std::string good = FakeProgram("2.0.0.57", 1300000);
  Serve(VersionAnswer("2.57", good), good);
  WriteFileBytes(dir / "vornak.old", "left by the update before");
  auto form = FormWithStrip();
  // Two quick clicks, then the event loop until the closing sequence ends it.
  QTimer::singleShot(0, [&] {
    form->ButtonUpdateClick();
    form->ButtonUpdateClick();
    EXPECT_TRUE(TApplicationUpdate::UpdateDownloadRunning());
    EXPECT_TRUE(form->ButtonUpdate->isHidden());
    EXPECT_FALSE(form->UpdateProgressBar->isHidden());
  });
  EXPECT_EQ(ExecApplicationLoop(), 0);

  EXPECT_EQ(Requests(kProgramPath), 1u);
  EXPECT_EQ(ReadFileBytes(program), good);
  struct stat st {};
  ASSERT_EQ(::stat(program.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  EXPECT_EQ(ReadFileBytes(dir / "vornak.old"), "old program");
  EXPECT_FALSE(std::filesystem::exists(dir / "vornak.new"));
  EXPECT_EQ(CountOf(Log(), "Versiunea 2.57 instalata, repornire."), 1u);
  ASSERT_EQ(restarts.size(), 1u);
  EXPECT_EQ(restarts[0], (QStringList{Q(program), Q(dir.path()), QStringLiteral("AUTO_START_REZIDENT"),
                                      QStringLiteral("UPDATE_RESTART")}));
  // The window's closing sequence ran.
  EXPECT_TRUE(form->FExitRequested);
  EXPECT_TRUE(form->FExitReady);
  // The progress followed the download to its end.
  EXPECT_EQ(form->UpdateProgressBar->maximum(), static_cast<int>(good.size()));
  EXPECT_EQ(form->UpdateProgressBar->value(), static_cast<int>(good.size()));
  // The closing sequence keeps the lock it obtained; give it back.
  while (!LockFreeForOthers()) Lock.Release();
}

TEST_F(UpdateWindowTest, FailedRestartKeepsTheNewProgramAndSaysSo) {
  const std::string good = FakeProgram("2.0.0.57");
  Serve(VersionAnswer("2.57", good), good);
  restartResult = ENOENT;
  auto form = FormWithStrip();
  ClickAndAwaitFailure(*form);
  EXPECT_EQ(S(form->LabelUpdate->text()),
            "Versiunea noua a fost instalata, dar nu a putut fi pornita (ShellExecute 2). Reporniti aplicatia.");
  EXPECT_EQ(ReadFileBytes(program), good);
  EXPECT_EQ(ReadFileBytes(dir / "vornak.old"), "old program");
  EXPECT_EQ(restarts.size(), 1u);
  EXPECT_FALSE(form->FExitRequested);
}

TEST_F(UpdateWindowTest, LeftoverOldFolderStopsTheSwap) {
  const std::string good = FakeProgram("2.0.0.57");
  Serve(VersionAnswer("2.57", good), good);
  std::filesystem::create_directory(dir / "vornak.old");
  WriteFileBytes(dir / "vornak.old" / "keep", "x");
  auto form = FormWithStrip();
  ClickAndAwaitFailure(*form);
  EXPECT_EQ(S(form->LabelUpdate->text()),
            "Nu se poate sterge " + dir.path().string() + "/vornak.old (Windows error 5).");
  EXPECT_EQ(ReadFileBytes(program), "old program");
  EXPECT_TRUE(std::filesystem::exists(dir / "vornak.old" / "keep"));
  EXPECT_FALSE(std::filesystem::exists(dir / "vornak.new"));
  // The user may try again: one more download.
  std::filesystem::remove_all(dir / "vornak.old");
  restartResult = ENOENT;  // no closing here
  ClickAndAwaitFailure(*form);
  EXPECT_EQ(Requests(kProgramPath), 2u);
  EXPECT_EQ(ReadFileBytes(program), good);
}

// A hostile or broken download: the folder's leftovers and links are no way
// to write elsewhere, and an answer without end is cut off.
TEST_F(UpdateWindowTest, DownloadWritesOnlyANewFileOfBoundedSize) {
  const std::string good = FakeProgram("2.0.0.57");
  const std::filesystem::path victim = dir / "victim.db";
  struct TCase {
    const char* Name;
    bool PlantLink;       // ".new" is a link to another file of the shop
    bool PlantLeftover;   // ".new" is what a killed download left
    qint64 MaxBytes;
    bool Chunked;
    std::string Message;  // empty: installed (and the restart, refused here, is reported)
  };
  const std::vector<TCase> cases = {
      {"a link at .new", true, false, 0, false, ""},
      {"a leftover .new", false, true, 0, false, ""},
      {"longer than the limit", false, false, 1000000, false, "Descarcare esuata: "},
      {"longer than the limit, no length given", false, false, 1000000, true, "Descarcare esuata: "},
  };
  restartResult = ENOENT;  // no closing here
  for (const TCase& c : cases) {
    WriteFileBytes(program, "old program");
    WriteFileBytes(victim, "the shop's data");
    std::filesystem::remove(dir / "vornak.new");
    if (c.PlantLink) std::filesystem::create_symlink(victim, dir / "vornak.new");
    if (c.PlantLeftover) WriteFileBytes(dir / "vornak.new", good.substr(0, 300000));
    if (c.MaxBytes > 0) TApplicationUpdate::Environment().MaxDownloadBytes = c.MaxBytes;
    Serve(VersionAnswer("2.57", good), good);
    server->On("GET", kProgramPath, [&c, &good](const testsupport::TRecordedRequest&) {
      return TScriptedAnswer(200, good, "application/octet-stream", {}, c.Chunked);
    });
    auto form = FormWithStrip();
    ClickAndAwaitFailure(*form);
    const std::string shown = S(form->LabelUpdate->text());
    if (c.Message.empty()) {
      EXPECT_EQ(ReadFileBytes(program), good) << c.Name << ": " << shown;
    } else {
      EXPECT_EQ(shown.rfind(c.Message, 0), 0u) << c.Name << ": " << shown;
      EXPECT_EQ(ReadFileBytes(program), "old program") << c.Name;
      EXPECT_FALSE(std::filesystem::exists(dir / "vornak.new")) << c.Name;
    }
    EXPECT_EQ(ReadFileBytes(victim), "the shop's data") << c.Name;
    TApplicationUpdate::Environment().MaxDownloadBytes = 512LL * 1024 * 1024;
  }
}

// A version server that takes the check and sends nothing, and one that
// sends 16 bytes now and then and never ends: the check ends at its read
// time-out (the total one lies far beyond), or at its total time-out (the
// dripping would last far longer), showing nothing; the next check goes and
// is answered.
TEST_F(UpdateWindowTest, AVersionCheckEndsWithinItsTimeOuts) {
  Serve(VersionAnswer("2.57", FakeProgram("2.0.0.57")));
  auto form = CreateShownForm();
  AwaitCheck(*form);
  // libcurl counts the read time-out in whole seconds, and coarsely: the
  // dripping server's total time-out is set well below its read time-out,
  // and long enough for a loaded machine to finish the handshake and send
  // the request before it. The other way to end lies a minute or more away:
  // a loaded machine's slowness never passes for it.
  const struct {
    const char* Name;
    bool Hold;
    int ReadMs;
    int TotalMs;
    long AtLeastMs;
  } rows[] = {
      {"sends nothing", true, 1000, 120000, 1000},
      {"drips", false, 12000, 5000, 5000},
  };
  constexpr long kOtherEndMs = 60000;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    TApplicationUpdate::Environment().VersionCheckReadTimeoutMs = row.ReadMs;
    TApplicationUpdate::Environment().VersionCheckTotalTimeoutMs = row.TotalMs;
    {
      std::lock_guard lock(mutex);
      holdVersion = row.Hold;
      // 16 bytes every quarter second: 16 minutes of dripping.
      versionStream = row.Hold ? TScriptedAnswer() : testsupport::StreamedAnswer(16 * 4000, false, 16, 250);
    }
    form->UpdateRectangle->hide();
    const size_t before = Requests(kVersionPath);
    const auto start = std::chrono::steady_clock::now();
    form->StartVersionCheck();
    AwaitCheck(*form);
    const long tookMs = static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
    EXPECT_GE(tookMs, row.AtLeastMs);
    EXPECT_LT(tookMs, kOtherEndMs);
    EXPECT_TRUE(form->UpdateRectangle->isHidden());
    EXPECT_EQ(Requests(kVersionPath), before + 1);
    {
      std::lock_guard lock(mutex);
      holdVersion = false;
      versionStream = TScriptedAnswer();
    }
    released.notify_all();
    // The next check with the program's own time-outs: on a loaded machine
    // the handshake alone may take longer than the short ones above.
    TApplicationUpdate::Environment().VersionCheckReadTimeoutMs = 20000;
    TApplicationUpdate::Environment().VersionCheckTotalTimeoutMs = 20000;
    form->StartVersionCheck();
    AwaitCheck(*form);
    EXPECT_EQ(Requests(kVersionPath), before + 2);
    EXPECT_FALSE(form->UpdateRectangle->isHidden());
    EXPECT_EQ(S(form->LabelUpdate->text()), "Update disponibil 2.56 → 2.57");
  }
}

// Two version checks asked at once make one request.
TEST_F(UpdateWindowTest, VersionChecksDoNotOverlap) {
  Serve(VersionAnswer("2.57", FakeProgram("2.0.0.57")));
  auto form = CreateShownForm();
  AwaitCheck(*form);
  const size_t before = Requests(kVersionPath);
  form->StartVersionCheck();
  form->StartVersionCheck();
  AwaitCheck(*form);
  EXPECT_EQ(Requests(kVersionPath), before + 1);
  EXPECT_FALSE(form->UpdateRectangle->isHidden());
}

TEST_F(UpdateWindowTest, Screenshots) {
  const std::string good = FakeProgram("2.0.0.57");
  Serve(VersionAnswer("2.57", good), good);
  // A window connected to its device, on the main page.
  auto form = CreateConnectedForm();
  AwaitCheck(*form);
  ASSERT_FALSE(form->UpdateRectangle->isHidden());
  form->AddHistoryLine(QStringLiteral("Driver pornit"), TLogLevel::llOK);
  EXPECT_TRUE(std::filesystem::exists(SaveScreenshot(form.get(), "main-window-update-strip")));
  {
    std::lock_guard lock(mutex);
    holdDownload = true;
  }
  form->ButtonUpdateClick();
  testsupport::PumpUntil([&] { return Requests(kProgramPath) == 1; });
  EXPECT_FALSE(form->UpdateProgressBar->isHidden());
  EXPECT_TRUE(form->ButtonUpdate->isHidden());
  // The download is held before its first byte; the bar as it looks at 40 %.
  form->UpdateProgressBar->setValue(40);
  EXPECT_TRUE(std::filesystem::exists(SaveScreenshot(form.get(), "main-window-update-download")));
  {
    std::lock_guard lock(mutex);
    holdDownload = false;
  }
  released.notify_all();
  restartResult = ENOENT;
  ASSERT_TRUE(testsupport::PumpUntil([&] { return !form->ButtonUpdate->isHidden(); }));
  // A long failure text wraps within the strip.
  EXPECT_TRUE(std::filesystem::exists(SaveScreenshot(form.get(), "main-window-update-failure")));
  // A failed download's text with its details.
  {
    std::lock_guard lock(mutex);
    programStatus = 503;
    programBody = "<html><body><h1>503 Service Unavailable</h1>No server is available to handle this request."
                  "</body></html>";
  }
  ClickAndAwaitFailure(*form);
  EXPECT_EQ(form->LabelUpdate->toolTip(), form->LabelUpdate->text());
  EXPECT_TRUE(std::filesystem::exists(SaveScreenshot(form.get(), "main-window-update-download-failure")));
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
}  // namespace uitest
