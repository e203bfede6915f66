#include "app/services/intake/sent_receipts_journal.h"

#include "platform/fresh_file.h"
#include "tests/support/fifo_watchdog.h"
#include "tests/support/fresh_file_blocker.h"
#include "tests/support/temp_dir.h"

#include <QDir>
#include <QSet>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {
namespace VORNAK_UNITY_ID {

using testsupport::ReadFileBytes;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

class JournalTest : public ::testing::Test {
 protected:
  TempDir dir;
  std::filesystem::path file = dir / "bonuri_trimise.txt";
  QString path = QString::fromStdString(file.string());
  int tick = 0;

  // A journal whose clock advances one second per change.
  TSentReceiptsJournal Make() {
    TSentReceiptsJournal j(path);
    j.SetClock([this] {
      return QDateTime(QDate(2024, 5, 1), QTime(10, 15, 30)).addSecs(tick++);
    });
    return j;
  }
};

TEST_F(JournalTest, FileHasByteOrderMarkTabsAndCrLfAfterEveryLine) {
  TSentReceiptsJournal j = Make();
  ASSERT_TRUE(j.SetState("k1", "a.txt", TSentReceiptState::srsSent));
  ASSERT_TRUE(j.SetState("k2", "ă.txt", TSentReceiptState::srsDoneOk));
  EXPECT_EQ(ReadFileBytes(file),
            "\xEF\xBB\xBF"
            "TRIMIS\tk1\t2024-05-01 10:15:30\ta.txt\r\n"
            "OK\tk2\t2024-05-01 10:15:31\t\xC4\x83.txt\r\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "bonuri_trimise.txt.tmp"));
}

TEST_F(JournalTest, EveryStateHasItsWord) {
  const struct {
    TSentReceiptState State;
    const char* Word;
  } rows[] = {{TSentReceiptState::srsSent, "TRIMIS"},
              {TSentReceiptState::srsFixable, "REPARABIL"},
              {TSentReceiptState::srsDoneOk, "OK"},
              {TSentReceiptState::srsDoneError, "EROARE"},
              {TSentReceiptState::srsMoved, "MUTAT"}};
  for (const auto& row : rows) {
    EXPECT_EQ(SentReceiptStateWord(row.State), QString::fromLatin1(row.Word));
    TSentReceiptState back{};
    ASSERT_TRUE(SentReceiptStateFromWord(QString::fromLatin1(row.Word), back));
    EXPECT_EQ(back, row.State);
  }
}

TEST_F(JournalTest, LoadSkipsMalformedLinesAndKeepsTheRest) {
  WriteFileBytes(file,
                 "\xEF\xBB\xBF"
                 "OK\tgood1\t2024-05-01 10:15:30\ta.txt\r\n"
                 "ok\tlower\t2024-05-01 10:15:30\tb.txt\r\n"        // lower-case word
                 "MUTAT\tfive\t2024-05-01 10:15:30\tc.txt\textra\r\n"  // fifth field ignored
                 "TRIMIS\tthree\t2024-05-01\r\n"                     // three fields
                 "EROARE\t\t2024-05-01 10:15:30\td.txt\r\n"          // empty key
                 "TRIMIS\tbad\xFF\t2024-05-01 10:15:30\te.txt\r\n"   // invalid UTF-8
                 "REPARABIL\tlf\t2024-05-01 10:15:30\tf.txt\n"
                 "TRIMIS\tgood1\t2024-05-02 00:00:00\tdup.txt");      // repeat, no line end
  TSentReceiptsJournal j = Make();
  j.Load();
  ASSERT_EQ(j.Items().size(), 4u);
  EXPECT_EQ(j.Items()[0].Key, "good1");
  EXPECT_EQ(j.Items()[1].Key, "five");
  EXPECT_EQ(j.Items()[1].FileName, "c.txt");
  EXPECT_EQ(j.Items()[1].State, TSentReceiptState::srsMoved);
  EXPECT_EQ(j.Items()[2].Key, "lf");
  EXPECT_EQ(j.Items()[3].FileName, "dup.txt");
  TSentReceipt found;
  ASSERT_TRUE(j.TryFind("good1", found));  // the first of a repeated key
  EXPECT_EQ(found.State, TSentReceiptState::srsDoneOk);
  EXPECT_EQ(found.Stamp, "2024-05-01 10:15:30");
  EXPECT_FALSE(j.TryFind("GOOD1", found));
  EXPECT_TRUE(found.Key.isEmpty());
}

TEST_F(JournalTest, MissingFileIsAnEmptyJournal) {
  TSentReceiptsJournal j = Make();
  j.Load();
  EXPECT_TRUE(j.Items().empty());
  EXPECT_TRUE(j.IsUsable());
}

TEST_F(JournalTest, ChangingAStateMovesTheEntryToTheEndWithANewStamp) {
  TSentReceiptsJournal j = Make();
  j.SetState("k1", "a.txt", TSentReceiptState::srsSent);
  j.SetState("k2", "b.txt", TSentReceiptState::srsSent);
  j.SetState("k1", "a.txt", TSentReceiptState::srsDoneOk);
  ASSERT_EQ(j.Items().size(), 2u);
  EXPECT_EQ(j.Items()[1].Key, "k1");
  EXPECT_EQ(j.Items()[1].State, TSentReceiptState::srsDoneOk);
  EXPECT_EQ(j.Items()[1].Stamp, "2024-05-01 10:15:32");
  // What was saved reads back the same.
  TSentReceiptsJournal again(path);
  again.Load();
  ASSERT_EQ(again.Items().size(), 2u);
  EXPECT_EQ(again.Items()[1].Key, "k1");
  j.Remove("k1");
  again.Load();
  ASSERT_EQ(again.Items().size(), 1u);
  EXPECT_EQ(again.Items()[0].Key, "k2");
}

TEST_F(JournalTest, WithoutAFolderCheckTheOldestEntryGoesAfterFifty) {
  TSentReceiptsJournal j = Make();
  for (int i = 1; i <= 51; ++i)
    j.SetState(QStringLiteral("k%1").arg(i), QStringLiteral("f%1.txt").arg(i),
               TSentReceiptState::srsMoved);
  ASSERT_EQ(j.Items().size(), 50u);
  TSentReceipt found;
  EXPECT_FALSE(j.TryFind("k1", found));
  EXPECT_TRUE(j.TryFind("k2", found));
}

TEST_F(JournalTest, EntriesOfFilesStillInTheFolderAreNeverDropped) {
  TSentReceiptsJournal j = Make();
  // Files whose names start with "keep" still lie in the scan folder.
  j.SetStillInFolder([](const QString& name) { return name.startsWith("keep"); });
  j.SetState("sent", "keep-sent.txt", TSentReceiptState::srsSent);
  j.SetState("ok", "keep-ok.txt", TSentReceiptState::srsDoneOk);
  j.SetState("moved", "keep-moved.txt", TSentReceiptState::srsMoved);
  j.SetState("gone", "gone.txt", TSentReceiptState::srsDoneError);
  for (int i = 1; i <= 60; ++i)
    j.SetState(QStringLiteral("k%1").arg(i), QStringLiteral("keep%1.txt").arg(i),
               TSentReceiptState::srsMoved);
  TSentReceipt found;
  EXPECT_TRUE(j.TryFind("sent", found));
  EXPECT_TRUE(j.TryFind("ok", found));
  EXPECT_FALSE(j.TryFind("moved", found));
  EXPECT_FALSE(j.TryFind("gone", found));
  EXPECT_EQ(j.Items().size(), 50u);
  EXPECT_EQ(j.Items().back().Key, "k60");
}

TEST_F(JournalTest, MoreThanFiftyProtectingEntriesAreAllKept) {
  TSentReceiptsJournal j = Make();
  j.SetStillInFolder([](const QString&) { return true; });
  for (int i = 1; i <= 55; ++i)
    j.SetState(QStringLiteral("k%1").arg(i), QStringLiteral("f%1.txt").arg(i),
               TSentReceiptState::srsDoneOk);
  EXPECT_EQ(j.Items().size(), 55u);
  TSentReceiptsJournal again(path);
  again.Load();
  EXPECT_EQ(again.Items().size(), 55u);
}

TEST_F(JournalTest, AFailedSaveLeavesThePreviousJournalWhole) {
  TSentReceiptsJournal j = Make();
  ASSERT_TRUE(j.SetState("k1", "a.txt", TSentReceiptState::srsSent));
  const std::string before = ReadFileBytes(file);
  {
    testsupport::TFreshFileBlocker blocker(dir.path());
    EXPECT_FALSE(j.SetState("k2", "b.txt", TSentReceiptState::srsSent));
  }
  EXPECT_EQ(ReadFileBytes(file), before);
  EXPECT_EQ(j.Items().size(), 2u);  // kept in memory
}

// How a change reaches the disk: durable (the file flushed, then its
// folder), ordered (the file flushed and renamed into place, its folder
// left for the next durable save), or later (while another save is said to
// follow: in memory until the next save of any change, or
// SaveLaterChanges; else durable).
TEST_F(JournalTest, AChangeReachesTheDiskAsItsWriteSays) {
  const struct {
    const char* Name;
    TJournalWrite Write;
    bool Wait;
    bool OnDisk;
    int Flushes;
  } rows[] = {
      {"durable", TJournalWrite::jwDurable, false, true, 2},
      {"ordered", TJournalWrite::jwOrdered, false, true, 1},
      {"later, no save follows", TJournalWrite::jwLater, false, true, 2},
      {"later, another save follows", TJournalWrite::jwLater, true, false, 0},
      {"durable, another save follows", TJournalWrite::jwDurable, true, true, 2},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    std::filesystem::remove(file);
    TSentReceiptsJournal j = Make();
    j.SetLaterChangesWait(row.Wait);
    ASSERT_TRUE(j.SetState("k1", "a.txt", TSentReceiptState::srsDoneOk));
    int flushes = 0;
    platform::SetSyncHookForBenchmarks([&flushes] { ++flushes; });
    const bool saved = j.SetState("k1", "a.txt", TSentReceiptState::srsMoved, {}, row.Write);
    platform::SetSyncHookForBenchmarks(nullptr);
    EXPECT_TRUE(saved);
    EXPECT_EQ(flushes, row.Flushes);
    EXPECT_EQ(j.Items().back().State, TSentReceiptState::srsMoved);
    EXPECT_EQ(ReadFileBytes(file).find("MUTAT\tk1") != std::string::npos, row.OnDisk);
    EXPECT_EQ(j.HasLaterChanges(), !row.OnDisk);
    // The next change's save carries it.
    ASSERT_TRUE(j.SetState("k2", "b.txt", TSentReceiptState::srsSent));
    EXPECT_NE(ReadFileBytes(file).find("MUTAT\tk1"), std::string::npos);
    EXPECT_FALSE(j.HasLaterChanges());
    EXPECT_TRUE(j.SaveLaterChanges());  // nothing left to save
  }
}

// A mark of an attempt in progress (its place, its first sale answered)
// costs no flush: its line goes to the steps file beside the journal, where
// a program started after a stop finds it; the next save of the journal
// carries it and the steps file goes.
TEST_F(JournalTest, AnAttemptsStepMarkCostsNoFlushAndOutlivesAStop) {
  const std::filesystem::path steps = dir / "bonuri_trimise.txt.pasi";
  TSentReceiptsJournal j = Make();
  TSentReceiptData sent;
  sent.Before = TFiscalLastReceiptInfo{41, 100, 6};
  sent.Serial = "DT123456";
  sent.Version = kSentReceiptsJournalVersion;
  ASSERT_TRUE(j.SetState("k0", "old.txt", TSentReceiptState::srsDoneOk));
  ASSERT_TRUE(j.SetState("k1", "a.txt", TSentReceiptState::srsSent, sent));
  const std::string sentOnDisk = ReadFileBytes(file);

  int flushes = 0;
  platform::SetSyncHookForBenchmarks([&flushes] { ++flushes; });
  TSentReceiptData placed = sent;
  placed.Opened = TFiscalLastReceiptInfo{42, 101, 6};
  EXPECT_TRUE(j.SetState("k1", "a.txt", TSentReceiptState::srsSent, placed, TJournalWrite::jwStep));
  TSentReceiptData sold = placed;
  sold.SaleAnswered = true;
  EXPECT_TRUE(j.SetState("k1", "a.txt", TSentReceiptState::srsSent, sold, TJournalWrite::jwStep));
  platform::SetSyncHookForBenchmarks(nullptr);
  EXPECT_EQ(flushes, 0);
  EXPECT_EQ(ReadFileBytes(file), sentOnDisk);
  EXPECT_TRUE(j.HasLaterChanges());
  const std::string lines = ReadFileBytes(steps);
  EXPECT_EQ(lines.rfind("TRIMIS\tk1\t", 0), 0u) << lines;
  EXPECT_NE(lines.find("ONR=42;ODOC=101;OZ=6"), std::string::npos) << lines;

  // Started after a stop: the journal with the steps' marks.
  {
    TSentReceiptsJournal back(path);
    back.Load();
    TSentReceipt e;
    ASSERT_TRUE(back.TryFind("k1", e));
    EXPECT_EQ(e.State, TSentReceiptState::srsSent);
    ASSERT_TRUE(e.Data.Opened.has_value());
    EXPECT_EQ(e.Data.Opened->LastReceiptNumber, 42);
    EXPECT_EQ(e.Data.Opened->TotalDocumentCounter, 101);
    EXPECT_TRUE(e.Data.SaleAnswered);
    ASSERT_TRUE(e.Data.Before.has_value());
    EXPECT_EQ(e.Data.Before->LastReceiptNumber, 41);
    EXPECT_TRUE(back.HasLaterChanges());  // the journal itself lacks them
    ASSERT_TRUE(back.TryFind("k0", e));
    EXPECT_EQ(e.State, TSentReceiptState::srsDoneOk);
  }

  // The next save holds them; the steps file goes.
  TSentReceiptData closing = sold;
  closing.Reach = TReceiptAttemptStage::rasCloseSent;
  ASSERT_TRUE(j.SetState("k1", "a.txt", TSentReceiptState::srsSent, closing));
  EXPECT_FALSE(std::filesystem::exists(steps));
  EXPECT_NE(ReadFileBytes(file).find("\tBNR=41;BDOC=100;BZ=6;ST=3;ONR=42;ODOC=101;OZ=6;"), std::string::npos)
      << ReadFileBytes(file);
  EXPECT_NE(ReadFileBytes(file).find(";SA=1;"), std::string::npos) << ReadFileBytes(file);
  EXPECT_FALSE(j.HasLaterChanges());
}

// A send's save makes the steps file afresh before its flush of the
// folder: the mark that must be on the disk before the close (the close
// sent, or its withdrawal) then costs one flush, of that file, and a
// program started after a stop or a power cut finds it. Once a save has
// dropped that file, the mark is saved with the journal (its file and its
// folder flushed).
TEST_F(JournalTest, TheCloseSentCostsOneFlushOfTheStepsFileTheSendMade) {
  const std::filesystem::path steps = dir / "bonuri_trimise.txt.pasi";
  WriteFileBytes(steps, "TRIMIS\tk1\t2024-05-01 10:15:31\ta.txt\tST=3\r\n");  // a stop's leftover
  TSentReceiptsJournal j = Make();
  TSentReceiptData sent;
  sent.Before = TFiscalLastReceiptInfo{41, 100, 6};
  sent.Version = kSentReceiptsJournalVersion;
  int flushes = 0;
  struct TUnhook {
    ~TUnhook() { platform::SetSyncHookForBenchmarks(nullptr); }
  } unhook;
  platform::SetSyncHookForBenchmarks([&flushes] { ++flushes; });
  ASSERT_TRUE(j.SetState("k1", "a.txt", TSentReceiptState::srsSent, sent, TJournalWrite::jwSend));
  EXPECT_EQ(flushes, 2);  // the journal and its folder
  ASSERT_TRUE(std::filesystem::exists(steps));
  EXPECT_EQ(ReadFileBytes(steps), "");
  const std::string sentOnDisk = ReadFileBytes(file);
  const auto stageAfterAStop = [&] {
    TSentReceiptsJournal back(path);
    back.Load();
    TSentReceipt e;
    EXPECT_TRUE(back.TryFind("k1", e));
    return e.Data.Reach;
  };
  EXPECT_EQ(stageAfterAStop(), std::nullopt);

  TSentReceiptData placed = sent;
  placed.Opened = TFiscalLastReceiptInfo{42, 101, 6};
  flushes = 0;
  ASSERT_TRUE(j.SetState("k1", "a.txt", TSentReceiptState::srsSent, placed, TJournalWrite::jwStep));
  EXPECT_EQ(flushes, 0);
  TSentReceiptData closing = placed;
  closing.Reach = TReceiptAttemptStage::rasCloseSent;
  ASSERT_TRUE(j.SetState("k1", "a.txt", TSentReceiptState::srsSent, closing, TJournalWrite::jwMark));
  EXPECT_EQ(flushes, 1);
  EXPECT_EQ(ReadFileBytes(file), sentOnDisk);
  EXPECT_EQ(stageAfterAStop(), TReceiptAttemptStage::rasCloseSent);
  TSentReceiptData withdrawn = placed;
  withdrawn.Reach = TReceiptAttemptStage::rasSale;
  ASSERT_TRUE(j.SetState("k1", "a.txt", TSentReceiptState::srsSent, withdrawn, TJournalWrite::jwMark));
  EXPECT_EQ(flushes, 2);
  EXPECT_EQ(stageAfterAStop(), TReceiptAttemptStage::rasSale);

  // A save since: the steps file is gone, the mark is saved with the
  // journal.
  ASSERT_TRUE(j.SetState("k0", "old.txt", TSentReceiptState::srsDoneOk));
  EXPECT_FALSE(std::filesystem::exists(steps));
  flushes = 0;
  ASSERT_TRUE(j.SetState("k1", "a.txt", TSentReceiptState::srsSent, closing, TJournalWrite::jwMark));
  EXPECT_EQ(flushes, 2);
  EXPECT_NE(ReadFileBytes(file).find(";ST=3;"), std::string::npos) << ReadFileBytes(file);
  EXPECT_EQ(stageAfterAStop(), TReceiptAttemptStage::rasCloseSent);
}

// A line of the steps file adds its marks only to its own send, still
// "TRIMIS" in the journal, and takes nothing away; a last line cut before
// its end, and a line of another send of the file, add nothing.
TEST_F(JournalTest, AStepLineAddsOnlyToItsOwnSendStillInProgress) {
  const std::filesystem::path steps = dir / "bonuri_trimise.txt.pasi";
  TSentReceiptData base;
  base.Before = TFiscalLastReceiptInfo{41, 100, 6};
  base.Serial = "DT123456";
  base.EmptyAttempts = 1;
  base.EmptyAttemptReasons = QStringList{"hartie"};
  base.Version = kSentReceiptsJournalVersion;
  const auto line = [](TSentReceiptState AState, const TSentReceiptData& AData) {
    return TSentReceiptsJournal::SerializeLine(TSentReceipt{"k1", AState, "2024-05-01 10:15:31", "a.txt", AData});
  };
  TSentReceiptData marked = base;
  marked.Opened = TFiscalLastReceiptInfo{42, 101, 6};
  marked.SaleAnswered = true;
  const QByteArray own = line(TSentReceiptState::srsSent, marked);
  TSentReceiptData otherCounters = marked;
  otherCounters.Before->TotalDocumentCounter = 99;
  TSentReceiptData otherSerial = marked;
  otherSerial.Serial = "DT000001";
  TSentReceiptData otherAttempt = marked;
  otherAttempt.EmptyAttempts = 0;
  otherAttempt.EmptyAttemptReasons.clear();
  // Read again once the register was readied for the send: the void of a
  // document left open there took document 101.
  TSentReceiptData readied = base;
  readied.Before->TotalDocumentCounter = 101;
  TSentReceiptData readiedThenPlaced = readied;
  readiedThenPlaced.Opened = TFiscalLastReceiptInfo{42, 102, 6};
  TSentReceiptData cancelSent = marked;
  cancelSent.FileCancelSent = true;
  TSentReceiptData nextDay = marked;
  nextDay.Before->LastZReportNumber = 7;
  TSentReceiptData placedAlready = base;
  placedAlready.Opened = TFiscalLastReceiptInfo{43, 102, 6};
  TSentReceiptData withoutMarks = base;
  TSentReceiptData closing = marked;
  closing.Reach = TReceiptAttemptStage::rasCloseSent;
  TSentReceiptData withdrawn = marked;
  withdrawn.Reach = TReceiptAttemptStage::rasSale;
  TSentReceiptData refused = base;
  refused.Reach = TReceiptAttemptStage::rasCloseRefused;
  const struct {
    const char* Name;
    TSentReceiptState State;
    TSentReceiptData InJournal;
    QByteArray Steps;
    int Place;  // ONR after the load (0: none)
    bool SaleAnswered;
    std::optional<TReceiptAttemptStage> Reach{};  // after the load
    int BeforeDocument = 100;  // BDOC after the load
    bool FileCancelSent = false;
  } rows[] = {
      {"the file's own cancel sent", TSentReceiptState::srsSent, base, line(TSentReceiptState::srsSent, cancelSent), 42,
       true, {}, 100, true},
      {"its own send", TSentReceiptState::srsSent, base, own, 42, true},
      {"its counters raised as the register was readied, then its place", TSentReceiptState::srsSent, base,
       line(TSentReceiptState::srsSent, readied) + line(TSentReceiptState::srsSent, readiedThenPlaced), 42, false,
       {}, 101},
      {"counters of another day", TSentReceiptState::srsSent, base, line(TSentReceiptState::srsSent, nextDay), 0,
       false},
      {"its last line cut", TSentReceiptState::srsSent, base, own.chopped(1), 0, false},
      {"a whole line, then a cut one", TSentReceiptState::srsSent, base,
       line(TSentReceiptState::srsSent, [&] {
         TSentReceiptData d = base;
         d.Opened = marked.Opened;
         return d;
       }()) + own.left(own.size() / 2),
       42, false},
      {"held back since", TSentReceiptState::srsFixable, base, own, 0, false},
      {"answered since", TSentReceiptState::srsDoneOk, base, own, 0, false},
      {"other counters before", TSentReceiptState::srsSent, base, line(TSentReceiptState::srsSent, otherCounters),
       0, false},
      {"another register", TSentReceiptState::srsSent, base, line(TSentReceiptState::srsSent, otherSerial), 0,
       false},
      {"another count of empty attempts", TSentReceiptState::srsSent, base,
       line(TSentReceiptState::srsSent, otherAttempt), 0, false},
      {"its place kept already", TSentReceiptState::srsSent, placedAlready, own, 43, true},
      {"a line without marks takes none away", TSentReceiptState::srsSent, marked,
       line(TSentReceiptState::srsSent, withoutMarks), 42, true},
      {"zeros, as a power cut may leave", TSentReceiptState::srsSent, base, QByteArray("\0\0\0\0\r\n", 6), 0,
       false},
      {"its close sent", TSentReceiptState::srsSent, base, line(TSentReceiptState::srsSent, closing), 42, true,
       TReceiptAttemptStage::rasCloseSent},
      {"its close sent, then not sent after all", TSentReceiptState::srsSent, base,
       line(TSentReceiptState::srsSent, closing) + line(TSentReceiptState::srsSent, withdrawn), 42, true,
       TReceiptAttemptStage::rasSale},
      {"its close sent, the last line cut", TSentReceiptState::srsSent, base,
       line(TSentReceiptState::srsSent, closing) + line(TSentReceiptState::srsSent, withdrawn).chopped(2), 42,
       true, TReceiptAttemptStage::rasCloseSent},
      {"a stage of its own in the journal", TSentReceiptState::srsSent, refused,
       line(TSentReceiptState::srsSent, closing), 42, true, TReceiptAttemptStage::rasCloseRefused},
      {"the close of another send", TSentReceiptState::srsSent, base,
       line(TSentReceiptState::srsSent, [&] {
         TSentReceiptData d = otherCounters;
         d.Reach = TReceiptAttemptStage::rasCloseSent;
         return d;
       }()),
       0, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    WriteFileBytes(file, ("\xEF\xBB\xBF" + line(row.State, row.InJournal)).toStdString());
    WriteFileBytes(steps, row.Steps.toStdString());
    TSentReceiptsJournal j(path);
    j.Load();
    TSentReceipt e;
    ASSERT_TRUE(j.TryFind("k1", e));
    EXPECT_EQ(e.State, row.State);
    EXPECT_EQ(e.Data.Opened ? e.Data.Opened->LastReceiptNumber : 0, row.Place);
    EXPECT_EQ(e.Data.SaleAnswered, row.SaleAnswered);
    EXPECT_EQ(e.Data.Reach, row.Reach);
    EXPECT_EQ(e.Data.EmptyAttempts, row.InJournal.EmptyAttempts);
    EXPECT_EQ(e.Data.Serial, row.InJournal.Serial);
    ASSERT_TRUE(e.Data.Before.has_value());
    EXPECT_EQ(e.Data.Before->TotalDocumentCounter, row.BeforeDocument);
    EXPECT_EQ(e.Data.FileCancelSent, row.FileCancelSent);
  }
}

TEST_F(JournalTest, AChangeKeptForLaterIsSavedWhenAskedAndDroppedByALoad) {
  TSentReceiptsJournal j = Make();
  j.SetLaterChangesWait(true);
  ASSERT_TRUE(j.SetState("k1", "a.txt", TSentReceiptState::srsDoneOk));
  ASSERT_TRUE(j.SetState("k1", "a.txt", TSentReceiptState::srsMoved, {}, TJournalWrite::jwLater));
  {
    // A save that fails keeps it for the next.
    testsupport::TFreshFileBlocker blocker(dir.path());
    EXPECT_FALSE(j.SaveLaterChanges());
  }
  EXPECT_TRUE(j.HasLaterChanges());
  EXPECT_EQ(ReadFileBytes(file).find("MUTAT"), std::string::npos);
  EXPECT_TRUE(j.SaveLaterChanges());
  EXPECT_NE(ReadFileBytes(file).find("MUTAT\tk1"), std::string::npos);

  ASSERT_TRUE(j.SetState("k2", "b.txt", TSentReceiptState::srsMoved, {}, TJournalWrite::jwLater));
  j.Load();  // the file's content replaces the list
  EXPECT_FALSE(j.HasLaterChanges());
  EXPECT_EQ(j.Items().size(), 1u);
}

TEST_F(JournalTest, AJournalThatCouldNotBeReadIsNeverOverwritten) {
  std::filesystem::create_directory(file);  // reading a folder fails
  TSentReceiptsJournal j = Make();
  EXPECT_THROW(j.Load(), ESentReceiptsJournalError);
  EXPECT_FALSE(j.IsUsable());
  EXPECT_FALSE(j.SetState("k1", "a.txt", TSentReceiptState::srsSent));
  EXPECT_FALSE(std::filesystem::exists(dir / "bonuri_trimise.txt.tmp"));
  std::filesystem::remove(file);
  WriteFileBytes(file, "\xEF\xBB\xBFOK\tk0\t2024-05-01 10:15:30\tz.txt\r\n");
  j.Load();
  EXPECT_TRUE(j.IsUsable());
  EXPECT_TRUE(j.SetState("k1", "a.txt", TSentReceiptState::srsSent));
  EXPECT_EQ(j.Items().size(), 2u);
}

// A name (or key) with a control character would split its line: read
// back, a printed receipt's entry would lose its numbers. The journal
// refuses such an entry and leaves the file and the list as they were; a
// name of other characters (a blank, letters beyond ASCII) is kept.
TEST_F(JournalTest, AnEntryWhoseNameOrKeyHoldsAControlCharacterIsRefused) {
  TSentReceiptsJournal j = Make();
  TSentReceiptData printed;
  printed.Printed = TSentReceiptPrinted{42, 118, 8, true};
  ASSERT_TRUE(j.SetState("k0", "a bé.txt", TSentReceiptState::srsDoneOk, printed));
  const std::string before = ReadFileBytes(file);
  for (const char* name : {"bon\n1.txt", "bon\r1.txt", "bon\t1.txt", "bon\x01.txt", "bon\x1f.txt",
                           "bon\x7f.txt"}) {
    SCOPED_TRACE(testing::PrintToString(std::string(name)));
    EXPECT_FALSE(j.SetState("k1", QString::fromLatin1(name), TSentReceiptState::srsDoneOk, printed));
    EXPECT_FALSE(j.SetState(QStringLiteral("k1") + QString::fromLatin1(name), "a.txt",
                            TSentReceiptState::srsSent));
    EXPECT_EQ(j.Items().size(), 1u);
    EXPECT_EQ(ReadFileBytes(file), before);
  }
  TSentReceiptsJournal back(path);
  back.Load();
  ASSERT_EQ(back.Items().size(), 1u);
  EXPECT_EQ(back.Items()[0].FileName, QString::fromUtf8("a bé.txt"));
  ASSERT_TRUE(back.Items()[0].Data.Printed.has_value());
}

// The numbers an entry keeps go in a fifth field of key=value pairs; a
// line of four fields (an older journal) still loads, and a reader takes
// only the groups it can read whole.
TEST_F(JournalTest, AnEntrysNumbersGoInAFifthFieldAndComeBack) {
  TSentReceiptsJournal j = Make();
  TSentReceiptData sent;
  sent.Before = TFiscalLastReceiptInfo{41, 117, 7};
  TSentReceiptData held = sent;
  held.NotIssued = true;
  held.Reach = TReceiptAttemptStage::rasSale;
  held.SalesSent = 2;
  held.Opened = TFiscalLastReceiptInfo{43, 119, 7};
  TSentReceiptData printed;
  printed.Printed = TSentReceiptPrinted{42, 118, 8, true};
  ASSERT_TRUE(j.SetState("k1", "a.txt", TSentReceiptState::srsSent, sent));
  ASSERT_TRUE(j.SetState("k2", "b.txt", TSentReceiptState::srsFixable, held));
  ASSERT_TRUE(j.SetState("k3", "c.txt", TSentReceiptState::srsDoneOk, printed));
  ASSERT_TRUE(j.SetState("k4", "d.txt", TSentReceiptState::srsMoved));
  EXPECT_EQ(ReadFileBytes(file),
            "\xEF\xBB\xBF"
            "TRIMIS\tk1\t2024-05-01 10:15:30\ta.txt\tBNR=41;BDOC=117;BZ=7\r\n"
            "REPARABIL\tk2\t2024-05-01 10:15:31\tb.txt\tBNR=41;BDOC=117;BZ=7;NI=1;ST=2;SS=2;ONR=43;ODOC=119;OZ=7\r\n"
            "OK\tk3\t2024-05-01 10:15:32\tc.txt\tNR=42;DOC=118;Z=8;FP=1\r\n"
            "MUTAT\tk4\t2024-05-01 10:15:33\td.txt\r\n");
  TSentReceiptsJournal back(path);
  back.Load();
  ASSERT_EQ(back.Items().size(), 4u);
  TSentReceipt e;
  ASSERT_TRUE(back.TryFind("k1", e));
  ASSERT_TRUE(e.Data.Before.has_value());
  EXPECT_EQ(e.Data.Before->LastReceiptNumber, 41);
  EXPECT_EQ(e.Data.Before->TotalDocumentCounter, 117);
  EXPECT_EQ(e.Data.Before->LastZReportNumber, 7);
  EXPECT_FALSE(e.Data.NotIssued);
  EXPECT_FALSE(e.Data.Printed.has_value());
  EXPECT_FALSE(e.Data.Reach.has_value());
  EXPECT_EQ(e.Data.SalesSent, -1);
  EXPECT_FALSE(e.Data.Opened.has_value());
  ASSERT_TRUE(back.TryFind("k2", e));
  EXPECT_TRUE(e.Data.NotIssued);
  EXPECT_EQ(e.Data.Reach, TReceiptAttemptStage::rasSale);
  EXPECT_EQ(e.Data.SalesSent, 2);
  ASSERT_TRUE(e.Data.Opened.has_value());
  EXPECT_EQ(e.Data.Opened->LastReceiptNumber, 43);
  EXPECT_EQ(e.Data.Opened->TotalDocumentCounter, 119);
  EXPECT_EQ(e.Data.Opened->LastZReportNumber, 7);
  ASSERT_TRUE(back.TryFind("k3", e));
  ASSERT_TRUE(e.Data.Printed.has_value());
  EXPECT_EQ(*e.Data.Printed, (TSentReceiptPrinted{42, 118, 8, true}));
  EXPECT_FALSE(e.Data.Before.has_value());
  ASSERT_TRUE(back.TryFind("k4", e));
  EXPECT_TRUE(e.Data.IsEmpty());
}

// The program's own cancel of an attempt ("OC=1"), its receipt seen gone at
// the till ("GT=1") and its close answered past its place ("CP=1") go in the
// fifth field, each alone or together, and come back; a line without them
// (an older program's, a held receipt it cancelled included) has none of
// them, and neither has one whose value is not 1.
TEST_F(JournalTest, TheAttemptsCancelAndTillMarksGoInTheFifthFieldAndComeBack) {
  TSentReceiptsJournal j = Make();
  TSentReceiptData cancelled;
  cancelled.Before = TFiscalLastReceiptInfo{41, 117, 7};
  cancelled.Reach = TReceiptAttemptStage::rasSale;
  cancelled.OwnCancel = true;
  cancelled.Version = kSentReceiptsJournalVersion;
  TSentReceiptData gone;
  gone.GoneAtTill = true;
  TSentReceiptData past;
  past.ClosedPastPlace = true;
  TSentReceiptData all;
  all.OwnCancel = all.GoneAtTill = all.ClosedPastPlace = true;
  ASSERT_TRUE(j.SetState("k1", "a.txt", TSentReceiptState::srsSent, cancelled));
  ASSERT_TRUE(j.SetState("k2", "b.txt", TSentReceiptState::srsFixable, gone));
  ASSERT_TRUE(j.SetState("k3", "c.txt", TSentReceiptState::srsFixable, past));
  ASSERT_TRUE(j.SetState("k4", "d.txt", TSentReceiptState::srsFixable, all));
  EXPECT_EQ(ReadFileBytes(file),
            "\xEF\xBB\xBF"
            "TRIMIS\tk1\t2024-05-01 10:15:30\ta.txt\tBNR=41;BDOC=117;BZ=7;ST=2;OC=1;JV=2\r\n"
            "REPARABIL\tk2\t2024-05-01 10:15:31\tb.txt\tGT=1\r\n"
            "REPARABIL\tk3\t2024-05-01 10:15:32\tc.txt\tCP=1\r\n"
            "REPARABIL\tk4\t2024-05-01 10:15:33\td.txt\tOC=1;GT=1;CP=1\r\n");
  TSentReceiptsJournal back(path);
  back.Load();
  const struct {
    const char* Key;
    bool OwnCancel, GoneAtTill, ClosedPastPlace;
  } expected[] = {{"k1", true, false, false}, {"k2", false, true, false}, {"k3", false, false, true},
                  {"k4", true, true, true}};
  for (const auto& x : expected) {
    TSentReceipt e;
    ASSERT_TRUE(back.TryFind(x.Key, e)) << x.Key;
    EXPECT_EQ(e.Data.OwnCancel, x.OwnCancel) << x.Key;
    EXPECT_EQ(e.Data.GoneAtTill, x.GoneAtTill) << x.Key;
    EXPECT_EQ(e.Data.ClosedPastPlace, x.ClosedPastPlace) << x.Key;
    EXPECT_FALSE(e.Data.IsEmpty()) << x.Key;
  }
  TSentReceipt e;
  ASSERT_TRUE(back.TryFind("k1", e));
  EXPECT_EQ(e.Data.Reach, TReceiptAttemptStage::rasSale);
  ASSERT_TRUE(e.Data.Before.has_value());
  EXPECT_EQ(e.Data.Before->LastReceiptNumber, 41);

  // Older entries, and marks not written as 1.
  WriteFileBytes(file,
                 "\xEF\xBB\xBF"
                 "REPARABIL\told\t2024-05-01 10:15:30\ta.txt\tBNR=41;BDOC=117;BZ=7;NI=1;ST=2;SS=1\r\n"
                 "TRIMIS\tolder\t2024-05-01 10:15:30\tb.txt\r\n"
                 "REPARABIL\tspoilt\t2024-05-01 10:15:30\tc.txt\tOC=2;GT=yes;CP=\r\n");
  TSentReceiptsJournal older(path);
  older.Load();
  for (const char* key : {"old", "older", "spoilt"}) {
    TSentReceipt o;
    ASSERT_TRUE(older.TryFind(key, o)) << key;
    EXPECT_FALSE(o.Data.OwnCancel) << key;
    EXPECT_FALSE(o.Data.GoneAtTill) << key;
    EXPECT_FALSE(o.Data.ClosedPastPlace) << key;
  }
}

// A receipt left open at the till that readying the register was voiding
// or closing for a receipt ("RV": voided, closed with cash, non-fiscal;
// "RVN" its sales, "RVA" its amount in ten-thousandths) and whether it was
// said ("RVT") come back as written; unknown kinds or spoilt figures do not.
TEST_F(JournalTest, AReadyingVoidAndWhetherItWasSaidComeBack) {
  struct Case {
    const char* fields;
    std::optional<TReadiedReceipt> readying;
    bool told;
  };
  TReadiedReceipt voided;
  voided.Sales = 2;
  voided.Amount = TCurrency::FromUnits(125000);
  TReadiedReceipt cash;
  cash.ClosedWithCash = true;
  TReadiedReceipt nonFiscal;
  nonFiscal.NonFiscal = true;
  const std::vector<Case> cases = {
      {"RV=1;RVN=2;RVA=125000", voided, false},
      {"RV=2;RVT=1", cash, true},
      {"RV=3", nonFiscal, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fields);
    TSentReceiptsJournal j = Make();
    TSentReceiptData data;
    data.ReadyingVoid = c.readying;
    data.ReadyingVoidTold = c.told;
    const std::string key = "k" + std::to_string(++n);
    ASSERT_TRUE(j.SetState(QString::fromStdString(key), "a.txt", TSentReceiptState::srsSent, data));
    EXPECT_NE(ReadFileBytes(file).find(std::string("\ta.txt\t") + c.fields + "\r\n"), std::string::npos)
        << ReadFileBytes(file);
    TSentReceiptsJournal back(path);
    back.Load();
    TSentReceipt e;
    ASSERT_TRUE(back.TryFind(QString::fromStdString(key), e));
    ASSERT_TRUE(e.Data.ReadyingVoid.has_value());
    EXPECT_EQ(e.Data.ReadyingVoid->Sales, c.readying->Sales);
    EXPECT_EQ(e.Data.ReadyingVoid->Amount.has_value(), c.readying->Amount.has_value());
    if (c.readying->Amount) EXPECT_EQ(e.Data.ReadyingVoid->Amount->Units(), c.readying->Amount->Units());
    EXPECT_EQ(e.Data.ReadyingVoid->ClosedWithCash, c.readying->ClosedWithCash);
    EXPECT_EQ(e.Data.ReadyingVoid->NonFiscal, c.readying->NonFiscal);
    EXPECT_EQ(e.Data.ReadyingVoidTold, c.told);
    EXPECT_FALSE(e.Data.IsEmpty());
  }
  WriteFileBytes(file,
                 "\xEF\xBB\xBF"
                 "TRIMIS\tspoilt\t2024-05-01 10:15:30\ta.txt\tRV=4;RVN=x\r\n"
                 "TRIMIS\tamount\t2024-05-01 10:15:30\tb.txt\tRV=1;RVA=x\r\n");
  TSentReceiptsJournal older(path);
  older.Load();
  TSentReceipt o;
  ASSERT_TRUE(older.TryFind("spoilt", o));
  EXPECT_FALSE(o.Data.ReadyingVoid.has_value());
  ASSERT_TRUE(older.TryFind("amount", o));
  ASSERT_TRUE(o.Data.ReadyingVoid.has_value());
  EXPECT_FALSE(o.Data.ReadyingVoid->Amount.has_value());
  EXPECT_EQ(o.Data.ReadyingVoid->Sales, -1);
}

// How many of a receipt's attempts ended with nothing issued, why each
// ended, a receipt seen holding sales it did not send, its own receipt
// having held a sale the register answered, and the file's own cancel
// sent, are kept by name ("NA", "NAR", "OS", "SA", "FC"), whatever the reasons hold (a ";", a "=", a ",", a
// TAB, a line break), and read back as written; an entry without them, or
// with them spoilt, has none.
TEST_F(JournalTest, TheEmptyAttemptsAndWhatWasSeenGoInTheFifthFieldAndComeBack) {
  TSentReceiptsJournal j = Make();
  TSentReceiptData twice;
  twice.Reach = TReceiptAttemptStage::rasSale;
  twice.OwnCancel = true;
  twice.NotIssued = true;
  twice.EmptyAttempts = 2;
  twice.EmptyAttemptReasons = {QStringLiteral("casa arata 2 vanzari, 13.33, fisierul 2 vanzari, 12.00"),
                               QStringLiteral("a;b=c\td\r\ne,f")};
  TSentReceiptData seen;
  seen.SeenOtherSales = true;
  seen.SaleAnswered = true;
  seen.FileCancelSent = true;
  ASSERT_TRUE(j.SetState("k1", "a.txt", TSentReceiptState::srsFixable, twice));
  ASSERT_TRUE(j.SetState("k2", "b.txt", TSentReceiptState::srsFixable, seen));
  EXPECT_EQ(ReadFileBytes(file),
            "\xEF\xBB\xBF"
            "REPARABIL\tk1\t2024-05-01 10:15:30\ta.txt\tNI=1;ST=2;OC=1;NA=2;"
            "NAR=casa%20arata%202%20vanzari%2C%2013.33%2C%20fisierul%202%20vanzari%2C%2012.00,"
            "a%3Bb%3Dc%09d%0D%0Ae%2Cf\r\n"
            "REPARABIL\tk2\t2024-05-01 10:15:31\tb.txt\tOS=1;SA=1;FC=1\r\n");
  TSentReceiptsJournal back(path);
  back.Load();
  TSentReceipt e;
  ASSERT_TRUE(back.TryFind("k1", e));
  EXPECT_EQ(e.Data.EmptyAttempts, 2);
  EXPECT_EQ(e.Data.EmptyAttemptReasons, twice.EmptyAttemptReasons);
  EXPECT_FALSE(e.Data.SeenOtherSales);
  EXPECT_FALSE(e.Data.SaleAnswered);
  EXPECT_FALSE(e.Data.FileCancelSent);
  ASSERT_TRUE(back.TryFind("k2", e));
  EXPECT_TRUE(e.Data.SeenOtherSales);
  EXPECT_TRUE(e.Data.SaleAnswered);
  EXPECT_TRUE(e.Data.FileCancelSent);
  EXPECT_EQ(e.Data.EmptyAttempts, 0);
  EXPECT_TRUE(e.Data.EmptyAttemptReasons.isEmpty());
  EXPECT_FALSE(e.Data.IsEmpty());

  // Older entries have none; spoilt values count as none.
  WriteFileBytes(file,
                 "\xEF\xBB\xBF"
                 "REPARABIL\told\t2024-05-01 10:15:30\ta.txt\tNI=1;ST=2;OC=1\r\n"
                 "REPARABIL\tspoilt\t2024-05-01 10:15:30\tb.txt\tNA=x;OS=2;SA=2;FC=2;NAR=\r\n"
                 "REPARABIL\tnegative\t2024-05-01 10:15:30\tc.txt\tNA=-3\r\n");
  TSentReceiptsJournal older(path);
  older.Load();
  for (const char* key : {"old", "spoilt", "negative"}) {
    TSentReceipt o;
    ASSERT_TRUE(older.TryFind(key, o)) << key;
    EXPECT_EQ(o.Data.EmptyAttempts, 0) << key;
    EXPECT_TRUE(o.Data.EmptyAttemptReasons.isEmpty()) << key;
    EXPECT_FALSE(o.Data.SeenOtherSales) << key;
    EXPECT_FALSE(o.Data.SaleAnswered) << key;
    EXPECT_FALSE(o.Data.FileCancelSent) << key;
  }
}

// An outcome recorded but never answered (its name held another file)
// keeps that in "NANS=1", beside its numbers.
TEST_F(JournalTest, AnOutcomeNeverAnsweredIsKeptAsSuch) {
  TSentReceiptsJournal j = Make();
  TSentReceiptData recorded;
  recorded.Printed = TSentReceiptPrinted{42, 118, 8, true};
  recorded.Unanswered = true;
  TSentReceiptData interrupted;
  interrupted.Unanswered = true;
  ASSERT_TRUE(j.SetState("k1", "a.txt", TSentReceiptState::srsDoneOk, recorded));
  ASSERT_TRUE(j.SetState("k2", "b.txt", TSentReceiptState::srsDoneError, interrupted));
  EXPECT_EQ(ReadFileBytes(file),
            "\xEF\xBB\xBF"
            "OK\tk1\t2024-05-01 10:15:30\ta.txt\tNR=42;DOC=118;Z=8;FP=1;NANS=1\r\n"
            "EROARE\tk2\t2024-05-01 10:15:31\tb.txt\tNANS=1\r\n");
  TSentReceiptsJournal back(path);
  back.Load();
  TSentReceipt e;
  ASSERT_TRUE(back.TryFind("k1", e));
  EXPECT_TRUE(e.Data.Unanswered);
  EXPECT_FALSE(e.Data.Answered);
  ASSERT_TRUE(e.Data.Printed.has_value());
  EXPECT_EQ(e.Data.Printed->LastBill, 42);
  ASSERT_TRUE(back.TryFind("k2", e));
  EXPECT_TRUE(e.Data.Unanswered);
  EXPECT_FALSE(e.Data.IsEmpty());
}

TEST_F(JournalTest, OldLinesAndUnknownOrPartialNumbersLoad) {
  WriteFileBytes(file,
                 "\xEF\xBB\xBF"
                 "OK\told\t2024-05-01 10:15:30\ta.txt\r\n"
                 "OK\tpartial\t2024-05-01 10:15:30\tb.txt\tNR=42;DOC=118\r\n"
                 "TRIMIS\tnoise\t2024-05-01 10:15:30\tc.txt\tX=1;BNR=5;BDOC=x;BZ=2;;=3;FP\r\n"
                 "OK\tlater\t2024-05-01 10:15:30\td.txt\tNR=1;DOC=2;Z=3;FP=0;NEW=9\textra\r\n"
                 "REPARABIL\tstage\t2024-05-01 10:15:30\te.txt\tST=9;SS=-4\r\n");
  TSentReceiptsJournal j(path);
  j.Load();
  ASSERT_EQ(j.Items().size(), 5u);
  for (const char* key : {"old", "partial", "noise", "stage"}) {
    TSentReceipt e;
    ASSERT_TRUE(j.TryFind(key, e)) << key;
    EXPECT_TRUE(e.Data.IsEmpty()) << key;
  }
  TSentReceipt e;
  ASSERT_TRUE(j.TryFind("later", e));
  ASSERT_TRUE(e.Data.Printed.has_value());
  EXPECT_EQ(*e.Data.Printed, (TSentReceiptPrinted{1, 2, 3, false}));
}

// The stage an attempt reached is kept by number: 0 to 4 as older programs
// wrote them mean what they meant (1: the open sent, answered or not, read
// as sent without an answer known), and the stages they did not know (the
// open answered, the open refused, the close refused) take numbers of their
// own, which an older program ignores. Each stage is written and read back
// as it was.
TEST_F(JournalTest, EachStageIsKeptByANumberOlderEntriesStillRead) {
  WriteFileBytes(file,
                 "\xEF\xBB\xBF"
                 "REPARABIL\ts0\t2024-05-01 10:15:30\ta.txt\tST=0\r\n"
                 "REPARABIL\ts1\t2024-05-01 10:15:30\ta.txt\tST=1\r\n"
                 "REPARABIL\ts2\t2024-05-01 10:15:30\ta.txt\tST=2\r\n"
                 "REPARABIL\ts3\t2024-05-01 10:15:30\ta.txt\tST=3\r\n"
                 "REPARABIL\ts4\t2024-05-01 10:15:30\ta.txt\tST=4\r\n"
                 "REPARABIL\ts8\t2024-05-01 10:15:30\ta.txt\tST=8\r\n");
  TSentReceiptsJournal old(path);
  old.Load();
  const std::pair<const char*, TReceiptAttemptStage> older[] = {
      {"s0", TReceiptAttemptStage::rasNothing},   {"s1", TReceiptAttemptStage::rasOpenSent},
      {"s2", TReceiptAttemptStage::rasSale},      {"s3", TReceiptAttemptStage::rasCloseSent},
      {"s4", TReceiptAttemptStage::rasCloseAnswered}};
  for (const auto& [key, stage] : older) {
    TSentReceipt e;
    ASSERT_TRUE(old.TryFind(key, e)) << key;
    ASSERT_TRUE(e.Data.Reach.has_value()) << key;
    EXPECT_EQ(*e.Data.Reach, stage) << key;
  }
  TSentReceipt unknown;
  ASSERT_TRUE(old.TryFind("s8", unknown));
  EXPECT_FALSE(unknown.Data.Reach.has_value());

  std::filesystem::remove(file);
  TSentReceiptsJournal j = Make();
  const std::pair<TReceiptAttemptStage, const char*> written[] = {
      {TReceiptAttemptStage::rasNothing, "ST=0"},       {TReceiptAttemptStage::rasOpenRefused, "ST=6"},
      {TReceiptAttemptStage::rasOpenSent, "ST=1"},      {TReceiptAttemptStage::rasOpenAnswered, "ST=5"},
      {TReceiptAttemptStage::rasSale, "ST=2"},          {TReceiptAttemptStage::rasCloseRefused, "ST=7"},
      {TReceiptAttemptStage::rasCloseSent, "ST=3"},     {TReceiptAttemptStage::rasCloseAnswered, "ST=4"}};
  int n = 0;
  for (const auto& [stage, text] : written) {
    TSentReceiptData data;
    data.Reach = stage;
    const QString key = QStringLiteral("k%1").arg(n++);
    ASSERT_TRUE(j.SetState(key, "a.txt", TSentReceiptState::srsFixable, data));
    EXPECT_NE(ReadFileBytes(file).find(key.toStdString() + "\t2024"), std::string::npos);
    EXPECT_NE(ReadFileBytes(file).find(std::string("a.txt\t") + text + "\r\n"), std::string::npos) << text;
  }
  TSentReceiptsJournal back(path);
  back.Load();
  n = 0;
  for (const auto& [stage, text] : written) {
    TSentReceipt e;
    ASSERT_TRUE(back.TryFind(QStringLiteral("k%1").arg(n++), e)) << text;
    ASSERT_TRUE(e.Data.Reach.has_value()) << text;
    EXPECT_EQ(*e.Data.Reach, stage) << text;
  }
}

// The serial number of the register a receipt went to is one more pair of
// the fifth field, "SN=", written so that no serial breaks the field or the
// line (";", "=", "|", TAB, line ends and other control characters, "%"
// itself and text beyond ASCII as %XX of its UTF-8), and read back as it
// was. A line without it (an older journal) loads as before.
TEST_F(JournalTest, TheRegistersSerialGoesInTheFifthFieldWhateverItHolds) {
  struct TCase {
    QString Serial;
    const char* Written;
  };
  const TCase cases[] = {
      {QStringLiteral("DT000417"), "SN=DT000417"},
      {QStringLiteral("DT8;NI=1"), "SN=DT8%3BNI%3D1"},
      {QStringLiteral("a|b\tc\r\nd"), "SN=a%7Cb%09c%0D%0Ad"},
      {QStringLiteral("x\x01y%z"), "SN=x%01y%25z"},
      {QString::fromUtf8(" \xC5\x9E-1.2_3~ "), "SN=%20%C5%9E-1.2_3~%20"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Written);
    std::filesystem::remove(file);
    TSentReceiptsJournal j = Make();
    TSentReceiptData sent;
    sent.Before = TFiscalLastReceiptInfo{41, 117, 7};
    sent.Serial = c.Serial;
    ASSERT_TRUE(j.SetState("k1", "a.txt", TSentReceiptState::srsSent, sent));
    const std::string bytes = ReadFileBytes(file);
    const std::string line = bytes.substr(3);
    EXPECT_EQ(line.substr(line.find("a.txt\t") + 6), std::string("BNR=41;BDOC=117;BZ=7;") + c.Written + "\r\n");
    // One line of five fields, whatever the serial holds.
    EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 4);
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1);
    TSentReceiptsJournal back(path);
    back.Load();
    TSentReceipt e;
    ASSERT_TRUE(back.TryFind("k1", e));
    EXPECT_EQ(e.Data.Serial, c.Serial);
    ASSERT_TRUE(e.Data.Before.has_value());
    EXPECT_EQ(e.Data.Before->LastReceiptNumber, 41);
  }
  // An older journal's line: no serial, the rest as before.
  WriteFileBytes(file,
                 "\xEF\xBB\xBF"
                 "REPARABIL\told\t2024-05-01 10:15:30\ta.txt\tBNR=41;BDOC=117;BZ=7;NI=1\r\n");
  TSentReceiptsJournal old(path);
  old.Load();
  TSentReceipt e;
  ASSERT_TRUE(old.TryFind("old", e));
  EXPECT_TRUE(e.Data.Serial.isEmpty());
  EXPECT_TRUE(e.Data.NotIssued);
  ASSERT_TRUE(e.Data.Before.has_value());
  EXPECT_EQ(e.Data.Before->TotalDocumentCounter, 117);
}

// The serial recorded at the send stays with the entry through its later
// states, whoever writes them; a new send records its own (or none); an
// entry put back is exactly what it was.
TEST_F(JournalTest, TheSerialOfTheSendStaysWithTheEntryUntilTheNextSend) {
  TSentReceiptsJournal j = Make();
  TSentReceiptData sent;
  sent.Serial = QStringLiteral("DT000417");
  ASSERT_TRUE(j.SetState("k1", "a.txt", TSentReceiptState::srsSent, sent));
  TSentReceiptData held;
  held.NotIssued = true;
  TSentReceiptData printed;
  printed.Printed = TSentReceiptPrinted{42, 118, 8, true};
  TSentReceipt e;
  for (const auto& [state, data] : {std::pair{TSentReceiptState::srsFixable, held},
                                    std::pair{TSentReceiptState::srsDoneOk, printed},
                                    std::pair{TSentReceiptState::srsMoved, TSentReceiptData()}}) {
    ASSERT_TRUE(j.SetState("k1", "a.txt", state, data));
    TSentReceiptsJournal back(path);
    back.Load();
    ASSERT_TRUE(back.TryFind("k1", e));
    EXPECT_EQ(e.State, state);
    EXPECT_EQ(e.Data.Serial, QStringLiteral("DT000417")) << SentReceiptStateWord(state).toStdString();
  }
  EXPECT_FALSE(e.Data.Printed.has_value());
  // Another key never takes it.
  ASSERT_TRUE(j.SetState("k2", "b.txt", TSentReceiptState::srsFixable));
  ASSERT_TRUE(j.TryFind("k2", e));
  EXPECT_TRUE(e.Data.Serial.isEmpty());
  // A new send of the same key: its own serial, or none when not known.
  TSentReceiptData other;
  other.Serial = QStringLiteral("DT888888");
  ASSERT_TRUE(j.SetState("k1", "a.txt", TSentReceiptState::srsSent, other));
  ASSERT_TRUE(j.TryFind("k1", e));
  EXPECT_EQ(e.Data.Serial, QStringLiteral("DT888888"));
  ASSERT_TRUE(j.SetState("k1", "a.txt", TSentReceiptState::srsSent));
  ASSERT_TRUE(j.TryFind("k1", e));
  EXPECT_TRUE(e.Data.Serial.isEmpty());
  // Put back as it was: an older entry without a serial stays without one.
  TSentReceipt previous{"k1", TSentReceiptState::srsFixable, "2024-04-30 09:00:00", "a.txt", held};
  ASSERT_TRUE(j.SetState("k1", "a.txt", TSentReceiptState::srsSent, other));
  ASSERT_TRUE(j.PutBack(previous));
  TSentReceiptsJournal back(path);
  back.Load();
  ASSERT_TRUE(back.TryFind("k1", e));
  EXPECT_EQ(e.State, TSentReceiptState::srsFixable);
  EXPECT_EQ(e.Stamp, "2024-04-30 09:00:00");
  EXPECT_TRUE(e.Data.NotIssued);
  EXPECT_TRUE(e.Data.Serial.isEmpty());
  EXPECT_EQ(back.Items().back().Key, "k1");
}

// The folder a receipt was taken from (its device and inode, whole 64-bit
// numbers) and its path go in the fifth field after the marks an older
// build reads, stay with the entry through its later states until the next
// send, and read back as they were; a folder pair that does not read as two
// numbers is no folder.
TEST_F(JournalTest, TheFolderOfTheTakeStaysWithTheEntryUntilTheNextSend) {
  TSentReceiptsJournal j = Make();
  TSentReceiptData sent;
  sent.Serial = QStringLiteral("DT1");
  sent.Version = kSentReceiptsJournalVersion;
  sent.Folder = TFolderIdentity{true, 18446744073709551615ull, 4294967299ull};
  sent.FolderPath = QString::fromUtf8("/shop/Bonuri;NR=1 \xC8\x98");
  ASSERT_TRUE(j.SetState("k1", "a.txt", TSentReceiptState::srsSent, sent));
  const std::string line = ReadFileBytes(file).substr(3);
  EXPECT_EQ(line.substr(line.find("a.txt\t") + 6),
            "SN=DT1;JV=2;SF=18446744073709551615:4294967299;SFP=%2Fshop%2FBonuri%3BNR%3D1%20%C8%98\r\n");
  TSentReceipt e;
  for (const TSentReceiptState state : {TSentReceiptState::srsFixable, TSentReceiptState::srsDoneOk,
                                        TSentReceiptState::srsDoneError, TSentReceiptState::srsMoved}) {
    ASSERT_TRUE(j.SetState("k1", "a.txt", state));
    TSentReceiptsJournal back(path);
    back.Load();
    ASSERT_TRUE(back.TryFind("k1", e));
    EXPECT_EQ(e.Data.Folder, sent.Folder) << SentReceiptStateWord(state).toStdString();
    EXPECT_EQ(e.Data.FolderPath, sent.FolderPath);
  }
  // A new send keeps what it is given (here none).
  ASSERT_TRUE(j.SetState("k1", "a.txt", TSentReceiptState::srsSent));
  ASSERT_TRUE(j.TryFind("k1", e));
  EXPECT_FALSE(e.Data.Folder.Valid);
  EXPECT_TRUE(e.Data.FolderPath.isEmpty());
  // Answered in the program's own "Raspuns": read back too.
  TSentReceiptData own;
  own.InOwnRaspuns = true;
  EXPECT_TRUE(ParseSentReceiptData(FormatSentReceiptData(own)).InOwnRaspuns);
  EXPECT_FALSE(ParseSentReceiptData("RP=0").InOwnRaspuns);
  // Since when its folder has been away, a wall-clock time past 32 bits.
  TSentReceiptData away;
  away.AwaySinceMs = 1772694489123;
  EXPECT_EQ(FormatSentReceiptData(away), "AW=1772694489123");
  EXPECT_EQ(ParseSentReceiptData(FormatSentReceiptData(away)).AwaySinceMs, away.AwaySinceMs);
  EXPECT_FALSE(away.IsEmpty());
  for (const char* spoilt : {"AW=", "AW=12a", "AW=99999999999999999999"})
    EXPECT_FALSE(ParseSentReceiptData(QString::fromLatin1(spoilt)).AwaySinceMs) << spoilt;
  for (const char* spoilt : {"SF=12", "SF=:12", "SF=12:", "SF=a:1", "SF=1:-2", "SF=1:2:3"}) {
    SCOPED_TRACE(spoilt);
    EXPECT_FALSE(ParseSentReceiptData(QString::fromLatin1(spoilt) + ";JV=2").Folder.Valid);
    EXPECT_EQ(ParseSentReceiptData(QString::fromLatin1(spoilt) + ";JV=2").Version, 2);
  }
}

// A spoilt byte in the added numbers loses only the numbers: the entry of
// a printed receipt stays, so its file is never taken as a new receipt. In
// the four fields of the entry it still skips the line.
TEST_F(JournalTest, ASpoiltByteInTheNumbersKeepsTheEntry) {
  WriteFileBytes(file,
                 "\xEF\xBB\xBF"
                 "OK\tprinted\t2024-05-01 10:15:30\ta.txt\tNR=42;DOC=\xff\xfe;Z=8;FP=1\r\n"
                 "TRIMIS\tsent\t2024-05-01 10:15:30\tb.txt\t\xc3\r\n"
                 "OK\tname\t2024-05-01 10:15:30\tc\xff.txt\tNR=1;DOC=2;Z=3;FP=0\r\n");
  TSentReceiptsJournal j(path);
  j.Load();
  ASSERT_EQ(j.Items().size(), 2u);
  TSentReceipt e;
  ASSERT_TRUE(j.TryFind("printed", e));
  EXPECT_EQ(e.State, TSentReceiptState::srsDoneOk);
  EXPECT_EQ(e.FileName, QStringLiteral("a.txt"));
  EXPECT_TRUE(e.Data.IsEmpty());
  ASSERT_TRUE(j.TryFind("sent", e));
  EXPECT_EQ(e.State, TSentReceiptState::srsSent);
  EXPECT_EQ(e.FileName, QStringLiteral("b.txt"));
  EXPECT_FALSE(j.TryFind("name", e));
}

// A file of the same name and content digest, its times changed, finds
// the entry of its receipt; another name or content does not.
TEST_F(JournalTest, TheSameReceiptIsFoundByNameAndDigest) {
  TSentReceiptsJournal j = Make();
  ASSERT_TRUE(j.SetState("5|100|90|abc", "a.txt", TSentReceiptState::srsFixable));
  ASSERT_TRUE(j.SetState("5|100|90|def", "b.txt", TSentReceiptState::srsMoved));
  TSentReceipt e;
  EXPECT_TRUE(j.TryFindSameReceipt("a.txt", "5|200|95|abc",
                                   {TSentReceiptState::srsSent, TSentReceiptState::srsFixable}, e));
  EXPECT_EQ(e.Key, "5|100|90|abc");
  EXPECT_FALSE(j.TryFindSameReceipt("c.txt", "5|200|95|abc", {TSentReceiptState::srsFixable}, e));
  EXPECT_FALSE(j.TryFindSameReceipt("a.txt", "5|200|95|abd", {TSentReceiptState::srsFixable}, e));
  EXPECT_FALSE(j.TryFindSameReceipt("b.txt", "5|200|95|def", {TSentReceiptState::srsFixable}, e));
  EXPECT_FALSE(j.TryFindSameReceipt("a.txt", "5|200|95|abc", {TSentReceiptState::srsDoneOk}, e));
}

// Which entries a change drops: the oldest that protect nothing (state
// MUTAT, or a file no longer in the scan folder), from the front, until
// 50 are left; never an entry whose file still lies in the folder, never
// the entry just changed. The journal on disk may hold far more than 50
// (a restored backup, an older driver's file): one change cuts it at once.
// Layout of an entry: 'm' MUTAT, 'h' OK with its file still in the folder,
// 'g' OK with its file gone, 's' TRIMIS with its file in the folder.
struct TrimRow {
  const char* Name;
  std::string Layout;
  bool FolderCheck;
  std::vector<int> Kept;  // indexes into Layout, in order; the new entry follows
};
void PrintTo(const TrimRow& ARow, std::ostream* AOut) { *AOut << ARow.Name; }

std::vector<int> Indexes(int AFirst, int ALast) {
  std::vector<int> out;
  for (int i = AFirst; i <= ALast; ++i) out.push_back(i);
  return out;
}
std::vector<int> Join(std::initializer_list<std::vector<int>> AParts) {
  std::vector<int> out;
  for (const auto& part : AParts) out.insert(out.end(), part.begin(), part.end());
  return out;
}
std::string Repeat(const std::string& AText, int ACount) {
  std::string out;
  for (int i = 0; i < ACount; ++i) out += AText;
  return out;
}

class JournalTrimTest : public JournalTest, public ::testing::WithParamInterface<TrimRow> {};

TEST_P(JournalTrimTest, OneChangeKeepsTheEntriesTheRuleKeeps) {
  const TrimRow& row = GetParam();
  std::string text = "\xEF\xBB\xBF";
  for (size_t i = 0; i < row.Layout.size(); ++i) {
    const char kind = row.Layout[i];
    const std::string word = kind == 'm' ? "MUTAT" : kind == 's' ? "TRIMIS" : "OK";
    const std::string name = (kind == 'h' || kind == 's' ? "in-" : "out-") + std::to_string(i) + ".txt";
    text += word + "\tk" + std::to_string(i) + "\t2024-05-01 10:15:30\t" + name + "\r\n";
  }
  WriteFileBytes(file, text);
  TSentReceiptsJournal j = Make();
  if (row.FolderCheck) j.SetStillInFolder([](const QString& AName) { return AName.startsWith("in-"); });
  j.Load();
  ASSERT_EQ(j.Items().size(), row.Layout.size());
  ASSERT_TRUE(j.SetState("new", "in-new.txt", TSentReceiptState::srsSent));

  std::vector<QString> expected;
  for (const int i : row.Kept) expected.push_back(QStringLiteral("k%1").arg(i));
  expected.push_back("new");
  std::vector<QString> kept;
  for (const TSentReceipt& e : j.Items()) kept.push_back(e.Key);
  EXPECT_EQ(kept, expected);
  // What is on disk is what is kept.
  TSentReceiptsJournal again(path);
  again.Load();
  std::vector<QString> onDisk;
  for (const TSentReceipt& e : again.Items()) onDisk.push_back(e.Key);
  EXPECT_EQ(onDisk, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Mixes, JournalTrimTest,
    ::testing::Values(
        TrimRow{"FiftyMovedAndOneMore", Repeat("m", 50), true, Indexes(1, 49)},
        TrimRow{"HeldEntriesAtTheFrontStay", "hs" + Repeat("m", 60), true, Join({{0, 1}, Indexes(15, 61)})},
        TrimRow{"GoneFilesProtectNothing", "ghgs" + Repeat("m", 50), true, Join({{1, 3}, Indexes(7, 53)})},
        TrimRow{"MoreHeldThanRoom", Repeat("h", 60) + Repeat("m", 5), true, Indexes(0, 59)},
        TrimRow{"HeldBetweenMovedInALongJournal", Repeat("h" + Repeat("m", 9), 40), true,
                Join({{0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140, 150, 160, 170, 180, 190,
                       200, 210, 220, 230, 240, 250, 260, 270, 280, 290, 300, 310, 320, 330, 340, 350, 360, 370,
                       380, 390},
                      Indexes(391, 399)})},
        TrimRow{"WithoutAFolderCheckEveryFileCountsGone", Repeat("hs", 28), false, Indexes(7, 55)}),
    [](const auto& AInfo) { return std::string(AInfo.param.Name); });

// A long journal cut at one change (a restored backup) lists the scan
// folder once, when it can, instead of asking for every entry, and keeps
// the same entries; a short cut asks entry by entry.
TEST_F(JournalTest, ALongCutListsTheFolderOnceAndKeepsWhatTheRuleKeeps) {
  for (const int count : {60, 3000}) {
    SCOPED_TRACE(count);
    std::string text = "\xEF\xBB\xBF";
    for (int i = 0; i < count; ++i) {
      const std::string name = (i % 100 == 7 ? "in-" : "out-") + std::to_string(i) + ".txt";
      text += (i % 3 == 0 ? "MUTAT" : "TRIMIS") + std::string("\tk") + std::to_string(i) + "\t2024-05-01 10:15:30\t" +
              name + "\r\n";
    }
    std::vector<std::vector<QString>> results;
    for (const bool listing : {false, true}) {
      WriteFileBytes(file, text);
      TSentReceiptsJournal j = Make();
      int asked = 0, listed = 0;
      j.SetStillInFolder([&asked](const QString& AName) {
        ++asked;
        return AName.startsWith("in-");
      });
      if (listing)
        j.SetNamesInFolder([&listed, count] {
          ++listed;
          QSet<QString> names;
          for (int i = 7; i < count; i += 100) names.insert(QStringLiteral("in-%1.txt").arg(i));
          return names;
        });
      j.Load();
      ASSERT_TRUE(j.SetState("new", "in-new.txt", TSentReceiptState::srsSent));
      if (listing && count > 1000) {
        EXPECT_EQ(listed, 1);
        EXPECT_EQ(asked, 0);
      } else {
        EXPECT_EQ(listed, 0);
        EXPECT_GT(asked, 0);
      }
      std::vector<QString> kept;
      for (const TSentReceipt& e : j.Items()) kept.push_back(e.Key);
      results.push_back(kept);
    }
    EXPECT_EQ(results[0], results[1]);
  }
}

// The entries this program records carry the journal's version last in
// the fifth field ("JV=2"); a line without it (an older program's, a
// restored backup of one) reads as an entry whose marks cannot tell what
// was shown, and a later version's line as one that can.
TEST_F(JournalTest, TheJournalVersionTellsThisProgramsEntriesFromOlderOnes) {
  TSentReceiptsJournal j = Make();
  TSentReceiptData data;
  data.Printed = TSentReceiptPrinted{41, 90, 7, true};
  data.Answered = true;
  data.Placed = true;
  data.Version = kSentReceiptsJournalVersion;
  ASSERT_TRUE(j.SetState("k1", "a.txt", TSentReceiptState::srsDoneOk, data));
  const std::string bytes = ReadFileBytes(file);
  EXPECT_NE(bytes.find("\ta.txt\tNR=41;DOC=90;Z=7;FP=1;ANS=1;PL=1;JV=2\r\n"), std::string::npos) << bytes;
  WriteFileBytes(file, bytes +
                           "OK\tk2\t2024-05-01 10:15:31\tb.txt\tNR=41;DOC=90;Z=7;FP=1;ANS=1\r\n"
                           "TRIMIS\tk3\t2024-05-01 10:15:32\tc.txt\r\n"
                           "OK\tk4\t2024-05-01 10:15:33\td.txt\tNEW=1;JV=3;PL=1\r\n");
  TSentReceiptsJournal back(path);
  back.Load();
  const struct {
    const char* Key;
    bool Exact;
  } rows[] = {{"k1", true}, {"k2", false}, {"k3", false}, {"k4", true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Key);
    TSentReceipt e;
    ASSERT_TRUE(back.TryFind(row.Key, e));
    EXPECT_EQ(e.Data.HasExactMarks(), row.Exact);
  }
  TSentReceipt e;
  ASSERT_TRUE(back.TryFind("k1", e));
  EXPECT_TRUE(e.Data.Answered);
  EXPECT_TRUE(e.Data.Placed);
  EXPECT_EQ(e.Data.Printed, data.Printed);
  EXPECT_EQ(e.Data.Version, kSentReceiptsJournalVersion);
}

// A receipt's answers that had to wait under random names (their usual
// staged name kept being taken) are named in the fifth field, "STG=",
// each written as the serial is, so that a start still puts them in
// place; a reader takes the other pairs of such a line as before.
TEST_F(JournalTest, RandomNamesOfStagedAnswersGoInTheFifthFieldAndComeBack) {
  TSentReceiptsJournal j = Make();
  TSentReceiptData data;
  data.Printed = TSentReceiptPrinted{42, 118, 8, true};
  data.Answered = true;
  data.StagedAs = QStringList{".0123456789abcdef.tmp", "odd;name=,x"};
  ASSERT_TRUE(j.SetState("k1", "a.txt", TSentReceiptState::srsDoneOk, data));
  const std::string bytes = ReadFileBytes(file);
  EXPECT_NE(bytes.find("\ta.txt\tNR=42;DOC=118;Z=8;FP=1;ANS=1;STG=.0123456789abcdef.tmp,odd%3Bname%3D%2Cx\r\n"),
            std::string::npos)
      << bytes;
  TSentReceiptsJournal back(path);
  back.Load();
  TSentReceipt e;
  ASSERT_TRUE(back.TryFind("k1", e));
  EXPECT_EQ(e.Data.StagedAs, data.StagedAs);
  EXPECT_TRUE(e.Data.Answered);
  ASSERT_TRUE(e.Data.Printed.has_value());
  EXPECT_EQ(*e.Data.Printed, *data.Printed);
  // A later state of the entry keeps no such names.
  ASSERT_TRUE(j.SetState("k1", "a.txt", TSentReceiptState::srsMoved));
  EXPECT_EQ(ReadFileBytes(file).find("STG="), std::string::npos);
}

// Whatever lies under "bonuri_trimise.txt.tmp" (a link to a file elsewhere,
// a hard link, a FIFO) is never written through nor waited for.
TEST_F(JournalTest, NothingPlantedAtTheTemporaryNameIsWrittenThrough) {
  TempDir elsewhere;
  const std::filesystem::path outside = elsewhere / "victim.txt";
  const std::filesystem::path tmp = dir / "bonuri_trimise.txt.tmp";
  const struct {
    const char* Name;
    std::function<void()> Plant;
  } plants[] = {
      {"symbolic link", [&] { std::filesystem::create_symlink(outside, tmp); }},
      {"hard link", [&] { std::filesystem::create_hard_link(outside, tmp); }},
      {"FIFO", [&] { testsupport::MakeFifo(tmp); }},
  };
  TSentReceiptsJournal j = Make();
  int n = 0;
  for (const auto& plant : plants) {
    SCOPED_TRACE(plant.Name);
    WriteFileBytes(outside, "not the journal");
    plant.Plant();
    testsupport::TFifoWatchdog watchdog({tmp});
    const QString key = QStringLiteral("k%1").arg(++n);
    EXPECT_TRUE(j.SetState(key, "a.txt", TSentReceiptState::srsSent));
    EXPECT_FALSE(watchdog.Fired()) << "the save waited on the FIFO";
    EXPECT_EQ(ReadFileBytes(outside), "not the journal");
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(tmp)));
    TSentReceiptsJournal back(path);
    back.Load();
    TSentReceipt e;
    EXPECT_TRUE(back.TryFind(key, e));
    EXPECT_EQ(back.Items().size(), static_cast<size_t>(n));
  }
}

