// A printed receipt stays printed when the program stops anywhere between
// the device's answer and the move to "BonOK": the journal says OK, with
// the numbers, before the first answer exists; a start that finds it writes
// the answers still missing from those numbers, keeps the ones there, and
// moves the file. An answer never changes from printed to anything else.
#include "tests/services/intake/fake_scan_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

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
    EXPECT_NE(ReadFileBytes(prog / "bonuri_trimise.txt").find("\tr.txt\tNR=101;DOC=1101;Z=7;FP=1\r\n"),
              std::string::npos);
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
        StopRow{"JournalPrinted", TReceiptPostProcessor::TPostStep::psJournalPrinted, "OK"},
        StopRow{"AnswerWritten", TReceiptPostProcessor::TPostStep::psAnswerWritten, "OK"},
        StopRow{"CompatibleWritten", TReceiptPostProcessor::TPostStep::psCompatibleWritten, "OK"},
        StopRow{"JournalDone", TReceiptPostProcessor::TPostStep::psJournalDone, "OK"},
        StopRow{"Moved", TReceiptPostProcessor::TPostStep::psMoved, "MUTAT"}),
    [](const auto& info) { return std::string(info.param.Name); });

// An answer lost after the stop (deleted by hand) is written again from the
// journal's numbers; the one still there is kept as it is.
using AnswersAfterAStopTest = intaketest::FakeDeviceScanFixture;

TEST_F(AnswersAfterAStopTest, AMissingAnswerIsWrittenFromTheJournalsNumbers) {
  WriteFileBytes(scan / "r.txt", "S^r\r\n");
  const QString key = KeyOf(scan / "r.txt");
  Start();
  post->SetStepHookForTests([](TReceiptPostProcessor::TPostStep AStep) {
    if (AStep == TReceiptPostProcessor::TPostStep::psJournalDone) throw TKilled{};
  });
  Passes(1);
  fs::remove(prog / "Raspuns" / "r.txt");
  WriteFileBytes(scan / "BonANSWER" / "r.txt", "kept as it was");
  Start();
  Passes(2);
  EXPECT_EQ(device->Prints.size(), 1u);
  EXPECT_EQ(ReadFileBytes(prog / "Raspuns" / "r.txt"), kCompatible);
  EXPECT_EQ(ReadFileBytes(scan / "BonANSWER" / "r.txt"), "kept as it was");
  EXPECT_TRUE(fs::exists(scan / "BonOK" / "r.txt"));
  EXPECT_EQ(StateOnDisk(key), "MUTAT");
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
