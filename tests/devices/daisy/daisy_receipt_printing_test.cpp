// Receipt files printed on the Daisy register emulator through the device:
// the command sequence, the counters after it, the fiscal QR uploaded as
// the logo (read back with zbarimg), the failures and what each leaves on
// the register, the line check and the article preparation.
#include "tests/devices/daisy/daisy_device_fixture.h"

#include "app/foundation/fiscal_fiscalqr.h"
#include "app/foundation/u_criticals.h"
#include "app/foundation/u_settings.h"
#include "tests/support/temp_dir.h"

#include <QProcess>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <fstream>
#include <thread>

namespace daisydevicetest {
namespace {
namespace VORNAK_UNITY_ID {

const QString kSale = QStringLiteral("S,1,______,_,__;Apa plata;5.00;2;1;1;A;0;0;buc");
const QString kDiscount = QStringLiteral("C,1,______,_,__;3;1.00;;;;");

class DaisyPrintingTest : public DaisyReceiptDeviceTest {
 protected:
  DaisyPrintingTest() {
    State([](DaisyDeviceState& s) { s.logoHeight = 120; });
  }

  TFiscalOperationResult Print(const QStringList& ALines, TFiscalReceiptProcessInfo& AInfo) {
    const auto file = FProgram.path() / ("bon" + std::to_string(++FFiles) + ".txt");
    testsupport::WriteFileBytes(file, ALines.join(QStringLiteral("\r\n")).toStdString());
    return FDevice.ProcessReceiptFile(QString::fromStdString(file.string()), AInfo);
  }

  void PrintQr(bool AOn) {
    FStore.SetSetting(QStringLiteral("PrintQr"), AOn ? QStringLiteral("1") : QStringLiteral("0"));
  }

  std::string GeneralLog() const {
    const auto file = FProgram.path() / "GeneralLog.txt";
    return std::filesystem::exists(file) ? testsupport::ReadFileBytes(file) : std::string();
  }

  int Count(const std::string& APrefix) const {
    const std::vector<std::string> sent = Sent();
    return static_cast<int>(std::count_if(sent.begin(), sent.end(), [&](const std::string& s) {
      return s.rfind(APrefix, 0) == 0;
    }));
  }

  // The position of the first frame starting with APrefix, from AFrom on;
  // -1 when none.
  int Find(const std::string& APrefix, int AFrom = 0) const {
    const std::vector<std::string> sent = Sent();
    for (std::size_t i = static_cast<std::size_t>(AFrom); i < sent.size(); ++i)
      if (sent[i].rfind(APrefix, 0) == 0) return static_cast<int>(i);
    return -1;
  }

