// The electronic-journal reader: searches, selections and line reads against
// the emulator's journal through a device object, the collections and their
// limits, the order and form of the output, the three operations and a
// cancel part-way.
#include <QDateTime>

#include <atomic>

#include "tests/devices/datecs/datecs_ejournal_fixture.h"

namespace {
namespace VORNAK_UNITY_ID {

using datecstest::DatecsJournalTest;
using testsupport::DatecsJournal;
using Kind = TDatecsEJDocumentKind;
using datecstest::Cmds;

const QString CRLF = QStringLiteral("\r\n");

QDateTime At(int y, int m, int d, int hh = 0, int mm = 0, int ss = 0) {
  return QDateTime(QDate(y, m, d), QTime(hh, mm, ss));
}

// Pure helpers ------------------------------------------------------------------------

TEST(DatecsEJournalHelpers, KindsAndTags) {
  const std::vector<std::pair<int, QString>> byType = {
      {0, "ej_document"}, {1, "bon_fiscal"},   {2, "raport_z"},    {3, "bon_cui"},
      {4, "bon_nefiscal"}, {5, "bon_numerar"}, {20, "ej_document"}, {-1, "ej_document"}};
  for (const auto& [type, tag] : byType)
    EXPECT_EQ(DatecsEJDocumentTag(TDatecsEJournalReader::KindFromDocType(type)), tag) << type;
  EXPECT_EQ(DatecsEJDocumentTag(Kind::dejUnknown), QStringLiteral("datecs_document"));
}

// A fiscal receipt's journal copy: its "Z: BF:" numbers, its one TOTAL, its
// sale lines (name, amount, VAT letter; the name on the line before when the
// line starts with the quantity; not a line that is one of the file's own
// free text lines), and whether it was voided (a line of its own).
TEST(DatecsEJournalHelpers, ReceiptCopies) {
  struct Case {
    const char* name;
    QStringList lines;
    bool fiscal;
    bool voided;
    int z;
    int receipt;
    const char* total;  // null: none
    QStringList sales;
    QStringList textLines = {};  // the file's own free text, as sent
  };
  const QStringList head = {"SC EXEMPLU SRL", "CIF: RO18547290"};
  const Case cases[] = {
      {"two sales",
       head + QStringList{"Apa 10.00 A", "Paine 2.50 B", "TOTAL 12.50", "NUMERAR 12.50", "Z:0813 BF:0058"},
       true, false, 813, 58, "12.50", {"Apa", "Paine"}},
      {"quantity, discount, VAT totals, a return",
       head + QStringList{"2.000 x 5.00", "Apa plata 10.00 A", "REDUCERE 10.00% -1.00", "Sticla -0.50 B",
                          "SUBTOTAL 8.50", "TOTAL TVA 1.40", "TVA A 19.00% 1.44", "TOTAL 8.50", "CARD 8.50",
                          "BON FISCAL", "Z:0813 BF:0058", "05-03-2024 14:07:09"},
       true, false, 813, 58, "8.50", {"Apa plata", "Sticla"}},
      {"the quantity on the sale's line, the name before it",
       head + QStringList{"LAPTE 3.5%", "  2.000 x 3.10 =    6.20 A", "TOTAL   6.20", "Z:7 BF:9"}, true, false, 7, 9,
       "6.20", {"LAPTE 3.5%"}},
      {"voided", head + QStringList{"Apa 10.00 A", "ANULAT", "Z:0813 BF:0058"}, true, true, 813, 58, nullptr, {"Apa"}},
      {"voided, as some print it", head + QStringList{"Apa 10.00 A", "  bon anulat ", "Z:0813 BF:0058"}, true, true,
       813, 58, nullptr, {"Apa"}},
      {"a sale named so is not a void", head + QStringList{"ANULAT REZERVARE 10.00 A", "TOTAL 10.00", "Z:1 BF:2"},
       true, false, 1, 2, "10.00", {"ANULAT REZERVARE"}},
      {"the word inside a line is not a void",
       head + QStringList{"CAFEA GRANULATA 9.00 A", "Comanda ANULATA de client", "TOTAL 9.00", "Z:1 BF:2"}, true,
       false, 1, 2, "9.00", {"CAFEA GRANULATA"}},
      {"the file's own text that reads like a sale",
       head + QStringList{"Apa 10.00 A", "Paine 2.50 B", " Promo 5.00 A ", "TOTAL 12.50", "Z:0813 BF:0058"}, true,
       false, 813, 58, "12.50", {"Apa", "Paine"}, {"Promo 5.00 A"}},
      {"the same without the file's text lines",
       head + QStringList{"Apa 10.00 A", "Paine 2.50 B", "Promo 5.00 A", "TOTAL 12.50", "Z:0813 BF:0058"}, true,
       false, 813, 58, "12.50", {"Apa", "Paine", "Promo"}, {"Altceva 1.00 A", ""}},
      {"two totals: none", head + QStringList{"Apa 1.00 A", "TOTAL 1.00", "TOTAL 1.00", "Z:1 BF:2"}, true, false, 1,
       2, nullptr, {"Apa"}},
      {"non-fiscal", head + QStringList{"Text 1.00 A", "TOTAL 1.00", "BON NEFISCAL"}, false, false, 0, 0, "1.00",
       {"Text"}},
      {"empty", {}, false, false, 0, 0, nullptr, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TDatecsReceiptCopy copy =
        TDatecsEJournalReader::ReadReceiptCopy(c.lines.isEmpty() ? QString() : c.lines.join(CRLF) + CRLF, c.textLines);
    EXPECT_EQ(copy.Fiscal, c.fiscal);
    EXPECT_EQ(copy.Voided, c.voided);
    EXPECT_EQ(copy.Z, c.z);
    EXPECT_EQ(copy.Receipt, c.receipt);
    ASSERT_EQ(copy.Total.has_value(), c.total != nullptr);
    if (c.total) {
      EXPECT_EQ(copy.Total->ToQString(2), QString::fromLatin1(c.total));
    }
    EXPECT_EQ(copy.Sales, c.sales.size());
    EXPECT_EQ(copy.SaleNames, c.sales);
  }
}

TEST(DatecsEJournalHelpers, Attributes) {
  EXPECT_EQ(DatecsEJAttribute("doc_num", "12"), QStringLiteral(" doc_num=\"12\""));
  EXPECT_EQ(DatecsEJAttribute("x", "a&b\"c<d>e&amp;"), QStringLiteral(" x=\"a&amp;b&quot;c&lt;d&gt;e&amp;amp;\""));
  EXPECT_EQ(DatecsEJAttribute("x", ""), QStringLiteral(" x=\"\""));
}

TEST(DatecsEJournalHelpers, ErrorClasses) {
  struct Case {
    QString code, message;
    bool endOfData, noRecord;
  };
  const std::vector<Case> cases = {
      {"-100003", "", true, false},
      {"", "Datecs Error Code (-100003): sfarsit", true, false},
      {"-100001", "", false, true},
      {"", "eroare -105000", false, true},
      {"-111", "NU EXISTA INREGISTRARE", false, true},
      {"-111", "Nu există înregistrarea cerută", false, true},
      {"-112103", "Datecs Error Code (-112103)", false, false},
      {"", "", false, false},
  };
  for (const Case& c : cases) {
    TFiscalOperationResult r;
    r.ErrorCode = c.code;
    r.ErrorMessage = c.message;
    EXPECT_EQ(TDatecsEJournalReader::IsEndOfDataError(r), c.endOfData) << c.code.toStdString() << c.message.toStdString();
    EXPECT_EQ(TDatecsEJournalReader::IsNoRecordError(r), c.noRecord) << c.code.toStdString() << c.message.toStdString();
  }
}

TEST(DatecsEJournalHelpers, JournalDates) {
  const std::vector<std::pair<QString, QDateTime>> cases = {
      {"05-03-24 21:30:00", At(2024, 3, 5, 21, 30, 0)},
      {"  05-03-24 21:30:07  ", At(2024, 3, 5, 21, 30, 7)},
      {"05-03-24 21:30:00 BON 17", At(2024, 3, 5, 21, 30, 0)},  // only before the second blank
      {"31-12-99 23:59:59", At(2099, 12, 31, 23, 59, 59)},       // 2000 + yy
      {"05-03-24", At(2024, 3, 5)},
  };
  for (const auto& [text, expected] : cases) {
    QDateTime value;
    EXPECT_TRUE(TDatecsEJournalReader::TryParseJournalDateTime(text, value)) << text.toStdString();
    EXPECT_EQ(value, expected) << text.toStdString();
  }
  for (const QString bad : {"", "05.03.24 21:30:00", "32-01-24 10:00:00", "05-03-24 25:00:00", "x"}) {
    QDateTime value = At(2024, 1, 1);
    EXPECT_FALSE(TDatecsEJournalReader::TryParseJournalDateTime(bad, value)) << bad.toStdString();
    EXPECT_FALSE(value.isValid());
  }
}

TEST(DatecsEJournalHelpers, DefaultOrderIsDateThenZNumberType) {
  DatecsJournal journal;
  auto reader = datecstest::ScriptedReader(journal);
  const auto item = [](int num, int type, int z, QDateTime date) {
    TDatecsEJDocumentItem i;
    i.DocNum = num;
    i.DocType = type;
    i.ZNumber = z;
    i.SortDate = date;
    return i;
  };
  const auto sorted = [&](std::vector<TDatecsEJDocumentItem> items, bool byNumber) {
    reader->Documents() = std::move(items);
    if (byNumber)
      reader->SortDocumentsByDocNum();
    else
      reader->SortDocuments();
    std::vector<std::pair<int, int>> order;
    for (const auto& d : reader->Documents()) order.emplace_back(d.DocNum, d.DocType);
    return order;
  };
  using Order = std::vector<std::pair<int, int>>;
  const std::vector<TDatecsEJDocumentItem> dated = {item(5, 1, 3, At(2024, 3, 5, 10)), item(1, 2, 9, At(2024, 3, 5, 9)),
                                                    item(2, 1, 2, At(2024, 3, 5, 10)), item(3, 1, 1, At(2024, 3, 5, 10))};
  // The earlier first; equal dates by Z.
  EXPECT_EQ(sorted(dated, false), (Order{{1, 2}, {3, 1}, {2, 1}, {5, 1}}));
  EXPECT_EQ(sorted(dated, true), (Order{{1, 2}, {2, 1}, {3, 1}, {5, 1}}));
  // Without dates: Z, number, type.
  const std::vector<TDatecsEJDocumentItem> undated = {item(4, 1, 2, QDateTime()), item(4, 0, 2, QDateTime()),
                                                      item(6, 0, 1, QDateTime()), item(2, 5, 2, QDateTime())};
  EXPECT_EQ(sorted(undated, false), (Order{{6, 0}, {2, 5}, {4, 0}, {4, 1}}));
  EXPECT_EQ(sorted(undated, true), (Order{{2, 5}, {4, 1}, {4, 0}, {6, 0}}));  // stable among equal numbers
}

// Search ---------------------------------------------------------------------------------

class DatecsEJSearchTest : public DatecsJournalTest {};

TEST_F(DatecsEJSearchTest, SearchAnswersAndRefusals) {
  journal_.add(70001, 1, 7, 1, "05-03-24 10:00:00", {"BON 1"});
  journal_.add(70002, 1, 7, 2, "05-03-24 11:00:00", {"BON 2"});
  auto reader = Reader();
  TDatecsEJSearchRange range;
  TFiscalOperationResult r = reader->SearchByDate(1, At(2024, 3, 5), At(2024, 3, 5, 23, 59, 59), range);
  ASSERT_TRUE(r.Success) << r.ErrorMessage.toStdString();
  EXPECT_EQ(r.RawRequest, QStringLiteral("SearchByDate DocType=1"));
  EXPECT_EQ(r.RawResponse, QStringLiteral("RepFirstDoc=7 FirstDoc=1 RepLastDoc=7 LastDoc=2"));
  EXPECT_EQ(JournalCommands(), (Cmds{{124, {"05-03-24 00:00:00", "05-03-24 23:59:59", "1"}}}));

  // Nothing in range, either code: a success with zeros.
  for (const QString code : {"-100001", "-105000"}) {
    journal_.emptySearchError = code;
    range.FirstDoc = 99;
    r = reader->SearchByDate(4, At(2024, 3, 5), At(2024, 3, 6), range);
    EXPECT_TRUE(r.Success) << code.toStdString();
    EXPECT_EQ(r.RawResponse, QStringLiteral("No Datecs EJ records for this DocType/date range."));
    EXPECT_EQ(range.FirstDoc, 0);
  }

  // Type 5 refused: nothing found; any other type refused: a failure.
  journal_.refuseCashSearch = true;
  r = reader->SearchByDate(5, At(2024, 3, 5), At(2024, 3, 6), range);
  EXPECT_TRUE(r.Success);
  EXPECT_EQ(r.RawResponse, QStringLiteral("DocType not accepted by this device for EJ search."));
  journal_.searchOverride[4] = {};
  emu_.withDevice([](auto& d) { d.queueReply(124, testsupport::DatecsReply::Error("-112103")); });
  r = reader->SearchByDate(4, At(2024, 3, 5), At(2024, 3, 6), range);
  EXPECT_FALSE(r.Success);
  EXPECT_EQ(r.ErrorCode, QStringLiteral("-112103"));
  EXPECT_TRUE(r.ErrorMessage.startsWith(QStringLiteral("Căutare în jurnalul electronic (tip document 4): Datecs Error Code (-112103)")))
      << r.ErrorMessage.toStdString();

  // Broken answers.
  journal_.searchOverride[4] = {"7", " ", "8", "9"};
  r = reader->SearchByDate(4, At(2024, 3, 5), At(2024, 3, 6), range);
  EXPECT_FALSE(r.Success);
  EXPECT_EQ(r.ErrorMessage, QStringLiteral("Invalid Datecs EJ search response for DocType 4."));
  EXPECT_TRUE(r.RawRequest.contains(QStringLiteral("05-03-24 00:00:00")));  // the command's frame
  journal_.searchOverride[4] = {"7", "1", "8", "x9"};
  r = reader->SearchByDate(4, At(2024, 3, 5), At(2024, 3, 6), range);
  EXPECT_EQ(r.ErrorMessage, QStringLiteral("Invalid LastDoc: x9"));
}

TEST_F(DatecsEJSearchTest, AnswersWithALeadingZeroAreReadFromTheSecondField) {
  journal_.add(70003, 1, 7, 3, "05-03-24 10:00:00", {"LINIA 1", "  LINIA 2  "});
  journal_.leadingZero = true;
  auto reader = Reader();
  TDatecsEJSearchRange range;
  TFiscalOperationResult r = reader->SearchByDate(1, At(2024, 3, 5), At(2024, 3, 6), range);
  ASSERT_TRUE(r.Success) << r.ErrorMessage.toStdString();
  EXPECT_EQ(r.RawResponse, QStringLiteral("RepFirstDoc=7 FirstDoc=3 RepLastDoc=7 LastDoc=3"));
  TDatecsEJDocumentItem item;
  r = reader->PrepareDocument(70003, 1, item);
  ASSERT_TRUE(r.Success) << r.ErrorMessage.toStdString();
  EXPECT_EQ(item.EJDocNumber, 70003);
  EXPECT_EQ(item.ZNumber, 7);
  EXPECT_EQ(item.RecNumber, 3);
  EXPECT_EQ(item.DateText, QStringLiteral("05-03-24 10:00:00"));
  EXPECT_EQ(item.RealDocType, 1);
  EXPECT_EQ(item.SortDate, At(2024, 3, 5, 10));
  QString text;
  r = reader->ReadDocumentText(70003, 1, text);
  ASSERT_TRUE(r.Success) << r.ErrorMessage.toStdString();
  EXPECT_EQ(text, QStringLiteral("LINIA 1\r\n  LINIA 2  \r\n"));  // lines untrimmed
}

TEST_F(DatecsEJSearchTest, SelectFailureNamesTheDocument) {
  auto reader = Reader();
  TDatecsEJDocumentItem item;
  const TFiscalOperationResult r = reader->PrepareDocument(44, 0, item);
  EXPECT_FALSE(r.Success);
  EXPECT_EQ(r.ErrorCode, QStringLiteral("-100001"));
  EXPECT_TRUE(r.RawRequest.startsWith(QStringLiteral("125,0 DocNum=44 DocType=0\r\n"))) << r.RawRequest.toStdString();
  EXPECT_EQ(item.DocNum, 44);
  EXPECT_TRUE(TDatecsEJournalReader::IsNoRecordError(r));
}

// Output -----------------------------------------------------------------------------------

class DatecsEJOutputTest : public DatecsJournalTest {};

TEST_F(DatecsEJOutputTest, OneZReportOfADay) {
  journal_.add(500, 2, 12, 5, "05-03-24 21:30:00", {"RAPORT FISCAL ZILNIC", "Z: 0012"});
  journal_.add(499, 1, 12, 4, "05-03-24 20:00:00", {"BON"});
  auto reader = Reader();
  QString text;
  const TFiscalOperationResult r =
      reader->ReportEJByDate(At(2024, 3, 5, 14, 0), At(2024, 3, 5, 19, 0), true, false, false, false, text);
  ASSERT_TRUE(r.Success) << r.ErrorMessage.toStdString();
  EXPECT_EQ(text, QStringLiteral("<raport_z doc_num=\"12\" rec=\"5\">\r\nRAPORT FISCAL ZILNIC\r\nZ: 0012\r\n\r\n"
                                 "</raport_z>\r\n"));
  EXPECT_EQ(r.RawResponse, text);
  EXPECT_TRUE(r.ErrorMessage.isEmpty());
  EXPECT_EQ(JournalCommands(), (Cmds{{124, {"05-03-24 00:00:00", "05-03-24 23:59:59", "2"}},
                                     {125, {"0", "12", "2"}},
                                     {125, {"0", "12", "2"}},
                                     {125, {"1", "12", "2"}},
                                     {125, {"1", "12", "2"}},
                                     {125, {"1", "12", "2"}}}));
}

TEST_F(DatecsEJOutputTest, TwoDocumentsInDocumentNumberOrder) {
  journal_.add(11, 4, 3, 0, "05-03-24 08:00:00", {"NEFISCAL"});
  journal_.add(10, 1, 3, 9, "05-03-24 09:00:00", {"BON 9", "TOTAL 1.00"});
  auto reader = Reader();
  QString text;
  const TFiscalOperationResult r = reader->ReportEJByZBillNum(10, 11, false, text);
  ASSERT_TRUE(r.Success) << r.ErrorMessage.toStdString();
  // By number although 11 is earlier; the kind follows the device's type.
  EXPECT_EQ(text, QStringLiteral("<bon_fiscal doc_num=\"10\" rec=\"9\">\r\nBON 9\r\nTOTAL 1.00\r\n\r\n</bon_fiscal>\r\n"
                                 "\r\n"
                                 "<bon_nefiscal doc_num=\"11\">\r\nNEFISCAL\r\n\r\n</bon_nefiscal>\r\n"));
  EXPECT_TRUE(r.ErrorMessage.isEmpty());
}

TEST_F(DatecsEJOutputTest, PrintingSendsOnePrintPerDocument) {
  journal_.add(10, 1, 3, 1, "05-03-24 09:00:00", {"A"});
  journal_.add(11, 1, 3, 2, "05-03-24 09:10:00", {"B"});
  auto reader = Reader();
  QString text;
  const TFiscalOperationResult r = reader->ReportEJByZBillNum(10, 11, true, text);
  ASSERT_TRUE(r.Success) << r.ErrorMessage.toStdString();
  EXPECT_EQ(r.RawResponse, QStringLiteral("Printed 2 Datecs EJ document(s)."));
  EXPECT_TRUE(text.isEmpty());
  EXPECT_EQ(journal_.printed, (std::vector<std::pair<int, int>>{{10, 0}, {11, 0}}));
  EXPECT_EQ(JournalCommands(), (Cmds{{125, {"0", "10", "0"}},
                                     {125, {"0", "11", "0"}},
                                     {125, {"3", "10", "0"}},
                                     {125, {"3", "11", "0"}}}));
}

TEST_F(DatecsEJOutputTest, ByDateDefaultOrderAcrossKinds) {
  journal_.add(20, 4, 3, 0, "05-03-24 09:30:00", {"NEFISCAL"});
  journal_.add(21, 1, 3, 1, "05-03-24 09:00:00", {"BON 1"});
  journal_.add(22, 2, 3, 7, "05-03-24 22:00:00", {"RAPORT Z"});
  journal_.refuseCashSearch = true;
  auto reader = Reader();
  QString text;
  const TFiscalOperationResult r = reader->ReportEJByDate(At(2024, 3, 5), At(2024, 3, 5), true, true, true, false, text);
  ASSERT_TRUE(r.Success) << r.ErrorMessage.toStdString();
  EXPECT_EQ(text, QStringLiteral("<bon_fiscal doc_num=\"30001\" rec=\"1\">\r\nBON 1\r\n\r\n</bon_fiscal>\r\n\r\n"
                                 "<bon_nefiscal doc_num=\"20\">\r\nNEFISCAL\r\n\r\n</bon_nefiscal>\r\n\r\n"
                                 "<raport_z doc_num=\"3\" rec=\"7\">\r\nRAPORT Z\r\n\r\n</raport_z>\r\n"));
}

TEST_F(DatecsEJOutputTest, ByZRangeEveryKind) {
  journal_.add(50, 2, 6, 6, "04-03-24 21:00:00", {"Z 6"});
  journal_.add(51, 1, 7, 1, "05-03-24 10:00:00", {"BON 7/1"});
  journal_.add(60, 3, 7, 2, "05-03-24 11:00:00", {"BON CUI"});
  journal_.add(61, 4, 7, 0, "05-03-24 12:00:00", {"NEFISCAL"});
  journal_.add(62, 5, 7, 0, "05-03-24 12:30:00", {"NUMERAR"});
  journal_.add(63, 2, 7, 7, "05-03-24 22:00:00", {"Z 7"});
  journal_.add(64, 1, 8, 1, "06-03-24 09:00:00", {"BON 8/1"});
  journal_.add(65, 2, 8, 8, "06-03-24 22:00:00", {"Z 8"});
  journal_.add(70, 4, 9, 0, "07-03-24 10:00:00", {"DUPA"});
  const auto tags = [](const QString& text) {
    QStringList out;
    for (const QString& line : text.split(QStringLiteral("\r\n")))
      if (line.startsWith(u'<') && !line.startsWith(QStringLiteral("</"))) out.append(line);
    return out;
  };
  QString text;
  TFiscalOperationResult r = Reader()->ReportEJByZNum(7, 8, true, true, true, false, text);
  ASSERT_TRUE(r.Success) << r.ErrorMessage.toStdString();
  EXPECT_EQ(tags(text), (QStringList{"<bon_fiscal doc_num=\"70001\" rec=\"1\">", "<bon_cui doc_num=\"60\" rec=\"2\">",
                                     "<bon_nefiscal doc_num=\"61\">", "<bon_numerar doc_num=\"62\">",
                                     "<raport_z doc_num=\"7\" rec=\"7\">", "<bon_fiscal doc_num=\"80001\" rec=\"1\">",
                                     "<raport_z doc_num=\"8\" rec=\"8\">"}));
  // The dates of the Z range: one second after Z 6, up to Z 8.
  bool searched = false;
  for (const auto& [cmd, params] : JournalCommands()) {
    if (cmd != 124) continue;
    searched = true;
    EXPECT_EQ(params.mid(0, 2), (QStringList{"04-03-24 21:00:01", "06-03-24 22:00:00"}));
  }
  EXPECT_TRUE(searched);

  // Non-fiscal documents only: no Z report or receipt is selected by Z.
  emu_.withDevice([](auto& d) { d.clearRecords(); });
  r = Reader()->ReportEJByZNum(7, 8, false, false, true, false, text);
  ASSERT_TRUE(r.Success) << r.ErrorMessage.toStdString();
  EXPECT_EQ(tags(text), (QStringList{"<bon_nefiscal doc_num=\"61\">", "<bon_numerar doc_num=\"62\">"}));
  for (const auto& [cmd, params] : JournalCommands()) {
    if (cmd == 125) {
      EXPECT_NE(params.value(2), QStringLiteral("1"));
    }
  }
}

// Collections ------------------------------------------------------------------------------

class DatecsEJCollectTest : public DatecsJournalTest {};

TEST_F(DatecsEJCollectTest, ZReportsByDateFallThroughThreeWays) {
  journal_.add(31, 2, 12, 5, "05-03-24 21:30:00", {"Z 12"});
  journal_.add(30, 1, 12, 1, "05-03-24 10:00:00", {"BON"});
  struct Case {
    std::array<QString, 4> range;
    QString account;
    std::vector<int> found;  // DocNum of the reports found
  };
  const std::vector<Case> cases = {
      {{"12", "12", "12", "12"}, "Collected Z reports by direct Z range 12 - 12.", {12}},
      {{"12", "40", "12", "41"}, "Collected Z reports by Rep Z range 12 - 12.", {12}},
      {{"50", "30", "51", "32"}, "Collected Z reports by global EJ scan 30 - 32.", {31}},
      {{"50", "40", "51", "41"}, "No Z reports found. Search range was RepFirstDoc=50 FirstDoc=40 RepLastDoc=51 "
                                 "LastDoc=41.", {}},
      {{"0", "-1", "0", "0"}, "No Z reports found. Raw range: RepFirstDoc=0 FirstDoc=-1 RepLastDoc=0 LastDoc=0", {}},
  };
  for (const Case& c : cases) {
    journal_.searchOverride[2] = c.range;
    auto reader = Reader();
    const TFiscalOperationResult r = reader->CollectZReportsByDate(At(2024, 3, 5), At(2024, 3, 6));
    ASSERT_TRUE(r.Success) << r.ErrorMessage.toStdString();
    EXPECT_EQ(r.RawRequest, QStringLiteral("CollectZReportsByDate"));
    EXPECT_EQ(r.RawResponse, c.account);
    std::vector<int> found;
    for (const auto& d : reader->Documents()) {
      found.push_back(d.DocNum);
      EXPECT_EQ(d.Kind, Kind::dejRaportZ);
    }
    EXPECT_EQ(found, c.found) << c.account.toStdString();
  }
}

TEST_F(DatecsEJCollectTest, FiscalReceiptsOfAZStopAtTheFirstGap) {
  for (const int n : {1, 2, 3, 5}) journal_.add(100 + n, 1, 7, n, "05-03-24 10:00:00", {"BON"});
  journal_.add(200, 1, 8, 1, "06-03-24 10:00:00", {"BON"});
  auto reader = Reader();
  const TFiscalOperationResult r = reader->CollectFiscalReceiptsNormalByZRange(7, 8);
  ASSERT_TRUE(r.Success) << r.ErrorMessage.toStdString();
  std::vector<int> found;
  for (const auto& d : reader->Documents()) found.push_back(d.DocNum);
  EXPECT_EQ(found, (std::vector<int>{70001, 70002, 70003, 80001}));
  int selects = 0;
  for (const auto& [cmd, params] : JournalCommands()) {
    EXPECT_NE(params.value(1), QStringLiteral("70005"));  // the gap ends Z 7
    ++selects;
  }
  EXPECT_EQ(selects, 6);  // 4 found, 70004 and 80002 missing
}

TEST_F(DatecsEJCollectTest, DatesOfAZRange) {
  journal_.add(40, 2, 7, 1, "04-03-24 21:30:00", {"Z 7"});
  journal_.add(50, 2, 9, 1, "06-03-24 22:00:00", {"Z 9"});
  auto reader = Reader();
  QDateTime start;
  QDateTime stop;
  TFiscalOperationResult r = reader->ResolveDateRangeFromZRange(8, 9, start, stop);
  ASSERT_TRUE(r.Success) << r.ErrorMessage.toStdString();
  EXPECT_EQ(start, At(2024, 3, 4, 21, 30, 1));
  EXPECT_EQ(stop, At(2024, 3, 6, 22, 0, 0));
  EXPECT_EQ(r.RawResponse, QStringLiteral("Date range from Z 8-9 is 04.03.2024 21:30:01 - 06.03.2024 22:00:00"));
  for (const int first : {1, 0}) {
    r = reader->ResolveDateRangeFromZRange(first, 9, start, stop);
    ASSERT_TRUE(r.Success);
    EXPECT_EQ(start, At(2000, 1, 1));
  }
  journal_.documents.front().date = QStringLiteral("gresit");
  r = reader->ResolveDateRangeFromZRange(8, 9, start, stop);
  EXPECT_FALSE(r.Success);
  EXPECT_EQ(r.ErrorMessage, QStringLiteral("Could not parse Datecs Z 7 date: gresit"));
}

TEST(DatecsEJLimits, RangeLimits) {
  DatecsJournal journal;
  std::vector<std::pair<int, QStringList>> log;
  auto reader = datecstest::ScriptedReader(journal, &log);
  TFiscalOperationResult r = reader->CollectZReportsByZRange(1, 50001);
  EXPECT_EQ(r.ErrorMessage, QStringLiteral("Too many Datecs Z reports requested."));
  r = reader->CollectZReportsByZRange(5, 4);
  EXPECT_EQ(r.ErrorMessage, QStringLiteral("Stop Z cannot be before start Z."));
  QString text;
  r = reader->ReportEJByZBillNum(1, 50001, false, text);
  EXPECT_EQ(r.ErrorMessage, QStringLiteral("Too many Datecs EJ documents requested."));
  journal.searchOverride[4] = {"1", "1", "1", "50001"};
  r = reader->CollectGlobalDocumentsByDate(4, Kind::dejBonNefiscal, At(2024, 1, 1), At(2024, 1, 2));
  EXPECT_EQ(r.ErrorMessage, QStringLiteral("Too many Datecs EJ documents for DocType 4: 50001. Limit is 50000."));
  journal.searchOverride[4] = {"1", "9", "1", "8"};
  r = reader->CollectGlobalDocumentsByDate(4, Kind::dejBonNefiscal, At(2024, 1, 1), At(2024, 1, 2));
  EXPECT_EQ(r.ErrorMessage, QStringLiteral("Invalid Datecs document range for DocType 4: 9 - 8."));
  for (const auto& [cmd, params] : log) EXPECT_EQ(cmd, 124);  // no document was selected
  EXPECT_EQ(log.size(), 2u);

  // Exactly at the limits the work is done.
  log.clear();
  journal.searchOverride[4] = {"1", "1", "1", "50000"};
  r = reader->CollectGlobalDocumentsByDate(4, Kind::dejBonNefiscal, At(2024, 1, 1), At(2024, 1, 2));
  EXPECT_TRUE(r.Success) << r.ErrorMessage.toStdString();
  EXPECT_EQ(log.size(), 50001u);
  log.clear();
  r = reader->ReportEJByZBillNum(1, 50000, false, text);
  EXPECT_EQ(r.ErrorCode, QStringLiteral("-100001"));  // the last is missing too
  EXPECT_EQ(log.size(), 2u * 49999u + 1u);
}

// Operations ---------------------------------------------------------------------------------

class DatecsEJOperationTest : public DatecsJournalTest {};

TEST_F(DatecsEJOperationTest, ChecksBeforeAnyCommand) {
  auto reader = Reader();
  QString text = QStringLiteral("stale");
  TFiscalOperationResult r = reader->ReportEJByZNum(1, 5, false, false, false, false, text);
  EXPECT_FALSE(r.Success);
  EXPECT_EQ(r.ErrorMessage, QStringLiteral("No Datecs EJ document type selected."));
  EXPECT_TRUE(text.isEmpty());
  r = reader->ReportEJByZNum(5, 4, true, false, false, false, text);
  EXPECT_EQ(r.ErrorMessage, QStringLiteral("Stop Z cannot be before start Z."));
  r = reader->ReportEJByDate(At(2024, 3, 6), At(2024, 3, 5), true, false, false, false, text);
  EXPECT_EQ(r.ErrorMessage, QStringLiteral("Stop date cannot be before start date."));
  r = reader->ReportEJByZBillNum(0, 5, false, text);
  EXPECT_EQ(r.ErrorMessage, QStringLiteral("Invalid start EJ document number: 0."));
  r = reader->ReportEJByZBillNum(5, 4, false, text);
  EXPECT_EQ(r.ErrorMessage, QStringLiteral("Stop document cannot be before start document."));
  EXPECT_TRUE(emu_.frames().empty());

  device_->Disconnect();
  r = reader->ReportEJByZNum(1, 5, true, false, false, false, text);
  EXPECT_EQ(r.ErrorMessage, QStringLiteral("Datecs is not connected."));
}

TEST_F(DatecsEJOperationTest, NothingFound) {
  auto reader = Reader();
  QString text;
  const TFiscalOperationResult r = reader->ReportEJByDate(At(2024, 3, 5), At(2024, 3, 5), true, true, true, false, text);
  ASSERT_TRUE(r.Success) << r.ErrorMessage.toStdString();
  EXPECT_EQ(text, QStringLiteral("No Datecs EJ documents found for selected range."));
  EXPECT_EQ(r.RawResponse, text);
}

TEST_F(DatecsEJOperationTest, MissingDocumentsWithoutRecovery) {
  journal_.add(10, 1, 3, 1, "05-03-24 09:00:00", {"A"});
  journal_.add(12, 1, 3, 3, "05-03-24 09:20:00", {"C"});
  auto reader = Reader();
  QString text;
  TFiscalOperationResult r = reader->ReportEJByZBillNum(10, 12, false, text);
  ASSERT_TRUE(r.Success) << r.ErrorMessage.toStdString();
  EXPECT_EQ(text, QStringLiteral("<bon_fiscal doc_num=\"10\" rec=\"1\">\r\nA\r\n\r\n</bon_fiscal>\r\n\r\n"
                                 "<bon_fiscal doc_num=\"12\" rec=\"3\">\r\nC\r\n\r\n</bon_fiscal>\r\n"));
  EXPECT_EQ(r.ErrorMessage, QStringLiteral("Documente negăsite în jurnalul casei, sărite: 11."));

  // The last one missing: the device's own error.
  journal_.documents.pop_back();
  reader = Reader();
  r = reader->ReportEJByZBillNum(10, 12, false, text);
  EXPECT_FALSE(r.Success);
  EXPECT_EQ(r.ErrorCode, QStringLiteral("-100001"));
  EXPECT_TRUE(r.RawRequest.startsWith(QStringLiteral("125,0 DocNum=12 DocType=0"))) << r.RawRequest.toStdString();
  EXPECT_TRUE(text.isEmpty());
}

TEST_F(DatecsEJOperationTest, ReadLimitOf5000) {
  QStringList lines;
  for (int i = 1; i <= 4998; ++i) lines.append(QStringLiteral("L%1").arg(i));
  journal_.add(10, 4, 3, 0, "05-03-24 09:00:00", lines);
  lines.append(QStringLiteral("L4999"));
  journal_.add(11, 4, 3, 0, "05-03-24 09:00:00", lines);
  auto reader = Reader();
  QString text;
  // 4998 lines: the end comes on the 4999th read.
  TFiscalOperationResult r = reader->ReadDocumentText(10, 4, text);
  ASSERT_TRUE(r.Success) << r.ErrorMessage.toStdString();
  EXPECT_EQ(text.count(CRLF), 4998);
  EXPECT_TRUE(text.endsWith(QStringLiteral("L4998\r\n")));
  // 4999 lines: no end within 4999 reads.
  r = reader->ReadDocumentText(11, 4, text);
  EXPECT_FALSE(r.Success);
  EXPECT_EQ(r.ErrorMessage,
            QStringLiteral("Stopped reading Datecs EJ document DocNum=11 DocType=4 after 5000 lines. Possible endless read."));
  EXPECT_TRUE(text.isEmpty());
  int reads = 0;
  for (const auto& [cmd, params] : JournalCommands())
    if (params.value(0) == QLatin1String("1") && params.value(1) == QLatin1String("11")) ++reads;
  EXPECT_EQ(reads, 5000);
}

TEST_F(DatecsEJOperationTest, ReadErrorNamesTheDocument) {
  journal_.add(10, 4, 3, 0, "05-03-24 09:00:00", {"A", "B"});
  emu_.withDevice([](auto& d) { d.queueReply(125, "1", testsupport::DatecsReply::Error("-111010")); });
  auto reader = Reader();
  QString text;
  const TFiscalOperationResult r = reader->ReadDocumentText(10, 4, text);
  EXPECT_FALSE(r.Success);
  EXPECT_TRUE(r.ErrorMessage.startsWith(QStringLiteral("Error reading Datecs EJ document DocNum=10 DocType=4: "
                                                       "Datecs Error Code (-111010)")))
      << r.ErrorMessage.toStdString();
}

TEST_F(DatecsEJOperationTest, CancelPartWayStopsAtTheNextPoll) {
  struct Case {
    QString trigger;  // option and number of the command during which the cancel comes
    QString step;
  };
  const std::vector<Case> cases = {
      {"0 11", "ReportEJByZBillNum"},  // polled before the next number
      {"1 10", "ReadDocumentText"},    // polled before the next line
      {"0 12", "OutputDocuments"},     // polled when the output starts
  };
  for (const Case& c : cases) {
    journal_.documents.clear();
    journal_.add(10, 1, 3, 1, "05-03-24 09:00:00", {"A", "B"});
    journal_.add(11, 1, 3, 2, "05-03-24 09:10:00", {"C"});
    journal_.add(12, 1, 3, 3, "05-03-24 09:20:00", {"D"});
    cancelNow_ = false;
    emu_.withDevice([](auto& d) { d.clearRecords(); });
    std::atomic<int> after{-1};
    onCommand = [&](const testsupport::DatecsFrame& f) {
      if (after >= 0) ++after;
      if (after < 0 && f.params.value(0) + u' ' + f.params.value(1) == c.trigger) {
        cancelNow_ = true;
        after = 0;
      }
    };
    auto reader = Reader();
    QString text;
    const TFiscalOperationResult r = reader->ReportEJByZBillNum(10, 12, false, text);
    onCommand = nullptr;
    EXPECT_FALSE(r.Success);
    EXPECT_EQ(r.ErrorCode, QStringLiteral("CANCELLED"));
    EXPECT_EQ(r.ErrorMessage, QStringLiteral("Operația a fost anulată."));
    EXPECT_EQ(r.RawRequest, c.step);
    EXPECT_EQ(after.load(), 0) << c.step.toStdString();  // nothing sent after the cancel
    EXPECT_TRUE(text.isEmpty());
  }
  cancelNow_ = false;

  // The device's own cancel request, before the operation.
  device_->RequestCancel();
  emu_.withDevice([](auto& d) { d.clearRecords(); });
  QString text;
  const TFiscalOperationResult r = Reader()->ReportEJByDate(At(2024, 3, 5), At(2024, 3, 5), true, true, true, false, text);
  EXPECT_EQ(r.ErrorCode, QStringLiteral("CANCELLED"));
  EXPECT_EQ(r.RawRequest, QStringLiteral("ReportEJByDate"));
  EXPECT_TRUE(emu_.frames().empty());
  device_->ResetCancelRequest();
}

TEST(DatecsEJOperations, ExceptionsBecomeResults) {
  auto reader = std::make_unique<TDatecsEJournalReader>(
      [](int, const QStringList&, TDatecsAnswer&) -> TFiscalOperationResult { throw std::runtime_error("cablu"); },
      FormatJournalDateTime, TryParseDatecsInteger, [] { return true; }, [] { return false; });
  QString text;
  const TFiscalOperationResult r = reader->ReportEJByZNum(1, 1, true, false, false, false, text);
  EXPECT_FALSE(r.Success);
  EXPECT_EQ(r.RawRequest, QStringLiteral("ReportEJByZNum"));
  EXPECT_EQ(r.ErrorMessage, QStringLiteral("cablu"));
  EXPECT_EQ(r.RawResponse, QStringLiteral("cablu"));
  EXPECT_TRUE(r.ErrorCode.contains(QStringLiteral("runtime_error"))) << r.ErrorCode.toStdString();
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
