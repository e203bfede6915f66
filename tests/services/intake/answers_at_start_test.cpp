// What a start writes for the journal entries a stop left behind: an
// answer the sales program may have read and taken is never written again,
// one nobody could have seen is not lost, an entry without this program's
// marks (an older program's, a restored backup) gets a history line only,
// and a long journal costs the first receipt nothing per entry.
#include "tests/services/intake/fake_scan_fixture.h"
#include "tests/services/intake/soak_answer_taker.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <csignal>
#include <filesystem>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace {
namespace VORNAK_UNITY_ID {

using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;
namespace fs = std::filesystem;

// A receipt printed with 41 (document 90, Z 7), as its answers say it.
const std::string kPrintedCompatible = "BONOK=1\r\nNRBON=41\r\nNRDOC=90\r\nNRZ=7";
const std::string kInterruptedCompatible = "BONOK=0\r\nERRCODE=\r\nERRINFO=" + intaketest::kInterrupted;
// What a stop left under the staged name, and what another program left
// under the receipt's own name.
const std::string kStagedText = "answer left staged";
const std::string kForeignText = "someone else's answer";

class AnswersAtStartTest : public intaketest::FakeDeviceScanFixture {
 protected:
  // The three folders a receipt's answers go to: "BonANSWER", "Raspuns" in
  // the program's folder, "Raspuns" beside the scan folder.
  std::vector<fs::path> Folders() const { return {scan / "BonANSWER", prog / "Raspuns", shop / "Raspuns"}; }
  // Each folder's answer under ANAME ("" when none).
  std::vector<std::string> AnswersOf(const std::string& AName) const {
    std::vector<std::string> out;
    for (const fs::path& folder : Folders())
      out.push_back(fs::exists(folder / AName) ? ReadFileBytes(folder / AName) : std::string());
    return out;
  }
  // The journal written as another run left it: ALines after the
  // byte-order mark.
  void WriteJournal(const std::string& ALines) { WriteFileBytes(prog / "bonuri_trimise.txt", "\xEF\xBB\xBF" + ALines); }
  // The answer folders emptied, and the thread gone, for the next row.
  void FreshAnswerFolders() {
    thread.reset();
    for (const fs::path& folder : Folders()) {
      fs::remove_all(folder);
      fs::create_directories(folder);
    }
  }
  // The sales program reads every answer under AName and deletes it.
  void TakeAnswers(const std::string& AName) {
    for (const fs::path& folder : Folders()) fs::remove(folder / AName);
  }
  int NoAnswerLines() const {
    int n = 0;
    for (const auto& line : history->Lines)
      n += line.Text.contains(QStringLiteral("nu se scrie niciun raspuns")) ? 1 : 0;
    return n;
  }
};

// Each kind of entry a start may meet for "r.txt", its file gone: what
// stands in each answer folder afterwards ("printed": the answers of the
// numbers kept; "interrupted"; "staged": what waited under the staged name,
// put in place; "foreign": what lay under the name, kept; "": nothing), and
// whether the history says that no answer is written. Then the sales
// program takes whatever stands, the program starts again, and nothing is
// written again.
TEST_F(AnswersAtStartTest, EachEntryLeftByAStopIsAnsweredAtMostOnce) {
  const std::string numbers = "NR=41;DOC=90;Z=7;FP=1";
  struct TRow {
    const char* Name;
    std::string Line;                 // the entry's line, without its end
    std::vector<int> StagedIn;        // folders (by index) holding a staged answer
    std::vector<int> ForeignIn;       // folders holding a file under the name
    std::vector<std::string> After;   // per folder
    bool NoAnswerLine;
  };
  const std::string head = "\tk|41|41|d41\t2026-01-05 10:00:00\tr.txt";
  const TRow rows[] = {
      {"placed, two answers still staged", "OK" + head + "\t" + numbers + ";ANS=1;PL=1;JV=2", {0, 1}, {},
       {"staged", "staged", ""}, false},
      {"placed, every answer taken", "OK" + head + "\t" + numbers + ";ANS=1;PL=1;JV=2", {}, {}, {"", "", ""}, false},
      {"staged, not placed", "OK" + head + "\t" + numbers + ";ANS=1;JV=2", {0}, {},
       {"staged", "printed", "printed"}, false},
      {"printed, never staged", "OK" + head + "\t" + numbers + ";JV=2", {}, {}, {"printed", "printed", "printed"},
       false},
      {"printed, never staged, the name holds an answer", "OK" + head + "\t" + numbers + ";JV=2", {}, {1},
       {"", "foreign", ""}, true},
      {"sent, never answered", "TRIMIS" + head + "\tBNR=40;BDOC=89;BZ=7;JV=2", {}, {},
       {"interrupted", "interrupted", "interrupted"}, false},
      {"sent, the name holds an answer", "TRIMIS" + head + "\tBNR=40;BDOC=89;BZ=7;JV=2", {}, {0},
       {"foreign", "", ""}, true},
      {"recorded unanswered: its name held another receipt", "OK" + head + "\t" + numbers + ";NANS=1;JV=2", {}, {},
       {"", "", ""}, false},
      {"older program, answered", "OK" + head + "\t" + numbers + ";ANS=1", {0}, {}, {"", "", ""}, true},
      {"older program, printed", "OK" + head + "\t" + numbers, {}, {}, {"", "", ""}, true},
      {"older program, OK alone", "OK" + head, {}, {}, {"", "", ""}, true},
      {"older program, sent", "TRIMIS" + head + "\tBNR=40;BDOC=89;BZ=7", {}, {}, {"", "", ""}, true},
      {"older program, refused", "EROARE" + head, {}, {}, {"", "", ""}, true},
      {"older program, placed", "OK" + head + "\t" + numbers + ";ANS=1;PL=1", {}, {}, {"", "", ""}, false},
      {"moved", "MUTAT" + head, {}, {}, {"", "", ""}, false},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Name);
    FreshAnswerFolders();
    WriteJournal(row.Line + "\r\n");
    for (const int i : row.StagedIn) WriteFileBytes(Folders()[i] / ".r.txt.vornak-raspuns.tmp", kStagedText);
    for (const int i : row.ForeignIn) WriteFileBytes(Folders()[i] / "r.txt", kForeignText);
    Start();
    Passes(3);
    EXPECT_TRUE(device->Prints.empty());
    const std::vector<std::string> answers = AnswersOf("r.txt");
    for (size_t i = 0; i < answers.size(); ++i) {
      SCOPED_TRACE(Folders()[i].string());
      const std::string& want = row.After[i];
      const std::string& got = answers[i];
      if (want.empty()) {
        EXPECT_EQ(got, "");
      } else if (want == "staged") {
        EXPECT_EQ(got, kStagedText);
      } else if (want == "foreign") {
        EXPECT_EQ(got, kForeignText);
      } else if (i == 0) {  // "BonANSWER": the program's own format
        EXPECT_NE(got.find(want == "printed" ? "ErrorCode=0\r\nSlipNumber=90\r\nnZrep=7\r\nnFNum=41\r\n"
                                             : "ErrorCode=1\r\nErrorMessage=" + intaketest::kInterrupted + "\r\n"),
                  std::string::npos)
            << got;
      } else {
        EXPECT_EQ(got, want == "printed" ? kPrintedCompatible : kInterruptedCompatible);
      }
    }
    EXPECT_EQ(NoAnswerLines(), row.NoAnswerLine ? 1 : 0);
    // Nothing is written twice: the sales program takes what stands, and
    // the next start writes nothing.
    TakeAnswers("r.txt");
    Start();
    Passes(3);
    EXPECT_EQ(AnswersOf("r.txt"), (std::vector<std::string>{"", "", ""}));
    EXPECT_TRUE(device->Prints.empty());
  }
}