  int FFiles = 0;
};

// The stored logo rows as a grey image, 4 pixels a dot inside a white
// border, decoded by zbarimg.
std::string DecodeLogo(const std::map<int, std::string>& ARows, int AWidth,
                       const std::filesystem::path& AFolder) {
  constexpr int kScale = 4;
  constexpr int kBorder = 40;
  const int height = ARows.empty() ? 0 : ARows.rbegin()->first + 1;
  const int w = AWidth * kScale + 2 * kBorder;
  const int h = height * kScale + 2 * kBorder;
  std::string pixels(static_cast<std::size_t>(w * h), static_cast<char>(255));
  for (const auto& [row, hex] : ARows) {
    const QByteArray bytes = QByteArray::fromHex(QByteArray::fromStdString(hex));
    for (int x = 0; x < AWidth; ++x) {
      if (!((bytes[x / 8] >> (7 - x % 8)) & 1)) continue;
      for (int dy = 0; dy < kScale; ++dy)
        for (int dx = 0; dx < kScale; ++dx)
          pixels[static_cast<std::size_t>((kBorder + row * kScale + dy) * w + kBorder + x * kScale + dx)] = 0;
    }
  }
  const auto file = AFolder / "logo.pgm";
  testsupport::WriteFileBytes(file, "P5\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n" + pixels);
  QProcess zbar;
  zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"),
                                         QString::fromStdString(file.string())});
  if (!zbar.waitForFinished(30000)) return std::string();
  return zbar.readAllStandardOutput().trimmed().toStdString();
}

TEST_F(DaisyPrintingTest, TheMainRoadWithTheFiscalQr) {
  PrintQr(true);
  FStore.SetSetting(QStringLiteral("OperatorPassword"), QStringLiteral("0"));
  FStore.SetSetting(QStringLiteral("LastKnownSerialNumber"), QStringLiteral("DY123456"));
  FStore.SetSetting(QStringLiteral("LogoHeight_DY123456"), QStringLiteral("96"));
  Connect();
  TFiscalReceiptProcessInfo info;
  const TFiscalOperationResult result = Print({kSale, kDiscount}, info);
  ASSERT_TRUE(result.Success) << result.ErrorMessage.toStdString();

  // The articles looked up, the register readied (the QR's settings, the
  // status read with the last fiscal receipt's number), the open, then its
  // place (the counters) read while it is open: as many frames as a status
  // and the counters before the open; the receipt open read (76) right
  // before its close, and after the close the day's counters alone (the
  // close tells the receipt's number): as many frames as ever.
  std::vector<std::string> expected{"128 "};
  for (int n = 1; n <= 10; ++n) expected.push_back("196 R" + std::to_string(n));
  for (const char* s : {"107 F", "131 R1", "107 PA1,1.00,APA PLATA\n,1", "150 P14,000", "150 P17,01", "113 ",
                        "48 1,1,1", "110 ", "113 ", "58 +1*2.000@5.00$-1.00", "53 ", "76 ", "56 ", "110 ",
                        "62 ", "64 ", "90 ", "128 "})
    expected.push_back(s);
  int rows = 0;
  State([&rows](DaisyDeviceState& s) { rows = static_cast<int>(s.logoRows.size()); });
  ASSERT_EQ(rows, 111);  // an 8-character series: 37 modules
  for (int i = 0; i < rows; ++i) expected.push_back("115 " + std::to_string(i) + ",");
  for (const char* s : {"150 P14,111", "43 L1", "150 P17,04", "38 ", "39 ", "150 P14,000"})
    expected.push_back(s);
  const std::vector<std::string> sent = Sent();
  ASSERT_EQ(sent.size(), expected.size());
  for (std::size_t i = 0; i < sent.size(); ++i)
    EXPECT_EQ(sent[i].substr(0, expected[i].size()), expected[i]) << i;

  EXPECT_TRUE(info.Ok);
  EXPECT_TRUE(info.FiscalPrinted);
  EXPECT_EQ(info.AfterLastBillNumber, 42);
  EXPECT_EQ(info.AfterBillCount, 101);  // read before the QR's non-fiscal receipt
  EXPECT_EQ(info.ZNumber, 7);
  EXPECT_EQ(FStore.GetSetting(QStringLiteral("QrCount")), QStringLiteral("1"));
  EXPECT_TRUE(FStore.GetSetting(QStringLiteral("LogoHeight_DY123456")).isEmpty());

  std::map<int, std::string> logo;
  int width = 0;
  State([&](DaisyDeviceState& s) {
    logo = s.logoRows;
    width = s.logoWidth;
    EXPECT_EQ(s.parameters[14], "000");
    EXPECT_EQ(s.parameters[17], "04");
  });
  QString idB;
  QString text;
  BuildFiscalQRText(QStringLiteral("DY123456"), 7, 42,
                    QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)), idB, text);
  EXPECT_EQ(DecodeLogo(logo, width, FProgram.path()), text.toStdString());
}

TEST_F(DaisyPrintingTest, WithoutTheQrSwitchNoParameterIsTouched) {
  Connect();
  TFiscalReceiptProcessInfo info;
  ASSERT_TRUE(Print({kSale}, info).Success);
  EXPECT_TRUE(info.FiscalPrinted);
  EXPECT_EQ(info.AfterLastBillNumber, 42);
  for (const char* command : {"150 ", "115 ", "62 ", "43 ", "38 "}) EXPECT_EQ(Count(command), 0) << command;
}

TEST_F(DaisyPrintingTest, PaymentsAndTheirData) {
  Connect();
  TFiscalReceiptProcessInfo info;
  const TFiscalOperationResult result =
      Print({kSale, QStringLiteral("T,1,______,_,__;1;10.00;;;;"),
             QStringLiteral("T,1,______,_,__;0;;;;;")},
            info);
  ASSERT_TRUE(result.Success) << result.ErrorMessage.toStdString();
  const std::vector<std::string> sent = Sent();
  const int first = Find("53 ");
  ASSERT_GE(first, 0);
  EXPECT_EQ(sent[static_cast<std::size_t>(first)], "53 \t1,10.00");
  EXPECT_EQ(Count("53 "), 1);  // the cash payment without amount had nothing left to pay
}

