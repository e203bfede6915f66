// The Datecs receipt-file processor end to end: its three callbacks bound to
// a Datecs device on the emulator.
#include <atomic>
#include <functional>
#include <optional>
#include <stdexcept>

#include "app/devices/datecs/datecs_receipt_processor.h"
#include "app/foundation/fiscal_fiscalqr.h"
#include "app/foundation/u_settings.h"
#include "tests/devices/datecs/datecs_device_fixture.h"
#include "tests/foundation/receipt_facts_names.h"
#include "tests/support/qt_text.h"

namespace {
namespace VORNAK_UNITY_ID {

using datecstest::DatecsDeviceTest;
using testsupport::DatecsReply;
using testsupport::DatecsTransport;
using testsupport::Q;
using testsupport::StageName;
using testsupport::U;

using datecstest::Cmds;
using datecstest::kSale;
using datecstest::kSaleParams;

class DatecsReceiptTest : public DatecsDeviceTest {
 protected:
  void SetUp() override {
    DatecsDeviceTest::SetUp();
    device_ = Connected(DatecsTransport::Serial);
  }

  // The processor as the device makes it; a test may wrap the two device
  // callbacks.
  std::unique_ptr<TDatecsReceiptFileProcessor> Make(const QString& password = QStringLiteral("1")) {
    const TDatecsDeviceSeams seams = Seams();
    return std::make_unique<TDatecsReceiptFileProcessor>(
        [this](int cmd, const QStringList& params, TDatecsAnswer& answer) {
          TFiscalOperationResult r = device_->ExecuteCommand(cmd, params, answer);
          if (execute_) execute_(cmd, r);
          return r;
        },
        [this](TFiscalLastReceiptInfo& info) {
          ++lastReads_;
          if (failLastReadFrom_ > 0 && lastReads_ >= failLastReadFrom_) {
            TFiscalOperationResult r;
            r.ErrorMessage = QStringLiteral("counters unreadable");
            return r;
          }
          return device_->GetLastReceiptAndZNumber(info);
        },
        [this] { return device_->CancelRequested(); }, password, store_, TDatecsQRTiming{seams.NowMs, seams.SleepMs});
  }

  QString WriteFile(const QStringList& lines) {
    const auto path = files_ / "bon.txt";
    testsupport::WriteFileBytes(path, lines.join(QStringLiteral("\r\n")).toStdString());
    return Q(path);
  }

  TFiscalOperationResult Process(const QStringList& lines, const QString& password = QStringLiteral("1")) {
    ClearRecords();
    return Make(password)->ProcessFile(WriteFile(lines), info_);
  }

  Cmds Commands() const { return datecstest::Commands(emu_.frames()); }
  // The last commands: the cancel (60), then the status read that sees it
  // carried out (and perhaps the counters read after it, which tell whether
  // a receipt closed since the send).
  void ExpectCancelledLast() const {
    Cmds cmds = Commands();
    const Cmds counters = {{123, {"3"}}, {255, {"nBon", "", ""}}};
    if (cmds.size() >= counters.size() && Cmds(cmds.end() - 2, cmds.end()) == counters) cmds.resize(cmds.size() - 2);
    ASSERT_GE(cmds.size(), 2u);
    EXPECT_EQ(cmds[cmds.size() - 2], (std::pair<int, QStringList>{60, {}}));
    EXPECT_EQ(cmds.back(), (std::pair<int, QStringList>{123, {"1"}}));
  }
  int Count(int cmd) const {
    int n = 0;
    for (const auto& f : emu_.frames()) n += f.cmd == cmd;
    return n;
  }
  QString GeneralLog() const {
    const auto path = folder_.path() / "GeneralLog.txt";
    return std::filesystem::exists(path) ? QString::fromUtf8(testsupport::ReadFileBytes(path)) : QString();
  }

