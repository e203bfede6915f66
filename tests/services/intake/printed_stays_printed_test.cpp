// A printed receipt stays printed when the program stops anywhere between
// the device's answer and the move to "BonOK": the journal says OK, with
// the numbers, before the first answer exists; a start that finds it writes
// the answers still missing from those numbers, keeps the ones there, and
// moves the file. An answer never changes from printed to anything else.
#include "tests/services/intake/fake_scan_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

namespace {
namespace VORNAK_UNITY_ID {

using testsupport::Q;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;
namespace fs = std::filesystem;

struct TKilled {};

const char kAnswer[] =
    "[Answer]\r\nCommandName=receipt_Fiscal_Close\r\nErrorCode=0\r\nSlipNumber=1101\r\nnZrep=7\r\n"
    "nFNum=101\r\n\r\n";
const char kCompatible[] = "BONOK=1\r\nNRBON=101\r\nNRDOC=1101\r\nNRZ=7";

struct StopRow {
  const char* Name;
  TReceiptPostProcessor::TPostStep At;
  const char* StateAtStop;
  const char* MarksAtStop;  // OK: the marks before the journal's version
};
void PrintTo(const StopRow& ARow, std::ostream* AOut) { *AOut << ARow.Name; }

class PrintedStaysPrintedTest : public intaketest::FakeDeviceScanFixture,
                                public ::testing::WithParamInterface<StopRow> {
 protected:
  // The answers there are now, by path.
  std::map<fs::path, std::string> Answers() {
    std::map<fs::path, std::string> out;
    for (const fs::path& p : {scan / "BonANSWER" / "r.txt", prog / "Raspuns" / "r.txt",
                              shop / "Raspuns" / "r.txt"})
      if (fs::exists(p)) out[p] = ReadFileBytes(p);
    return out;
  }
};

TEST_P(PrintedStaysPrintedTest, AStopAfterTheDevicePrintedIsAnsweredPrintedAtTheNextStart) {
  const StopRow& row = GetParam();
  WriteFileBytes(scan / "r.txt", "S^r\r\n");
  const QString key = KeyOf(scan / "r.txt");
  Start();
  const auto at = row.At;
  post->SetStepHookForTests([at](TReceiptPostProcessor::TPostStep AStep) {
    if (AStep == at) throw TKilled{};
  });
  Passes(1);  // the stop: the pass handler sees the throw, the thread ends there
  ASSERT_EQ(device->Prints.size(), 1u);
  EXPECT_EQ(StateOnDisk(key), row.StateAtStop);
  if (std::string(row.StateAtStop) == "OK") {
    // The numbers; from the answers staged on, the mark that they were
    // written; from the next save on, the mark that they are placed.
    const std::string journal = ReadFileBytes(prog / "bonuri_trimise.txt");
    EXPECT_NE(journal.find(std::string("\tr.txt\tNR=101;DOC=1101;Z=7;FP=1;") + row.MarksAtStop + "JV=2" +
                           intaketest::FolderMarks(scan) + "\r\n"),
              std::string::npos)
        << journal;
  }
  const auto before = Answers();
  for (const auto& [path, text] : before)
    EXPECT_TRUE(text == kAnswer || text == kCompatible) << path << ": " << text;

  Start();
  // Every answer written after the start is the printed one.
  post->SetStepHookForTests([&](TReceiptPostProcessor::TPostStep) {
    for (const auto& [path, text] : Answers())
      EXPECT_TRUE(text == kAnswer || text == kCompatible) << path << ": " << text;
  });
  Passes(3);
  EXPECT_EQ(device->Prints.size(), 1u);
  EXPECT_EQ(ReadFileBytes(scan / "BonANSWER" / "r.txt"), kAnswer);
  EXPECT_EQ(ReadFileBytes(prog / "Raspuns" / "r.txt"), kCompatible);
  EXPECT_EQ(ReadFileBytes(shop / "Raspuns" / "r.txt"), kCompatible);
  EXPECT_TRUE(fs::exists(scan / "BonOK" / "r.txt"));
  EXPECT_FALSE(fs::exists(scan / "BonERR" / "r.txt"));
  EXPECT_FALSE(fs::exists(scan / "r.txt"));
  EXPECT_EQ(StateOnDisk(key), "MUTAT");
  for (const auto& [path, text] : before) EXPECT_EQ(ReadFileBytes(path), text) << path;
}

INSTANTIATE_TEST_SUITE_P(
    PostSteps, PrintedStaysPrintedTest,
    ::testing::Values(
        StopRow{"JournalPrinted", TReceiptPostProcessor::TPostStep::psJournalPrinted, "OK", ""},
        StopRow{"AnswerWritten", TReceiptPostProcessor::TPostStep::psAnswerWritten, "OK", ""},
        StopRow{"CompatibleWritten", TReceiptPostProcessor::TPostStep::psCompatibleWritten, "OK", ""},
        StopRow{"JournalDone", TReceiptPostProcessor::TPostStep::psJournalDone, "OK", "ANS=1;"},
        StopRow{"JournalPlaced", TReceiptPostProcessor::TPostStep::psJournalPlaced, "OK", "ANS=1;PL=1;"},
        StopRow{"AnswersPlaced", TReceiptPostProcessor::TPostStep::psAnswersPlaced, "OK", "ANS=1;PL=1;"},
        StopRow{"Moved", TReceiptPostProcessor::TPostStep::psMoved, "MUTAT", ""}),
    [](const auto& info) { return std::string(info.param.Name); });

// An answer missing after a stop: written again from the journal's numbers
// only when no answer of the receipt can have been shown (the stop came
// before the mark that they are placed; a staged one lost meanwhile); once
// they were placed, the sales program may have read and taken it, and
// nothing is written again. An answer there is kept as it is.
using AnswersAfterAStopTest = intaketest::FakeDeviceScanFixture;

TEST_F(AnswersAfterAStopTest, AMissingAnswerIsWrittenFromTheJournalsNumbersOnlyWhileNoneWasShown) {
  using TStep = TReceiptPostProcessor::TPostStep;
  const struct {
    const char* Name;
    TStep At;
    fs::path Lost;  // relative to the program folder
    bool WrittenAgain;
  } rows[] = {
      {"staged, not placed: a staged answer lost", TStep::psJournalDone, "Raspuns/.r.txt.vornak-raspuns.tmp", true},
      {"placed: the answer taken by the sales program", TStep::psAnswersPlaced, "Raspuns/r.txt", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    for (const fs::path& folder : {scan / "BonOK", scan / "BonANSWER", prog / "Raspuns", shop / "Raspuns"})
      fs::remove_all(folder);
    fs::remove(prog / "bonuri_trimise.txt");
    WriteFileBytes(scan / "r.txt", "S^r\r\n");
    const QString key = KeyOf(scan / "r.txt");
    const std::size_t prints = device->Prints.size();
    Start();
    const TStep at = row.At;
    post->SetStepHookForTests([at](TStep AStep) {
      if (AStep == at) throw TKilled{};
    });
    Passes(1);
    ASSERT_TRUE(fs::exists(prog / row.Lost));
    fs::remove(prog / row.Lost);
    // Once placed, an answer there stands as it is.
    if (!row.WrittenAgain) WriteFileBytes(scan / "BonANSWER" / "r.txt", "kept as it was");
    Start();
    Passes(2);
    EXPECT_EQ(device->Prints.size(), prints + 1);
    const std::string compatible = "BONOK=1\r\nNRBON=" + std::to_string(device->NextBill) + "\r\nNRDOC=" +
                                   std::to_string(device->NextBill + 1000) + "\r\nNRZ=7";
    if (row.WrittenAgain)
      EXPECT_EQ(ReadFileBytes(prog / "Raspuns" / "r.txt"), compatible);
    else
      EXPECT_FALSE(fs::exists(prog / "Raspuns" / "r.txt"));
    EXPECT_EQ(ReadFileBytes(shop / "Raspuns" / "r.txt"), compatible);
    const std::string answer = ReadFileBytes(scan / "BonANSWER" / "r.txt");
    if (row.WrittenAgain)
      EXPECT_NE(answer.find("nFNum=" + std::to_string(device->NextBill) + "\r\n"), std::string::npos) << answer;
    else
      EXPECT_EQ(answer, "kept as it was");
    EXPECT_TRUE(fs::exists(scan / "BonOK" / "r.txt"));
    EXPECT_EQ(StateOnDisk(key), "MUTAT");
  }
}

}  // namespace VORNAK_UNITY_ID
}  // namespace

namespace {
namespace VORNAK_UNITY_ID {

// The same receipt until its first answer: a sales program that, seeing no
// answer while the device was slow, renamed the same content over the same
// name gets that receipt once; after the answer, the same name and content
// is the next customer's receipt and prints.
// Writes AContent under AName as a sales program does: a temporary name,
// then a rename over the name.
void HandOver(const fs::path& AFolder, const std::string& AName, const std::string& AContent) {
  WriteFileBytes(AFolder / (AName + ".tmp"), AContent);
  fs::rename(AFolder / (AName + ".tmp"), AFolder / AName);
}

class SameReceiptUntilAnsweredTest : public intaketest::FakeDeviceScanFixture {
 protected:
  // After a stop that left "bon.txt" printed once: the sales program takes
  // it away and hands the same content over again under its name, and the
  // program starts again. It prints as the next receipt.
  void TheSameAgainPrintsAfterAStart() {
    fs::remove(scan / "bon.txt");
    HandOver(scan, "bon.txt", "S^r\r\n");
    Start();
    Passes(3);
    EXPECT_EQ(device->Prints.size(), 2u);
    EXPECT_FALSE(fs::exists(scan / "bon.txt"));
  }
};

TEST_F(SameReceiptUntilAnsweredTest, HandedOverAgainWhileItPrintedPrintsOnce) {
  HandOver(scan, "r.txt", "S^r\r\n");
  device->Scripts.push_back([this](const QString&, TFiscalReceiptProcessInfo& AInfo) {
    HandOver(scan, "r.txt", "S^r\r\n");  // the answer is late: handed over again
    // A file stamped in the tick of the answer counts as put there after it.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    AInfo.Ok = true;
    AInfo.FiscalPrinted = true;
    AInfo.AfterLastBillNumber = 101;
    AInfo.AfterBillCount = 1101;
    AInfo.ZNumber = 7;
    return TFiscalOperationResult::Ok("ProcessReceiptFile");
  });
  Start();
  Passes(3);
  EXPECT_EQ(device->Prints.size(), 1u);
  EXPECT_FALSE(fs::exists(scan / "r.txt"));
  EXPECT_EQ(ReadFileBytes(scan / "BonOK" / "r.txt"), "S^r\r\n");
  EXPECT_EQ(ReadFileBytes(prog / "Raspuns" / "r.txt"), kCompatible);
}

TEST_F(SameReceiptUntilAnsweredTest, HandedOverAfterItsAnswerIsTheNextReceipt) {
  HandOver(scan, "r.txt", "S^r\r\n");
  Start();
  bool handedOver = false;
  post->SetStepHookForTests([this, &handedOver](TReceiptPostProcessor::TPostStep AStep) {
    if (AStep != TReceiptPostProcessor::TPostStep::psAnswersPlaced || handedOver) return;
    handedOver = true;
    // The sales program reads the answer, then hands over the next one.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    HandOver(scan, "r.txt", "S^r\r\n");
  });
  Passes(3);
  EXPECT_EQ(device->Prints.size(), 2u);
  EXPECT_FALSE(fs::exists(scan / "r.txt"));
}

// A stop after the answers, before the file left the folder; the sales
// program, which had its answer, took the file away and handed over the
// next customer's identical receipt under the same fixed name.
TEST_F(SameReceiptUntilAnsweredTest, TheNextCustomersIdenticalReceiptPrintsAfterAStop) {
  HandOver(scan, "bon.txt", "S^r\r\n");
  Start();
  post->SetStepHookForTests([](TReceiptPostProcessor::TPostStep AStep) {
    if (AStep == TReceiptPostProcessor::TPostStep::psAnswersPlaced) throw TKilled{};
  });
  Passes(1);
  ASSERT_EQ(device->Prints.size(), 1u);
  fs::remove(scan / "BonANSWER" / "bon.txt");
  TheSameAgainPrintsAfterAStart();
  EXPECT_TRUE(fs::exists(scan / "BonOK" / "bon.txt"));
  EXPECT_NE(ReadFileBytes(scan / "BonANSWER" / "bon.txt").find("nFNum=102"), std::string::npos);
}

// A journal of an earlier build, which saved the mark after the answers:
// cut between them, the answer on disk names the receipt's number, so the
// start counts it answered.
TEST_F(SameReceiptUntilAnsweredTest, AnAnswerOnDiskCountsAsTheMarkAtAStart) {
  HandOver(scan, "bon.txt", "S^r\r\n");
  Start();
  post->SetStepHookForTests([](TReceiptPostProcessor::TPostStep AStep) {
    if (AStep == TReceiptPostProcessor::TPostStep::psCompatibleWritten) throw TKilled{};
  });
  Passes(1);
  ASSERT_EQ(device->Prints.size(), 1u);
  EXPECT_EQ(ReadFileBytes(prog / "bonuri_trimise.txt").find("ANS=1"), std::string::npos);
  // As the earlier build left them: the answers under their own names.
  for (const fs::path& folder : {scan / "BonANSWER", prog / "Raspuns", shop / "Raspuns"})
    fs::rename(folder / ".bon.txt.vornak-raspuns.tmp", folder / "bon.txt");
  TheSameAgainPrintsAfterAStart();
}

// No answer takes its name before the journal's mark that the receipt is
// answered. A stop anywhere before that mark has shown no answer: the same
// content handed over again under the name is still that receipt, answered
// with its own number and never printed again. A stop after the mark (and
// after the one that they are placed), before the answers took their
// names: the start puts them into place, and
// the same content put under the name before that (nobody could have read
// an answer) is still that receipt too.
TEST_F(SameReceiptUntilAnsweredTest, HandedOverAgainBeforeAnyAnswerWasShownIsThatReceipt) {
  using TStep = TReceiptPostProcessor::TPostStep;
  for (const TStep at : {TStep::psJournalPrinted, TStep::psAnswerWritten, TStep::psCompatibleWritten,
                         TStep::psJournalDone, TStep::psJournalPlaced}) {
    SCOPED_TRACE(static_cast<int>(at));
    const std::string name = "bon" + std::to_string(static_cast<int>(at)) + ".txt";
    HandOver(scan, name, "S^r\r\n");
    const std::size_t printsBefore = device->Prints.size();
    Start();
    post->SetStepHookForTests([at, this, name](TStep AStep) {
      // Whenever the program stops, no answer of it stands under its name.
      for (const fs::path& p : {scan / "BonANSWER" / name, prog / "Raspuns" / name, shop / "Raspuns" / name})
        EXPECT_FALSE(fs::exists(p)) << p;
      if (AStep == at) throw TKilled{};
    });
    Passes(1);
    ASSERT_EQ(device->Prints.size(), printsBefore + 1);
    // The sales program, which has no answer, hands the same receipt over
    // again.
    HandOver(scan, name, "S^r\r\n");
    Start();
    Passes(3);
    EXPECT_EQ(device->Prints.size(), printsBefore + 1);
    EXPECT_FALSE(fs::exists(scan / name));
    EXPECT_EQ(ReadFileBytes(scan / "BonOK" / name), "S^r\r\n");
    const std::string printed = "BONOK=1\r\nNRBON=" + std::to_string(device->NextBill) + "\r\n";
    EXPECT_EQ(ReadFileBytes(prog / "Raspuns" / name).rfind(printed, 0), 0u);
    EXPECT_EQ(ReadFileBytes(shop / "Raspuns" / name).rfind(printed, 0), 0u);
    EXPECT_NE(ReadFileBytes(scan / "BonANSWER" / name).find("nFNum=" + std::to_string(device->NextBill)),
              std::string::npos);
  }
}

// A stop after the journal's mark, before the answers took their names:
// the start puts them into place as they were written, for a printed
// receipt as for a refused one (whose entry keeps no text to write them
// again from), also when the sales program has taken the file away since.
TEST_F(SameReceiptUntilAnsweredTest, AnswersLeftStagedByAStopTakeTheirNamesAtTheStart) {
  const std::string refused = "BONOK=0\r\nERRCODE=\r\nERRINFO=Cota TVA necunoscuta";
  for (const bool ok : {true, false}) {
    for (const bool fileTaken : {false, true}) {
      SCOPED_TRACE(testing::Message() << (ok ? "printed" : "refused") << (fileTaken ? ", file taken away" : ""));
      const std::string name = std::string(ok ? "p" : "r") + (fileTaken ? "1" : "2") + ".txt";
      HandOver(scan, name, "S^r\r\n");
      if (!ok)
        device->Scripts.push_back([](const QString&, TFiscalReceiptProcessInfo& AInfo) {
          AInfo.ErrorMessage = QStringLiteral("Cota TVA necunoscuta");
          AInfo.RefusedForContent = true;
          AInfo.Stage = TReceiptAttemptStage::rasNothing;
          return TFiscalOperationResult::Fail("ProcessReceiptFile", "", AInfo.ErrorMessage);
        });
      Start();
      post->SetStepHookForTests([](TReceiptPostProcessor::TPostStep AStep) {
        if (AStep == TReceiptPostProcessor::TPostStep::psJournalDone) throw TKilled{};
      });
      Passes(1);
      EXPECT_FALSE(fs::exists(prog / "Raspuns" / name));
      if (fileTaken) fs::remove(scan / name);
      const std::size_t prints = device->Prints.size();
      Start();
      Passes(2);
      EXPECT_EQ(device->Prints.size(), prints);
      const std::string expected =
          ok ? "BONOK=1\r\nNRBON=" + std::to_string(device->NextBill) + "\r\nNRDOC=" +
                   std::to_string(device->NextBill + 1000) + "\r\nNRZ=7"
             : refused;
      EXPECT_EQ(ReadFileBytes(prog / "Raspuns" / name), expected);
      EXPECT_EQ(ReadFileBytes(shop / "Raspuns" / name), expected);
      EXPECT_NE(ReadFileBytes(scan / "BonANSWER" / name).find(ok ? "ErrorCode=0" : "ErrorCode=1"),
                std::string::npos);
      EXPECT_FALSE(fs::exists(scan / name));
      if (!fileTaken) {
        EXPECT_TRUE(fs::exists(scan / (ok ? "BonOK" : "BonERR") / name));
      }
      for (const fs::path& folder : {scan / "BonANSWER", prog / "Raspuns", shop / "Raspuns"})
        EXPECT_FALSE(fs::exists(folder / ("." + name + ".vornak-raspuns.tmp"))) << folder;
    }
  }
}

// The reproduced fault: the program stopped right after its first answer
// for a receipt stood under its name; the sales program read that answer,
// took it away and handed over the next customer's identical receipt under
// the same name. After the start the next receipt prints with its own
// number: the mark was saved before any answer was shown.
TEST_F(SameReceiptUntilAnsweredTest, TheNextCustomerAfterTheFirstAnswerWasReadPrints) {
  HandOver(scan, "bon.txt", "S^r\r\n");
  Start();
  bool shown = false;
  post->SetStepHookForTests([this, &shown](TReceiptPostProcessor::TPostStep) {
    shown = fs::exists(scan / "BonANSWER" / "bon.txt") || fs::exists(prog / "Raspuns" / "bon.txt") ||
            fs::exists(shop / "Raspuns" / "bon.txt");
    if (shown) throw TKilled{};
  });
  Passes(1);
  ASSERT_TRUE(shown);
  ASSERT_EQ(device->Prints.size(), 1u);
  // The sales program consumes the answer, and the next customer buys the
  // same.
  for (const fs::path& p : {scan / "BonANSWER" / "bon.txt", prog / "Raspuns" / "bon.txt",
                            shop / "Raspuns" / "bon.txt"})
    fs::remove(p);
  TheSameAgainPrintsAfterAStart();
  EXPECT_EQ(ReadFileBytes(prog / "Raspuns" / "bon.txt"), "BONOK=1\r\nNRBON=102\r\nNRDOC=1102\r\nNRZ=7");
}

// An answer that cannot be written (no descriptors, a full disk), the
// program's own or a compatible one in an answer folder that is there: the
// file stays in the folder, nothing is printed again, no answer is shown
// anywhere meanwhile, and the answers are all written once they can be,
// also after a restart.
TEST_F(SameReceiptUntilAnsweredTest, AnAnswerThatCouldNotBeWrittenIsWrittenLater) {
  int n = 0;
  for (const fs::path& blocked : {scan / "BonANSWER", prog / "Raspuns", shop / "Raspuns"}) {
    for (const bool restart : {false, true}) {
      SCOPED_TRACE(testing::Message() << blocked << (restart ? ", after a restart" : ", running"));
      const std::string name = "r" + std::to_string(++n) + ".txt";
      HandOver(scan, name, "S^" + name + "\r\n");
      fs::create_directories(blocked / name / "inner");
      const std::size_t printsBefore = device->Prints.size();
      Start();
      Passes(2);
      EXPECT_EQ(device->Prints.size(), printsBefore + 1);
      EXPECT_TRUE(fs::exists(scan / name));
      EXPECT_FALSE(fs::exists(scan / "BonOK" / name));
      for (const fs::path& folder : {scan / "BonANSWER", prog / "Raspuns", shop / "Raspuns"})
        EXPECT_TRUE(!fs::exists(folder / name) || fs::is_directory(folder / name)) << folder;
      fs::remove_all(blocked / name);
      if (restart) Start();
      Passes(2);
      EXPECT_EQ(device->Prints.size(), printsBefore + 1);
      EXPECT_TRUE(fs::exists(scan / "BonOK" / name));
      EXPECT_NE(ReadFileBytes(scan / "BonANSWER" / name).find("ErrorCode=0"), std::string::npos);
      const std::string printed = "BONOK=1\r\nNRBON=" + std::to_string(device->NextBill) + "\r\n";
      EXPECT_EQ(ReadFileBytes(prog / "Raspuns" / name).rfind(printed, 0), 0u);
      EXPECT_EQ(ReadFileBytes(shop / "Raspuns" / name).rfind(printed, 0), 0u);
    }
  }
}


// A stop after the journal's mark that the receipt is answered but before
// its answers took their names; meanwhile the staged answers are lost and
// the sales program deletes the receipt's file. The start writes its answers
// again from the journal's numbers under its name (never printed again);
// once they took their names, a later start never writes them again, even
// when the sales program has read and removed them.
TEST_F(AnswersAfterAStopTest, AnswersLostWithTheirFileAreWrittenAgainFromTheNumbersOnce) {
  WriteFileBytes(scan / "r.txt", "S^r\r\n");
  const QString key = KeyOf(scan / "r.txt");
  Start();
  post->SetStepHookForTests([](TReceiptPostProcessor::TPostStep AStep) {
    if (AStep == TReceiptPostProcessor::TPostStep::psJournalDone) throw TKilled{};
  });
  Passes(1);
  ASSERT_EQ(device->Prints.size(), 1u);
  for (const fs::path& folder : {scan / "BonANSWER", prog / "Raspuns", shop / "Raspuns"})
    for (const auto& e : fs::directory_iterator(folder)) fs::remove(e.path());
  fs::remove(scan / "r.txt");
  Start();
  Passes(2);
  EXPECT_EQ(device->Prints.size(), 1u);
  EXPECT_EQ(ReadFileBytes(scan / "BonANSWER" / "r.txt"), kAnswer);
  EXPECT_EQ(ReadFileBytes(prog / "Raspuns" / "r.txt"), kCompatible);
  EXPECT_EQ(ReadFileBytes(shop / "Raspuns" / "r.txt"), kCompatible);
  EXPECT_EQ(StateOnDisk(key), "OK");
  // Read and removed by the sales program: never written again.
  for (const fs::path& p : {scan / "BonANSWER" / "r.txt", prog / "Raspuns" / "r.txt", shop / "Raspuns" / "r.txt"})
    fs::remove(p);
  Start();
  Passes(2);
  EXPECT_FALSE(fs::exists(scan / "BonANSWER" / "r.txt"));
  EXPECT_FALSE(fs::exists(prog / "Raspuns" / "r.txt"));
  EXPECT_EQ(device->Prints.size(), 1u);
}

}  // namespace VORNAK_UNITY_ID
}  // namespace

namespace {
namespace VORNAK_UNITY_ID {

// Receipts back to back: a receipt's move to "BonOK" reaches the journal
// on disk with the next receipt's save, or at the end of the pass that has
// nothing more to take. A stop before that leaves the entry answered and
// placed: the start neither prints it again nor writes an answer the sales
// program has taken.
class BackToBackTest : public intaketest::FakeDeviceScanFixture {
 protected:
  int PrintsOf(const QString& AName) const {
    int count = 0;
    for (const auto& print : device->Prints) count += print.Name == AName ? 1 : 0;
    return count;
  }
};

TEST_F(BackToBackTest, AMoveSavedWithTheNextReceiptIsNeverLostToAStop) {
  for (const bool stopped : {false, true}) {
    SCOPED_TRACE(stopped ? "a stop after the first receipt" : "no stop");
    for (const fs::path& folder : {scan / "BonOK", scan / "BonANSWER", prog / "Raspuns", shop / "Raspuns"})
      fs::remove_all(folder);
    fs::remove(prog / "bonuri_trimise.txt");
    device->Prints.clear();
    WriteFileBytes(scan / "a.txt", "S^a\r\n");
    WriteFileBytes(scan / "b.txt", "S^b\r\n");
    const QString a = KeyOf(scan / "a.txt");
    const QString b = KeyOf(scan / "b.txt");
    Start();
    Passes(1);
    ASSERT_TRUE(fs::exists(scan / "BonOK" / "a.txt"));
    ASSERT_TRUE(fs::exists(scan / "b.txt"));
    // "b.txt" waits: the move of "a.txt" goes with its save.
    EXPECT_EQ(StateOnDisk(a), "OK");
    if (stopped) {
      // The sales program takes the answers; the program stops (no pass
      // ends) and starts again.
      for (const fs::path& answer : {scan / "BonANSWER" / "a.txt", prog / "Raspuns" / "a.txt",
                                     shop / "Raspuns" / "a.txt"})
        ASSERT_TRUE(fs::remove(answer)) << answer;
      Start();
    }
    Passes(3);
    EXPECT_EQ(PrintsOf("a.txt"), 1);
    EXPECT_EQ(PrintsOf("b.txt"), 1);
    EXPECT_TRUE(fs::exists(scan / "BonOK" / "a.txt"));
    EXPECT_TRUE(fs::exists(scan / "BonOK" / "b.txt"));
    EXPECT_EQ(fs::exists(scan / "BonANSWER" / "a.txt"), !stopped);
    EXPECT_EQ(fs::exists(prog / "Raspuns" / "a.txt"), !stopped);
    EXPECT_EQ(fs::exists(shop / "Raspuns" / "a.txt"), !stopped);
    EXPECT_TRUE(fs::exists(scan / "BonANSWER" / "b.txt"));
    // The last receipt's move is on disk once its pass ends; the first's
    // with it unless a stop came between.
    EXPECT_EQ(StateOnDisk(b), "MUTAT");
    EXPECT_EQ(StateOnDisk(a), stopped ? "OK" : "MUTAT");
  }
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