TEST_F(DaisyPrintingTest, TheOperatorPassword) {
  FDevice.Connect([this] {
    TFiscalConnectionSettings settings = Settings();
    settings.OperatorPassword = QStringLiteral("1234");
    return settings;
  }());
  State([](DaisyDeviceState& s) { s.operatorPassword = "1234"; });
  FEmulator.clearLog();
  TFiscalReceiptProcessInfo info;
  ASSERT_TRUE(Print({kSale}, info).Success);
  EXPECT_EQ(Count("48 1,1234,1"), 1);

  // A refused 48 is quoted with its password hidden.
  State([](DaisyDeviceState& s) { s.operatorPassword = "9999"; });
  const TFiscalOperationResult refused = Print({kSale}, info);
  EXPECT_FALSE(refused.Success);
  EXPECT_FALSE(info.Ok);
  EXPECT_TRUE(refused.ErrorMessage.contains(QStringLiteral("Comanda 48: 1,****,1")))
      << refused.ErrorMessage.toStdString();
  EXPECT_FALSE(refused.ErrorMessage.contains(QStringLiteral("1234")));
  EXPECT_EQ(info.ErrorMessage, refused.ErrorMessage);
}

TEST_F(DaisyPrintingTest, AFailedCommandIsQuotedWithItsControlCharacters) {
  Connect();
  FEmulator.scriptAnswers(53, {DaisyReply::WithStatus("X", DaisyStatusBytes().syntaxError())});
  TFiscalReceiptProcessInfo info;
  const TFiscalOperationResult result =
      Print({kSale, QStringLiteral("T,1,______,_,__;1;10.00;;;;")}, info);
  EXPECT_FALSE(result.Success);
  EXPECT_TRUE(result.ErrorMessage.contains(QStringLiteral("\r\nComanda 53: <TAB>1,10.00\r\nRăspuns: X")))
      << result.ErrorMessage.toStdString();
}

TEST_F(DaisyPrintingTest, TheFactoryPasswordStandsInForAnUnknownOne) {
  FStore.SetSetting(QStringLiteral("DaisyFactoryOperatorPassword"), QStringLiteral("7"));
  State([](DaisyDeviceState& s) { s.operatorPassword = "7"; });
  for (const char* password : {"", "0"}) {
    TFiscalConnectionSettings settings = Settings();
    settings.OperatorPassword = QString::fromLatin1(password);
    ASSERT_TRUE(FDevice.Connect(settings).Success);
    FEmulator.clearLog();
    TFiscalReceiptProcessInfo info;
    ASSERT_TRUE(Print({kSale}, info).Success) << password;
    EXPECT_EQ(Count("48 1,7,1"), 1) << password;
  }
}

TEST_F(DaisyPrintingTest, AClientCodeFollowsTheOpening) {
  Connect();
  TFiscalReceiptProcessInfo info;
  ASSERT_TRUE(Print({QStringLiteral("K,1,______,_,__;RO1234567"), kSale}, info).Success);
  // Right after the open and its place.
  const int open = Find("48 ");
  ASSERT_GE(open, 0);
  EXPECT_EQ(Sent()[static_cast<std::size_t>(open + 1)], "110 ");
  EXPECT_EQ(Sent()[static_cast<std::size_t>(open + 2)], "113 ");
  EXPECT_EQ(Sent()[static_cast<std::size_t>(open + 3)], "57 RO1234567");
}

TEST_F(DaisyPrintingTest, TextLinesOnlyMakeANonFiscalReceipt) {
  PrintQr(true);
  Connect();
  TFiscalReceiptProcessInfo info;
  const TFiscalOperationResult result =
      Print({QStringLiteral("P,1,______,_,__;Prima"), QStringLiteral("P,1,______,_,__;A doua")}, info);
  ASSERT_TRUE(result.Success) << result.ErrorMessage.toStdString();
  const std::vector<std::string> expected{"150 P14,000", "150 P17,04", "113 ", "110 ", "113 ", "38 ",
                                          "42 Prima",    "42 A doua",  "39 ", "110 ", "113 "};
  EXPECT_EQ(Sent(), expected);
  EXPECT_FALSE(info.FiscalPrinted);
  EXPECT_EQ(Count("48 "), 0);
}

