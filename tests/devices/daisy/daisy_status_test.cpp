// The six Daisy status bytes as flags, and the texts chosen from them.
#include "app/devices/daisy/daisy_status.h"

#include "tests/foundation/qt_gtest_print.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>

namespace {
namespace VORNAK_UNITY_ID {

struct Bit {
  int byte;
  int bit;
};

// Six status bytes with bit 7 set in each (as the register sends them), the
// given bits and error number.
QByteArray Status(std::initializer_list<Bit> ABits, int AErrorNumber = 0) {
  QByteArray bytes(6, '\x80');
  for (const Bit& b : ABits) bytes[b.byte] = static_cast<char>(bytes[b.byte] | (1 << b.bit));
  bytes[3] = static_cast<char>(0x80 | AErrorNumber);
  return bytes;
}

constexpr Bit kSyntaxError{0, 0};
constexpr Bit kInvalidCommand{0, 1};
constexpr Bit kClockNotSet{0, 2};
constexpr Bit kPrintingMechanismError{0, 4};
constexpr Bit kOverflow{1, 0};
constexpr Bit kCommandNotPermitted{1, 1};
constexpr Bit kResetMemory{1, 2};
constexpr Bit kCutterError{1, 5};
constexpr Bit kWrongPassword{1, 6};
constexpr Bit kEndOfPaper{2, 0};
constexpr Bit kEJournalFull{2, 2};
constexpr Bit kFiscalReceiptOpened{2, 3};
constexpr Bit kNonFiscalReceiptOpened{2, 5};
constexpr Bit kPrintingAllowed{2, 6};
constexpr Bit kFiscalMemoryFull{4, 4};
constexpr Bit kFiscalized{5, 3};

struct Flag {
  const char* name;
  int byte;
  int bit;
  bool TDaisyStatus::*field;
};

const Flag kFlags[] = {
    {"GeneralError", 0, 5, &TDaisyStatus::GeneralError},
    {"PrintingMechanismError", 0, 4, &TDaisyStatus::PrintingMechanismError},
    {"NoExternalDisplay", 0, 3, &TDaisyStatus::NoExternalDisplay},
    {"ClockNotSet", 0, 2, &TDaisyStatus::ClockNotSet},
    {"InvalidCommand", 0, 1, &TDaisyStatus::InvalidCommand},
    {"SyntaxError", 0, 0, &TDaisyStatus::SyntaxError},
    {"WrongPassword", 1, 6, &TDaisyStatus::WrongPassword},
    {"CutterError", 1, 5, &TDaisyStatus::CutterError},
    {"ResetMemory", 1, 2, &TDaisyStatus::ResetMemory},
    {"CommandNotPermitted", 1, 1, &TDaisyStatus::CommandNotPermitted},
    {"Overflow", 1, 0, &TDaisyStatus::Overflow},
    {"PrintingAllowed", 2, 6, &TDaisyStatus::PrintingAllowed},
    {"NonFiscalReceiptOpened", 2, 5, &TDaisyStatus::NonFiscalReceiptOpened},
    {"EJournalNearlyFull", 2, 4, &TDaisyStatus::EJournalNearlyFull},
    {"FiscalReceiptOpened", 2, 3, &TDaisyStatus::FiscalReceiptOpened},
    {"EJournalFull", 2, 2, &TDaisyStatus::EJournalFull},
    {"NearPaperEnd", 2, 1, &TDaisyStatus::NearPaperEnd},
    {"EndOfPaper", 2, 0, &TDaisyStatus::EndOfPaper},
    {"GeneralFiscalMemoryError", 4, 5, &TDaisyStatus::GeneralFiscalMemoryError},
    {"FiscalMemoryFull", 4, 4, &TDaisyStatus::FiscalMemoryFull},
    {"LessThan50FiscalReports", 4, 3, &TDaisyStatus::LessThan50FiscalReports},
    {"InvalidFiscalMemoryRecord", 4, 2, &TDaisyStatus::InvalidFiscalMemoryRecord},
    {"FiscalMemoryRecordError", 4, 0, &TDaisyStatus::FiscalMemoryRecordError},
    {"FiscalNumberSet", 5, 5, &TDaisyStatus::FiscalNumberSet},
    {"VATRatesSet", 5, 4, &TDaisyStatus::VATRatesSet},
    {"Fiscalized", 5, 3, &TDaisyStatus::Fiscalized},
    {"FiscalMemoryOverflow", 5, 0, &TDaisyStatus::FiscalMemoryOverflow},
};

TEST(DaisyStatus, EachFlagComesFromItsOwnByteAndBitAlone) {
  ASSERT_EQ(std::size(kFlags), 27u);
  for (const Flag& flag : kFlags) {
    QByteArray bytes(6, '\0');
    bytes[flag.byte] = static_cast<char>(1 << flag.bit);
    const TDaisyStatus status = ParseDaisyStatus(bytes);
    EXPECT_EQ(status.RawStatus, bytes);
    for (const Flag& other : kFlags)
      EXPECT_EQ(status.*other.field, &other == &flag) << flag.name << " sets " << other.name;
    EXPECT_EQ(status.ErrorNumber, 0);
  }
}

TEST(DaisyStatus, BitsTheTableDoesNotListSetNoFlag) {
  // Bit 7 everywhere, bits 6 and 7 of byte 0, 3, 4 and 7 of byte 1, 7 of
  // byte 2, 1, 6, 7 of byte 4 and 1, 2, 6, 7 of byte 5.
  const QByteArray bytes = QByteArray::fromHex("C0 98 80 00 C2 C6");
  const TDaisyStatus status = ParseDaisyStatus(bytes);
  for (const Flag& flag : kFlags) EXPECT_FALSE(status.*flag.field) << flag.name;
  EXPECT_EQ(status.ErrorNumber, 0);
}

TEST(DaisyStatus, ErrorNumberIsTheLowSevenBitsOfByte3) {
  EXPECT_EQ(ParseDaisyStatus(QByteArray::fromHex("80 80 C0 D2 80 88")).ErrorNumber, 82);
  EXPECT_EQ(ParseDaisyStatus(QByteArray::fromHex("80 80 C0 80 80 88")).ErrorNumber, 0);
  EXPECT_EQ(ParseDaisyStatus(QByteArray::fromHex("80 80 C0 FF 80 88")).ErrorNumber, 127);
  EXPECT_EQ(ParseDaisyStatus(QByteArray::fromHex("80 80 C0 05")).ErrorNumber, 5);
}

TEST(DaisyStatus, MissingBytesCountAsClear) {
  const QByteArray three = QByteArray::fromHex("FF FF FF");
  const TDaisyStatus status = ParseDaisyStatus(three);
  for (const Flag& flag : kFlags)
    EXPECT_EQ(status.*flag.field, flag.byte < 3) << flag.name;
  EXPECT_EQ(status.ErrorNumber, 0);

  const TDaisyStatus none = ParseDaisyStatus(QByteArray());
  for (const Flag& flag : kFlags) EXPECT_FALSE(none.*flag.field) << flag.name;

  EXPECT_TRUE(DaisyStatusBitSet(three, 2, 7));
  EXPECT_FALSE(DaisyStatusBitSet(three, 3, 0));
  EXPECT_FALSE(DaisyStatusBitSet(three, -1, 0));
  EXPECT_FALSE(DaisyStatusBitSet(three, 0, 8));
}

TEST(DaisyStatus, CommandFailedWrongModeAndZReportNeeded) {
  struct Case {
    const char* name;
    QByteArray bytes;
    bool failed, wrongMode, zNeeded;
  };
  const Case cases[] = {
      {"clear, PC mode", Status({kPrintingAllowed}), false, false, false},
      {"clear, no PC mode", Status({}), false, true, false},
      {"fiscal receipt open", Status({kFiscalReceiptOpened}), false, false, false},
      {"non-fiscal receipt open", Status({kNonFiscalReceiptOpened}), false, false, false},
      {"syntax", Status({kPrintingAllowed, kSyntaxError}), true, false, false},
      {"invalid command", Status({kPrintingAllowed, kInvalidCommand}), true, false, false},
      {"password", Status({kPrintingAllowed, kWrongPassword}), true, false, false},
      {"not permitted", Status({kPrintingAllowed, kCommandNotPermitted}), true, false, false},
      {"overflow", Status({kPrintingAllowed, kOverflow}), true, false, false},
      {"error 1", Status({kPrintingAllowed}, 1), true, false, false},
      {"error 82", Status({kPrintingAllowed}, 82), true, false, true},
      {"reset memory", Status({kPrintingAllowed, kResetMemory}), false, false, true},
      {"paper end alone", Status({kPrintingAllowed, kEndOfPaper}), false, false, false},
  };
  for (const Case& c : cases) {
    const TDaisyStatus status = ParseDaisyStatus(c.bytes);
    EXPECT_EQ(status.CommandFailed(), c.failed) << c.name;
    EXPECT_EQ(status.WrongMode(), c.wrongMode) << c.name;
    EXPECT_EQ(status.ZReportNeeded(), c.zNeeded) << c.name;
  }
}

const QString kPaper = QStringLiteral("Lipsa hartie. Înlocuiți rola și apăsați tasta C pe casă.");
const QString kZReport =
    QStringLiteral("Trebuie listat raportul Z (depășire 24h de la ultimul Z).");
const QString kPcMode = QStringLiteral(
    "Casa de marcat nu este în modul PC. Apăsați tasta M până ajungeți la PC, apoi tasta 9 și CLK.");

// Each row sets a rule's flag together with the flag of the rule after it:
// the earlier rule's text wins.
TEST(DaisyStatus, CommandErrorTextTakesTheFirstRuleThatMatches) {
  struct Case {
    const char* name;
    QByteArray bytes;
    QString text;
  };
  const Case cases[] = {
      {"paper before syntax", Status({kPrintingAllowed, kEndOfPaper, kSyntaxError}), kPaper},
      {"syntax before invalid command", Status({kPrintingAllowed, kSyntaxError, kInvalidCommand}),
       QStringLiteral("Eroare de sintaxă în comanda trimisă casei")},
      {"invalid command before password",
       Status({kPrintingAllowed, kInvalidCommand, kWrongPassword}),
       QStringLiteral("Comandă necunoscută pentru casa de marcat")},
      {"password before error 82", Status({kPrintingAllowed, kWrongPassword}, 82),
       QStringLiteral("Parolă greșită")},
      {"error 82 before not permitted", Status({kPrintingAllowed, kCommandNotPermitted}, 82),
       kZReport},
      {"not permitted outside PC mode, before overflow",
       Status({kCommandNotPermitted, kOverflow}), kPcMode},
      {"not permitted in PC mode, before overflow",
       Status({kPrintingAllowed, kCommandNotPermitted, kOverflow}),
       QStringLiteral("Comandă interzisă în starea curentă a casei de marcat")},
      {"not permitted with a receipt open", Status({kFiscalReceiptOpened, kCommandNotPermitted}),
       QStringLiteral("Comandă interzisă în starea curentă a casei de marcat")},
      {"overflow before an error number", Status({kPrintingAllowed, kOverflow}, 5),
       QStringLiteral("Depășire sume (trebuie listat raportul Z)")},
      {"an error number", Status({kPrintingAllowed}, 5),
       QStringLiteral("Eroare casă de marcat nr. 5")},
      {"nothing", Status({kPrintingAllowed}), QString()},
      {"general trouble is no command error",
       Status({kPrintingMechanismError, kClockNotSet, kCutterError, kResetMemory}), QString()},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseDaisyStatus(c.bytes).CommandErrorText(), c.text) << c.name;
}

TEST(DaisyStatus, FirstGeneralErrorTakesTheFirstRuleThatMatches) {
  struct Case {
    const char* name;
    QByteArray bytes;
    QString text;
  };
  const Case cases[] = {
      {"mechanism before paper", Status({kPrintingAllowed, kPrintingMechanismError, kEndOfPaper}),
       QStringLiteral("Lipsa hartie sau eroare mecanism printare. Înlocuiți rola și apăsați tasta "
                      "C pe casă.")},
      {"paper before clock", Status({kPrintingAllowed, kEndOfPaper, kClockNotSet}), kPaper},
      {"clock before cutter", Status({kPrintingAllowed, kClockNotSet, kCutterError}),
       QStringLiteral("Ceasul casei de marcat nu este setat")},
      {"cutter before Z", Status({kPrintingAllowed, kCutterError, kResetMemory}),
       QStringLiteral("Eroare cutter")},
      {"reset memory before PC mode", Status({kResetMemory}), kZReport},
      {"error 82 before PC mode", Status({}, 82), kZReport},
      {"PC mode before fiscal memory", Status({kFiscalMemoryFull}), kPcMode},
      {"fiscal memory before journal",
       Status({kPrintingAllowed, kFiscalMemoryFull, kEJournalFull}),
       QStringLiteral("Memoria fiscală este plină")},
      {"journal", Status({kPrintingAllowed, kEJournalFull}),
       QStringLiteral("Jurnalul electronic este plin")},
      {"nothing", Status({kPrintingAllowed}), QString()},
      {"command errors are no general trouble",
       Status({kPrintingAllowed, kSyntaxError, kWrongPassword, kOverflow}, 5), QString()},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseDaisyStatus(c.bytes).FirstGeneralError(), c.text) << c.name;
}

TEST(DaisyStatus, ToFiscalStatusCarriesTheReceiptPaperAndFiscalState) {
  const TFiscalStatus troubled =
      ParseDaisyStatus(Status({kPrintingAllowed, kFiscalReceiptOpened, kEndOfPaper, kFiscalized}))
          .ToFiscalStatus(true);
  EXPECT_TRUE(troubled.IsConnected);
  EXPECT_TRUE(troubled.HasFiscalReceiptOpen);
  EXPECT_FALSE(troubled.HasNonFiscalReceiptOpen);
  EXPECT_FALSE(troubled.PaperOk);
  EXPECT_TRUE(troubled.Fiscalized);
  EXPECT_EQ(troubled.LastError, kPaper);

  const TFiscalStatus calm =
      ParseDaisyStatus(Status({kNonFiscalReceiptOpened})).ToFiscalStatus(false);
  EXPECT_FALSE(calm.IsConnected);
  EXPECT_FALSE(calm.HasFiscalReceiptOpen);
  EXPECT_TRUE(calm.HasNonFiscalReceiptOpen);
  EXPECT_TRUE(calm.PaperOk);
  EXPECT_FALSE(calm.Fiscalized);
  EXPECT_EQ(calm.LastError, QString());
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
