// A link in the scan folder to a path whose lookup never returns (a dead
// network share, a file system whose server hangs): the listing takes the
// entry's own type and never looks up what it leads to, so the receipts
// around it print, the link is refused by its name (moved to "BonERR" as
// it is, answered once), and the thread still ends when asked. Made on a
// FUSE mount that never answers; skipped, with the reason, where this
// machine cannot mount one.
#include "app/services/intake/folder_scan_thread.h"
#include "app/foundation/u_settings.h"
#include "app/services/intake/program_own_files.h"
#include "tests/services/intake/fake_scan_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/unanswering_mount.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include <unistd.h>

namespace {
namespace VORNAK_UNITY_ID {

namespace fs = std::filesystem;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

const std::string kReceipt = "S^Apa^100^1\r\n";
const std::string kLinkText =
    "Fisierul este o legatura simbolica (link); nu a fost citit si nu a fost trimis la casa de "
    "marcat sau la POS.";

// A safety bound for what must never wait on the mount (not a speed check:
// nothing here waits at all unless a lookup follows the link).
constexpr auto kBound = std::chrono::seconds(60);

class UnansweringLinkTest : public intaketest::FakeDeviceScanFixture {
 protected:
  // Runs AWork on a thread of its own; true when it ended within kBound.
  // Should it wait on the mount, the mount is ended so that it returns.
  bool EndsWithoutWaiting(const std::function<void()>& AWork) {
    std::future<void> done = std::async(std::launch::async, AWork);
    if (done.wait_for(kBound) == std::future_status::ready) return true;
    mount.End();
    done.wait();
    return false;
  }