// A file with no line, or blank lines only, holds no receipt: refused
// before the register is asked anything, so a receipt open at the till is
// left alone, and the answer names no receipt.
TEST_F(DaisyPrintingTest, AFileWithoutAnyLineReachesNoRegister) {
  Connect();
  State([](DaisyDeviceState& s) { s.fiscalReceiptOpen = true; });
  const std::pair<const char*, std::string> files[] = {
      {"no byte", ""},
      {"blank lines", " \r\n\t\n\n  \r"},
      {"a byte-order mark alone", "\xEF\xBB\xBF"},
  };
  for (const auto& [what, bytes] : files) {
    SCOPED_TRACE(what);
    const auto file = FProgram.path() / "gol.txt";
    testsupport::WriteFileBytes(file, bytes);
    TFiscalReceiptProcessInfo info;
    info.AfterLastBillNumber = 99;
    const TFiscalOperationResult result =
        FDevice.ProcessReceiptFile(QString::fromStdString(file.string()), info);
    EXPECT_FALSE(result.Success);
    EXPECT_EQ(result.ErrorMessage, QStringLiteral("Nu exista comenzi in fisier!"));
    EXPECT_EQ(info.ErrorMessage, result.ErrorMessage);
    EXPECT_FALSE(info.Ok);
    EXPECT_FALSE(info.FiscalPrinted);
    EXPECT_TRUE(info.NotIssued);
    EXPECT_FALSE(info.OutcomeUnknown);
    EXPECT_EQ(info.AfterLastBillNumber, 0);
    EXPECT_EQ(info.ZNumber, 0);
    EXPECT_TRUE(Sent().empty());
  }
  State([](DaisyDeviceState& s) { EXPECT_TRUE(s.fiscalReceiptOpen); });

  // Header and comment lines only: no receipt, but a file that succeeds.
  State([](DaisyDeviceState& s) { s.fiscalReceiptOpen = false; });
  TFiscalReceiptProcessInfo info;
  const TFiscalOperationResult headers =
      Print({QStringLiteral("H,1,______,_,__;Antet"), QStringLiteral("# nimic"), QString()}, info);
  ASSERT_TRUE(headers.Success) << headers.ErrorMessage.toStdString();
  EXPECT_TRUE(info.Ok);
  EXPECT_FALSE(info.FiscalPrinted);
  EXPECT_EQ(Count("48 "), 0);
  EXPECT_EQ(Count("56 "), 0);
}

TEST_F(DaisyPrintingTest, WhileAZReportIsDueOnlyReportsPrint) {
  Connect();
  FEmulator.setStatus([](DaisyStatusBytes& s) { s.resetMemory(); });
  TFiscalReceiptProcessInfo info;
  const TFiscalOperationResult refused = Print({kSale}, info);
  EXPECT_FALSE(refused.Success);
  EXPECT_EQ(refused.ErrorMessage, QStringLiteral("Depășire 24h de la ultimul Z. Trebuie listat raportul Z "
                                                 "(depășire 24h de la ultimul Z)."));
  EXPECT_EQ(Count("48 "), 0);

  const TFiscalOperationResult report = Print({QStringLiteral("Z,1,______,_,__;1")}, info);
  ASSERT_TRUE(report.Success) << report.ErrorMessage.toStdString();
  EXPECT_EQ(Count("69 1N"), 1);
  EXPECT_TRUE(info.Ok);
  EXPECT_FALSE(info.FiscalPrinted);
  EXPECT_EQ(info.ZNumber, 7);
  State([](DaisyDeviceState& s) { EXPECT_FALSE(s.status.bit(1, 2)); });
}

TEST_F(DaisyPrintingTest, CashAndPaymentRefusals) {
  Connect();
  State([](DaisyDeviceState& s) { s.cash = 100000; });
  TFiscalReceiptProcessInfo info;
  ASSERT_TRUE(Print({QStringLiteral("I,1,______,_,__;1;12.50")}, info).Success);
  EXPECT_EQ(Count("70 -12.50"), 1);

  FEmulator.scriptAnswers(70, {DaisyReply::Data("F")});
  TFiscalOperationResult result = Print({QStringLiteral("I,1,______,_,__;1;12.50")}, info);
  EXPECT_FALSE(result.Success);
  EXPECT_TRUE(result.ErrorMessage.endsWith(
      QStringLiteral("Casa a refuzat operația de numerar (răspuns \"F\").")))
      << result.ErrorMessage.toStdString();

  FEmulator.clearLog();
  FEmulator.scriptAnswers(53, {DaisyReply::Data("F")});
  result = Print({kSale, QStringLiteral("T,1,______,_,__;1;10.00;;;;")}, info);
  EXPECT_FALSE(result.Success);
  EXPECT_TRUE(result.ErrorMessage.endsWith(QStringLiteral("Casa a refuzat plata (răspuns \"F\").")))
      << result.ErrorMessage.toStdString();
  EXPECT_TRUE(result.ErrorMessage.startsWith(QStringLiteral("T,1,______,_,__;1;10.00;;;;\r\n")))
      << result.ErrorMessage.toStdString();
  EXPECT_EQ(Count("130 "), 1);
  EXPECT_EQ(Count("56 "), 0);
  State([](DaisyDeviceState& s) { EXPECT_FALSE(s.fiscalReceiptOpen); });
}

