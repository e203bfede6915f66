// The scan folder's path looked at again at every pass: re-pointed while
// processing runs (a link replaced, a folder made again, a mount put over
// it) to a folder the scan may never read, no file is taken, the history
// and a toast say so once, and processing goes on by itself once the path
// leads elsewhere again. Told by identity, not only by name.
#include "app/services/intake/folder_scan_thread.h"
#include "app/services/intake/program_own_files.h"

#include "tests/services/intake/intake_helpers.h"
#include "tests/services/intake/scan_fixture.h"
#include "tests/services/intake/scan_test_doubles.h"
#include "tests/services/intake/fork_quiet.h"
#include "tests/support/own_process.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
namespace VORNAK_UNITY_ID {

namespace fs = std::filesystem;
using namespace scantest;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

const QString kToastTitle = QStringLiteral("Bonurile nu se preiau");
const char* const kReceipt = "S^Paine^100^1000^buc^1^1\r\n";

// What the history and the toast say while the path leads to AWhat.
QString Blocked(const fs::path& AScan, const QString& AWhat) {
  return QStringLiteral(
             "Folderul de scanat %1 duce acum la %2: nu se preia niciun fișier din el până când duce "
             "din nou la alt folder.")
      .arg(Q(AScan), AWhat);
}
QString Resumed(const fs::path& AScan) {
  return QStringLiteral(
             "Folderul de scanat %1 duce din nou la un folder de bonuri; fișierele din el se preiau "
             "din nou.")
      .arg(Q(AScan));
}

// Every file under AFolder with its bytes.
std::map<std::string, std::string> Contents(const fs::path& AFolder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(AFolder))
    if (entry.is_regular_file()) files[fs::relative(entry.path(), AFolder).string()] = ReadFileBytes(entry.path());
  return files;
}

int ToastsTitled(const TRecordingToasts& AToasts, const QString& ATitle) {
  int n = 0;
  for (const TToast& toast : AToasts.Toasts) n += toast.Title == ATitle ? 1 : 0;
  return n;
}

// The scan folder "Bonuri" is a link to the folder "BonuriReal", as a
// shop's sync tool or an administrator may set it up.
class ScanFolderIdentityTest : public ScanFixture {
 protected:
  void SetUp() override {
    ScanFixture::SetUp();
    fs::create_directories(real);
    fs::create_directory_symlink(real, scanDir);
  }
  void Start() {
    scanner = std::make_unique<TFolderScanThread>(&lock, device, 500, Q(scanDir), history,
                                                  TFolderScanServices{post, toasts, nullptr, waits});
    scanner->Initialize();
  }
  // The link replaced in one step, as "ln -sfn" or a sync tool does.
  void Repoint(const fs::path& ATarget) {
    const fs::path next = program.path() / "Bonuri.link";
    fs::create_directory_symlink(ATarget, next);
    fs::rename(next, scanDir);
  }
  std::vector<std::string> Printed() const {
    std::vector<std::string> names;
    for (const TPrintCall& call : device->Prints) names.push_back(call.Name.toStdString());
    return names;
  }

  fs::path real = program.path() / "BonuriReal";
};

// Where the path is re-pointed, what is put there first, and how the
// history names it (from its canonical path).
struct TRepointRow {
  const char* Name;
  std::function<fs::path(const fs::path& AProgram, const fs::path& AReal)> Target;
  std::function<QString(const QString& AWhere)> What;
};
void PrintTo(const TRepointRow& ARow, std::ostream* AOut) { *AOut << ARow.Name; }

class RepointedScanFolderTest : public ScanFolderIdentityTest,
                                public ::testing::WithParamInterface<TRepointRow> {};

