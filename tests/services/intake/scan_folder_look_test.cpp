// The one look at the scan folder's path: what it finds (there and
// readable, missing, a folder the scan may never read), and that a look
// that waits on a path that does not answer holds no one who asks: they
// are told "does not answer" (naming where it waits) instead of waiting
// with it, another folder is still looked at, and work for the folder is
// refused, never left to run later. With a look of our own that waits on
// demand, and on a FUSE mount that never answers (skipped, with the
// reason, where this machine cannot mount one).
#include "app/services/intake/scan_folder_look.h"

#include "app/foundation/u_settings.h"
#include "tests/support/qt_text.h"
#include "tests/support/temp_dir.h"
#include "tests/support/unanswering_mount.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>

namespace {
namespace VORNAK_UNITY_ID {

namespace fs = std::filesystem;
using testsupport::Q;

// A safety bound on what a person would see: not a speed check.
constexpr auto kBound = std::chrono::seconds(30);

template <class F>
bool Eventually(F AHolds) {
  const auto until = std::chrono::steady_clock::now() + kBound;
  while (!AHolds()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// A look that waits, for the folders named Hanging, until Release.
struct THangingExamine {
  std::mutex Lock;
  std::condition_variable Released;
  bool Free = false;
  QString Hanging;
  std::atomic<int> Waiting{0};

  TScanFolderLook::TExamine Examine() {
    return [this](const QString& AFolder, const std::function<void(const QString&)>& ALookingAt) {
      ALookingAt(AFolder);
      if (AFolder == Hanging) {
        ++Waiting;
        std::unique_lock lock(Lock);
        Released.wait(lock, [&] { return Free; });
        --Waiting;
      }
      return ExamineScanFolder(AFolder, [](const QString&) {});
    };
  }
  void Release() {
    const std::lock_guard guard(Lock);
    Free = true;
    Released.notify_all();
  }
};

class ScanFolderLookTest : public ::testing::Test {
 protected:
  testsupport::ScopedProgramFolder program;
  testsupport::TempDir shop;
  fs::path scan = shop.path() / "Bonuri";
  QString setting;
  std::mutex settingLock;

  TScanFolderLook::TOptions Options() {
    TScanFolderLook::TOptions options;
    options.FolderSetting = [this] {
      const std::lock_guard guard(settingLock);
      return setting;
    };
    options.IntervalMs = 50;
    return options;
  }
  // Every look thread has ended, those that waited included: none goes on
  // into what this case leaves behind.
  void TearDown() override {
    EXPECT_TRUE(Eventually([] { return ScanFolderLookThreads() == 0; }));
  }
};

// The same for the whole program, whichever cases made looks: at its end
// no look thread still runs, so none meets what the process takes down.
class TLookThreadsEnd : public ::testing::Environment {
 public:
  void TearDown() override {
    EXPECT_TRUE(Eventually([] { return ScanFolderLookThreads() == 0; }))
        << ScanFolderLookThreads() << " look threads still run";
  }
};
[[maybe_unused]] ::testing::Environment* const kLookThreadsEnd =
    ::testing::AddGlobalTestEnvironment(new TLookThreadsEnd);

TEST_F(ScanFolderLookTest, TellsWhatTheFolderIsWithTheWordsOfTheMainPageAndOfTheApi) {
  fs::create_directories(scan);
  fs::create_directories(program.path() / "Istoric");
  const QString missing = Q(shop.path() / "Lipsa");
  const struct {
    QString Setting;
    TScanFolderCondition Condition;
    QString ApiMessage;  // empty: not checked
  } rows[] = {
      {Q(scan), TScanFolderCondition::sfcReady, QString()},
      {missing, TScanFolderCondition::sfcMissing, QStringLiteral("ScanFolder does not exist: ") + missing},
      {QStringLiteral("  "), TScanFolderCondition::sfcMissing, QStringLiteral("ScanFolder setting is empty")},
      {QStringLiteral("Istoric"), TScanFolderCondition::sfcRefused, QString()},
  };
  TScanFolderLook look(Options());
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Setting.toStdString());
    const TScanFolderAnswer answer = look.Examine(row.Setting, 10000);
    EXPECT_EQ(answer.Condition, row.Condition);
    EXPECT_EQ(answer.Folder, ScanFolderPathOf(row.Setting));
    if (!row.ApiMessage.isEmpty()) {
      EXPECT_EQ(answer.ApiMessage, row.ApiMessage);
    }
    EXPECT_EQ(answer.Reason.isEmpty(), row.Condition == TScanFolderCondition::sfcReady) << answer.Reason.toStdString();
  }
  // A relative setting lies in the program's folder.
  EXPECT_EQ(ScanFolderPathOf(QStringLiteral("Istoric")), Q(program.path() / "Istoric"));
  EXPECT_TRUE(look.Examine(missing, 10000).Reason.contains(QStringLiteral("nu există")));
  EXPECT_TRUE(look.Examine(QStringLiteral("Istoric"), 10000).Reason.startsWith(
      QStringLiteral("Folderul de scanat nu poate fi folderul \"Istoric\" al programului")));

  // The setting's folder is looked at by itself, again and again: made,
  // then gone, the last answer follows.
  {
    const std::lock_guard guard(settingLock);
    setting = missing;
  }
  look.LookNow();
  ASSERT_TRUE(Eventually([&] { return look.Last().Condition == TScanFolderCondition::sfcMissing; }));
  fs::create_directories(shop.path() / "Lipsa");
  ASSERT_TRUE(Eventually([&] { return look.Last().Ready(); }));
  EXPECT_EQ(look.Last().Folder, missing);
  fs::remove(shop.path() / "Lipsa");
  EXPECT_TRUE(Eventually([&] { return look.Last().Condition == TScanFolderCondition::sfcMissing; }));
}

TEST_F(ScanFolderLookTest, ALookThatWaitsHoldsNoOneAndWorkForItsFolderIsRefusedNeverLeftToRunLater) {
  fs::create_directories(scan);
  fs::create_directories(shop.path() / "Alt");
  THangingExamine hang;
  hang.Hanging = Q(scan);
  setting = Q(scan);
  TScanFolderLook::TOptions options = Options();
  options.Examine = hang.Examine();
  {
    TScanFolderLook look(options);
    ASSERT_TRUE(Eventually([&] { return look.Last().NotAnswering(); }));
    const TScanFolderAnswer last = look.Last();
    EXPECT_EQ(last.Folder, Q(scan));
    EXPECT_EQ(last.Waiting, Q(scan));
    EXPECT_EQ(last.ApiMessage, QStringLiteral("ScanFolder does not answer: ") + Q(scan));
    EXPECT_TRUE(last.Reason.startsWith(QStringLiteral("Folderul de scanat ") + Q(scan) + QStringLiteral(" nu răspunde")))
        << last.Reason.toStdString();
    // Asked of its folder: told at once, and the work never runs, not
    // even once the folder answers again.
    EXPECT_TRUE(look.Examine(Q(scan), 60000).NotAnswering());
    std::atomic<bool> ran{false};
    EXPECT_FALSE(look.Run(Q(scan), [&] { ran = true; }, 60000));
    // Another folder (one chosen instead) is looked at by another thread.
    EXPECT_TRUE(look.Examine(Q(shop.path() / "Alt"), 10000).Ready());
    // The setting moved on: the look follows it while the first still waits.
    {
      const std::lock_guard guard(settingLock);
      setting = Q(shop.path() / "Alt");
    }
    look.LookNow();
    ASSERT_TRUE(Eventually([&] { return look.Last().Ready() && look.Last().Folder == Q(shop.path() / "Alt"); }));
    std::atomic<int> runs{0};
    EXPECT_TRUE(look.Run(Q(shop.path() / "Alt"), [&] { ++runs; }, 10000));
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(hang.Waiting, 1);
    hang.Release();
    ASSERT_TRUE(Eventually([&] { return hang.Waiting == 0; }));
    // The thread that waited has ended its look: it speaks for no one.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(look.Last().Ready());
    EXPECT_EQ(look.Last().Folder, Q(shop.path() / "Alt"));
    EXPECT_FALSE(ran);
  }
  // The thread that waited ends before the look it waited in goes.
  EXPECT_TRUE(Eventually([] { return ScanFolderLookThreads() == 0; }));
}

TEST_F(ScanFolderLookTest, WorkWaitsItsTurnAndGivesItsOutcomeWhileTheFolderAnswers) {
  fs::create_directories(scan);
  setting = Q(scan);
  TScanFolderLook look(Options());
  std::vector<int> done;
  std::mutex doneLock;
  std::vector<std::future<bool>> runs;
  for (int i = 0; i < 8; ++i)
    runs.push_back(std::async(std::launch::async, [&, i] {
      return look.Run(Q(scan),
                      [&, i] {
                        const std::lock_guard guard(doneLock);
                        done.push_back(i);
                      },
                      10000);
    }));
  for (auto& run : runs) EXPECT_TRUE(run.get());
  EXPECT_EQ(done.size(), 8u);
  EXPECT_FALSE(look.Last().NotAnswering());
}

// The clock a look measures its calls' waits on, moved by the test: time
// passes only when the test says so.
struct TMovedClock {
  std::atomic<std::int64_t> Now{0};
  // Reads of the clock by one thread (the one the test watches).
  std::atomic<std::thread::id> Watched{};
  std::atomic<int> WatchedReads{0};
  std::function<std::int64_t()> Function() {
    return [this] {
      if (std::this_thread::get_id() == Watched.load()) ++WatchedReads;
      return Now.load();
    };
  }
};

// A job queued behind a call that then stops answering (a job file being
// written while the share hangs): its request stops waiting once that call
// counts as not answering, told so, and the job never runs later; its own
// wait bound (here an hour) is not what ends it.
TEST_F(ScanFolderLookTest, AJobsTurnBehindACallThatStopsAnsweringEndsWhenTheCallCountsAsNotAnswering) {
  fs::create_directories(scan);
  setting = Q(scan);
  TMovedClock clock;
  TScanFolderLook::TOptions options = Options();
  options.NowMs = clock.Function();
  options.IntervalMs = 3600000;
  TScanFolderLook look(options);
  ASSERT_TRUE(Eventually([&] { return look.Last().Ready(); }));

  std::promise<void> began;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::future<bool> first = std::async(std::launch::async, [&] {
    return look.Run(Q(scan), [&began, released] {
      began.set_value();
      released.wait();
    }, 3600000);
  });
  began.get_future().wait();
  std::atomic<bool> ran{false};
  TScanFolderAnswer why;
  std::future<bool> second = std::async(std::launch::async, [&] {
    clock.Watched = std::this_thread::get_id();
    return look.Run(Q(scan), [&] { ran = true; }, 3600000, &why);
  });
  // Queued and waiting its turn: it has read the clock in its wait.
  ASSERT_TRUE(Eventually([&] { return clock.WatchedReads >= 3; }));
  EXPECT_EQ(second.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  // The call before it has not answered for long enough.
  clock.Now = options.NotAnsweringMs * 10;
  ASSERT_EQ(second.wait_for(kBound), std::future_status::ready) << "the job's wait was not cut";
  EXPECT_FALSE(second.get());
  EXPECT_TRUE(why.NotAnswering());
  EXPECT_EQ(why.ApiMessage, QStringLiteral("ScanFolder does not answer: ") + Q(scan));
  // So was the first work's own caller.
  ASSERT_EQ(first.wait_for(kBound), std::future_status::ready);
  EXPECT_FALSE(first.get());
  // The call answers again: the next work runs; the one given up on never.
  release.set_value();
  ASSERT_TRUE(Eventually([&] { return !look.Last().NotAnswering(); }));
  EXPECT_TRUE(look.Run(Q(scan), [] {}, 60000));
  EXPECT_FALSE(ran);
}

// A call that answers, however long the work it belongs to takes (a long
// read of a file going on part by part, a look going from path to path):
// the folder is not said not to answer. A call that does not answer for as
// long is.
TEST_F(ScanFolderLookTest, WorkWhoseCallsAnswerIsNeverTakenForAFolderThatDoesNotAnswer) {
  fs::create_directories(scan);
  setting = Q(scan);
  TMovedClock clock;
  TScanFolderLook::TOptions options = Options();
  options.NowMs = clock.Function();
  options.IntervalMs = 3600000;
  TScanFolderLook look(options);
  ASSERT_TRUE(Eventually([&] { return look.Last().Ready(); }));
  // Each part takes less than a call may wait, two more.
  const std::int64_t step = options.NotAnsweringMs / 2 + 50;
  const auto work = [&](bool AAnswers) {
    bool told = false;
    EXPECT_TRUE(look.Run(Q(scan), [&] {
      for (int part = 0; part < 10; ++part) {
        clock.Now += step;
        if (AAnswers) ScanFolderLookAnswered();
        told = told || look.Last().NotAnswering();
      }
    }, 3600000));
    return told;
  };
  EXPECT_FALSE(work(true));
  EXPECT_TRUE(work(false));
  // Outside a look's thread the call changes nothing.
  ScanFolderLookAnswered();
  EXPECT_TRUE(look.Last().Ready());
}

// The real look on a share that never answers: the scan folder on it, and
// the shop's own link for "BonOK" into it.
TEST_F(ScanFolderLookTest, OnAShareThatNeverAnswersTheAnswerNamesWhereItWaitsAndTheObjectStillGoes) {
  testsupport::TUnansweringMount mount;
  if (!mount.Available()) GTEST_SKIP() << mount.Why();
  fs::create_directories(scan);
  fs::create_directory_symlink(mount.Unanswering(), scan / "BonOK");
  setting = Q(scan);
  std::future<void> gone;
  {
    auto look = std::make_unique<TScanFolderLook>(Options());
    ASSERT_TRUE(Eventually([&] { return look->Last().NotAnswering(); }));
    const TScanFolderAnswer last = look->Last();
    EXPECT_EQ(last.Waiting, Q(scan / "BonOK"));
    EXPECT_TRUE(last.Reason.startsWith(QStringLiteral("Folderul BonOK al folderului de scanat (") + Q(scan / "BonOK")))
        << last.Reason.toStdString();
    EXPECT_TRUE(last.Reason.contains(QStringLiteral("bonul în curs și bonurile noi așteaptă")));
    // The folder itself on the share.
    {
      const std::lock_guard guard(settingLock);
      setting = Q(mount.Unanswering());
    }
    const TScanFolderAnswer on = look->Examine(Q(mount.Unanswering()), 1000);
    EXPECT_TRUE(on.NotAnswering());
    EXPECT_EQ(on.ApiMessage, QStringLiteral("ScanFolder does not answer: ") + Q(mount.Unanswering()));
    // Its end does not wait for the threads that wait on the share.
    gone = std::async(std::launch::async, [look = std::move(look)]() mutable { look.reset(); });
    EXPECT_EQ(gone.wait_for(kBound), std::future_status::ready);
  }
  mount.End();
  gone.wait();
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