TEST_F(DaisyPrintingTest, AReceiptLeftOpenIsCancelledFirst) {
  Connect();
  State([](DaisyDeviceState& s) { s.fiscalReceiptOpen = true; });
  TFiscalReceiptProcessInfo info;
  ASSERT_TRUE(Print({kSale}, info).Success);
  const int cancel = Find("130 ");
  ASSERT_GE(cancel, 0);
  EXPECT_LT(cancel, Find("48 "));
}

TEST_F(DaisyPrintingTest, ARefusedSaleCancelsAndDropsTheArticles) {
  PrintQr(true);
  Connect();
  FEmulator.scriptAnswers(58, {DaisyReply::WithStatus("", DaisyStatusBytes().commandNotPermitted())});
  TFiscalReceiptProcessInfo info;
  const TFiscalOperationResult result = Print({kSale}, info);
  EXPECT_FALSE(result.Success);
  EXPECT_TRUE(result.ErrorMessage.startsWith(kSale.toUpper().left(10)) ||
              result.ErrorMessage.startsWith(QStringLiteral("S,1,")))
      << result.ErrorMessage.toStdString();
  const int sale = Find("58 ");
  const int cancel = Find("130 ", sale);
  ASSERT_GE(cancel, 0);
  EXPECT_EQ(Count("56 "), 0);
  State([](DaisyDeviceState& s) { EXPECT_FALSE(s.fiscalReceiptOpen); });
  // Its own cancel confirmed, nothing that changes the register follows it
  // in the call (the caller records the cancel first): only reads; the
  // receipt spacing is set again by the next attempt's readying.
  EXPECT_TRUE(info.OwnCancelConfirmed);
  const std::vector<std::string> sent = Sent();
  for (std::size_t i = static_cast<std::size_t>(cancel) + 1; i < sent.size(); ++i)
    EXPECT_TRUE(sent[i].rfind("74 ", 0) == 0 || sent[i].rfind("110 ", 0) == 0 || sent[i].rfind("113 ", 0) == 0)
        << sent[i];

  FEmulator.clearLog();
  ASSERT_TRUE(Print({kSale}, info).Success);
  EXPECT_EQ(Count("107 F"), 1);  // read again
  EXPECT_LT(Find("150 P17,"), Find("48 "));
}

// The register refuses to program a PLU number already in use. A lost
// answer to an article's programming (the register did program it) fails
// that file only; the articles are read again before the next new one.
TEST_F(DaisyPrintingTest, AnArticlesProgrammingWithoutAnAnswerBlocksNoLaterArticle) {
  Connect();
  State([](DaisyDeviceState& s) { s.refuseUsedPlu = true; });
  const auto sale = [](const char* AName) {
    return QStringLiteral("S,1,______,_,__;%1;5.00;1;1;1;A;0;0;buc").arg(QString::fromUtf8(AName));
  };
  TFiscalReceiptProcessInfo info;
  ASSERT_TRUE(Print({kSale}, info).Success);

  FEmulator.addCommandFault(107, DaisyFault::AnswerLost(true), testsupport::kDaisyUntilCleared);
  TFiscalOperationResult result = Print({sale("Paine")}, info);
  FEmulator.clearFaults();
  EXPECT_FALSE(result.Success);
  State([](DaisyDeviceState& s) {
    EXPECT_EQ(s.articles.at(2).name, "PAINE");  // programmed nonetheless
    EXPECT_EQ(s.closedReceipts.size(), 1u);
  });

  int expectedPlu = 3;
  for (const char* name : {"Lapte", "Oua", "Unt"}) {
    SCOPED_TRACE(name);
    FEmulator.clearLog();
    result = Print({sale(name)}, info);
    ASSERT_TRUE(result.Success) << result.ErrorMessage.toStdString();
    EXPECT_EQ(Count("56 "), 1);
    EXPECT_EQ(Count("107 PA" + std::to_string(expectedPlu++) + ","), 1);
  }
  State([](DaisyDeviceState& s) { EXPECT_EQ(s.closedReceipts.size(), 4u); });

  // A refused programming: the articles are read again for the next file.
  State([](DaisyDeviceState& s) { s.refusePluProgramming = true; });
  result = Print({sale("Miere")}, info);
  EXPECT_FALSE(result.Success);
  EXPECT_TRUE(result.ErrorMessage.contains(QStringLiteral("(răspuns \"F\")"))) << result.ErrorMessage.toStdString();
  State([](DaisyDeviceState& s) { s.refusePluProgramming = false; });
  FEmulator.clearLog();
  ASSERT_TRUE(Print({sale("Miere")}, info).Success);
  EXPECT_EQ(Count("107 F"), 1);
  EXPECT_EQ(Count("107 PA6,"), 1);
}

