// The rules that decide which files of the monitored folder are printed:
// sequences of notifications as writers produce them, and what comes out.
#include "driver/receipts/folder_watch_queue.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {
namespace VORNAK_UNITY_ID {

using Clock = FolderWatchQueue::Clock;
using namespace std::chrono_literals;

const Clock::time_point kT0{};

// Takes every name in turn, as the monitor does (file identity 1 for all).
std::vector<std::string> Drain(FolderWatchQueue& q) {
  std::vector<std::string> out;
  while (auto name = q.take()) out.push_back(*name);
  return out;
}

struct Case {
  const char* what;
  std::function<void(FolderWatchQueue&)> events;
  std::vector<std::string> printed;
};

TEST(FolderWatchQueue, NotificationSequences) {
  const Case cases[] = {
      {"create, write, close", [](auto& q) { q.created("a"); q.closedAfterWrite("a", kT0); }, {"a"}},
      {"moved in", [](auto& q) { q.movedIn("a", kT0); }, {"a"}},
      {"closed twice is queued once",
       [](auto& q) {
         q.created("a");
         q.closedAfterWrite("a", kT0);
         q.closedAfterWrite("a", kT0);
       },
       {"a"}},
      {"edited in place", [](auto& q) { q.closedAfterWrite("a", kT0); }, {}},
      {"created, still being written", [](auto& q) { q.created("a"); }, {}},
      {"temporary file renamed at once",
       [](auto& q) {
         q.created("a.tmp");
         q.closedAfterWrite("a.tmp", kT0);
         q.movedOut("a.tmp");
         q.movedIn("a.txt", kT0);
       },
       {"a.txt"}},
      {"temporary file deleted", [](auto& q) {
         q.created("a");
         q.closedAfterWrite("a", kT0);
         q.deleted("a");
       },
       {}},
      {"deleted, then written again",
       [](auto& q) {
         q.created("a");
         q.deleted("a");
         q.created("a");
         q.closedAfterWrite("a", kT0);
       },
       {"a"}},
      {"moved over a name being written, then closed",
       [](auto& q) {
         q.created("a");
         q.movedIn("a", kT0);
         q.closedAfterWrite("a", kT0);
       },
       {"a"}},
      {"arrival order kept",
       [](auto& q) {
         q.movedIn("z", kT0);
         q.created("b");
         q.movedIn("a", kT0);
         q.closedAfterWrite("b", kT0);
       },
       {"z", "a", "b"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FolderWatchQueue q;
    c.events(q);
    EXPECT_EQ(Drain(q), c.printed);
  }
}

TEST(FolderWatchQueue, ListedFilesComeFirstInByteOrder) {
  FolderWatchQueue q;
  q.listed({"b", "B", "a", "\xC3\xA9", "_x"}, kT0);
  q.movedIn("0new", kT0);
  EXPECT_EQ(Drain(q), (std::vector<std::string>{"B", "_x", "a", "b", "\xC3\xA9", "0new"}));
}

TEST(FolderWatchQueue, ListedFileStillBeingWrittenWaitsForItsClose) {
  // Listed at start while its writer was at work: the creation notification
  // takes it out of turn, the close puts it back.
  FolderWatchQueue q;
  q.listed({"a", "b"}, kT0);
  q.created("a");
  EXPECT_FALSE(q.isQueued("a"));
  q.closedAfterWrite("a", kT0);
  EXPECT_EQ(Drain(q), (std::vector<std::string>{"b", "a"}));
}

TEST(FolderWatchQueue, NotifiedFilesWaitTheSettleTime) {
  FolderWatchQueue q(100ms);
  q.listed({"old"}, kT0);
  q.movedIn("new", kT0 + 5ms);
  ASSERT_NE(q.front(), nullptr);
  EXPECT_EQ(q.front()->readyAt, kT0);
  q.take();
  EXPECT_EQ(q.front()->readyAt, kT0 + 105ms);
  // A close of a queued file gives its writer a fresh moment.
  q.closedAfterWrite("new", kT0 + 50ms);
  EXPECT_EQ(q.front()->readyAt, kT0 + 150ms);
}

TEST(FolderWatchQueue, ProcessedFileIsSkippedUntilItsNameLeaves) {
  const FileIdentity failed{1, 10};
  FolderWatchQueue q;
  q.recordProcessed("a", failed);
  // Notifications of the file found at start arrive after it was processed.
  EXPECT_TRUE(q.alreadyProcessed("a", failed));
  // Another file put over it by a rename is a new receipt.
  EXPECT_FALSE(q.alreadyProcessed("a", FileIdentity{1, 11}));
  // Once the name leaves, the same inode may come back as a new file.
  q.deleted("a");
  EXPECT_FALSE(q.alreadyProcessed("a", failed));
  q.recordProcessed("b", failed);
  q.movedOut("b");
  EXPECT_FALSE(q.alreadyProcessed("b", failed));
}

TEST(FolderWatchQueue, RelistAfterLostNotifications) {
  const FileIdentity failedId{1, 10};
  FolderWatchQueue q(100ms);
  q.recordProcessed("failed", failedId);
  q.created("writing");
  q.created("gone");  // deleted while notifications were lost
  q.relisted({"writing", "failed", "missed"}, kT0);

  EXPECT_FALSE(q.isQueued("writing"));  // its close will queue it
  EXPECT_FALSE(q.isMarkedNew("gone"));
  EXPECT_EQ(q.front()->readyAt, kT0 + 100ms);
  const auto names = Drain(q);
  EXPECT_EQ(names, (std::vector<std::string>{"failed", "missed"}));
  // The failed file is skipped when its turn comes; a new one is not.
  EXPECT_TRUE(q.alreadyProcessed("failed", failedId));
  EXPECT_FALSE(q.alreadyProcessed("missed", FileIdentity{1, 12}));

  q.closedAfterWrite("writing", kT0);
  EXPECT_EQ(Drain(q), std::vector<std::string>{"writing"});
  // A stale mark does not let an in-place edit in later.
  q.closedAfterWrite("gone", kT0);
  EXPECT_EQ(q.size(), 0u);
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