// A temporary name taken again each time it is cleared: the journal is
// saved through a random name, and the notice says so.
TEST_F(JournalTest, ATemporaryNameTakenAgainAndAgainIsPassedByAndTold) {
  TempDir elsewhere;
  WriteFileBytes(elsewhere / "victim.txt", "not the journal");
  const std::filesystem::path tmp = dir / "bonuri_trimise.txt.tmp";
  platform::SetFreshFileHookForTests([&](const std::string& APath) {
    if (APath == tmp.string()) std::filesystem::create_symlink(elsewhere / "victim.txt", tmp);
  });
  TSentReceiptsJournal j = Make();
  QStringList notices;
  j.SetNotice([&](const QString& AText) { notices << AText; });
  const bool saved = j.SetState("k1", "a.txt", TSentReceiptState::srsSent);
  platform::SetFreshFileHookForTests(nullptr);
  EXPECT_TRUE(saved);
  EXPECT_EQ(ReadFileBytes(elsewhere / "victim.txt"), "not the journal");
  EXPECT_EQ(ReadFileBytes(file), "\xEF\xBB\xBFTRIMIS\tk1\t2024-05-01 10:15:30\ta.txt\r\n");
  ASSERT_EQ(notices.size(), 1);
  EXPECT_TRUE(notices[0].startsWith(QString::fromStdString(tmp.string()) +
                                    " a fost ocupat din nou de alt fisier; scris prin ."))
      << notices[0].toStdString();
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