TEST_F(DaisyPrintingTest, ARefusedCloseCancelsTheOpenReceipt) {
  Connect();
  FEmulator.scriptAnswers(56, {DaisyReply::WithStatus("", DaisyStatusBytes().commandNotPermitted())});
  TFiscalReceiptProcessInfo info;
  const TFiscalOperationResult result = Print({kSale}, info);
  EXPECT_FALSE(result.Success);
  EXPECT_TRUE(result.ErrorMessage.startsWith(QStringLiteral("Închidere bon fiscal: ")))
      << result.ErrorMessage.toStdString();
  EXPECT_FALSE(info.OutcomeUnknown);  // cancelled on the register: a plain failure
  EXPECT_EQ(Count("130 "), 1);
  State([](DaisyDeviceState& s) {
    EXPECT_FALSE(s.fiscalReceiptOpen);
    EXPECT_TRUE(s.closedReceipts.empty());
  });
}

// The register closes the receipt and its answer is lost: its last receipt
// number moved, but whose receipt was closed only its journal tells. Never
// numbered here, never answered failed, nothing cancelled: the outcome is
// left to the check of the held receipt.
TEST_F(DaisyPrintingTest, ACloseWhoseAnswerIsLostIsLeftToTheCheck) {
  Connect();
  FEmulator.addCommandFault(56, DaisyFault::AnswerLost(), testsupport::kDaisyUntilCleared);
  TFiscalReceiptProcessInfo info;
  const TFiscalOperationResult result = Print({kSale}, info);
  FEmulator.clearFaults();
  EXPECT_FALSE(result.Success);
  EXPECT_TRUE(result.ErrorCode.isEmpty()) << result.ErrorCode.toStdString();
  EXPECT_FALSE(info.Ok);
  EXPECT_TRUE(info.OutcomeUnknown);
  EXPECT_FALSE(info.RefusedForContent);
  EXPECT_TRUE(info.LeftNothingOpen);
  EXPECT_EQ(Count("130 "), 0);
  EXPECT_EQ(Count("195 "), 0);
  State([](DaisyDeviceState& s) { EXPECT_EQ(s.closedReceipts.size(), 1u); });
}

TEST_F(DaisyPrintingTest, ACloseThatCannotBeToldIsNeverHeldBackForARetry) {
  Connect();
  // The register closes the receipt, the answer is lost, and the register
  // falls silent before the status read.
  FEmulator.withDevice([](DaisyDevice& d) {
    DaisyDevice* device = &d;
    d.setHandler(56, [device](const DaisyFrame&, DaisyDeviceState& s) {
      s.fiscalReceiptOpen = false;
      ++s.lastReceipt;
      s.closedReceipts.push_back(s.receiptLines);
      device->addCommandFault(74, DaisyFault::Silence(), testsupport::kDaisyUntilCleared);
      return DaisyReply::Data("P," + std::to_string(s.lastReceipt));
    });
  });
  FEmulator.addCommandFault(56, DaisyFault::AnswerLost(), testsupport::kDaisyUntilCleared);
  TFiscalReceiptProcessInfo info;
  const TFiscalOperationResult result = Print({kSale}, info);
  FEmulator.clearFaults();
  EXPECT_FALSE(result.Success);
  EXPECT_TRUE(result.ErrorMessage.startsWith(QStringLiteral("Închidere bon fiscal: ")))
      << result.ErrorMessage.toStdString();
  // No code that marks the register's state: the queue does not send it again.
  EXPECT_TRUE(result.ErrorCode.isEmpty()) << result.ErrorCode.toStdString();
  EXPECT_EQ(FDevice.ClassifyCommError(result), TFiscalCommErrorKind::cekOther);
  // The scan thread holds it back and tells from the counters on its retry.
  EXPECT_FALSE(info.Ok);
  EXPECT_TRUE(info.OutcomeUnknown);
  EXPECT_EQ(Count("130 "), 0);
}