TEST_P(RepointedScanFolderTest, TakesNothingSaysSoOnceAndGoesOnWhenItLeadsBack) {
  const TRepointRow& row = GetParam();
  Start();
  Drop("r1.txt", kReceipt);
  Passes(1);
  ASSERT_EQ(Printed(), (std::vector<std::string>{"r1.txt"}));
  ASSERT_TRUE(fs::exists(real / "BonOK" / "r1.txt"));

  const fs::path target = row.Target(program.path(), real);
  fs::create_directories(target);
  // A receipt never seen, and (in "BonOK") the one printed: neither may go.
  WriteFileBytes(target / "nou.txt", "S^Nou^200^1000^buc^1^1\r\n");
  const auto before = Contents(target);
  const std::string journal = ReadFileBytes(journalFile);
  Repoint(target);
  Passes(5);

  EXPECT_EQ(Printed(), (std::vector<std::string>{"r1.txt"}));
  EXPECT_EQ(post->Posts.size(), 1u);
  EXPECT_TRUE(post->Refused.empty());
  EXPECT_EQ(post->Deleted.size(), 1u);
  EXPECT_EQ(Contents(target), before);
  EXPECT_EQ(ReadFileBytes(journalFile), journal);
  const QString said = Blocked(scanDir, row.What(Q(fs::canonical(target))));
  EXPECT_EQ(history->Count(said), 1);
  ASSERT_EQ(ToastsTitled(*toasts, kToastTitle), 1);
  const TToast& toast = *toasts->WithTitle(kToastTitle);
  EXPECT_EQ(toast.Text, said);
  EXPECT_EQ(toast.Severity, 2);
  // Processing was not stopped: the passes go on, each after the pause.
  EXPECT_EQ(std::count(waits->Sleeps.begin(), waits->Sleeps.end(), 500u), 5);

  // Back to the scan folder: nothing to restart.
  if (fs::exists(real / "Arhiva")) fs::rename(real / "Arhiva", real / "BonOK");
  Repoint(real);
  Drop("r2.txt", kReceipt);
  Passes(2);
  EXPECT_EQ(Printed(), (std::vector<std::string>{"r1.txt", "r2.txt"}));
  EXPECT_EQ(history->Count(Resumed(scanDir)), 1);
  EXPECT_EQ(history->Count(said), 1);
  EXPECT_EQ(ToastsTitled(*toasts, kToastTitle), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Targets, RepointedScanFolderTest,
    ::testing::Values(
        TRepointRow{"Istoric", [](const fs::path& P, const fs::path&) { return P / "Istoric"; },
                    [](const QString& W) { return QStringLiteral("folderul \"Istoric\" al programului (%1)").arg(W); }},
        TRepointRow{"BonuriPreluate", [](const fs::path& P, const fs::path&) { return P / "BonuriPreluate"; },
                    [](const QString& W) {
                      return QStringLiteral("folderul \"BonuriPreluate\" al programului (%1)").arg(W);
                    }},
        TRepointRow{"ProgramFolder", [](const fs::path& P, const fs::path&) { return P; },
                    [](const QString& W) { return QStringLiteral("folderul programului (%1)").arg(W); }},
        TRepointRow{"Raspuns", [](const fs::path& P, const fs::path&) { return P / "Raspuns"; },
                    [](const QString& W) { return QStringLiteral("un folder \"Raspuns\" (%1)").arg(W); }},
        TRepointRow{"OwnBonOK", [](const fs::path&, const fs::path& R) { return R / "BonOK"; },
                    [](const QString& W) { return QStringLiteral("un folder \"BonOK\" (%1)").arg(W); }},
        TRepointRow{"OwnBonERR", [](const fs::path&, const fs::path& R) { return R / "BonERR"; },
                    [](const QString& W) { return QStringLiteral("un folder \"BonERR\" (%1)").arg(W); }},
        TRepointRow{"OwnBonANSWER", [](const fs::path&, const fs::path& R) { return R / "BonANSWER"; },
                    [](const QString& W) { return QStringLiteral("un folder \"BonANSWER\" (%1)").arg(W); }},
        // Another shop's, never seen before: told by its name.
        TRepointRow{"AnotherShopsBonOK", [](const fs::path& P, const fs::path&) { return P / "AltMagazin" / "BonOK"; },
                    [](const QString& W) { return QStringLiteral("un folder \"BonOK\" (%1)").arg(W); }},
        TRepointRow{"AnotherShopsBonERR",
                    [](const fs::path& P, const fs::path&) { return P / "AltMagazin" / "BonERR"; },
                    [](const QString& W) { return QStringLiteral("un folder \"BonERR\" (%1)").arg(W); }},
        TRepointRow{"AnotherShopsRaspuns",
                    [](const fs::path& P, const fs::path&) { return P / "AltMagazin" / "Raspuns"; },
                    [](const QString& W) { return QStringLiteral("un folder \"Raspuns\" (%1)").arg(W); }},
        // Renamed: only its identity tells it.
        TRepointRow{"OwnBonOKUnderAnotherName",
                    [](const fs::path&, const fs::path& R) {
                      fs::rename(R / "BonOK", R / "Arhiva");
                      return R / "Arhiva";
                    },
                    [](const QString& W) { return QStringLiteral("un folder \"BonOK\" (%1)").arg(W); }}),
    [](const auto& AInfo) { return std::string(AInfo.param.Name); });

// A folder made again in the scan folder's place (a sync tool) is read as
// before; its own "BonOK" is forbidden from then on, and so is the one of
// the folder it replaced.
TEST_F(ScanFolderIdentityTest, AFolderMadeAgainIsReadAndItsOwnFoldersAreForbiddenToo) {
  Start();
  Drop("r1.txt", kReceipt);
  Passes(1);
  fs::rename(real, program.path() / "Vechi");
  for (const char* sub : {"BonOK", "BonERR", "BonANSWER"}) fs::create_directories(real / sub);
  Drop("r2.txt", kReceipt);
  Passes(2);
  ASSERT_EQ(Printed(), (std::vector<std::string>{"r1.txt", "r2.txt"}));
  EXPECT_EQ(history->CountStartingWith(QStringLiteral("Folderul de scanat")), 0);

  // Its "BonOK", under another name; then the old folder's.
  fs::rename(real / "BonOK", real / "Arhiva");
  Repoint(real / "Arhiva");
  Passes(2);
  fs::rename(program.path() / "Vechi" / "BonOK", program.path() / "Vechi" / "Arhiva");
  Repoint(program.path() / "Vechi" / "Arhiva");
  Passes(2);
  EXPECT_EQ(Printed(), (std::vector<std::string>{"r1.txt", "r2.txt"}));
  EXPECT_EQ(history->Count(Blocked(scanDir, QStringLiteral("un folder \"BonOK\" (%1)")
                                                .arg(Q(fs::canonical(real / "Arhiva"))))),
            1);
  EXPECT_EQ(history->Count(Blocked(scanDir, QStringLiteral("un folder \"BonOK\" (%1)")
                                                .arg(Q(fs::canonical(program.path() / "Vechi" / "Arhiva"))))),
            1);
  EXPECT_EQ(ToastsTitled(*toasts, kToastTitle), 2);
}

// The scan folder's path leading nowhere for a while (a link removed before
// it is made again, a folder deleted by a sync tool, a disk not mounted):
// said once on screen and in the history, not at every pass, and read again
// as soon as it is back.
TEST_F(ScanFolderIdentityTest, AScanFolderGoneIsSaidOnceAndReadAgainWhenItIsBack) {
  Start();
  Drop("r1.txt", kReceipt);
  Passes(1);
  fs::remove(scanDir);
  Passes(5);
  const QString said = QStringLiteral(
                           "Folderul de scanat %1 nu există sau nu poate fi deschis: nu se preia niciun "
                           "fișier din el până când apare din nou.")
                           .arg(Q(scanDir));
  EXPECT_EQ(history->Count(said), 1);
  EXPECT_EQ(history->CountStartingWith(QStringLiteral("Eroare la procesarea bonurilor")), 0);
  ASSERT_EQ(ToastsTitled(*toasts, kToastTitle), 1);
  EXPECT_EQ(toasts->WithTitle(kToastTitle)->Text, said);

  Repoint(real);
  Drop("r2.txt", kReceipt);
  Passes(2);
  EXPECT_EQ(Printed(), (std::vector<std::string>{"r1.txt", "r2.txt"}));
  EXPECT_EQ(history->Count(Resumed(scanDir)), 1);
  EXPECT_EQ(history->Count(said), 1);
  EXPECT_EQ(ToastsTitled(*toasts, kToastTitle), 1);
}

// Waits that the scan thread may run on: each pass's pause is counted and
// lasts a millisecond.
class TCountingWaits final : public IScanWaits {
 public:
  std::atomic<int> Pauses{0};
  void Sleep(std::uint32_t AMs) override {
    if (AMs == 500) ++Pauses;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  void WaitInterruptible(std::uint32_t, const std::atomic<bool>&) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
};

// Polls until ADone holds; false after 20 s (a safety net, not a limit the
// case measures).
bool PollUntil(const std::function<bool()>& ADone) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!ADone()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// The same on the running thread: a copy in "Istoric" of the receipt just
// printed is never printed, and the receipt after it goes once the link
// leads back.
TEST_F(ScanFolderIdentityTest, WithTheThreadRunningACopyInIstoricIsNeverPrinted) {
  auto counting = std::make_shared<TCountingWaits>();
  scanner = std::make_unique<TFolderScanThread>(&lock, device, 500, Q(scanDir), history,
                                                TFolderScanServices{post, toasts, nullptr, counting});
  scanner->Start();
  const auto renameIn = [&](const std::string& AName) {
    WriteFileBytes(real / (AName + ".part"), kReceipt);
    fs::rename(real / (AName + ".part"), real / AName);
  };
  renameIn("r1.txt");
  ASSERT_TRUE(PollUntil([&] { return fs::exists(real / "BonOK" / "r1.txt"); }));
  const fs::path istoric = program.path() / "Istoric";
  fs::create_directories(istoric);
  WriteFileBytes(istoric / "20260305_070809_012_r1.txt", kReceipt);
  Repoint(istoric);
  const QString said = Blocked(
      scanDir, QStringLiteral("folderul \"Istoric\" al programului (%1)").arg(Q(fs::canonical(istoric))));
  ASSERT_TRUE(PollUntil([&] { return history->Count(said) == 1; }));
  const int pauses = counting->Pauses;
  ASSERT_TRUE(PollUntil([&] { return counting->Pauses >= pauses + 20; }));
  Repoint(real);
  renameIn("r2.txt");
  ASSERT_TRUE(PollUntil([&] { return fs::exists(real / "BonOK" / "r2.txt"); }));
  scanner.reset();

  EXPECT_EQ(Printed(), (std::vector<std::string>{"r1.txt", "r2.txt"}));
  EXPECT_EQ(intaketest::FileListing(istoric), (std::vector<std::string>{"20260305_070809_012_r1.txt"}));
  EXPECT_EQ(history->Count(said), 1);
  EXPECT_EQ(history->Count(Resumed(scanDir)), 1);
  EXPECT_EQ(ToastsTitled(*toasts, kToastTitle), 1);
}

// ---------------------------------------------------------------------------
// Bind mounts (where this process may make them)
// ---------------------------------------------------------------------------

// Whether a child process can make a private mount namespace and bind a
// folder in it.
bool BindMountsPossible(const fs::path& AFrom, const fs::path& ATo) {
  const pid_t child = intaketest::ForkQuiet();
  if (child == 0) {
    const bool made = ::unshare(CLONE_NEWNS) == 0 &&
                      ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                      ::mount(AFrom.c_str(), ATo.c_str(), nullptr, MS_BIND, nullptr) == 0;
    ::_exit(made ? 0 : 1);
  }
  int status = 0;
  return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void Bind(const fs::path& AFrom, const fs::path& ATo) {
  ASSERT_EQ(::mount(AFrom.c_str(), ATo.c_str(), nullptr, MS_BIND, nullptr), 0) << AFrom << " -> " << ATo;
}

// A bind mount keeps no trace of its name: "BonOK" and "Raspuns" mounted
// elsewhere under other names are refused where they are chosen, and a
// mount of "BonOK" over the scan folder while processing runs prints
// nothing again.
TEST(ScanFolderBindMountTest, IsToldByIdentity) {
  testsupport::ScopedProgramFolder program;
  testsupport::TempDir elsewhere;
  const fs::path scan = program.path() / "Bonuri";
  for (const char* sub : {"BonOK", "BonERR", "BonANSWER"}) fs::create_directories(scan / sub);
  fs::create_directories(program.path() / "Raspuns");
  for (const char* mount : {"vanzari", "iesiri", "probe"}) fs::create_directories(elsewhere.path() / mount);
  if (!BindMountsPossible(scan / "BonOK", elsewhere.path() / "probe"))
    GTEST_SKIP() << "no bind mounts can be made here";
  EXPECT_TRUE(testsupport::RunInOwnProcess([&] {
    ASSERT_EQ(::unshare(CLONE_NEWNS), 0);
    ASSERT_EQ(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
    Bind(scan / "BonOK", elsewhere.path() / "vanzari");
    Bind(program.path() / "Raspuns", elsewhere.path() / "iesiri");
    EXPECT_EQ(ScanFolderRefusal(Q(elsewhere.path() / "vanzari")),
              QStringLiteral("Folderul de scanat nu poate fi un folder \"BonOK\" (%1): programul mută "
                             "acolo bonurile preluate și răspunsurile lor, iar bonurile ar fi trimise "
                             "din nou la casa de marcat. Alegeți alt folder.")
                  .arg(Q(elsewhere.path() / "vanzari")));
    EXPECT_EQ(ScanFolderRefusal(Q(elsewhere.path() / "iesiri")),
              QStringLiteral("Folderul de scanat nu poate fi un folder \"Raspuns\" (%1): programul scrie "
                             "acolo răspunsurile bonurilor pentru programul de vânzare, care s-ar pierde "
                             "sau ar fi luate drept bonuri. Alegeți alt folder de scanat și setați "
                             "programul de vânzare să scrie bonurile acolo.")
                  .arg(Q(elsewhere.path() / "iesiri")));

    TCashRegisterLock lock;
    auto device = std::make_shared<TFakeDevice>();
    auto post = std::make_shared<TRecordingPostProcessor>(Q(scan));
    auto history = std::make_shared<TRecordingHistory>();
    auto toasts = std::make_shared<TRecordingToasts>();
    auto waits = std::make_shared<TRecordingWaits>();
    TFolderScanThread scanner(&lock, device, 500, Q(scan), history,
                              TFolderScanServices{post, toasts, nullptr, waits});
    scanner.Initialize();
    WriteFileBytes(scan / "r1.txt", kReceipt);
    scanner.RunPass();
    ASSERT_EQ(device->Prints.size(), 1u);
    Bind(scan / "BonOK", scan);
    for (int i = 0; i < 4; ++i) scanner.RunPass();
    EXPECT_EQ(device->Prints.size(), 1u);
    EXPECT_EQ(history->Count(Blocked(scan, QStringLiteral("un folder \"BonOK\" (%1)").arg(Q(fs::canonical(scan))))),
              1);
    ASSERT_EQ(::umount2(scan.c_str(), MNT_DETACH), 0);
    WriteFileBytes(scan / "r2.txt", kReceipt);
    for (int i = 0; i < 2; ++i) scanner.RunPass();
    ASSERT_EQ(device->Prints.size(), 2u);
    EXPECT_EQ(device->Prints[1].Name, "r2.txt");
  }));
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