// An entry whose file is still in the scan folder at a start, its answers
// gone (the sales program took them): an older program's entry cannot tell
// whether they were shown, so none is written again, and the history says
// so once; the file goes to "BonOK". This program's entry of a receipt
// printed and never answered gets its answers from the numbers kept.
TEST_F(AnswersAtStartTest, AnOlderProgramsEntryWhoseFileIsStillThereIsNeverAnsweredAgain) {
  struct TRow {
    const char* Name;
    std::string Data;  // the entry's fifth field
    bool Answered;     // its answers are written at the start
  };
  const TRow rows[] = {
      {"older program, printed", "NR=41;DOC=90;Z=7;FP=1", false},
      {"older program, answered", "NR=41;DOC=90;Z=7;FP=1;ANS=1", false},
      {"this program, printed, never answered", "NR=41;DOC=90;Z=7;FP=1;JV=2", true},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Name);
    FreshAnswerFolders();
    fs::remove_all(scan / "BonOK");
    WriteFileBytes(scan / "r.txt", "S^Paine^100^1000^buc^1^1\r\n");
    WriteJournal("OK\t" + KeyOf(scan / "r.txt").toStdString() + "\t2026-01-05 10:00:00\tr.txt\t" + row.Data +
                 "\r\n");
    Start();
    Passes(3);
    EXPECT_TRUE(device->Prints.empty());
    EXPECT_FALSE(fs::exists(scan / "r.txt"));
    EXPECT_EQ(ReadFileBytes(scan / "BonOK" / "r.txt"), "S^Paine^100^1000^buc^1^1\r\n");
    const std::vector<std::string> answers = AnswersOf("r.txt");
    if (row.Answered) {
      EXPECT_NE(answers[0].find("ErrorCode=0\r\nSlipNumber=90\r\nnZrep=7\r\nnFNum=41\r\n"), std::string::npos)
          << answers[0];
      EXPECT_EQ(answers[1], kPrintedCompatible);
      EXPECT_EQ(answers[2], kPrintedCompatible);
    } else {
      EXPECT_EQ(answers, (std::vector<std::string>{"", "", ""}));
    }
    int told = 0;
    for (const auto& line : history->Lines)
      told += line.Text.startsWith(QStringLiteral("r.txt: OK din 2026-01-05 10:00:00 in lista bonurilor trimise")) &&
                      line.Text.endsWith(QStringLiteral(": raspunsurile lipsa nu se scriu din nou. Bonul NU a fost "
                                                        "retrimis."))
                  ? 1
                  : 0;
    EXPECT_EQ(told, row.Answered ? 0 : 1);
  }
}

