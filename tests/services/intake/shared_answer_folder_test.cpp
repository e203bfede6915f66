// Two tills whose scan folders sit side by side share the "Raspuns" of
// their parent: each program's mark there says which names it has in hand
// or took lately; a name the other program holds waits, files of other
// names go on, an answer the other program wrote is neither deleted nor
// replaced, and a stale mark holds nothing.
#include "app/services/intake/shared_answer_folder.h"

#include "app/services/intake/folder_scan_thread.h"
#include "tests/services/intake/fake_scan_fixture.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QString>

#include <fcntl.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace {
namespace VORNAK_UNITY_ID {

namespace fs = std::filesystem;
using testsupport::Q;

// What the main page is told, whole.
class TToldIntake final : public IIntakeStateSink {
 public:
  void State(TIntakeState, const QString&) override {}
  void Report(const TIntakeReport& AReport) override { Last = AReport; }
  TIntakeReport Last;
};

// Sets a file's modification time AAgoSeconds back.
void AgeFile(const fs::path& AFile, int AAgoSeconds) {
  struct timespec times[2];
  ::clock_gettime(CLOCK_REALTIME, &times[0]);
  times[0].tv_sec -= AAgoSeconds;
  times[1] = times[0];
  ASSERT_EQ(::utimensat(AT_FDCWD, AFile.c_str(), times, 0), 0);
}

TEST(SharedAnswerFolderTest, ANameTheOtherProgramHoldsWaitsUntilItsTenMinutesAreOver) {
  testsupport::TempDir root;
  const fs::path raspuns = root.path() / "Raspuns";
  fs::create_directories(raspuns);
  std::int64_t clock1 = 0, clock2 = 0;
  TSharedAnswerFolder till1(Q(raspuns), Q(root.path() / "casa1"), [&] { return clock1; });
  TSharedAnswerFolder till2(Q(raspuns), Q(root.path() / "casa2"), [&] { return clock2; });
  ASSERT_NE(till1.MarkName(), till2.MarkName());
  till1.Look();
  till2.Look();
  EXPECT_FALSE(till1.Shared());
  ASSERT_TRUE(till1.Claim(QStringLiteral("bon.txt")));
  // Alone, it writes its mark at its next look.
  till1.Look();
  till2.Look();
  ASSERT_TRUE(till2.Shared());
  EXPECT_EQ(till2.HeldByOther(QStringLiteral("bon.txt")), till1.Program());
  EXPECT_TRUE(till2.HeldByOther(QStringLiteral("alt.txt")).isEmpty());
  EXPECT_FALSE(till2.Claim(QStringLiteral("bon.txt")));
  EXPECT_TRUE(till2.Claim(QStringLiteral("alt.txt")));
  // Claimed one right after the other, both having looked before either
  // did: never both.
  TSharedAnswerFolder till3(Q(raspuns), Q(root.path() / "casa3"), [&] { return clock2; });
  till1.Look();
  till3.Look();
  const bool first = till1.Claim(QStringLiteral("x.txt"));
  EXPECT_FALSE(first && till3.Claim(QStringLiteral("x.txt")));

  // Answered and gone from till 1's folder: still held for ten minutes,
  // then free (till 1's mark written again meanwhile, as a running
  // program does).
  till1.KeepInHand([](const QString&) { return false; });
  for (std::int64_t ms = 30000; ms <= TSharedAnswerFolder::kTakenMs + 30000; ms += 30000) {
    clock1 = clock2 = ms;
    till1.Look();
    till2.Look();
    if (ms < TSharedAnswerFolder::kTakenMs) {
      SCOPED_TRACE(ms);
      ASSERT_FALSE(till2.HeldByOther(QStringLiteral("bon.txt")).isEmpty());
    }
  }
  EXPECT_TRUE(till2.HeldByOther(QStringLiteral("bon.txt")).isEmpty());
  EXPECT_TRUE(till2.Claim(QStringLiteral("bon.txt")));

  // Till 2 stops: its names hold nothing.
  till1.Look();
  EXPECT_FALSE(till1.HeldByOther(QStringLiteral("bon.txt")).isEmpty());
  till2.Leave();
  till1.Look();
  EXPECT_TRUE(till1.HeldByOther(QStringLiteral("bon.txt")).isEmpty());
}

// A program that stops keeps its answers known as its own for ten
// minutes: another till neither deletes nor replaces one that its sales
// program has not read yet; the same program started again knows them as
// its own.
TEST(SharedAnswerFolderTest, AStoppedProgramsAnswersStandForTenMinutes) {
  testsupport::TempDir root;
  const fs::path raspuns = root.path() / "Raspuns";
  fs::create_directories(raspuns);
  std::int64_t clock1 = 0;
  TSharedAnswerFolder till1(Q(raspuns), Q(root.path() / "casa1"), [&] { return clock1; });
  {
    TSharedAnswerFolder till2(Q(raspuns), Q(root.path() / "casa2"));
    till2.Look();
    ASSERT_TRUE(till2.Claim(QStringLiteral("z1.txt")));
    testsupport::WriteFileBytes(raspuns / "z1.txt", "BONOK=1\r\nNRBON=67");
    till2.NoteAnswer(QStringLiteral("z1.txt"));
    till2.Look();
    till2.Leave();
    till1.Look();
    EXPECT_FALSE(till1.Shared());
    EXPECT_TRUE(till1.HeldByOther(QStringLiteral("z1.txt")).isEmpty()) << "a stopped program holds no name";
    EXPECT_EQ(till1.AnswerOfOther(QStringLiteral("z1.txt")), till2.Program());
    EXPECT_TRUE(till1.OthersAnswerStands(QStringLiteral("z1.txt")));
  }
  // Started again, the program knows its answer.
  TSharedAnswerFolder again(Q(raspuns), Q(root.path() / "casa2"));
  again.Look();
  EXPECT_TRUE(again.AnswerIsOurs(QStringLiteral("z1.txt")));
  again.Leave();
  till1.Look();
  // Another file under the name is not that answer.
  fs::rename(raspuns / "z1.txt", raspuns / "z1.old");
  testsupport::WriteFileBytes(raspuns / "z1.txt", "BONOK=1\r\nNRBON=68");
  EXPECT_FALSE(till1.OthersAnswerStands(QStringLiteral("z1.txt")));
  fs::remove(raspuns / "z1.txt");
  fs::rename(raspuns / "z1.old", raspuns / "z1.txt");
  EXPECT_TRUE(till1.OthersAnswerStands(QStringLiteral("z1.txt")));
  // Ten minutes on: the hold ends.
  clock1 += TSharedAnswerFolder::kTakenMs;
  till1.Look();
  EXPECT_FALSE(till1.OthersAnswerStands(QStringLiteral("z1.txt")));
}

TEST(SharedAnswerFolderTest, AStaleMarkHoldsNothing) {
  testsupport::TempDir root;
  const fs::path raspuns = root.path() / "Raspuns";
  fs::create_directories(raspuns);
  std::int64_t clock = 0;
  {
    TSharedAnswerFolder gone(Q(raspuns), Q(root.path() / "casa1"));
    gone.Look();
    ASSERT_TRUE(gone.Claim(QStringLiteral("bon.txt")));
    gone.Look();
    // A program killed: its mark stays.
    const fs::path mark = raspuns / gone.MarkName().toStdString();
    ASSERT_TRUE(fs::exists(mark));
    // Written five minutes ago: stale at first sight.
    AgeFile(mark, 5 * 60);
  }
  TSharedAnswerFolder till(Q(raspuns), Q(root.path() / "casa2"), [&] { return clock; });
  till.Look();
  EXPECT_TRUE(till.HeldByOther(QStringLiteral("bon.txt")).isEmpty());
  EXPECT_FALSE(till.Shared());

  // A fresh mark that is never written again: stale once two minutes pass.
  TSharedAnswerFolder other(Q(raspuns), Q(root.path() / "casa3"));
  other.Look();
  ASSERT_TRUE(other.Claim(QStringLiteral("nou.txt")));
  other.Look();
  till.Look();
  EXPECT_FALSE(till.HeldByOther(QStringLiteral("nou.txt")).isEmpty());
  clock = TSharedAnswerFolder::kStaleMs + 1;
  till.Look();
  EXPECT_TRUE(till.HeldByOther(QStringLiteral("nou.txt")).isEmpty());
}

// Names that wait in a program's folder, not taken, are in its mark once
// published (alone too): another program does not answer them in the
// folder, yet may take them; an answer left out holds its name as taken
// for ten minutes, so that the other program does not answer it either.
TEST(SharedAnswerFolderTest, WaitingNamesKeepTheOtherProgramsAnswersOutAndALeftOutAnswerHoldsItsName) {
  testsupport::TempDir root;
  const fs::path raspuns = root.path() / "Raspuns";
  fs::create_directories(raspuns);
  std::int64_t clock1 = 0, clock2 = 0;
  TSharedAnswerFolder till1(Q(raspuns), Q(root.path() / "casa1"), [&] { return clock1; });
  TSharedAnswerFolder till2(Q(raspuns), Q(root.path() / "casa2"), [&] { return clock2; });
  till1.Look();
  till2.Look();
  const QString g = QStringLiteral("g.txt");
  till1.SetWaiting({g});
  // Not yet in the mark: a claim or a publish writes it.
  EXPECT_TRUE(till2.WaitingAtOther(g).isEmpty());
  till1.PublishWaiting();
  EXPECT_EQ(till2.WaitingAtOther(g), till1.Program());
  EXPECT_TRUE(till2.WaitingAtOther(QStringLiteral("h.txt")).isEmpty());
  till2.Look();
  // Waiting is not holding: the other program may take the name.
  EXPECT_TRUE(till2.HeldByOther(g).isEmpty());
  ASSERT_TRUE(till2.Claim(g));
  till2.Withhold(g, till1.Program());
  ASSERT_EQ(till2.Withheld().count(g), 1u);
  // Till 1 takes it no sooner than ten minutes on (till 2 renewing its mark
  // meanwhile), and says so.
  till2.KeepInHand([](const QString&) { return false; });
  for (std::int64_t ms = 30000; ms < TSharedAnswerFolder::kTakenMs; ms += 30000) {
    clock1 = clock2 = ms;
    till2.Look();
    till1.Look();
    SCOPED_TRACE(ms);
    ASSERT_FALSE(till1.HeldByOther(g).isEmpty());
    ASSERT_EQ(till2.Withheld().count(g), 1u);
  }
  clock1 = clock2 = TSharedAnswerFolder::kTakenMs + 30000;
  till2.Look();
  till1.Look();
  EXPECT_TRUE(till1.HeldByOther(g).isEmpty());
  EXPECT_TRUE(till2.Withheld().empty());
  // Gone from till 1's folder: no longer waiting there.
  till1.SetWaiting({});
  till1.Look();
  EXPECT_TRUE(till2.WaitingAtOther(g).isEmpty());
}

class SharedAnswersScanTest : public intaketest::FakeDeviceScanFixture {
 protected:
  void SetUp() override {
    raspuns = shop / "Raspuns";
    fs::create_directories(raspuns);
    other = std::make_unique<TSharedAnswerFolder>(Q(raspuns), Q(shop / "casa2"));
    other->Look();
    Start();
    thread->SetIntakeStateSink(told);
  }
  int HistoryLinesWith(const QString& AText) const {
    int lines = 0;
    for (const auto& line : history->Lines) lines += line.Text.contains(AText) ? 1 : 0;
    return lines;
  }
  int PrintsOf(const QString& AName) const {
    int prints = 0;
    for (const auto& print : device->Prints) prints += print.Name == AName ? 1 : 0;
    return prints;
  }
  fs::path raspuns;
  std::unique_ptr<TSharedAnswerFolder> other;
  std::shared_ptr<TToldIntake> told = std::make_shared<TToldIntake>();
};

TEST_F(SharedAnswersScanTest, ANameTheOtherTillHoldsWaitsAndIsSaidWhileOtherNamesGoOn) {
  ASSERT_TRUE(other->Claim(QStringLiteral("bon.txt")));
  other->Look();
  testsupport::WriteFileBytes(scan / "bon.txt", "S^Paine^100^1\r\n");
  testsupport::WriteFileBytes(scan / "alt.txt", "S^Apa^100^1\r\n");
  Passes(6);
  EXPECT_EQ(PrintsOf(QStringLiteral("alt.txt")), 1);
  EXPECT_EQ(PrintsOf(QStringLiteral("bon.txt")), 0);
  EXPECT_TRUE(fs::exists(scan / "bon.txt"));
  // Said once, in the history and on the main page, with the way out.
  EXPECT_EQ(HistoryLinesWith(QStringLiteral("bon.txt asteapta")), 1);
  EXPECT_EQ(told->Last.Cause, TIntakeCause::icSharedAnswers);
  EXPECT_TRUE(told->Last.Reason.contains(QStringLiteral("bon.txt"))) << told->Last.Reason.toStdString();
  EXPECT_TRUE(told->Last.Reason.contains(other->Program()));
  EXPECT_TRUE(told->Last.ToDo.contains(QStringLiteral("nume diferite pe fiecare casă")));
  EXPECT_EQ(told->Last.Waiting, 1);
  // This program's mark names what it took: the other till waits for it.
  other->Look();
  EXPECT_FALSE(other->HeldByOther(QStringLiteral("alt.txt")).isEmpty());
  EXPECT_TRUE(other->HeldByOther(QStringLiteral("bon.txt")).isEmpty());

  // The other program stops: the file goes, once, and nothing waits.
  other->Leave();
  Passes(6);
  EXPECT_EQ(PrintsOf(QStringLiteral("bon.txt")), 1);
  EXPECT_TRUE(told->Last.Reason.isEmpty());
  EXPECT_EQ(PrintsOf(QStringLiteral("alt.txt")), 1);
}

// A file that waited ten minutes for the other till's name, then found
// open for writing (its sales program rewriting it): the writer's wait
// counts from the end of the other till's hold, not from when the file was
// first listed; the files behind it are held that while, then go on, and
// the history gives the writer's time, not the hold's.
TEST_F(SharedAnswersScanTest, AWriterMetAfterTheOtherTillsHoldIsTimedFromTheHoldsEnd) {
  ASSERT_TRUE(other->Claim(QStringLiteral("bon.txt")));
  other->Look();
  testsupport::WriteFileBytes(scan / "bon.txt", "S^Paine^100^1\r\n");
  Passes(3);
  ASSERT_EQ(HistoryLinesWith(QStringLiteral("bon.txt asteapta")), 1);
  waits->ClockMs += 10 * 60 * 1000;
  Passes(2);
  // Its sales program opens it to write it again as the hold ends; a
  // receipt is put behind it.
  const int writer = ::open((scan / "bon.txt").c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(writer, 0);
  other->Leave();
  for (int i = 0; i < 20 && told->Last.Cause == TIntakeCause::icSharedAnswers; ++i) thread->RunPass();
  ASSERT_NE(told->Last.Cause, TIntakeCause::icSharedAnswers);
  testsupport::WriteFileBytes(scan / "urmator.txt", "S^Apa^100^1\r\n");
  Passes(3);
  EXPECT_EQ(PrintsOf(QStringLiteral("urmator.txt")), 0) << "the files behind went on at once";
  EXPECT_EQ(HistoryLinesWith(QStringLiteral("este inca scris de alt program")), 0);
  waits->ClockMs += TFolderScanThread::kWriterWaitMs;
  Passes(3);
  EXPECT_EQ(PrintsOf(QStringLiteral("urmator.txt")), 1);
  EXPECT_EQ(PrintsOf(QStringLiteral("bon.txt")), 0);
  int writerLines = 0;
  for (const auto& line : history->Lines) {
    if (!line.Text.contains(QStringLiteral("bon.txt este inca scris de alt program"))) continue;
    ++writerLines;
    const QRegularExpressionMatch seconds = QRegularExpression(QStringLiteral("de (\\d+) secunde")).match(line.Text);
    ASSERT_TRUE(seconds.hasMatch()) << line.Text.toStdString();
    EXPECT_GE(seconds.captured(1).toInt(), 5) << line.Text.toStdString();
    EXPECT_LE(seconds.captured(1).toInt(), 10) << line.Text.toStdString();
  }
  EXPECT_EQ(writerLines, 1);
  ::close(writer);
  Passes(6);
  EXPECT_EQ(PrintsOf(QStringLiteral("bon.txt")), 1);
}

// The program killed with a printed receipt's answers written under their
// staged names, none under its own; while it is down the other till gets a
// file of the same name, waiting. Started again, the answer left in the
// shared "Raspuns" is not put in place there (the other till's sales
// program would read it as its own): it is in BonANSWER, and said.
TEST_F(SharedAnswersScanTest, AnAnswerLeftByAStopIsNotPutInTheSharedFolderWhileTheOtherTillWaitsOnItsName) {
  using TPostStep = TReceiptPostProcessor::TPostStep;
  // Killed with the entry answered, or answered and marked placed.
  const std::pair<TPostStep, std::string> cases[] = {{TPostStep::psJournalDone, "c.txt"},
                                                     {TPostStep::psJournalPlaced, "d.txt"}};
  for (const auto& [step, name] : cases) {
    SCOPED_TRACE(name);
    testsupport::WriteFileBytes(scan / name, "S^Paine^100^1\r\n");
    thread.reset();
    const int status = intaketest::RunForkedChild(
        [&, step = step] {
          Start();
          post->SetStepHookForTests([step](TPostStep AStep) {
            if (AStep == step) ::raise(SIGKILL);
          });
          Passes(2);
        },
        [](pid_t) {});
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
    const std::string staged = "." + name + ".vornak-raspuns.tmp";
    ASSERT_TRUE(fs::exists(raspuns / staged));
    ASSERT_FALSE(fs::exists(raspuns / name));
    other->SetWaiting({QString::fromStdString(name)});
    other->PublishWaiting();

    Start();
    Passes(3);
    EXPECT_FALSE(fs::exists(raspuns / name));
    EXPECT_FALSE(fs::exists(raspuns / staged));
    EXPECT_TRUE(fs::exists(scan / "BonANSWER" / name));
    EXPECT_TRUE(fs::exists(scan / "BonOK" / name));
    EXPECT_EQ(HistoryLinesWith(QStringLiteral("Raspunsul bonului %1 nu a fost pus in ").arg(QString::fromStdString(name))),
              1);
    EXPECT_TRUE(device->Prints.empty());
  }
}

// The other till answered a receipt in the shared "Raspuns" and stopped
// before its sales program read the answer; this till's sales program drops
// a file of that name. The other till's answer is neither deleted nor
// replaced: the file waits, said once, and the files of other names go on.
TEST_F(SharedAnswersScanTest, AnAnswerOfATillThatStoppedIsNeitherDeletedNorReplaced) {
  ASSERT_TRUE(other->Claim(QStringLiteral("z1.txt")));
  testsupport::WriteFileBytes(raspuns / "z1.txt", "BONOK=1\r\nNRBON=67");
  other->NoteAnswer(QStringLiteral("z1.txt"));
  other->Look();
  other->Leave();
  testsupport::WriteFileBytes(scan / "z1.txt", "S^Paine^100^1\r\n");
  testsupport::WriteFileBytes(scan / "alt.txt", "S^Apa^100^1\r\n");
  Passes(6);
  EXPECT_EQ(testsupport::ReadFileBytes(raspuns / "z1.txt"), "BONOK=1\r\nNRBON=67");
  EXPECT_EQ(PrintsOf(QStringLiteral("z1.txt")), 0);
  EXPECT_TRUE(fs::exists(scan / "z1.txt"));
  EXPECT_EQ(PrintsOf(QStringLiteral("alt.txt")), 1);
  EXPECT_EQ(HistoryLinesWith(QStringLiteral("z1.txt nu se trimite la casa de marcat cat timp raspunsul")), 1);
  // Its sales program reads and removes it: the file goes.
  fs::remove(raspuns / "z1.txt");
  Passes(6);
  EXPECT_EQ(PrintsOf(QStringLiteral("z1.txt")), 1);
  EXPECT_TRUE(fs::exists(raspuns / "z1.txt"));
}

// A receipt held back (paper out) when the program stopped; meanwhile, its
// mark gone, the other till took the name. Started again, the program
// sends it only once the other till no longer holds the name: its answer
// in the shared folder would be read as the other till's.
TEST_F(SharedAnswersScanTest, AReceiptLeftByAStopWaitsWhileTheOtherTillHoldsItsName) {
  device->Scripts.push_back([](const QString&, TFiscalReceiptProcessInfo& AInfo) {
    AInfo.ErrorMessage = QStringLiteral("Lipsa hartie");
    AInfo.NotIssued = true;
    return TFiscalOperationResult::Fail("ProcessReceiptFile", "", "Lipsa hartie");
  });
  testsupport::WriteFileBytes(scan / "bon.txt", "S^Paine^100^1\r\n");
  Passes(1);
  ASSERT_EQ(PrintsOf(QStringLiteral("bon.txt")), 1);
  ASSERT_EQ(thread->PendingFile(), intaketest::PathText(scan / "bon.txt"));
  thread.reset();
  for (const auto& entry : fs::directory_iterator(raspuns))
    if (entry.path().filename().string() != other->MarkName().toStdString()) fs::remove(entry.path());
  other->Look();
  ASSERT_TRUE(other->Claim(QStringLiteral("bon.txt")));

  Start();
  thread->SetIntakeStateSink(told);
  Passes(6);
  EXPECT_EQ(PrintsOf(QStringLiteral("bon.txt")), 1);
  EXPECT_FALSE(fs::exists(raspuns / "bon.txt"));
  EXPECT_EQ(HistoryLinesWith(QStringLiteral("bon.txt asteapta")), 1);
  EXPECT_EQ(told->Last.Cause, TIntakeCause::icSharedAnswers);

  // The other till lets the name go: it goes, once, and is answered.
  other->Leave();
  Passes(6);
  EXPECT_EQ(PrintsOf(QStringLiteral("bon.txt")), 2);
  EXPECT_TRUE(fs::exists(raspuns / "bon.txt"));
}

// What the other program reads in the folder at the moment a file goes to
// the register: the program that has it in hand, or empty.
class SharedMarkAtPrintTest : public SharedAnswersScanTest {
 protected:
  void ReadAtPrint() {
    device->Scripts.push_back([this](const QString&, TFiscalReceiptProcessInfo& AInfo) {
      other->Look();
      HolderAtPrint = other->HeldByOther(QStringLiteral("bon.txt"));
      AInfo.Ok = true;
      AInfo.FiscalPrinted = true;
      AInfo.AfterLastBillNumber = ++device->NextBill;
      AInfo.AfterBillCount = device->NextBill + 1000;
      AInfo.ZNumber = 7;
      return TFiscalOperationResult::Ok(QStringLiteral("ProcessReceiptFile"));
    });
  }
  QString HolderAtPrint;
};

TEST_F(SharedMarkAtPrintTest, ANameTakenAloneIsInTheMarkBeforeItGoesToTheRegister) {
  // Alone in the folder, its mark written once already with another name.
  testsupport::WriteFileBytes(scan / "alt.txt", "S^Apa^100^1\r\n");
  Passes(6);
  ASSERT_EQ(PrintsOf(QStringLiteral("alt.txt")), 1);
  ASSERT_FALSE(other->Shared());
  ReadAtPrint();
  testsupport::WriteFileBytes(scan / "bon.txt", "S^Paine^100^1\r\n");
  Passes(6);
  ASSERT_EQ(PrintsOf(QStringLiteral("bon.txt")), 1);
  EXPECT_FALSE(HolderAtPrint.isEmpty());
}

TEST_F(SharedMarkAtPrintTest, TheFirstNameIsInTheMarkBeforeItGoesToTheRegisterWhenRaspunsIsMadeWithIt) {
  fs::remove_all(raspuns);
  ReadAtPrint();
  testsupport::WriteFileBytes(scan / "bon.txt", "S^Paine^100^1\r\n");
  Passes(6);
  ASSERT_EQ(PrintsOf(QStringLiteral("bon.txt")), 1);
  ASSERT_TRUE(fs::is_directory(raspuns));
  EXPECT_FALSE(HolderAtPrint.isEmpty());
}

TEST_F(SharedAnswersScanTest, AnAnswerTheOtherTillWroteIsNeitherDeletedNorReplaced) {
  // The other program's answer of a name it took long ago (no longer in
  // its mark), while it runs and works other names.
  ASSERT_TRUE(other->Claim(QStringLiteral("casa2-1.txt")));
  other->Look();
  testsupport::WriteFileBytes(raspuns / "bon.txt", "BONOK=1\r\nNRBON=43\r\n");
  testsupport::WriteFileBytes(scan / "bon.txt", "S^Paine^100^1\r\n");
  Passes(6);
  EXPECT_EQ(PrintsOf(QStringLiteral("bon.txt")), 0);
  EXPECT_EQ(testsupport::ReadFileBytes(raspuns / "bon.txt"), "BONOK=1\r\nNRBON=43\r\n");
  EXPECT_GE(HistoryLinesWith(QStringLiteral("l-a scris alt program")), 1);

  // Once it is gone, the file goes; its answer, this program's own, is
  // replaced by its next receipt of that name even with the other there.
  fs::remove(raspuns / "bon.txt");
  Passes(6);
  ASSERT_EQ(PrintsOf(QStringLiteral("bon.txt")), 1);
  ASSERT_TRUE(fs::exists(raspuns / "bon.txt"));
  testsupport::WriteFileBytes(scan / "bon.txt", "S^Lapte^100^1\r\n");
  Passes(6);
  EXPECT_EQ(PrintsOf(QStringLiteral("bon.txt")), 2);
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