  testsupport::TUnansweringMount mount;
};

TEST_F(UnansweringLinkTest, ALinkInTheScanFolderToAPathThatNeverAnswersStopsNothing) {
  if (!mount.Available()) GTEST_SKIP() << mount.Why();
  Start();
  // Sorting before the receipt, and among folders of the masks' names.
  WriteFileBytes(scan / "b_bon.txt", kReceipt);
  fs::create_symlink(mount.Unanswering(), scan / "a_legatura.txt");
  fs::create_directory(scan / "c_dosar.txt");
  WriteFileBytes(scan / "d_bon.txt", "S^Paine^250^1\r\n");

  ASSERT_TRUE(EndsWithoutWaiting([&] { Passes(4); })) << "a pass waited on the link's target";
  ASSERT_EQ(device->Prints.size(), 2u);
  EXPECT_EQ(device->Prints[0].Name, "b_bon.txt");
  EXPECT_EQ(device->Prints[1].Name, "d_bon.txt");
  // Refused by its name: moved as the link it is, answered once.
  EXPECT_FALSE(fs::exists(fs::symlink_status(scan / "a_legatura.txt")));
  ASSERT_TRUE(fs::is_symlink(scan / "BonERR" / "a_legatura.txt"));
  EXPECT_EQ(fs::read_symlink(scan / "BonERR" / "a_legatura.txt"), mount.Unanswering());
  EXPECT_EQ(ReadFileBytes(prog / "Raspuns" / "a_legatura.txt"), "BONOK=0\r\nERRCODE=\r\nERRINFO=" + kLinkText);
  EXPECT_EQ(history->Count(QStringLiteral("a_legatura.txt nu poate fi citit: ") + QString::fromStdString(kLinkText)),
            1);
  EXPECT_TRUE(fs::is_directory(scan / "c_dosar.txt"));

  // Such links under the next receipt's name in "BonOK" and in the answer
  // folders (whoever can write them can put them there): it is answered
  // and moved all the same, each link replaced, never looked through.
  for (const fs::path& folder : {scan / "BonOK", scan / "BonANSWER", prog / "Raspuns", shop / "Raspuns"})
    fs::create_symlink(mount.Unanswering(), folder / "e_bon.txt");
  WriteFileBytes(scan / "e_bon.txt", "S^Lapte^700^1\r\n");
  ASSERT_TRUE(EndsWithoutWaiting([&] { Passes(2); })) << "a pass waited on the link's target";
  ASSERT_EQ(device->Prints.size(), 3u);
  EXPECT_EQ(device->Prints[2].Name, "e_bon.txt");
  for (const fs::path& folder : {scan / "BonOK", scan / "BonANSWER", prog / "Raspuns", shop / "Raspuns"})
    ASSERT_EQ(fs::symlink_status(folder / "e_bon.txt").type(), fs::file_type::regular) << folder;
  EXPECT_EQ(ReadFileBytes(scan / "BonOK" / "e_bon.txt"), "S^Lapte^700^1\r\n");
  EXPECT_EQ(ReadFileBytes(prog / "Raspuns" / "e_bon.txt").rfind("BONOK=1\r\n", 0), 0u);
}

// Another user's links in place of the scan folder's "BonOK", "BonERR" and
// "BonANSWER" (whoever can write the scan folder can put them there), to a
// path that never answers: the check of the folder before a start (the
// main page's and the scan thread's) and the scan thread's own look through
// no such link, so the thread is made, each link is replaced by a folder
// and the receipt prints.
TEST_F(UnansweringLinkTest, AnotherUsersLinksForTheAnswerFoldersToAPathThatNeverAnswersStopNothing) {
  if (!mount.Available()) GTEST_SKIP() << mount.Why();
  const char* const names[] = {"BonOK", "BonERR", "BonANSWER"};
  for (const char* name : names) {
    fs::create_symlink(mount.Unanswering(), scan / name);
    // Owned by another user (as root; elsewhere the link is one's own).
    if (::lchown((scan / name).c_str(), 65534, 65534) != 0) GTEST_SKIP() << "links cannot be given away here";
  }
  WriteFileBytes(scan / "b_bon.txt", kReceipt);
  // The shop's scan folder as the program has it saved (the store may have
  // been made in an earlier test's folder); as it was afterwards.
  LoadSettings(testsupport::Q(prog / "settings.ini"));
  const QString saved = GetSetting(QStringLiteral("ScanFolder"));
  SetSetting(QStringLiteral("ScanFolder"), testsupport::Q(scan));
  const std::shared_ptr<void> restore(nullptr, [&](void*) { SetSetting(QStringLiteral("ScanFolder"), saved); });
  QString refusal = QStringLiteral("-");
  ASSERT_TRUE(EndsWithoutWaiting([&] {
    refusal = ScanFolderRefusal(testsupport::Q(scan));
    Start();
    Passes(2);
  })) << "the check, the start or a pass waited on a link's target";
  EXPECT_EQ(refusal, QString());
  EXPECT_EQ(device->Prints.size(), 1u);
  for (const char* name : names) EXPECT_TRUE(fs::is_directory(fs::symlink_status(scan / name))) << name;
  EXPECT_TRUE(fs::exists(scan / "BonOK" / "b_bon.txt"));
}

// The thread running on its own, with the program's waits and folder
// watch: it prints past the link, and ends when asked.
TEST_F(UnansweringLinkTest, TheScanThreadEndsWhenAskedWithSuchALinkInItsFolder) {
  if (!mount.Available()) GTEST_SKIP() << mount.Why();
  StartScan(device, true);
  fs::create_symlink(mount.Unanswering(), scan / "a_legatura.txt");
  WriteFileBytes(scan / "b_bon.txt", kReceipt);
  thread->Start();
  const auto until = std::chrono::steady_clock::now() + kBound;
  while (!fs::exists(scan / "BonOK" / "b_bon.txt") && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(fs::exists(scan / "BonOK" / "b_bon.txt"));
  EXPECT_TRUE(EndsWithoutWaiting([&] {
    thread->Terminate();
    thread->WaitFor();
  })) << "the thread did not end";
  ASSERT_EQ(device->Prints.size(), 1u);
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