// The reproduced fault: the program killed right after the answers of a
// printed receipt took their names, before its file left the scan folder;
// the sales program read the answers and deleted them (and, in the second
// case, took its file away as well). Started again, the program never
// writes them again: the sales program may be using the name for its next
// receipt already. The file still there goes to "BonOK"; nothing prints
// twice.
TEST_F(AnswersAtStartTest, AnswersTakenAfterAKillRightAfterTheyAppearedAreNeverWrittenAgain) {
  for (const bool fileTaken : {false, true}) {
    SCOPED_TRACE(fileTaken ? "the file taken away too" : "the file left in the folder");
    const std::string name = fileTaken ? "b.txt" : "a.txt";
    WriteFileBytes(scan / name, "S^r\r\n");
    const QString key = KeyOf(scan / name);
    // The journal is this process's to take only once the child is gone.
    thread.reset();
    const int status = intaketest::RunForkedChild(
        [&] {
          Start();
          post->SetStepHookForTests([&](TReceiptPostProcessor::TPostStep) {
            for (const fs::path& folder : Folders())
              if (fs::exists(folder / name)) ::raise(SIGKILL);
          });
          Passes(2);
        },
        [](pid_t) {});
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
    ASSERT_TRUE(fs::exists(scan / name));
    ASSERT_EQ(StateOnDisk(key), "OK");
    // The sales program reads what it finds and deletes it.
    bool read = false;
    for (const std::string& text : AnswersOf(name)) read = read || !text.empty();
    ASSERT_TRUE(read);
    TakeAnswers(name);
    if (fileTaken) fs::remove(scan / name);

    Start();
    Passes(3);
    EXPECT_TRUE(device->Prints.empty());
    EXPECT_EQ(AnswersOf(name), (std::vector<std::string>{"", "", ""}));
    EXPECT_EQ(fs::exists(scan / "BonOK" / name), !fileTaken);
    EXPECT_FALSE(fs::exists(scan / name));
  }
}