// The counters after the receipt cannot be read: printed all the same,
// with its own numbers, the close's receipt number and its place's document
// and Z period (last receipt 41, 100 documents, Z 6 as set up).
TEST_F(DaisyPrintingTest, CountersUnreadableAfterTheReceiptStillMeanPrinted) {
  PrintQr(true);
  Connect();
  // Every 110 after the first is answered with too few fields.
  FEmulator.withDevice([](DaisyDevice& d) {
    auto calls = std::make_shared<int>(0);
    d.setHandler(110, [calls](const DaisyFrame&, DaisyDeviceState& s) {
      if ((*calls)++ == 0)
        return DaisyReply::Data("0.00,0.00," + std::to_string(s.lastZ) + "," +
                                std::to_string(s.documents + 1) + ",0");
      return DaisyReply::Data("0");
    });
  });
  TFiscalReceiptProcessInfo info;
  const TFiscalOperationResult result = Print({kSale}, info);
  ASSERT_TRUE(result.Success) << result.ErrorMessage.toStdString();
  EXPECT_TRUE(info.Ok);
  EXPECT_TRUE(info.FiscalPrinted);
  EXPECT_EQ(info.AfterLastBillNumber, 42);
  EXPECT_EQ(info.AfterBillCount, 101);
  EXPECT_EQ(info.ZNumber, 7);
  EXPECT_FALSE(info.ErrorMessage.isEmpty());
  EXPECT_EQ(result.ErrorMessage, info.ErrorMessage);
  EXPECT_NE(GeneralLog().find("Bon tiparit; contoarele nu au putut fi citite: "), std::string::npos);
  // The QR still follows.
  EXPECT_EQ(Count("43 L1"), 1);
}

TEST_F(DaisyPrintingTest, ARefusedLogoRowLeavesTheReceiptPrinted) {
  PrintQr(true);
  Connect();
  State([](DaisyDeviceState& s) { s.refuseLogoRow = 10; });
  TFiscalReceiptProcessInfo info;
  const TFiscalOperationResult result = Print({kSale}, info);
  ASSERT_TRUE(result.Success) << result.ErrorMessage.toStdString();
  EXPECT_TRUE(info.FiscalPrinted);
  EXPECT_EQ(Count("115 "), 11);
  EXPECT_EQ(Count("150 P14,000"), 1);  // the preparation's only
  EXPECT_EQ(Sent().back(), "150 P17,04");
  EXPECT_EQ(FStore.GetSetting(QStringLiteral("QrCount")), QString());
  const std::string log = GeneralLog();
  EXPECT_NE(log.find("Bonul 42 a fost închis fără QR: Comanda 115, linia 11 din 111: "),
            std::string::npos)
      << log;
}

// ---------------------------------------------------------------------------
// Checking lines and readying the articles
// ---------------------------------------------------------------------------

// Holds the device lock on a thread of its own until released.
class LockHolder {
 public:
  LockHolder() : FThread([this] {
    std::unique_lock<std::mutex> lock(FMutex);
    GlobalCashRegisterLock().Acquire();
    FHeld = true;
    FChanged.notify_all();
    FChanged.wait(lock, [this] { return FRelease; });
    GlobalCashRegisterLock().Release();
  }) {
    std::unique_lock<std::mutex> lock(FMutex);
    FChanged.wait(lock, [this] { return FHeld; });
  }
  ~LockHolder() {
    {
      std::lock_guard<std::mutex> lock(FMutex);
      FRelease = true;
    }
    FChanged.notify_all();
    FThread.join();
  }

 private:
  std::mutex FMutex;
  std::condition_variable FChanged;
  bool FHeld = false;
  bool FRelease = false;
  std::thread FThread;
};

// Caret prices are whole bani: "1,50" is refused before anything reaches
// the register, with the line named.
TEST_F(DaisyPrintingTest, ACaretPriceWithAFractionOfABanIsRefused) {
  Connect();
  FEmulator.clearLog();
  TFiscalReceiptProcessInfo info;
  const TFiscalOperationResult result = Print({QStringLiteral("S^Paine^450^1000^buc^A^1"),
                                               QStringLiteral("S^Oua^1,50^1000^buc^A^1"),
                                               QStringLiteral("P^1^600")},
                                              info);
  EXPECT_FALSE(result.Success);
  EXPECT_EQ(result.ErrorMessage,
            QString::fromUtf8("Linia 2 | S^Oua^1,50^1000^buc^A^1\r\n"
                              "Prețul '1,50' trebuie scris în bani, ca număr întreg (450 înseamnă 4,50 lei)."));
  EXPECT_FALSE(info.Ok);
  EXPECT_FALSE(info.FiscalPrinted);
  EXPECT_FALSE(info.OutcomeUnknown);
  EXPECT_EQ(Count("48 "), 0);
  State([](DaisyDeviceState& s) { EXPECT_EQ(s.lastReceipt, 41); });
}

