// Rebuilding journal documents that the device refuses one by one from the
// whole journal of their Z period: on the emulator through a device object,
// and on hand-made Z journals through a scripted command function.
#include "tests/devices/datecs/datecs_ejournal_fixture.h"

namespace {
namespace VORNAK_UNITY_ID {

using datecstest::DatecsJournalTest;
using testsupport::DatecsJournal;
using testsupport::DatecsJournalDocument;
using Kind = TDatecsEJDocumentKind;
using Log = std::vector<std::pair<int, QStringList>>;

// A receipt whose "Z: BF:" line carries the TD number (index 4) and is
// followed by a closing line.
QStringList Receipt(int z, int bf, const QString& item) {
  return {QStringLiteral("SC EXEMPLU SRL"), QStringLiteral("CIF: RO18547290"), item,
          QStringLiteral("TOTAL 2.00"),
          QStringLiteral("Z:%1 BF:%2").arg(z, 4, 10, QLatin1Char('0')).arg(bf, 4, 10, QLatin1Char('0')),
          QStringLiteral("VA MULTUMIM")};
}

DatecsJournalDocument& AddReceipt(DatecsJournal& journal, int number, int z, int bf, const QString& item) {
  DatecsJournalDocument& d = journal.add(number, 1, z, bf, QStringLiteral("05-03-24 10:%1:00").arg(number % 60, 2, 10,
                                                                                                    QLatin1Char('0')),
                                         Receipt(z, bf, item));
  d.tdLines = {4};
  return d;
}

QString Text(const QStringList& lines) {
  QString text;
  for (const QString& l : lines) text += l + QStringLiteral("\r\n");
  return text;
}

QString Tagged(const QString& tag, int num, int rec, const QStringList& lines) {
  QString open = QStringLiteral("<%1 doc_num=\"%2\"").arg(tag).arg(num);
  if (rec > 0) open += QStringLiteral(" rec=\"%1\"").arg(rec);
  return open + QStringLiteral(">\r\n") + Text(lines) + QStringLiteral("\r\n</") + tag + QStringLiteral(">\r\n");
}

int Count(const Log& log, int cmd, const QStringList& params) {
  int n = 0;
  for (const auto& [c, p] : log)
    if (c == cmd && p == params) ++n;
  return n;
}

// Pure helpers ----------------------------------------------------------------------------

TEST(DatecsEJRecoveryHelpers, TDNumbers) {
  const std::vector<std::pair<QString, int>> cases = {
      {"Z:0007 BF:0042 TD:00000102", 102},
      {"Z:0007 BF:0042 TD:00000102   ", 102},
      {"TD:00000102\n", 102},         // "$" also before a final line break
      {"TD:12345678", 12345678},
      {"TD:0000010", 0},              // seven digits
      {"TD:000001023", 0},            // nine digits
      {"td:00000102", 0},             // case-sensitive
      {"TD:00000102 x", 0},           // not at the end
      {QString::fromUtf8("TD:\u0660\u0660\u0660\u0660\u0660\u0661\u0660\u0662"), 0},  // ASCII digits only
      {"", 0},
  };
  for (const auto& [line, number] : cases)
    EXPECT_EQ(TDatecsEJournalReader::ExtractTDNumber(line), number) << line.toStdString();
}

TEST(DatecsEJRecoveryHelpers, KindOfAText) {
  const std::vector<std::pair<QString, Kind>> cases = {
      {"RAPORT FISCAL ZILNIC\r\nZ:0007 BF:0001\r\n", Kind::dejRaportZ},
      {"sha-256 pentru z 7\r\n", Kind::dejRaportZ},
      {"PAINE\r\nZ:0007 BF:0042\r\n", Kind::dejBonFiscal},
      {"Z:7\t BF:42\r\n", Kind::dejBonFiscal},
      {"CLIENT\r\nCIF: RO1\r\nZ:0007 BF:0042\r\n", Kind::dejBonCui},
      {"client x cif\r\nZ:0007 BF:0042\r\n", Kind::dejBonCui},
      {"CLIENT\r\nZ:0007 BF:0042\r\n", Kind::dejBonFiscal},  // no fiscal code
      {"Z:7BF:42\r\n", Kind::dejBonNefiscal},
      {"z:0007 bf:0042\r\n", Kind::dejBonNefiscal},  // the pattern is case-sensitive
      {"INTRODUCERE NUMERAR\r\n", Kind::dejBonNefiscal},
  };
  for (const auto& [text, kind] : cases)
    EXPECT_EQ(TDatecsEJournalReader::ClassifyDocumentText(text), kind) << text.toStdString();
}

// On the emulator ---------------------------------------------------------------------------

class DatecsEJRecoveryTest : public DatecsJournalTest {
 protected:
  // 100, 101 and 103 selectable, 102 only in the Z journal; all of Z 7.
  void FourReceipts() {
    AddReceipt(journal_, 100, 7, 40, QStringLiteral("PAINE 1 x 2.00"));
    AddReceipt(journal_, 101, 7, 41, QStringLiteral("LAPTE 1 x 2.00"));
    AddReceipt(journal_, 102, 7, 42, QStringLiteral("APA 1 x 2.00")).refusedAlone = true;
    AddReceipt(journal_, 103, 7, 43, QStringLiteral("OUA 1 x 2.00"));
  }
  QStringList Lines(int number) const {
    for (const auto& d : journal_.documents)
      if (d.number == number) return d.deviceLines();
    return {};
  }
};

TEST_F(DatecsEJRecoveryTest, MissingDocumentBetweenItsNeighbours) {
  FourReceipts();
  auto reader = Reader();
  reader->SetRecoverMissingFromZ(true);
  QString text;
  const TFiscalOperationResult r = reader->ReportEJByZBillNum(100, 103, false, text);
  ASSERT_TRUE(r.Success) << r.ErrorMessage.toStdString();
  EXPECT_EQ(r.ErrorMessage, QStringLiteral("Documente recuperate din jurnalul Z: 102 (Z 7)."));
  EXPECT_EQ(text, Tagged("bon_fiscal", 100, 40, Lines(100)) + "\r\n" + Tagged("bon_fiscal", 101, 41, Lines(101)) +
                      "\r\n" + Tagged("bon_fiscal", 102, 42, Lines(102)) + "\r\n" +
                      Tagged("bon_fiscal", 103, 43, Lines(103)));
  Log log = JournalCommands();
  EXPECT_EQ(Count(log, 125, {"0", "7", "20"}), 1);
  // Texts already read are not read again for the output.
  EXPECT_EQ(Count(log, 125, {"0", "100", "0"}), 2);
}

TEST_F(DatecsEJRecoveryTest, LinesWithAnotherTDNumberAreNotTakenAndTheNumberIsSkipped) {
  FourReceipts();
  journal_.documents[2].lines[2] += QStringLiteral(" TD:00000099");
  auto reader = Reader();
  reader->SetRecoverMissingFromZ(true);
  QString text;
  const TFiscalOperationResult r = reader->ReportEJByZBillNum(100, 103, false, text);
  ASSERT_TRUE(r.Success) << r.ErrorMessage.toStdString();
  EXPECT_EQ(r.ErrorMessage, QStringLiteral("Documente negăsite în jurnalul casei, sărite: 102."));
  EXPECT_FALSE(text.contains(QStringLiteral("doc_num=\"102\"")));
  EXPECT_TRUE(text.contains(QStringLiteral("doc_num=\"103\"")));

  // Without recovery the numbers are only skipped, and no Z journal is read.
  emu_.withDevice([](auto& d) { d.clearRecords(); });
  reader = Reader();
  const TFiscalOperationResult plain = reader->ReportEJByZBillNum(100, 103, false, text);
  EXPECT_EQ(plain.ErrorMessage, QStringLiteral("Documente negăsite în jurnalul casei, sărite: 102."));
  EXPECT_EQ(Count(JournalCommands(), 125, {"0", "7", "20"}), 0);
}

TEST_F(DatecsEJRecoveryTest, DocumentAfterAZReportComesFromTheNextZ) {
  AddReceipt(journal_, 100, 7, 40, QStringLiteral("PAINE 1 x 2.00"));
  journal_.add(101, 2, 7, 7, QStringLiteral("05-03-24 22:00:00"), {"RAPORT FISCAL ZILNIC", "Z:0007"});
  AddReceipt(journal_, 102, 8, 1, QStringLiteral("APA 1 x 2.00")).refusedAlone = true;
  auto reader = Reader();
  reader->SetRecoverMissingFromZ(true);
  QString text;
  const TFiscalOperationResult r = reader->ReportEJByZBillNum(100, 102, false, text);
  ASSERT_TRUE(r.Success) << r.ErrorMessage.toStdString();
  EXPECT_EQ(r.ErrorMessage, QStringLiteral("Documente recuperate din jurnalul Z: 102 (Z 8)."));
  EXPECT_TRUE(text.endsWith(Tagged("bon_fiscal", 102, 1, Lines(102)))) << text.toStdString();
  EXPECT_TRUE(text.contains(Tagged("raport_z", 101, 7, {"RAPORT FISCAL ZILNIC", "Z:0007"})));
  const Log log = JournalCommands();
  EXPECT_EQ(Count(log, 125, {"0", "8", "20"}), 1);
  EXPECT_EQ(Count(log, 125, {"0", "7", "20"}), 0);
  // Nothing after 102: the device was asked for 103 to 122, no further.
  EXPECT_EQ(Count(log, 125, {"0", "122", "0"}), 1);
  EXPECT_EQ(Count(log, 125, {"0", "123", "0"}), 0);
}

TEST_F(DatecsEJRecoveryTest, LastNumberNotRebuiltFailsWithTheDeviceError) {
  FourReceipts();
  journal_.documents[3].refusedAlone = true;  // 103, the last
  journal_.documents[3].tdLines.clear();     // and nothing places it
  auto reader = Reader();
  reader->SetRecoverMissingFromZ(true);
  QString text;
  const TFiscalOperationResult r = reader->ReportEJByZBillNum(100, 103, false, text);
  EXPECT_FALSE(r.Success);
  EXPECT_EQ(r.ErrorCode, QStringLiteral("-100001"));
  EXPECT_TRUE(r.RawRequest.startsWith(QStringLiteral("125,0 DocNum=103 DocType=0"))) << r.RawRequest.toStdString();
}

// Hand-made Z journals ------------------------------------------------------------------------

// 200 and 203 known; 201 (a receipt) and 202 (a non-fiscal document) only in
// the journal of Z 7, whose neighbours are not adjacent.
TEST(DatecsEJRecoveryDump, PlacedByTDLinesAndOpeningLines) {
  DatecsJournal journal;
  AddReceipt(journal, 200, 7, 1, QStringLiteral("PAINE 1 x 2.00"));
  AddReceipt(journal, 203, 7, 4, QStringLiteral("OUA 1 x 2.00"));
  const QStringList d200 = journal.documents[0].deviceLines();
  const QStringList d203 = journal.documents[1].deviceLines();
  QStringList d201 = Receipt(7, 2, QStringLiteral("LAPTE 1 x 2.00"));
  d201[4] += QStringLiteral(" TD:00000201");
  const QStringList d202 = {"SC EXEMPLU SRL", "BON NEFISCAL", "PROBA   TD:00000202", "VA MULTUMIM"};
  journal.dumpOverride[7] = {200, d200 + d201 + d202 + d203};

  Log log;
  auto reader = datecstest::ScriptedReader(journal, &log);
  reader->SetRecoverMissingFromZ(true);
  QString text;
  const TFiscalOperationResult r = reader->ReportEJByZBillNum(200, 203, false, text);
  ASSERT_TRUE(r.Success) << r.ErrorMessage.toStdString();
  // From the last missing number to the first.
  EXPECT_EQ(r.ErrorMessage, QStringLiteral("Documente recuperate din jurnalul Z: 202 (Z 7), 201 (Z 7)."));
  // "VA MULTUMIM" follows a TD line in the known documents, so it does not
  // open a document: 201 keeps it and 202 starts at its own header.
  EXPECT_EQ(text, Tagged("bon_fiscal", 200, 1, d200) + "\r\n" + Tagged("bon_fiscal", 201, 2, d201) + "\r\n" +
                      Tagged("bon_nefiscal", 202, 202, d202) + "\r\n" + Tagged("bon_fiscal", 203, 4, d203));
  EXPECT_EQ(Count(log, 125, {"0", "7", "20"}), 1);
}

TEST(DatecsEJRecoveryDump, PlacementRulesThatLeaveADocumentMissing) {
  // Each row: the lines of the journal of Z 7 between known 300 and 303,
  // and which of 301 and 302 stay missing.
  struct Case {
    const char* name;
    QStringList between;
    std::vector<int> stillMissing;
  };
  const std::vector<Case> cases = {
      {"both placed", {"A TD:00000301", "SC EXEMPLU SRL", "B TD:00000302"}, {}},
      {"no TD line of 301", {"SC EXEMPLU SRL", "B TD:00000302"}, {301, 302}},
      {"no TD line of 302", {"A TD:00000301", "SC EXEMPLU SRL", "B"}, {302}},
      {"a line of another document inside 302", {"A TD:00000301", "SC EXEMPLU SRL", "X TD:00000299", "B TD:00000302"},
       {302}},
      {"a line of another document inside 301", {"A TD:00000301", "X TD:00000299", "SC EXEMPLU SRL", "B TD:00000302"},
       {301}},
  };
  for (const Case& c : cases) {
    DatecsJournal journal;
    AddReceipt(journal, 300, 7, 1, QStringLiteral("PAINE 1 x 2.00"));
    AddReceipt(journal, 303, 7, 4, QStringLiteral("OUA 1 x 2.00"));
    journal.dumpOverride[7] = {300, journal.documents[0].deviceLines() + c.between +
                                        journal.documents[1].deviceLines()};
    auto reader = datecstest::ScriptedReader(journal);
    for (const int n : {300, 303}) {
      ASSERT_TRUE(reader->AddPreparedDocument(n, 0, Kind::dejEJDocument, false).Success);
      auto& item = reader->Documents().back();
      ASSERT_TRUE(reader->ReadDocumentText(n, 0, item.Text).Success);
      item.HasText = true;
    }
    QList<int> missing{301, 302};
    const TFiscalOperationResult r = reader->RecoverMissingDocuments(missing);
    ASSERT_TRUE(r.Success) << c.name;
    // Compared as a vector: QList's == hands a null pointer to memcmp when empty.
    EXPECT_EQ(std::vector<int>(missing.begin(), missing.end()), c.stillMissing) << c.name;
    for (const auto& d : reader->Documents()) {
      if (d.DocNum == 302) {
        EXPECT_EQ(d.Text, QStringLiteral("SC EXEMPLU SRL\r\nB TD:00000302\r\n")) << c.name;
      }
      if (d.DocNum == 301) {
        EXPECT_EQ(d.Text, QStringLiteral("A TD:00000301\r\n")) << c.name;
      }
    }
  }
}

TEST(DatecsEJRecoveryDump, AnEndlessDumpFailsOnlyItsZ) {
  DatecsJournal journal;
  AddReceipt(journal, 100, 7, 40, QStringLiteral("PAINE 1 x 2.00"));
  AddReceipt(journal, 102, 8, 2, QStringLiteral("OUA 1 x 2.00"));
  QStringList d101 = Receipt(8, 1, QStringLiteral("LAPTE 1 x 2.00"));
  journal.endlessDumps = {7};
  journal.dumpOverride[8] = {101, d101 + journal.documents[1].deviceLines()};
  Log log;
  auto reader = datecstest::ScriptedReader(journal, &log);
  reader->SetRecoverMissingFromZ(true);
  QString text;
  const TFiscalOperationResult r = reader->ReportEJByZBillNum(100, 102, false, text);
  ASSERT_TRUE(r.Success) << r.ErrorMessage.toStdString();
  EXPECT_EQ(r.ErrorMessage, QStringLiteral("Documente recuperate din jurnalul Z: 101 (Z 8)."));
  EXPECT_TRUE(text.contains(Tagged("bon_fiscal", 101, 1, d101)));
  EXPECT_EQ(Count(log, 125, {"1", "7", "20"}), 200000);

  const TDatecsZDump* dump = nullptr;
  const TFiscalOperationResult z7 = datecstest::ScriptedReader(journal)->ReadZDump(7, dump);
  EXPECT_FALSE(z7.Success);
  EXPECT_EQ(z7.ErrorMessage, QStringLiteral("Jurnalul Z 7: peste 200000 rânduri, citire oprită."));
  EXPECT_EQ(dump, nullptr);
}

TEST(DatecsEJRecoveryDump, ASecondMissingNumberUsesTheCachedDump) {
  DatecsJournal journal;
  for (const int n : {101, 102, 103, 104, 105})
    AddReceipt(journal, n, 7, n - 100, QStringLiteral("ARTICOL %1").arg(n)).refusedAlone = n == 102 || n == 104;
  Log log;
  auto reader = datecstest::ScriptedReader(journal, &log);
  for (const int n : {101, 103, 105}) {
    ASSERT_TRUE(reader->AddPreparedDocument(n, 0, Kind::dejEJDocument, false).Success);
    auto& item = reader->Documents().back();
    ASSERT_TRUE(reader->ReadDocumentText(n, 0, item.Text).Success);
    item.HasText = true;
  }
  QList<int> missing{102};
  TFiscalOperationResult r = reader->RecoverMissingDocuments(missing);
  EXPECT_EQ(r.RawResponse, QStringLiteral("102 (Z 7)"));
  EXPECT_EQ(Count(log, 125, {"0", "7", "20"}), 1);

  log.clear();
  missing = {104};
  r = reader->RecoverMissingDocuments(missing);
  EXPECT_EQ(r.RawResponse, QStringLiteral("104 (Z 7)"));
  EXPECT_TRUE(missing.isEmpty());
  EXPECT_TRUE(log.empty());  // no device command at all
  const TDatecsZDump* dump = nullptr;
  r = reader->ReadZDump(7, dump);
  EXPECT_EQ(r.RawResponse, QStringLiteral("cache"));
  ASSERT_NE(dump, nullptr);
  EXPECT_EQ(dump->FirstDoc, 101);
  EXPECT_EQ(dump->Lines.size(), 5 * 6);
  EXPECT_TRUE(log.empty());
}

TEST(DatecsEJRecoveryDump, DumpReadFailures) {
  DatecsJournal journal;
  AddReceipt(journal, 100, 7, 1, QStringLiteral("PAINE 1 x 2.00"));
  journal.dumpOverride[8] = {0, {"A"}};
  int reads = 0;
  auto command = datecstest::ScriptedCommands(journal);
  const auto failing = [&](int cmd, const QStringList& params, TDatecsAnswer& answer) {
    if (params.value(0) == QLatin1String("1") && ++reads == 3) {
      TFiscalOperationResult r;
      r.ErrorCode = QStringLiteral("-111010");
      r.ErrorMessage = QStringLiteral("hartie");
      return r;
    }
    return command(cmd, params, answer);
  };
  TDatecsEJournalReader reader(failing, FormatJournalDateTime, TryParseDatecsInteger, [] { return true; },
                               [] { return false; });
  const TDatecsZDump* dump = nullptr;
  TFiscalOperationResult r = reader.ReadZDump(7, dump);
  EXPECT_EQ(r.ErrorMessage, QStringLiteral("Jurnalul Z 7, rândul 3: hartie"));
  EXPECT_EQ(r.ErrorCode, QStringLiteral("-111010"));
  r = reader.ReadZDump(9, dump);
  EXPECT_EQ(r.ErrorMessage, QStringLiteral("Jurnalul Z 9 (125 tip 20): Datecs Error Code (-100001)"));
  r = reader.ReadZDump(8, dump);
  EXPECT_EQ(r.ErrorMessage, QStringLiteral("Jurnalul Z 8: primul document lipsește din răspuns."));
  // A failed dump is not kept: the next read asks the device again.
  r = reader.ReadZDump(7, dump);
  ASSERT_TRUE(r.Success) << r.ErrorMessage.toStdString();
  EXPECT_EQ(r.RawResponse, QStringLiteral("Z 7: 6 lines, first document 100"));
}

TEST(DatecsEJRecoveryDump, NeighboursFromTheListThenAtMost20LookUpsEachWay) {
  DatecsJournal journal;
  AddReceipt(journal, 3, 1, 1, QStringLiteral("A"));
  Log log;
  auto reader = datecstest::ScriptedReader(journal, &log);
  TDatecsEJDocumentItem item;
  EXPECT_FALSE(reader->FindNeighbourDocument(100, -1, item));
  EXPECT_EQ(log.size(), 20u);
  EXPECT_EQ(log.back().second, (QStringList{"0", "80", "0"}));
  log.clear();
  EXPECT_FALSE(reader->FindNeighbourDocument(100, +1, item));
  EXPECT_EQ(log.back().second, (QStringList{"0", "120", "0"}));
  EXPECT_EQ(log.size(), 20u);
  log.clear();
  ASSERT_TRUE(reader->FindNeighbourDocument(6, -1, item));  // 5, 4, then 3
  EXPECT_EQ(item.DocNum, 3);
  EXPECT_EQ(log.size(), 3u);
  log.clear();
  EXPECT_FALSE(reader->FindNeighbourDocument(2, -1, item));  // only 1: numbers stay above 0
  EXPECT_EQ(log.size(), 1u);

  // The list first: the nearest, without any command.
  log.clear();
  for (const int n : {90, 98, 140, 102}) {
    TDatecsEJDocumentItem listed;
    listed.DocNum = n;
    reader->Documents().push_back(listed);
  }
  ASSERT_TRUE(reader->FindNeighbourDocument(100, -1, item));
  EXPECT_EQ(item.DocNum, 98);
  ASSERT_TRUE(reader->FindNeighbourDocument(100, +1, item));
  EXPECT_EQ(item.DocNum, 102);
  EXPECT_TRUE(log.empty());
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
