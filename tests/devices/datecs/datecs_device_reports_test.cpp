// The Datecs device's reports and journal documents through the device
// interface: daily reports, fiscal-memory reports printed or read line by
// line, journal documents and copies, a Z report as text, and the Z numbers
// of a date range.
#include "tests/devices/datecs/datecs_ejournal_fixture.h"
#include "tests/support/qt_text.h"

namespace {
namespace VORNAK_UNITY_ID {

using datecstest::Cmds;
using datecstest::DatecsDeviceTest;
using datecstest::DatecsJournalTest;
using testsupport::DatecsReply;
using testsupport::DatecsTransport;
using testsupport::U;

class DatecsReportTest : public DatecsDeviceTest {
 protected:
  Cmds Commands(int only = 0) const { return datecstest::Commands(emu_.frames(), only); }
  void FiscalMemory(int AFirst, int ALast) {
    State([&](auto& s) {
      for (int z = AFirst; z <= ALast; ++z) s.fiscalMemory.emplace_back(z, QDate(2024, 3, z));
    });
  }
};

TEST_F(DatecsReportTest, DailyReportsWaitForNoReceiptOpen) {
  auto device = Connected(DatecsTransport::Serial);
  struct Case {
    bool fiscal;
    bool nonFiscal;
    bool z;
    const char* message;
  };
  const Case cases[] = {
      {true, false, true, "Cannot print Z report while fiscal receipt is open."},
      {false, true, true, "Cannot print Z report while non-fiscal receipt is open."},
      {true, false, false, "Cannot print X report while fiscal receipt is open."},
      {false, true, false, "Cannot print X report while non-fiscal receipt is open."},
  };
  for (const Case& c : cases) {
    State([&](auto& s) {
      s.fiscalReceiptOpen = c.fiscal;
      s.nonFiscalReceiptOpen = c.nonFiscal;
    });
    ClearRecords();
    const TFiscalOperationResult r = c.z ? device->PrintZReport() : device->PrintXReport();
    EXPECT_FALSE(r.Success) << c.message;
    EXPECT_EQ(r.ErrorMessage, QString::fromUtf8(c.message));
    EXPECT_EQ(r.RawRequest, c.z ? QStringLiteral("PrintZReport") : QStringLiteral("PrintXReport"));
    EXPECT_EQ(Commands(), (Cmds{{123, {"1"}}})) << c.message;
  }
  State([](auto& s) {
    s.fiscalReceiptOpen = false;
    s.nonFiscalReceiptOpen = false;
  });
  ClearRecords();
  const TFiscalOperationResult z = device->PrintZReport();
  ASSERT_TRUE(z.Success) << z.ErrorMessage.toStdString();
  EXPECT_EQ(Commands(), (Cmds{{123, {"1"}}, {69, {"D"}}, {69, {"Z"}}, {123, {"1"}}}));
  ClearRecords();
  ASSERT_TRUE(device->PrintXReport().Success);
  EXPECT_EQ(Commands(), (Cmds{{123, {"1"}}, {69, {"X"}}, {123, {"1"}}}));

  // The status cannot be read: its failure is the result.
  ClearRecords();
  emu_.withDevice([](auto& d) { d.queueReply(123, DatecsReply::Error(QStringLiteral("-100001"))); });
  const TFiscalOperationResult unread = device->PrintXReport();
  EXPECT_FALSE(unread.Success);
  EXPECT_EQ(unread.ErrorCode, QStringLiteral("-100001"));
  EXPECT_EQ(Commands(69), Cmds{});
}

TEST_F(DatecsReportTest, DailyReportTypes) {
  auto device = Connected(DatecsTransport::Serial);
  const TFiscalOperationResult bad = device->PrintDailyReport(QStringLiteral("Q"));
  EXPECT_FALSE(bad.Success);
  EXPECT_EQ(bad.ErrorMessage, QStringLiteral("Invalid Datecs report type: Q"));
  EXPECT_TRUE(Commands().empty());
  ASSERT_TRUE(device->PrintDailyReport(QStringLiteral("x")).Success);
  EXPECT_EQ(Commands(), (Cmds{{69, {"X"}}, {123, {"1"}}}));
  // Refused by the device: no status read after it.
  ClearRecords();
  State([](auto& s) { s.fiscalReceiptOpen = true; });
  const TFiscalOperationResult refused = device->PrintDailyReport(QStringLiteral("X"));
  EXPECT_FALSE(refused.Success);
  EXPECT_EQ(refused.ErrorCode, QStringLiteral("-111018"));
  EXPECT_EQ(Commands(123), Cmds{});

  ASSERT_TRUE(device->Disconnect().Success);
  const TFiscalOperationResult off = device->PrintDailyReport(QStringLiteral("X"));
  EXPECT_EQ(off.ErrorMessage, QStringLiteral("Datecs is not connected."));
  EXPECT_EQ(off.RawRequest, QStringLiteral("PrintDailyReport"));
}

TEST_F(DatecsReportTest, FiscalMemoryReportByZRead) {
  auto device = Connected(DatecsTransport::Serial);
  FiscalMemory(3, 10);
  QString text;
  const TFiscalOperationResult r = device->ReportVATByZNum(5, 9, true, false, text);
  ASSERT_TRUE(r.Success) << r.ErrorMessage.toStdString();
  EXPECT_EQ(r.RawRequest, QStringLiteral("CMD 95"));
  QString expected = QStringLiteral("RAPORT MF\r\n");
  for (int z = 5; z <= 9; ++z)
    expected += QStringLiteral("Z %1 %2-03-24\r\nTVA Z %1\r\n").arg(z).arg(z, 2, 10, QLatin1Char('0'));
  EXPECT_EQ(text, expected);
  const Cmds commands = Commands(95);
  ASSERT_EQ(commands.size(), 1u + 11u + 1u);  // prepare, 11 lines, the end
  EXPECT_EQ(commands.front(), (std::pair<int, QStringList>{95, {"11", "5", "9"}}));
  for (std::size_t i = 1; i < commands.size(); ++i)
    EXPECT_EQ(commands[i], (std::pair<int, QStringList>{95, {"3", "5", "9"}}));

  // Not detailed: "10".
  ClearRecords();
  ASSERT_TRUE(device->ReportVATByZNum(5, 5, false, false, text).Success);
  EXPECT_EQ(text, QStringLiteral("RAPORT MF\r\nZ 5 05-03-24\r\n"));
  EXPECT_EQ(Commands(95).front(), (std::pair<int, QStringList>{95, {"10", "5", "5"}}));
}

TEST_F(DatecsReportTest, FiscalMemoryReportPrintedAndRefused) {
  auto device = Connected(DatecsTransport::Serial);
  FiscalMemory(3, 10);
  QString text = QStringLiteral("old");
  ASSERT_TRUE(device->ReportVATByZNum(5, 9, true, true, text).Success);
  EXPECT_EQ(text, QString());
  EXPECT_EQ(Commands(), (Cmds{{95, {"1", "5", "9"}}}));
  ClearRecords();
  ASSERT_TRUE(device->ReportVATByZNum(4, 4, false, true, text).Success);
  EXPECT_EQ(Commands(), (Cmds{{95, {"0", "4", "4"}}}));
  EXPECT_EQ(emu_.withDevice([](auto& d) { return d.state().fiscalMemoryPrinted; }),
            (QStringList{"95 1 5 9", "95 0 4 4"}));

  // A range without a Z report.
  for (const bool print : {true, false}) {
    const TFiscalOperationResult none = device->ReportVATByZNum(20, 30, true, print, text);
    EXPECT_FALSE(none.Success);
    EXPECT_EQ(none.ErrorCode, QStringLiteral("-101004"));
    EXPECT_EQ(none.ErrorMessage, U("Nu există rapoarte Z în intervalul selectat."));
    EXPECT_EQ(text, QString());
  }
  // By date: the dates as dd-mm-yy.
  ClearRecords();
  ASSERT_TRUE(device->ReportVATByDate(QDateTime(QDate(2024, 3, 4), QTime(10, 0)),
                                      QDateTime(QDate(2024, 3, 6), QTime(9, 0)), false, false, text)
                  .Success);
  EXPECT_EQ(text, QStringLiteral("RAPORT MF\r\nZ 4 04-03-24\r\nZ 5 05-03-24\r\nZ 6 06-03-24\r\n"));
  EXPECT_EQ(Commands(94).front(), (std::pair<int, QStringList>{94, {"10", "04-03-24", "06-03-24"}}));
  EXPECT_EQ(Commands(94).back(), (std::pair<int, QStringList>{94, {"3", "04-03-24", "06-03-24"}}));
  ClearRecords();
  ASSERT_TRUE(device->ReportVATByDate(QDateTime(QDate(2024, 3, 4), QTime()), QDateTime(QDate(2024, 3, 4), QTime()),
                                      true, true, text)
                  .Success);
  EXPECT_EQ(Commands(), (Cmds{{94, {"1", "04-03-24", "04-03-24"}}}));
}

TEST_F(DatecsReportTest, EndlessLineReads) {
  // The fake link answers every line read at once with one more line.
  link_.exchange = [](const QByteArray& request, QByteArray& response, QString&) {
    const int cmd = datecstest::CommandOf(request);
    response = cmd == 123 ? datecstest::AnswerFor(request, datecstest::kIdentity)
                          : datecstest::AnswerFor(request, {QStringLiteral("linie")});
    return true;
  };
  auto device = WithFakeLink();
  TFiscalConnectionSettings settings = SerialSettings();
  ASSERT_TRUE(device->Connect(settings).Success);
  QString text;
  link_.sent.clear();
  const TFiscalOperationResult r = device->ReportVATByZNum(1, 2, false, false, text);
  EXPECT_FALSE(r.Success);
  EXPECT_EQ(r.ErrorMessage, QStringLiteral("Reading stopped after 100000 lines (CMD 95). Possible endless read."));
  EXPECT_EQ(link_.sent.size(), 1u + 100000u);
  EXPECT_EQ(text, QString());

  link_.sent.clear();
  const TFiscalOperationResult z = device->SimpleGetZReport(7, text);
  EXPECT_FALSE(z.Success);
  EXPECT_EQ(z.ErrorMessage, QStringLiteral("SimpleGetZReport reading lines: Reading stopped after 5000 lines "
                                           "(CMD 125). Possible endless read."));
  EXPECT_EQ(link_.sent.size(), 1u + 5000u);
}

class DatecsJournalDocumentTest : public DatecsJournalTest {
 protected:
  int Selects(int number) const {
    int n = 0;
    for (const auto& c : JournalCommands())
      n += c.first == 125 && c.second.value(0) == QLatin1String("0") && c.second.value(1) == QString::number(number);
    return n;
  }
};

TEST_F(DatecsJournalDocumentTest, DocumentCopyKindAndText) {
  journal_.add(7, 3, 12, 4, "05-03-24 10:00:00",
               {"MAGAZIN", "CLIENT CIF: RO123", "APA 5.00", "Z:0012 BF:0004"});
  TFiscalDocumentCopy copy;
  const TFiscalOperationResult r = device_->GetDocumentCopy(7, copy);
  ASSERT_TRUE(r.Success) << r.ErrorMessage.toStdString();
  EXPECT_EQ(copy.DocNumber, 7);
  EXPECT_EQ(copy.Kind, QStringLiteral("fiscal_cif"));
  EXPECT_EQ(copy.Text, QStringLiteral("MAGAZIN\r\nCLIENT CIF: RO123\r\nAPA 5.00\r\nZ:0012 BF:0004\r\n"));

  // A document that is not there: tried twice, then DOCUMENT_NOT_FOUND.
  const TFiscalOperationResult missing = device_->GetDocumentCopy(8, copy);
  EXPECT_FALSE(missing.Success);
  EXPECT_EQ(missing.ErrorCode, QStringLiteral("DOCUMENT_NOT_FOUND"));
  EXPECT_EQ(copy.DocNumber, 8);
  EXPECT_EQ(copy.Kind, QStringLiteral("unknown"));
  EXPECT_EQ(Selects(8), 2);
}

TEST(DatecsDocumentCopyText, KindsFromTheTag) {
  struct Case {
    QString text;
    bool tagged;
    const char* kind;
    QString body;
  };
  const Case cases[] = {
      {"<bon_cui doc_num=\"7\" rec=\"4\">\r\nA\r\nB\r\n</bon_cui>\r\n", true, "fiscal_cif", "A\r\nB\r\n"},
      {"  <BON_FISCAL>\r\nA\r\n\r\n</bon_fiscal>\r\n  \r\n", true, "fiscal", "A\r\n"},
      {"<bon_nefiscal doc_num=\"1\">\r\nA\r\n</bon_nefiscal>", true, "nonfiscal", "A\r\n"},
      {"<bon_numerar>\r\nA\r\n", true, "cash", "A\r\n"},
      {"<raport_z doc_num=\"2\">\nZ\n</raport_z>\n", true, "z_report", "Z\r\n"},
      {"<ej_document doc_num=\"3\">\r\nA\r\n</ej_document>\r\n", true, "unknown", "A\r\n"},
      {"text\r\n<bon_fiscal>\r\n", false, "unknown", ""},
      {"", false, "unknown", ""},
  };
  for (const Case& c : cases) {
    TFiscalDocumentCopy copy;
    copy.DocNumber = 7;
    copy.Kind = QStringLiteral("unknown");
    const TFiscalOperationResult r = DatecsDocumentCopyFromText(c.text, copy);
    EXPECT_EQ(r.Success, c.tagged) << c.text.toStdString();
    EXPECT_EQ(copy.Kind, QString::fromLatin1(c.kind)) << c.text.toStdString();
    if (c.tagged) {
      EXPECT_EQ(copy.Text, c.body) << c.text.toStdString();
    } else {
      EXPECT_EQ(r.ErrorMessage, QStringLiteral("Document 7 not found in the electronic journal."));
      EXPECT_EQ(r.ErrorCode, QStringLiteral("DOCUMENT_NOT_FOUND"));
      EXPECT_EQ(r.RawRequest, QStringLiteral("GetDocumentCopy"));
    }
  }
}

TEST_F(DatecsJournalDocumentTest, BillNumbersAreTriedTwiceOnAMissingDocument) {
  journal_.add(7, 1, 12, 4, "05-03-24 10:00:00", {"APA", "Z:0012 BF:0004"});
  // The first attempt finds nothing, the second the document.
  emu_.withDevice([](auto& d) { d.queueReply(125, QStringLiteral("0"), DatecsReply::Error(QStringLiteral("-105000"))); });
  QString text;
  const TFiscalOperationResult r = device_->ReportEJByZBillNum(7, 7, true, true, true, false, text);
  ASSERT_TRUE(r.Success) << r.ErrorMessage.toStdString();
  EXPECT_EQ(Selects(7), 3);  // the refused one, then the document and its text
  EXPECT_TRUE(text.startsWith(QStringLiteral("<bon_fiscal doc_num=\"7\""))) << text.toStdString();

  // Any other failure is not tried again.
  emu_.withDevice([](auto& d) {
    d.clearRecords();
    d.queueReply(125, QStringLiteral("0"), DatecsReply::Error(QStringLiteral("-111018")));
  });
  const TFiscalOperationResult other = device_->ReportEJByZBillNum(7, 7, true, true, true, false, text);
  EXPECT_FALSE(other.Success);
  EXPECT_EQ(other.ErrorCode, QStringLiteral("-111018"));
  EXPECT_EQ(Selects(7), 1);

  // Missing twice: DOCUMENT_NOT_FOUND.
  emu_.withDevice([](auto& d) {
    d.clearRecords();
    for (int i = 0; i < 2; ++i)
      d.queueReply(125, QStringLiteral("0"), DatecsReply::Error(QStringLiteral("-100001")));
  });
  const TFiscalOperationResult missing = device_->ReportEJByZBillNum(7, 7, true, true, true, false, text);
  EXPECT_FALSE(missing.Success);
  EXPECT_EQ(missing.ErrorCode, QStringLiteral("DOCUMENT_NOT_FOUND"));
  EXPECT_TRUE(missing.ErrorMessage.contains(QStringLiteral("-100001"))) << missing.ErrorMessage.toStdString();
  EXPECT_EQ(Selects(7), 2);
}

TEST_F(DatecsJournalDocumentTest, ZNumberAndDateReportsThroughOneReader) {
  journal_.add(500, 2, 12, 5, "05-03-24 21:30:00", {"RAPORT FISCAL ZILNIC", "Z: 0012"});
  journal_.add(499, 1, 12, 4, "05-03-24 20:00:00", {"BON", "Z:0012 BF:0004"});
  QString byZ;
  const TFiscalOperationResult z = device_->ReportEJByZNum(12, 12, true, false, false, false, byZ);
  ASSERT_TRUE(z.Success) << z.ErrorMessage.toStdString();
  EXPECT_TRUE(byZ.contains(QStringLiteral("<raport_z doc_num=\"12\""))) << byZ.toStdString();
  QString byDate;
  const TFiscalOperationResult d =
      device_->ReportEJByDate(QDateTime(QDate(2024, 3, 5), QTime(0, 0)), QDateTime(QDate(2024, 3, 5), QTime(23, 0)),
                              true, false, false, false, byDate);
  ASSERT_TRUE(d.Success) << d.ErrorMessage.toStdString();
  EXPECT_EQ(byDate, byZ);
}

TEST_F(DatecsJournalDocumentTest, ReadersOfABackgroundReadYieldAndRebuild) {
  journal_.add(7, 1, 12, 4, "05-03-24 10:00:00", {"APA", "Z:0012 BF:0004"});
  EXPECT_FALSE(device_->CreateEJournalReader()->RecoverMissingFromZ());
  device_->BeginBackgroundEJRead();
  auto reader = device_->CreateEJournalReader();
  EXPECT_TRUE(reader->RecoverMissingFromZ());
  // A yield stops the reader before it sends anything; the device's own
  // commands go on.
  device_->RequestEJReadYield();
  QString text;
  const TFiscalOperationResult r = reader->ReportEJByZBillNum(7, 7, false, text);
  EXPECT_FALSE(r.Success);
  EXPECT_EQ(r.ErrorCode, QStringLiteral("CANCELLED"));
  EXPECT_TRUE(JournalCommands().empty());
  TFiscalStatus status;
  EXPECT_TRUE(device_->GetStatus(status).Success);
  device_->EndBackgroundEJRead();
  auto after = device_->CreateEJournalReader();
  EXPECT_FALSE(after->RecoverMissingFromZ());
  EXPECT_TRUE(after->ReportEJByZBillNum(7, 7, false, text).Success);
  // A cancel stops it too.
  device_->RequestCancel();
  EXPECT_EQ(device_->CreateEJournalReader()->ReportEJByZBillNum(7, 7, false, text).ErrorCode,
            QStringLiteral("CANCELLED"));
  device_->ResetCancelRequest();
}

TEST_F(DatecsJournalDocumentTest, ZReportAsText) {
  journal_.add(500, 2, 12, 5, "05-03-24 21:30:00", {"RAPORT FISCAL ZILNIC", "Z: 0012"});
  QString text = QStringLiteral("old");
  const TFiscalOperationResult zero = device_->SimpleGetZReport(0, text);
  EXPECT_FALSE(zero.Success);
  EXPECT_EQ(zero.ErrorMessage, QStringLiteral("Invalid Z number: 0."));
  EXPECT_EQ(text, QString());
  EXPECT_TRUE(emu_.frames().empty());
  EXPECT_TRUE(Sleeps().empty());

  const TFiscalOperationResult r = device_->SimpleGetZReport(12, text);
  ASSERT_TRUE(r.Success) << r.ErrorMessage.toStdString();
  EXPECT_EQ(r.RawRequest, QStringLiteral("SimpleGetZReport Z=12"));
  EXPECT_EQ(text, QStringLiteral("RAPORT FISCAL ZILNIC\r\nZ: 0012\r\n"));
  EXPECT_EQ(r.RawResponse, text);
  EXPECT_EQ(Sleeps(), (std::vector<std::uint32_t>{1000, 1000}));
  const Cmds commands = JournalCommands();
  ASSERT_EQ(commands.size(), 1u + 3u);
  EXPECT_EQ(commands[0], (std::pair<int, QStringList>{125, {"0", "12", "2"}}));
  EXPECT_EQ(commands[1], (std::pair<int, QStringList>{125, {"1", "12", "2"}}));

  const TFiscalOperationResult none = device_->SimpleGetZReport(13, text);
  EXPECT_FALSE(none.Success);
  EXPECT_TRUE(none.ErrorMessage.contains(QStringLiteral("-100001"))) << none.ErrorMessage.toStdString();
}

TEST_F(DatecsReportTest, ZNumbersOfADateRange) {
  auto device = Connected(DatecsTransport::Serial);
  const QDateTime start(QDate(2024, 3, 4), QTime(13, 5));
  const QDateTime stop(QDate(2024, 3, 6), QTime(8, 0));
  struct Case {
    QStringList fields;
    bool ok;
    int first;
    int last;
    const char* message;
  };
  const Case cases[] = {
      {{"a", "b", "2", "7", "9", "11"}, true, 7, 11, ""},
      {{"a", "b", "2", "0", "9", "0"}, true, 2, 9, ""},  // positions 3 and 5 hold 0
      {{"a", "b", "2", "x", "9", "11"}, true, 2, 9, ""},
      {{"a", "b", "", "0", "9", "0"}, false, 0, 0, "Invalid Datecs Z range response."},
      {{"a", "b", "q", "0", "9", "0"}, false, 0, 0, "Invalid Datecs first Z number: q"},
      {{"a", "b", "2", "0", "r", "0"}, false, 0, 0, "Invalid Datecs last Z number: r"},
      {{"a", "b", "5", "0", "4", "0"}, false, 0, 0, "Nu există rapoarte Z în perioada selectată."},
      {{"a", "b", "0", "0", "0", "0"}, false, 0, 0, "Nu există rapoarte Z în perioada selectată."},
      {{"a", "b", "2", "7", "9"}, false, 0, 0, "Invalid Datecs Z range response."},
  };
  for (const Case& c : cases) {
    ClearRecords();
    emu_.withDevice([&](auto& d) { d.queueReply(124, DatecsReply::Ok(c.fields)); });
    TFiscalZRange range{99, 99};
    const TFiscalOperationResult r = device->GetFirstLastZForStartStopDate(start, stop, range);
    EXPECT_EQ(r.Success, c.ok) << c.fields.join(u',').toStdString();
    EXPECT_EQ(r.ErrorMessage, U(c.message)) << c.fields.join(u',').toStdString();
    EXPECT_EQ(range.StartZ, c.first);
    EXPECT_EQ(range.StopZ, c.last);
    EXPECT_EQ(Commands(), (Cmds{{124, {"04-03-24 00:00:00", "06-03-24 23:59:59", "2"}}}));
  }
  for (const char* code : {"-105000", "-100001"}) {
    emu_.withDevice([&](auto& d) { d.queueReply(124, DatecsReply::Error(QString::fromLatin1(code))); });
    TFiscalZRange range;
    const TFiscalOperationResult r = device->GetFirstLastZForStartStopDate(start, stop, range);
    EXPECT_FALSE(r.Success);
    EXPECT_EQ(r.ErrorCode, QString::fromLatin1(code));
    EXPECT_EQ(r.ErrorMessage, U("Nu există rapoarte Z în perioada selectată."));
  }
  ClearRecords();
  TFiscalZRange range;
  const TFiscalOperationResult backwards = device->GetFirstLastZForStartStopDate(stop, start, range);
  EXPECT_FALSE(backwards.Success);
  EXPECT_EQ(backwards.ErrorMessage, QStringLiteral("Stop date cannot be before start date."));
  EXPECT_TRUE(Commands().empty());
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