TEST_F(DaisyPrintingTest, ValidatingLines) {
  Connect();
  // Unknown rates: read under the lock.
  EXPECT_TRUE(FDevice.ValidateReceiptLines({QStringLiteral("S,1,______,_,__;A;1.00;1;1;1;19%;0;0;buc")}).Success);
  EXPECT_EQ(Count("97 "), 1);
  FEmulator.clearLog();
  {
    // Cached: no command and no lock.
    LockHolder held;
    const TFiscalOperationResult result = FDevice.ValidateReceiptLines({kSale});
    EXPECT_TRUE(result.Success) << result.ErrorMessage.toStdString();
    EXPECT_EQ(result.RawRequest, QStringLiteral("ValidateReceiptLines"));
    const TFiscalOperationResult bad = FDevice.ValidateReceiptLines({QStringLiteral("Q,1,______,_,__;x")});
    EXPECT_FALSE(bad.Success);
    EXPECT_EQ(bad.ErrorCode, QStringLiteral("INVALID_RECEIPT"));
  }
  EXPECT_TRUE(FEmulator.log().empty());
}

TEST_F(DaisyPrintingTest, AFailedRateReadIsNoInvalidReceipt) {
  Connect();
  FEmulator.scriptAnswers(97, {DaisyReply::WithStatus("", DaisyStatusBytes().syntaxError())});
  const TFiscalOperationResult result =
      FDevice.ValidateReceiptLines({QStringLiteral("S,1,______,_,__;A;1.00;1;1;1;19%;0;0;buc")});
  EXPECT_FALSE(result.Success);
  EXPECT_TRUE(result.ErrorCode.isEmpty());
}

TEST_F(DaisyPrintingTest, ABusyDeviceLockIsPolledForTenSeconds) {
  std::atomic<std::uint64_t> now{5000};
  std::atomic<int> sleeps{0};
  TDatecsSerialSeams seams;
  seams.NowMs = [&now] { return now.load(); };
  seams.SleepMs = [&](std::uint32_t AMs) {
    ++sleeps;
    now += AMs;
  };
  TDaisyFiscalDevice device(seams);
  device.SetSettingsStore(&FStore);
  LockHolder held;
  const TFiscalOperationResult result = device.ValidateReceiptLines({kSale});
  EXPECT_FALSE(result.Success);
  EXPECT_EQ(result.ErrorMessage,
            QStringLiteral("Casa de marcat este ocupată, bonul nu a putut fi verificat."));
  EXPECT_EQ(sleeps.load(), 100);  // 101 attempts
  EXPECT_TRUE(FEmulator.log().empty());
}

TEST_F(DaisyPrintingTest, PreparingForReceipts) {
  Connect();
  State([](DaisyDeviceState& s) {
    s.articles[1] = {"A", "1.00", "APA", 1};
    s.articles[2] = {"A", "1.00", "PAINE", 1};
  });
  QString message;
  TFiscalOperationResult result = FDevice.PrepareForReceipts(message);
  ASSERT_TRUE(result.Success) << result.ErrorMessage.toStdString();
  EXPECT_TRUE(message.startsWith(QStringLiteral("Articole citite din casa Daisy: 2 PLU-uri în ")))
      << message.toStdString();
  EXPECT_TRUE(message.endsWith(QStringLiteral(" s.")));
  EXPECT_EQ(result.RawRequest, QStringLiteral("PrepareForReceipts"));
  EXPECT_EQ(result.RawResponse, message);
  FEmulator.clearLog();
  EXPECT_TRUE(FDevice.PrepareForReceipts(message).Success);
  EXPECT_TRUE(FEmulator.log().empty());

  // Duplicates are named; a reconnect forgets the cache.
  State([](DaisyDeviceState& s) { s.articles[3] = {"A", "1.00", "APA", 1}; });
  Connect();
  ASSERT_TRUE(FDevice.PrepareForReceipts(message).Success);
  EXPECT_TRUE(message.endsWith(QStringLiteral(" 1 denumiri duplicate (se folosește primul PLU).")))
      << message.toStdString();
  auto* device = &FDevice;
  EXPECT_NE(dynamic_cast<IFiscalReceiptPreparation*>(device), nullptr);
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
}  // namespace daisydevicetest