// The program killed once a printed receipt's answers were written under
// their staged names (and, in the second case, marked placed), none yet
// under its own name; while it was down the sales program, done waiting,
// handed its next receipt over under the same name. Started again (and
// again), the first receipt's answers never take the name: the sales
// program would read them as its next receipt's. The next receipt prints
// once, its answers are the only ones ever under the name, and nothing of
// the first is left staged to take it later.
TEST_F(AnswersAtStartTest, AnswersLeftStagedNeverTakeTheNameOfTheNextReceiptHandedOverUnderIt) {
  using TPostStep = TReceiptPostProcessor::TPostStep;
  // The step killed at, the file's name, the number its receipt printed on.
  const std::tuple<TPostStep, std::string, QString> cases[] = {{TPostStep::psJournalDone, "c.txt", "nr. 101 "},
                                                               {TPostStep::psJournalPlaced, "d.txt", "nr. 202 "}};
  for (const auto& [step, name, number] : cases) {
    SCOPED_TRACE(name);
    WriteFileBytes(scan / name, "S^first\r\n");
    thread.reset();
    const int status = intaketest::RunForkedChild(
        [&, step = step] {
          Start();
          post->SetStepHookForTests([&](TPostStep AStep) {
            if (AStep == step) ::raise(SIGKILL);
          });
          Passes(2);
        },
        [](pid_t) {});
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
    const std::string staged = "." + name + ".vornak-raspuns.tmp";
    ASSERT_TRUE(fs::exists(shop / "Raspuns" / staged));
    ASSERT_FALSE(fs::exists(shop / "Raspuns" / name));
    // The next customer's receipt, written aside and renamed onto the name.
    WriteFileBytes(scan / (name + ".part"), "S^next\r\n");
    fs::rename(scan / (name + ".part"), scan / name);
    device->NextBill = 200;
    device->Prints.clear();
    soaktest::TAnswerTaker taker(shop / "Raspuns");
    taker.Own(name, 1);
    for (int start = 0; start < 2; ++start) {
      Start();
      Passes(3);
      // The first start tells the shop that the receipt before printed
      // (its number) and got no answer; the second has nothing to tell.
      int told = 0;
      for (const scantest::TToast& toast : toasts->Toasts)
        if (toast.FileName == QString::fromStdString(name) && toast.Title.endsWith(QStringLiteral("fara raspuns"))) {
          ++told;
          EXPECT_TRUE(toast.Text.contains(number)) << toast.Text.toStdString();
        }
      EXPECT_EQ(told, start == 0 ? 1 : 0);
    }
    thread.reset();
    taker.Drain();
    ASSERT_EQ(device->Prints.size(), 1u);
    const std::vector<soaktest::TAnswerTaker::TTaken> answers = taker.Of(1);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers.front().text, "BONOK=1\r\nNRBON=201\r\nNRDOC=1201\r\nNRZ=7");
    EXPECT_NE(AnswersOf(name)[0].find("nFNum=201\r\n"), std::string::npos) << AnswersOf(name)[0];
    EXPECT_EQ(AnswersOf(name)[1], answers.front().text);
    for (const fs::path& folder : Folders()) EXPECT_FALSE(fs::exists(folder / staged)) << folder;
  }
}

// A long journal (a restored backup, an older program's file): every kind
// of line an older program wrote, of files long gone, and entries of this
// program whose answers are placed. The start works the answer folders out
// once, not per entry (the third folder's setting is read once), tells of
// the entries left unanswered in a few lines, and the first receipt is
// printed and answered.
TEST_F(AnswersAtStartTest, ALongJournalIsGoneThroughOnceAndTheFirstReceiptIsAnswered) {
  constexpr int kLines = 20000;
  std::string lines;
  int unanswered = 0;
  for (int i = 0; i < kLines; ++i) {
    const std::string n = std::to_string(i);
    const std::string head = "\tk|" + n + "|" + n + "|d" + n + "\t2025-01-05 10:00:00\tb" + n + ".txt";
    switch (i % 5) {
      case 0: lines += "MUTAT" + head; break;
      case 1: lines += "OK" + head + "\tNR=" + n + ";DOC=" + n + ";Z=7;FP=1;ANS=1"; break;
      case 2: lines += "OK" + head; break;
      case 3: lines += "TRIMIS" + head; break;
      case 4: lines += "OK" + head + "\tNR=" + n + ";DOC=" + n + ";Z=7;FP=1;ANS=1;PL=1;JV=2"; break;
    }
    unanswered += i % 5 >= 1 && i % 5 <= 3 ? 1 : 0;
    lines += "\r\n";
  }
  WriteJournal(lines);
  Start();
  int folderReads = 0;
  post->SetFiscalNetFolderSource([&folderReads] {
    ++folderReads;
    return QString();
  });
  Passes(1);  // the start, nothing in the folder yet
  EXPECT_EQ(folderReads, 1);
  EXPECT_EQ(NoAnswerLines(), 10);
  EXPECT_EQ(history->Count(QStringLiteral("Inca %1 intrari din lista bonurilor trimise, ale unor fisiere care nu "
                                          "mai sunt in folder, nu au primit raspuns la pornire. Bonurile NU au "
                                          "fost retrimise.")
                               .arg(unanswered - 10)),
            1);
  // Nothing written (the scan folder's own folders not even made yet).
  for (const fs::path& folder : Folders())
    EXPECT_TRUE(!fs::exists(folder) || fs::is_empty(folder)) << folder;

  WriteFileBytes(scan / "nou.txt", "S^r\r\n");
  Passes(2);
  ASSERT_EQ(device->Prints.size(), 1u);
  EXPECT_TRUE(fs::exists(scan / "BonOK" / "nou.txt"));
  EXPECT_EQ(ReadFileBytes(prog / "Raspuns" / "nou.txt"), "BONOK=1\r\nNRBON=101\r\nNRDOC=1101\r\nNRZ=7");
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