  std::shared_ptr<TDatecsFiscalDevice> device_;
  testsupport::TempDir files_;
  testsupport::TempDir settingsDir_;
  TSettingsStore store_{Q(settingsDir_.path())};
  TFiscalReceiptProcessInfo info_;
  std::function<void(int cmd, TFiscalOperationResult& r)> execute_;
  int lastReads_ = 0;
  int failLastReadFrom_ = 0;
};

const Cmds kLastRead = {{123, {"3"}}, {255, {"nBon", "", ""}}};
const Cmds kVatRead = {{255, {"UserIsVatRegistered", "", ""}}, {50, {}}};
const std::pair<int, QStringList> kStatus = {123, {"1"}};

Cmds Join(std::initializer_list<Cmds> parts) {
  Cmds out;
  for (const Cmds& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST_F(DatecsReceiptTest, CaretFileInTheOrderOfDeviceWork) {
  const TFiscalOperationResult r = Process({"S^Apa^500^2000^buc^A^1", "P^1^1000"});
  ASSERT_TRUE(r.Success) << r.ErrorMessage.toStdString();
  EXPECT_EQ(Commands(), Join({kLastRead, kVatRead, {kStatus, kStatus},
                              {{48, {"1", "0001", "1", "", ""}}, {76, {}}, {49, kSaleParams}, {53, {"0", "10.00"}}},
                              {kStatus, {76, {}}, {56, {}}}, kLastRead}));
  EXPECT_TRUE(info_.Ok);
  EXPECT_TRUE(info_.FiscalPrinted);
  EXPECT_EQ(info_.AfterLastBillNumber, 58);
  EXPECT_EQ(info_.AfterBillCount, 4659);  // "nBon" 4660 after the receipt
  EXPECT_EQ(info_.ZNumber, 813);          // the Z period in progress
  EXPECT_EQ(info_.ErrorMessage, QString());
}

TEST_F(DatecsReceiptTest, FPrintFileWithTheQRCode) {
  SetPrintQrEnabled(store_, true);
  State([](auto& s) { s.exchangeStepMs = 50; });
  // The device rounds the total one ban above the payment.
  execute_ = [this](int cmd, TFiscalOperationResult&) {
    if (cmd == 53 && Count(53) == 1) State([](auto& s) { s.receiptAmount += 1; });
  };
  const TFiscalOperationResult r =
      Process({"H,1,______,_,__;Antet", U(R"(S,1,______,_,__;Apă[\t]Mare;5;2;1;1;A;0;0;buc)"),
               "T,1,______,_,__;0;10.00;;;;"},
              QStringLiteral(" 0 "));
  ASSERT_TRUE(r.Success) << r.ErrorMessage.toStdString();
  const Cmds commands = Commands();
  std::vector<int> order;
  for (const auto& c : commands) order.push_back(c.first);
  // The open and 76 right after it, the status, 76, the rest in cash, the
  // QR (123, 76, clock reads, 84), the receipt read again (76) straight
  // before 56, the QR check (123 "3"), the last-receipt read.
  const std::vector<int> head = {123, 255, 255, 50, 123, 123, 48, 76, 49, 53, 123, 76, 53, 123, 76, 62};
  ASSERT_GT(order.size(), head.size());
  EXPECT_EQ(std::vector<int>(order.begin(), order.begin() + head.size()), head);
  const std::vector<int> tail = {84, 76, 56, 123, 123, 255};
  EXPECT_EQ(std::vector<int>(order.end() - tail.size(), order.end()), tail);
  EXPECT_EQ(commands[6].second, (QStringList{"1", "5827", "1", "", ""}));  // the default password
  EXPECT_EQ(commands[8].second.at(0), QStringLiteral("Apa Mare"));        // folded, TAB a blank
  EXPECT_EQ(commands[12].second, (QStringList{"0", ""}));                  // the rest in cash
  EXPECT_EQ(commands[commands.size() - 3].second, QStringList{"3"});
  const QStringList qr = emu_.withDevice([](auto& d) { return d.state().qrTexts; });
  ASSERT_EQ(qr.size(), 1);
  EXPECT_TRUE(qr[0].contains(QStringLiteral("\"sf\":\"4000517985\""))) << qr[0].toStdString();
  EXPECT_TRUE(info_.FiscalPrinted);
  // The check counted the difference.
  EXPECT_EQ(store_.GetSetting(QStringLiteral("QrCount")), QStringLiteral("1"));
}

TEST_F(DatecsReceiptTest, QRClockThatStandsStillClosesWithoutQR) {
  SetPrintQrEnabled(store_, true);
  // The device clock stands still; only the test's reads move the time on.
  State([](auto& s) { s.clock = nullptr; });
  const TDatecsDeviceSeams seams = Seams();
  auto p = std::make_unique<TDatecsReceiptFileProcessor>(
      [this](int cmd, const QStringList& params, TDatecsAnswer& answer) {
        return device_->ExecuteCommand(cmd, params, answer);
      },
      [this](TFiscalLastReceiptInfo& info) { return device_->GetLastReceiptAndZNumber(info); },
      [this] { return device_->CancelRequested(); }, QStringLiteral("1"), store_,
      TDatecsQRTiming{[this] { return emu_.clock().advance(100), emu_.clock().nowMs(); }, seams.SleepMs});
  emu_.withDevice([](auto& d) { d.clearRecords(); });
  const TFiscalOperationResult r = p->ProcessFile(WriteFile({kSale}), info_);
  ASSERT_TRUE(r.Success) << r.ErrorMessage.toStdString();
  EXPECT_TRUE(info_.FiscalPrinted);
  EXPECT_EQ(Count(84), 0);
  EXPECT_EQ(Count(56), 1);
  EXPECT_TRUE(GeneralLog().contains(U("Bonul se închide fără QR: Ora casei nu s-a schimbat în 2500 ms.")));
}

// A receipt left open is read (what the register shows of it, for the
// shop) and cancelled before the file; the counters are read again after
// it (its void may have taken a document number), before the file's own
// commands.
TEST_F(DatecsReceiptTest, OpenReceiptIsCancelledFirst) {
  State([](auto& s) { s.fiscalReceiptOpen = true; });
  const TFiscalOperationResult r = Process({kSale});
  ASSERT_TRUE(r.Success) << r.ErrorMessage.toStdString();
  EXPECT_EQ(Commands(), Join({kLastRead, kVatRead, {kStatus, {76, {}}, {60, {}}}, kLastRead, {kStatus},
                              {{48, {"1", "0001", "1", "", ""}}, {76, {}}, {49, kSaleParams}, {53, {"0", ""}}},
                              {kStatus, {76, {}}, {56, {}}}, kLastRead}));
  EXPECT_EQ(emu_.withDevice([](auto& d) { return d.state().receiptsCancelled; }), 1);
  ASSERT_TRUE(info_.ReadiedVoid.has_value());
  EXPECT_EQ(info_.ReadiedVoid->Sales, 0);
  EXPECT_EQ(info_.ReadiedVoid->Amount, TCurrency());
  EXPECT_FALSE(info_.ReadiedVoid->ClosedWithCash);
}

TEST_F(DatecsReceiptTest, TextLinesMakeANonFiscalReceipt) {
  const TFiscalOperationResult r = Process({"P,1,______,_,__;Text 1;Text 2;;;;", "P,1,______,_,__;Text 3;;;;;"});
  ASSERT_TRUE(r.Success) << r.ErrorMessage.toStdString();
  EXPECT_EQ(Commands(), Join({kLastRead, {kStatus, kStatus},
                              {{38, {"1"}},
                               {42, {"Text 1", "1", "0", "0", "0", "0"}},
                               {42, {"Text 2", "1", "0", "0", "0", "0"}},
                               {42, {"Text 3", "1", "0", "0", "0", "0"}},
                               {39, {"0"}}},
                              {kStatus}, kLastRead}));
  EXPECT_TRUE(info_.Ok);
  EXPECT_FALSE(info_.FiscalPrinted);
  EXPECT_EQ(info_.AfterBillCount, 4659);
}

TEST_F(DatecsReceiptTest, ZReportAloneSkipsThe24HourCheck) {
  State([](auto& s) { s.block24Hours = true; });
  const TFiscalOperationResult r = Process({"Z,1,______,_,__;1;"});
  ASSERT_TRUE(r.Success) << r.ErrorMessage.toStdString();
  EXPECT_EQ(Commands(), Join({kLastRead, {kStatus, kStatus, {69, {"D"}}, {69, {"Z"}}, kStatus}, kLastRead}));
  EXPECT_TRUE(info_.Ok);
  EXPECT_FALSE(info_.FiscalPrinted);
  EXPECT_EQ(info_.ZNumber, 813);  // the new Z (the device prints the departments first)

  // A sale is held back.
  const TFiscalOperationResult sale = Process({kSale});
  EXPECT_FALSE(sale.Success);
  EXPECT_EQ(sale.ErrorMessage, U("Depășire 24h de la ultimul Z."));
  EXPECT_EQ(info_.ErrorMessage, sale.ErrorMessage);
  EXPECT_EQ(Count(48), 0);
}

TEST_F(DatecsReceiptTest, FileWithoutCommandsIsReportOnly) {
  State([](auto& s) { s.block24Hours = true; });
  for (const QStringList& lines : {QStringList{"H,1,______,_,__;Antet", "# nimic", "", "  "},
                                   QStringList{"# nimic", "", "   # altceva"}}) {
    const TFiscalOperationResult r = Process(lines);
    ASSERT_TRUE(r.Success) << r.ErrorMessage.toStdString();
    EXPECT_EQ(Commands(), Join({kLastRead, {kStatus, kStatus, kStatus}, kLastRead}));
    EXPECT_TRUE(info_.Ok);
    EXPECT_FALSE(info_.FiscalPrinted);
  }
}

TEST_F(DatecsReceiptTest, FileWithoutAnyLineIsRefusedBeforeTheDevice) {
  // A receipt open on the device stays as it is: nothing at all is sent.
  State([](auto& s) { s.fiscalReceiptOpen = true; });
  const std::pair<const char*, std::string> files[] = {
      {"no byte", ""},
      {"blank lines", " \r\n\t\n\n  \r"},
      {"a byte-order mark alone", "\xEF\xBB\xBF"},
      {"UTF-16 blanks", std::string("\xFF\xFE \0\r\0\n\0", 8)},
  };
  for (const auto& [what, bytes] : files) {
    SCOPED_TRACE(what);
    ClearRecords();
    const auto path = files_ / "gol.txt";
    testsupport::WriteFileBytes(path, bytes);
    info_.AfterLastBillNumber = 99;
    const TFiscalOperationResult r = Make()->ProcessFile(Q(path), info_);
    EXPECT_FALSE(r.Success);
    EXPECT_EQ(r.ErrorMessage, QStringLiteral("Nu exista comenzi in fisier!"));
    EXPECT_EQ(info_.ErrorMessage, r.ErrorMessage);
    EXPECT_FALSE(info_.Ok);
    EXPECT_FALSE(info_.FiscalPrinted);
    EXPECT_TRUE(info_.NotIssued);
    EXPECT_FALSE(info_.OutcomeUnknown);
    EXPECT_EQ(info_.AfterLastBillNumber, 0);
    EXPECT_EQ(info_.AfterBillCount, 0);
    EXPECT_EQ(info_.ZNumber, 0);
    EXPECT_TRUE(Commands().empty());
    EXPECT_EQ(lastReads_, 0);
  }
  EXPECT_TRUE(State([](auto& s) { return s.fiscalReceiptOpen; }));
}

TEST_F(DatecsReceiptTest, CancelWhileSending) {
  // The cancel comes with the first sale's answer: the second is not sent.
  execute_ = [this](int cmd, TFiscalOperationResult&) {
    if (cmd == 49) device_->RequestCancel();
  };
  const QString second = QStringLiteral("S,1,______,_,__;Paine;2.5;1;1;1;B;0;0;buc");
  const TFiscalOperationResult r = Process({kSale, second});
  device_->ResetCancelRequest();
  EXPECT_FALSE(r.Success);
  EXPECT_EQ(r.ErrorCode, QString());
  EXPECT_TRUE(r.ErrorMessage.startsWith(U("Linia 2 | ") + second + U("\r\nComanda casei: 49,Paine")))
      << r.ErrorMessage.toStdString();
  EXPECT_TRUE(r.ErrorMessage.contains(U("\r\nOperația a fost anulată.")));
  EXPECT_EQ(Count(49), 1);
  // The receipt left open is read and cancelled before the next file.
  execute_ = nullptr;
  const TFiscalOperationResult next = Process({kSale});
  EXPECT_TRUE(next.Success) << next.ErrorMessage.toStdString();
  EXPECT_EQ(Commands().at(5), (std::pair<int, QStringList>{76, {}}));
  EXPECT_EQ(Commands().at(6), (std::pair<int, QStringList>{60, {}}));
}

TEST_F(DatecsReceiptTest, PaperRunsOutAfterTheSecondSale) {
  State([](auto& s) {
    s.faultAfterCommand = 49;
    s.faultAfterCount = 2;
  });
  const QString second = QStringLiteral("S,1,______,_,__;Paine;2.5;1;1;1;B;0;0;buc");
  const TFiscalOperationResult r = Process({kSale, second, kSale});
  EXPECT_FALSE(r.Success);
  EXPECT_EQ(r.ErrorCode, QString());
  EXPECT_EQ(r.ErrorMessage, U("Linia 2 | ") + second + U("\r\nComanda casei: " R"(49,Paine[\t]2[\t]2.50[\t]1.000[\t]0[\t][\t]1[\t]buc[\t])"
                                                             "\r\nLipsa hartie. Inlocuiți rola și apăsați tasta C."));
  EXPECT_EQ(info_.ErrorMessage, r.ErrorMessage);
  EXPECT_FALSE(info_.Ok);
  EXPECT_EQ(Count(49), 2);
  ExpectCancelledLast();  // cancelled on the device
  EXPECT_EQ(emu_.withDevice([](auto& d) { return d.state().receiptsCancelled; }), 1);

  // A clean-up that fails is told after the failure.
  State([](auto& s) {
    s.endOfPaper = false;
    s.faultAfterCommand = 49;
    s.faultAfterCount = 1;
  });
  // (refused at both tries)
  emu_.withDevice([](auto& d) {
    d.queueReply(60, DatecsReply::Error(QStringLiteral("-111018")));
    d.queueReply(60, DatecsReply::Error(QStringLiteral("-111018")));
  });
  const TFiscalOperationResult again = Process({kSale});
  EXPECT_FALSE(again.Success);
  EXPECT_TRUE(again.ErrorMessage.contains(U("Lipsa hartie. Inlocuiți rola și apăsați tasta C.\r\nCleanup: ")))
      << again.ErrorMessage.toStdString();
}

TEST_F(DatecsReceiptTest, RefusedOpeningHidesThePassword) {
  State([](auto& s) { s.operatorPassword = QStringLiteral("9999"); });
  const TFiscalOperationResult r = Process({kSale}, QStringLiteral("1"));
  EXPECT_FALSE(r.Success);
  EXPECT_TRUE(r.ErrorMessage.startsWith(U("Linia 1 | ") + kSale + U("\r\nComanda casei: " R"(48,1[\t]****[\t]1[\t][\t][\t])" "\r\n")))
      << r.ErrorMessage.toStdString();
  EXPECT_FALSE(r.ErrorMessage.contains(QStringLiteral("0001")));
  EXPECT_FALSE(GeneralLog().contains(QStringLiteral("0001")));
}

// Raw command lines write the parameter marker as the four characters
// bracket, backslash, "t", bracket.
TEST_F(DatecsReceiptTest, RawLinesInTheDeviceNotation) {
  const QString sale = QStringLiteral(R"(49,Paine[\t]1[\t]2.50[\t]1.000[\t]0[\t][\t]1[\t]buc[\t])");
  const QStringList saleParams = {"Paine", "1", "2.50", "1.000", "0", "", "1", "buc"};
  auto receiptCommands = [this] {
    Cmds out;
    for (const auto& c : Commands())
      if (c.first == 48 || c.first == 49 || c.first == 53 || c.first == 56) out.push_back(c);
    return out;
  };

  // The sale alone: the receipt is opened before it and paid in cash.
  TFiscalOperationResult r = Process({sale});
  ASSERT_TRUE(r.Success) << r.ErrorMessage.toStdString();
  EXPECT_EQ(receiptCommands(),
            (Cmds{{48, {"1", "0001", "1", "", ""}}, {49, saleParams}, {53, {"0", ""}}, {56, {}}}));

  // A whole receipt in raw lines, with its own open, payment and close.
  const QStringList raw = {QStringLiteral(R"(48,1[\t]0001[\t]1[\t]I[\t]RO123[\t])"), sale,
                           QStringLiteral(R"(53,0[\t]2.50[\t])"), QStringLiteral("56")};
  r = Process(raw);
  ASSERT_TRUE(r.Success) << r.ErrorMessage.toStdString();
  EXPECT_EQ(receiptCommands(), (Cmds{{48, {"1", "0001", "1", "I", "RO123"}},
                                     {49, saleParams},
                                     {53, {"0", "2.50"}},
                                     {56, {}}}));

  // A refused line is shown as the file holds it, byte for byte.
  emu_.withDevice([](auto& d) { d.queueReply(49, DatecsReply::Error(QStringLiteral("-111018"))); });
  r = Process(raw);
  EXPECT_FALSE(r.Success);
  EXPECT_TRUE(r.ErrorMessage.startsWith(
      U("Linia 2 | " R"(49,Paine[\t]1[\t]2.50[\t]1.000[\t]0[\t][\t]1[\t]buc[\t])"
        "\r\nComanda casei: " R"(49,Paine[\t]1[\t]2.50[\t]1.000[\t]0[\t][\t]1[\t]buc[\t])" "\r\n")))
      << r.ErrorMessage.toStdString();
  EXPECT_EQ(Count(56), 0);
}

TEST_F(DatecsReceiptTest, CancelBeforeAnyWork) {
  device_->RequestCancel();
  const TFiscalOperationResult r = Process({kSale});
  EXPECT_FALSE(r.Success);
  EXPECT_EQ(r.ErrorCode, QStringLiteral("CANCELLED"));
  EXPECT_EQ(r.ErrorMessage, U("Operația a fost anulată."));
  EXPECT_TRUE(Commands().empty());
  device_->ResetCancelRequest();

  // Not configured.
  TDatecsReceiptFileProcessor bare(nullptr, nullptr, nullptr, QString(), store_);
  const TFiscalOperationResult c = bare.ProcessFile(WriteFile({kSale}), info_);
  EXPECT_EQ(c.ErrorCode, QStringLiteral("CONFIG_ERROR"));
  EXPECT_EQ(c.ErrorMessage, QStringLiteral("Datecs processor is not configured."));
}

TEST_F(DatecsReceiptTest, CountersUnreadableAfterAPrintedReceipt) {
  failLastReadFrom_ = 2;
  const TFiscalOperationResult r = Process({kSale});
  EXPECT_TRUE(r.Success);
  EXPECT_EQ(r.ErrorMessage, QStringLiteral("counters unreadable"));
  EXPECT_TRUE(info_.Ok);
  // The receipt number the close answered, in the Z period of the read
  // before the file, with the document number its open told.
  EXPECT_TRUE(info_.FiscalPrinted);
  EXPECT_EQ(info_.AfterLastBillNumber, 58);
  EXPECT_EQ(info_.AfterBillCount, 4659);
  EXPECT_EQ(info_.ZNumber, 813);
  EXPECT_EQ(info_.ErrorMessage, QStringLiteral("counters unreadable"));
  EXPECT_EQ(Count(56), 1);
  EXPECT_TRUE(GeneralLog().contains(U("Bon tiparit; contoarele nu au putut fi citite: counters unreadable")));
}

// An error thrown inside the attempt, after a sale went out: it goes on to
// the caller, and the attempt is told not known (the sale stays on the
// register), never failed, never nothing issued.
TEST_F(DatecsReceiptTest, AnErrorThrownInsideTheAttemptLeavesItsOutcomeNotKnown) {
  execute_ = [](int cmd, TFiscalOperationResult&) {
    if (cmd == 49) throw std::runtime_error("cablu");
  };
  ClearRecords();
  EXPECT_THROW(Make()->ProcessFile(WriteFile({kSale}), info_), std::runtime_error);
  EXPECT_FALSE(info_.Ok);
  EXPECT_TRUE(info_.OutcomeUnknown);
  EXPECT_FALSE(info_.NotIssued);
  EXPECT_FALSE(info_.RefusedForContent);
  EXPECT_EQ(info_.Stage, TReceiptAttemptStage::rasSale);
  EXPECT_EQ(Count(49), 1);
}

TEST_F(DatecsReceiptTest, ClosingAnswerLost) {
  // The device closed the receipt; its answer did not arrive.
  execute_ = [](int cmd, TFiscalOperationResult& r) {
    if (cmd != 56) return;
    r = TFiscalOperationResult();
    r.ErrorMessage = QStringLiteral("no answer");
  };
  const TFiscalOperationResult r = Process({kSale});
  EXPECT_TRUE(r.Success) << r.ErrorMessage.toStdString();
  EXPECT_TRUE(info_.Ok);
  EXPECT_TRUE(info_.FiscalPrinted);
  EXPECT_EQ(info_.AfterLastBillNumber, 58);
  EXPECT_EQ(info_.ZNumber, 813);
  EXPECT_EQ(Count(56), 1);  // never sent again
  EXPECT_TRUE(GeneralLog().contains(U("Bon tiparit; raspunsul la inchiderea bonului s-a pierdut: no answer")));

  // Refused: the receipt number did not move, the failure stands.
  execute_ = nullptr;
  emu_.withDevice([](auto& d) { d.queueReply(56, DatecsReply::Error(QStringLiteral("-111018"))); });
  const TFiscalOperationResult refused = Process({kSale});
  EXPECT_FALSE(refused.Success);
  EXPECT_FALSE(info_.Ok);
  EXPECT_FALSE(info_.FiscalPrinted);
  EXPECT_TRUE(refused.ErrorMessage.contains(QStringLiteral("-111018"))) << refused.ErrorMessage.toStdString();
  EXPECT_EQ(Count(56), 1);
  EXPECT_FALSE(info_.OutcomeUnknown);
  // The device said it did not close it: cancelled, so a retry prints it
  // whole.
  ExpectCancelledLast();
  EXPECT_FALSE(emu_.withDevice([](auto& d) { return d.state().fiscalReceiptOpen; }));
}

TEST_F(DatecsReceiptTest, ClosingOutcomeThatCannotBeTold) {
  // No answer to the close, and the counters cannot be read after it.
  struct Case {
    const char* name;
    QString code;
    bool unknown;
  };
  for (const Case& c : {Case{"no answer", QStringLiteral("NO_RESPONSE"), true},
                        Case{"refused", QStringLiteral("-112006"), false}}) {
    SCOPED_TRACE(c.name);
    lastReads_ = 0;
    failLastReadFrom_ = 2;
    execute_ = [&](int cmd, TFiscalOperationResult& r) {
      if (cmd != 56) return;
      r = TFiscalOperationResult();
      r.ErrorCode = c.code;
      r.ErrorMessage = QStringLiteral("close failed");
    };
    const TFiscalOperationResult r = Process({kSale});
    EXPECT_FALSE(r.Success);
    EXPECT_FALSE(info_.Ok);
    EXPECT_EQ(info_.OutcomeUnknown, c.unknown);
    EXPECT_EQ(Count(56), 1);
    EXPECT_EQ(Count(60), 0);  // nothing is cancelled that may be closed
    State([](auto& s) { s.fiscalReceiptOpen = false; });
  }
  failLastReadFrom_ = 0;
  execute_ = nullptr;
}

TEST_F(DatecsReceiptTest, FileWithItsOwnCloseWhoseAnswerIsLost) {
  // Raw lines that close the receipt themselves; the device closes it, its
  // answer is lost.
  const QStringList raw = {QStringLiteral(R"(48,1[\t]0001[\t]1[\t][\t][\t])"),
                           QStringLiteral(R"(49,Apa[\t]1[\t]5.00[\t]1.000[\t]0[\t][\t]1[\t]buc[\t])"),
                           QStringLiteral(R"(53,0[\t][\t])"), QStringLiteral("56")};
  execute_ = [](int cmd, TFiscalOperationResult& r) {
    if (cmd != 56) return;
    r = TFiscalOperationResult();
    r.ErrorCode = QStringLiteral("NO_RESPONSE");
    r.ErrorMessage = QStringLiteral("no answer");
  };
  const TFiscalOperationResult r = Process(raw);
  EXPECT_TRUE(r.Success) << r.ErrorMessage.toStdString();
  EXPECT_TRUE(info_.Ok);
  EXPECT_TRUE(info_.FiscalPrinted);
  EXPECT_EQ(info_.AfterLastBillNumber, 58);
  EXPECT_EQ(Count(56), 1);

  // The counters cannot tell: unknown, not failed.
  failLastReadFrom_ = 2;
  lastReads_ = 0;
  const TFiscalOperationResult unknown = Process(raw);
  EXPECT_FALSE(unknown.Success);
  EXPECT_TRUE(info_.OutcomeUnknown);
  failLastReadFrom_ = 0;
  execute_ = nullptr;
}

TEST_F(DatecsReceiptTest, FailureAfterTheFilesOwnCloseIsStillPrinted) {
  // Raw lines that close the receipt themselves; the device answers the
  // close, and something after it fails. Printed, whatever the counters say.
  enum class After { LineRefused, StatusLost };
  struct Case {
    const char* name;
    After after;
    bool countersReadable;
  };
  const QStringList raw = {QStringLiteral(R"(48,1[\t]0001[\t]1[\t][\t][\t])"),
                           QStringLiteral(R"(49,Apa[\t]1[\t]5.00[\t]1.000[\t]0[\t][\t]1[\t]buc[\t])"),
                           QStringLiteral(R"(53,0[\t][\t])"), QStringLiteral("56")};
  for (const Case c : {Case{"line refused", After::LineRefused, true}, Case{"line refused, counters", After::LineRefused, false},
                       Case{"status lost", After::StatusLost, true}, Case{"status lost, counters", After::StatusLost, false}}) {
    SCOPED_TRACE(c.name);
    bool closed = false;
    execute_ = [&](int cmd, TFiscalOperationResult& r) {
      if (cmd == 56 && r.Success) closed = true;
      if (c.after == After::StatusLost && cmd == 123 && closed) {
        r = TFiscalOperationResult();
        r.ErrorCode = QStringLiteral("NO_RESPONSE");
        r.ErrorMessage = QStringLiteral("no answer");
      }
    };
    failLastReadFrom_ = c.countersReadable ? 0 : 2;
    lastReads_ = 0;
    if (c.after == After::LineRefused) {
      // A line after the file's own close is no longer sent after it: the
      // file, one receipt, is refused before anything of it goes out.
      const TFiscalOperationResult refused = Process(raw + QStringList{QStringLiteral("60")});
      EXPECT_FALSE(refused.Success);
      EXPECT_TRUE(info_.RefusedForContent);
      EXPECT_TRUE(refused.ErrorMessage.startsWith(QStringLiteral("Linia 5 | 60")))
          << refused.ErrorMessage.toStdString();
      EXPECT_EQ(Count(48) + Count(49) + Count(56) + Count(60), 0);
      lastReads_ = 0;
      // Its close the last line: the program's close, whatever fails after
      // it (the counters read after it, below).
    }
    const TFiscalOperationResult r = Process(raw);
    EXPECT_TRUE(r.Success) << r.ErrorMessage.toStdString();
    EXPECT_TRUE(info_.Ok);
    EXPECT_FALSE(info_.OutcomeUnknown);
    EXPECT_EQ(Count(56), 1);
    if (c.countersReadable) {
      EXPECT_TRUE(info_.FiscalPrinted);
      EXPECT_EQ(info_.AfterLastBillNumber, emu_.withDevice([](auto& d) { return d.state().lastReceiptNumber; }));
    }
  }
  failLastReadFrom_ = 0;
  execute_ = nullptr;
}

TEST_F(DatecsReceiptTest, RefusalBeforeTheCloseCancelsTheReceipt) {
  // The rest paid in cash at the end is refused.
  emu_.withDevice([](auto& d) { d.queueReply(53, DatecsReply::Error(QStringLiteral("-112006"))); });
  const TFiscalOperationResult r = Process({kSale});
  EXPECT_FALSE(r.Success);
  EXPECT_EQ(Count(56), 0);
  ExpectCancelledLast();
  EXPECT_EQ(emu_.withDevice([](auto& d) { return d.state().receiptsCancelled; }), 1);
}

// A refusal is read from the status bytes it carries: one that shows a
// fault of the register no file can cause (the printing mechanism, the
// electronic journal or the fiscal memory full) is the register's state,
// the fault said after the device's message; the same code without such a
// bit is the file's. A sale refused is never counted among those sent.
TEST_F(DatecsReceiptTest, ARefusalIsReadFromItsStatusBytes) {
  const QString second = QStringLiteral("S,1,______,_,__;Paine;2.5;1;1;1;B;0;0;buc");
  struct Case {
    const char* name;
    int cmd;
    const char* param;  // "": any
    const char* code;
    std::function<void(testsupport::DatecsDeviceState&)> fault;  // none: no bit
    const char* said;  // the fault as the message ends with it
    int salesSent;
  };
  const Case cases[] = {
      {"printing mechanism at the open", 48, "", "-100402", [](auto& s) { s.printingMechanismError = true; },
       "Eroare mecanism printare.", 0},
      {"printing mechanism at the second sale", 49, "Paine", "-100402",
       [](auto& s) { s.printingMechanismError = true; }, "Eroare mecanism printare.", 1},
      {"electronic journal full at the open", 48, "", "-105003", [](auto& s) { s.journalFull = true; },
       "Jurnalul electronic este PLIN.", 0},
      {"fiscal memory full at the open", 48, "", "-100105", [](auto& s) { s.fiscalMemoryFull = true; },
       "Memoria fiscala este PLINA.", 0},
      {"fiscal memory damaged at the open", 48, "", "-100105", [](auto& s) { s.fiscalMemoryMissing = true; },
       "Memoria fiscala este defecta.", 0},
      {"the same code, no bit, at the open", 48, "", "-100402", nullptr, nullptr, 0},
      {"the same code, no bit, at the second sale", 49, "Paine", "-100402", nullptr, nullptr, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    emu_.clearFaults();
    emu_.withDevice([&](testsupport::DatecsDevice& d) {
      d.clearReplies();
      d.state().printingMechanismError = false;
      d.state().journalFull = false;
      d.state().fiscalMemoryFull = false;
      d.state().fiscalMemoryMissing = false;
      d.state().fiscalReceiptOpen = false;
      // The fault comes as the refused command reaches the register.
      d.setOnReceived([&c](const testsupport::DatecsFrame& AFrame, testsupport::DatecsDevice& ADev) {
        if (c.fault && AFrame.cmd == c.cmd && (!*c.param || AFrame.params.value(0) == QLatin1String(c.param)))
          c.fault(ADev.state());
      });
      if (*c.param)
        d.queueReply(c.cmd, QString::fromLatin1(c.param), DatecsReply::Error(QString::fromLatin1(c.code)));
      else
        d.queueReply(c.cmd, DatecsReply::Error(QString::fromLatin1(c.code)));
    });
    const TFiscalOperationResult r = Process({kSale, second});
    emu_.withDevice([](testsupport::DatecsDevice& d) { d.setOnReceived(nullptr); });
    EXPECT_FALSE(r.Success);
    EXPECT_FALSE(info_.Ok);
    EXPECT_EQ(info_.RefusedForContent, c.fault == nullptr) << r.ErrorMessage.toStdString();
    EXPECT_FALSE(info_.OutcomeUnknown) << r.ErrorMessage.toStdString();
    EXPECT_EQ(info_.SalesSent, c.salesSent);
    if (c.said) {
      EXPECT_TRUE(r.ErrorMessage.endsWith(QString::fromLatin1(c.said))) << r.ErrorMessage.toStdString();
    }
    // The device's own message first, naming the refused command and its
    // code.
    EXPECT_TRUE(r.ErrorMessage.contains(QStringLiteral("Comanda casei: %1,").arg(c.cmd)))
        << r.ErrorMessage.toStdString();
    EXPECT_TRUE(r.ErrorMessage.contains(QStringLiteral("Datecs Error Code (%1)").arg(QLatin1String(c.code))))
        << r.ErrorMessage.toStdString();
    EXPECT_EQ(Count(56), 0);
    // The user is told what to see to, for the register's state only.
    TFiscalUserFixableError fixable;
    EXPECT_TRUE(device_->UserFixableError(r.ErrorMessage, fixable).Success);
    EXPECT_EQ(fixable.Matched, c.fault != nullptr) << r.ErrorMessage.toStdString();
  }
}

// Every 76 answer is read one way: whether a receipt is open, its
// document, Z period and receipt numbers, its sales, its amount and the
// amount paid, after a leading "0" when there are eight fields. Without the
// amounts, the first four fields are enough.
TEST(DatecsReceiptStatusFields, OneReadingOf76) {
  struct Row {
    const char* name;
    QStringList fields;
    bool amounts;
    const char* error;  // empty: read
    bool open = false;
    int document = -1, z = -1, receipt = -1, sales = -1;
    qint64 amountBani = 0, paidBani = 0;
  };
  const Row rows[] = {
      {"open", {"1", "4660", "813", "59", "2", "12.50", "10.00"}, true, "", true, 4660, 813, 59, 2, 1250, 1000},
      {"after a leading 0", {"0", "1", "4660", "813", "59", "2", "12.50", "10.00"}, true, "", true, 4660, 813, 59, 2,
       1250, 1000},
      {"closed, a decimal comma", {"0", "4659", "813", "58", "1", "5,00", "5,00"}, true, "", false, 4659, 813, 58, 1,
       500, 500},
      {"numbers that do not read", {"1", "x", "-3", "", "?", "0.00", "0.00"}, true, "", true, -1, -1, -1, -1, 0, 0},
      {"six fields", {"1", "4660", "813", "59", "2", "12.50"}, true, "Răspuns invalid la comanda 76."},
      {"the amount", {"1", "4660", "813", "59", "2", "x", "0.00"}, true, "Valoare Amount invalidă în comanda 76."},
      {"the amount paid", {"1", "4660", "813", "59", "2", "1.00", ""}, true, "Valoare Payed invalidă în comanda 76."},
      {"four fields, without the amounts", {"1", "4660", "813", "59"}, false, "", true, 4660, 813, 59, -1},
      {"three fields", {"1", "4660", "813"}, false, "Răspuns invalid la comanda 76."},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    TDatecsReceiptStatus status;
    QString error;
    const bool read = TDatecsReceiptFileProcessor::ReadReceiptStatusFields(r.fields, r.amounts, status, error);
    EXPECT_EQ(read, QString::fromUtf8(r.error).isEmpty());
    EXPECT_EQ(error, QString::fromUtf8(r.error));
    if (!read) continue;
    EXPECT_EQ(status.Open, r.open);
    EXPECT_EQ(status.Document, r.document);
    EXPECT_EQ(status.Z, r.z);
    EXPECT_EQ(status.Receipt, r.receipt);
    EXPECT_EQ(status.Sales, r.sales);
    EXPECT_EQ(status.Amount, TCurrency::FromUnits(r.amountBani * 100));
    EXPECT_EQ(status.Paid, TCurrency::FromUnits(r.paidBani * 100));
  }
}

// Right after the open answers, 76 tells the receipt's own numbers, in the
// last-receipt counters' terms: the receipt number and document number it
// takes, the last Z closed (76 gives the Z period in progress). A receipt
// closed at the till after the counters were read moves them on. A 76 that
// is refused leaves them to the counters read right after it (the receipt
// open is the next document); one that tells no receipt open (its status
// telling one), or numbers that do not fit the counters read before the
// file tell nothing (the receipt still prints);
// a 76 not answered stops the file there: nothing of it went out beyond
// the open, and the receipt is cancelled once a 76 of the clean-up reads it
// as the attempt's; with every 76 unanswered, it is never taken for the
// attempt's (a void here takes no document number the counters would
// show) and is left open, not cancelled.
TEST_F(DatecsReceiptTest, TheOpenedReceiptsOwnNumbersAreReadRightAfterTheOpen) {
  struct Case {
    const char* name;
    std::function<void(testsupport::DatecsDevice&)> setup;
    std::optional<TFiscalLastReceiptInfo> opened;
    bool printed = true;
    int unanswered76 = 0;  // that many answers to 76 lost (NO_RESPONSE), -1: every one
  };
  auto handReceiptAtTheOpen = [](testsupport::DatecsDevice& d) {
    d.setOnReceived([](const testsupport::DatecsFrame& AFrame, testsupport::DatecsDevice& ADevice) {
      if (AFrame.cmd == 48) ADevice.state().ringSaleByHand(700);
    });
  };
  const Case cases[] = {
      {"nothing between", [](auto&) {}, TFiscalLastReceiptInfo{58, 4659, 812}},
      {"a hand receipt closed before the open", handReceiptAtTheOpen, TFiscalLastReceiptInfo{59, 4660, 812}},
      {"76 refused: the counters read then", [](auto& d) { d.queueReply(76, DatecsReply::Error(QStringLiteral("-111018"))); },
       TFiscalLastReceiptInfo{58, 4659, 812}},
      {"76 refused after a hand receipt closed before the open",
       [handReceiptAtTheOpen](auto& d) {
         handReceiptAtTheOpen(d);
         d.queueReply(76, DatecsReply::Error(QStringLiteral("-111018")));
       },
       TFiscalLastReceiptInfo{59, 4660, 812}},
      {"76 telling nothing open",
       [](auto& d) { d.queueReply(76, DatecsReply::Ok({"0", "4658", "813", "57", "0", "0.00", "0.00"})); },
       std::nullopt},
      {"76 telling another Z", [](auto& d) { d.queueReply(76, DatecsReply::Ok({"1", "4659", "900", "58"})); },
       std::nullopt},
      {"76 telling a receipt already closed",
       [](auto& d) { d.queueReply(76, DatecsReply::Ok({"1", "4659", "813", "57"})); }, std::nullopt},
      {"76 telling a document already taken",
       [](auto& d) { d.queueReply(76, DatecsReply::Ok({"1", "4658", "813", "58"})); }, std::nullopt},
      {"76 not answered", [](auto&) {}, std::nullopt, false, 3},
      {"76 never answered", [](auto&) {}, std::nullopt, false, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    emu_.withDevice([&](auto& d) {
      d.state().lastReceiptNumber = 57;
      d.state().parameters[QStringLiteral("nBon")] = QStringLiteral("4659");
      d.state().closedReceiptAmounts.clear();
      c.setup(d);
    });
    int lost = 0;
    execute_ = [&c, &lost](int cmd, TFiscalOperationResult& r) {
      if (cmd != 76 || (c.unanswered76 >= 0 && lost >= c.unanswered76)) return;
      ++lost;
      r = TFiscalOperationResult();
      r.ErrorCode = QStringLiteral("NO_RESPONSE");
      r.ErrorMessage = QStringLiteral("no answer");
    };
    const TFiscalOperationResult r = Process({kSale});
    execute_ = nullptr;
    emu_.withDevice([](auto& d) {
      d.setOnReceived(nullptr);
      d.clearReplies();
    });
    ASSERT_EQ(info_.OpenedReceipt.has_value(), c.opened.has_value());
    if (c.opened) {
      EXPECT_EQ(info_.OpenedReceipt->LastReceiptNumber, c.opened->LastReceiptNumber);
      EXPECT_EQ(info_.OpenedReceipt->TotalDocumentCounter, c.opened->TotalDocumentCounter);
      EXPECT_EQ(info_.OpenedReceipt->LastZReportNumber, c.opened->LastZReportNumber);
    }
    EXPECT_EQ(r.Success, c.printed) << r.ErrorMessage.toStdString();
    EXPECT_EQ(Count(49), c.printed ? 1 : 0);
    EXPECT_EQ(emu_.withDevice([](auto& d) { return d.state().closedReceiptAmounts.size(); }),
              (c.printed ? 1u : 0u) + (c.opened && c.opened->LastReceiptNumber == 59 ? 1u : 0u));
    if (c.printed) {
      EXPECT_EQ(info_.AfterLastBillNumber, c.opened ? c.opened->LastReceiptNumber : 58);
    } else {
      const bool cancelled = c.unanswered76 >= 0;
      EXPECT_EQ(StageName(info_.Stage), std::string("open answered"));
      EXPECT_EQ(emu_.withDevice([](auto& d) { return d.state().fiscalReceiptOpen; }), !cancelled);
      EXPECT_EQ(info_.OwnCancelConfirmed, cancelled);
      EXPECT_EQ(Count(60), cancelled ? 1 : 0);
      emu_.withDevice([](auto& d) { d.state().voidOpenReceiptByHand(); });
    }
  }
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
