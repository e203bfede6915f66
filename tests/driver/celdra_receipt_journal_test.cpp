// The emulated device's electronic journal of its receipts: what a journal
// selection by document numbers answers after receipts the receipt
// commands printed, checked against the text written out by hand from the
// layout in celdra_receipt_journal.h.
#include "tests/support/celdra_receipt_journal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/celdra_emulator_registers.h"
#include "tests/support/celdra_journal.h"

namespace {
namespace VORNAK_UNITY_ID {

using testsupport::CeldraDevice;
using testsupport::CeldraDeviceState;

std::string Pad(const std::string& AText, std::size_t AWidth) {
  return AText.size() >= AWidth ? AText : AText + std::string(AWidth - AText.size(), ' ');
}

class CeldraReceiptJournal : public testing::Test {
 protected:
  void SetUp() override {
    testsupport::InstallRegisterHandlers(device_);
    testsupport::InstallJournalHandlers(device_);
    testsupport::AddFiscalReceiptCommands(device_);
  }
  // Sends one command; the data message(s) of the answer, or the ACK's two
  // status characters.
  std::vector<std::string> Send(char ACmd, const std::string& AData) {
    nbl_ = testsupport::celdra::NextNbl(nbl_);
    const testsupport::celdra::Bytes answer =
        device_.receive(testsupport::celdra::EncodeFrame(nbl_, static_cast<std::uint8_t>(ACmd), AData));
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < answer.size()) {
      if (answer[i] == testsupport::celdra::kAck) {
        out.push_back(std::string(1, static_cast<char>(answer[i + 2])) + static_cast<char>(answer[i + 3]));
        i += 7;
        continue;
      }
      // STX LEN NBL CMD data CS1 CS2 LF
      const std::size_t length = answer[i + 1] - testsupport::celdra::kLenBase;
      out.emplace_back(answer.begin() + static_cast<std::ptrdiff_t>(i + 4),
                       answer.begin() + static_cast<std::ptrdiff_t>(i + 4 + length));
      i += length + 7;
    }
    return out;
  }
  std::vector<std::string> Selection(int AFirst, int ALast) {
    char data[64];
    std::snprintf(data, sizeof data, "j0;X;C;K;N;%06d;%06d", AFirst, ALast);
    return Send('|', data);
  }

  CeldraDevice device_;
  std::uint8_t nbl_ = 0x20;
};

TEST_F(CeldraReceiptJournal, ADocumentReadsBackWhatTheReceiptPrinted) {
  device_.state().lastZNumber = 6;
  device_.state().lastReceiptNumber = 11;
  device_.state().totalReceipts = 40;
  // A sale of two with a 10 % discount, a correction, a subtotal with a
  // value discount, a card payment, the rest in cash.
  ASSERT_EQ(Send('0', "1;    ;0;0;0"), std::vector<std::string>{"00"});
  ASSERT_EQ(Send('1', Pad("PAINE ALBA", 30) + "`buc  ;A;4.50*2.000,-10.00"), std::vector<std::string>{"00"});
  ASSERT_EQ(Send('<', Pad("LAPTE", 30) + "`l    ;B;-2.00*1.000"), std::vector<std::string>{"00"});
  Send('3', "1;1:-0.10");
  ASSERT_EQ(Send('5', "1;0;5.00;1"), std::vector<std::string>{"00"});
  ASSERT_EQ(Send('6', ""), std::vector<std::string>{"00"});
  EXPECT_EQ(device_.state().lastReceiptNumber, 12);
  EXPECT_EQ(device_.state().totalReceipts, 41);

  const std::vector<std::string> expected = {
      "SC EXEMPLU SRL",
      "JE de la Z rap 0007, doc 000041-000041",
      "2.000 buc x 4.50",
      "PAINE ALBA              9.00 A",
      "DISCOUNT 10.00%         -0.90",
      "STORNO",
      "1.000 l x 2.00",
      "LAPTE                   -2.00 B",
      "SUBTOTAL                6.10",
      "DISCOUNT                -0.10",
      "TOTAL                   6.00",
      "CARD                    5.00",
      "NUMERAR                 1.00",
      "BON FISCAL: 0012",
      "BON NEFISCAL",
  };
  // The multi-part answer: the lines, then the final "@;" message.
  std::vector<std::string> answer = Selection(41, 41);
  ASSERT_FALSE(answer.empty());
  EXPECT_EQ(answer.back(), "@;");
  answer.pop_back();
  EXPECT_EQ(answer, expected);
}

TEST_F(CeldraReceiptJournal, OnlyIssuedDocumentsAreThereEachUnderItsNumber) {
  // A receipt voided before its close issues no document.
  Send('0', "1;    ;0;0;0");
  Send('1', Pad("ANULAT", 30) + "`buc  ;A;1.00*1.000");
  ASSERT_EQ(Send('9', ""), std::vector<std::string>{"00"});
  // A non-fiscal receipt, then a receipt rung at the till.
  Send('.', "");
  Send('7', "Multumim");
  Send('/', "");
  testsupport::RingReceiptAtTheTill(device_.state(), {{"APA", "3.00"}, {"PAINE", "2.50"}});
  EXPECT_EQ(device_.state().totalReceipts, 2);

  std::vector<std::string> nonFiscal = Selection(1, 1);
  ASSERT_GE(nonFiscal.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(nonFiscal.begin() + 2, nonFiscal.end()),
            (std::vector<std::string>{"Multumim", "BON NEFISCAL", "BON NEFISCAL", "@;"}));
  std::vector<std::string> till = Selection(2, 2);
  ASSERT_GE(till.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(till.begin() + 2, till.end()),
            (std::vector<std::string>{"1.000 buc x 3.00", "APA                     3.00 A", "1.000 buc x 2.50",
                                      "PAINE                   2.50 A", "TOTAL                   5.50",
                                      "NUMERAR                 5.50", "BON FISCAL: 0002", "BON NEFISCAL", "@;"}));
  // Both in one range, in order; a range without a document is refused.
  EXPECT_EQ(Selection(1, 2).size(), nonFiscal.size() + till.size() - 4);
  EXPECT_EQ(Selection(3, 9), std::vector<std::string>{"02"});
  // An X report at the till is a document of its own, no receipt.
  testsupport::PrintXReportAtTheTill(device_.state());
  EXPECT_EQ(device_.state().totalReceipts, 3);
  EXPECT_EQ(device_.state().lastReceiptNumber, 2);
  std::vector<std::string> report = Selection(3, 3);
  ASSERT_GE(report.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(report.begin() + 2, report.end()),
            (std::vector<std::string>{"RAPORT X", "RAPORT NEFISCAL", "BON NEFISCAL", "@;"}));
  EXPECT_TRUE(testsupport::ClosedFiscalReceipts(device_.state()).count(3) == 0);
}

// A device whose voids take a document: the void is journaled under the
// next document number with the lines printed so far, a line "ANULAT" of
// its own and the receipt number it would have taken, which the next
// receipt closed takes.
TEST_F(CeldraReceiptJournal, AVoidTakesADocumentWhereTheDeviceSaysSo) {
  device_.state().voidsTakeDocument = true;
  device_.state().lastReceiptNumber = 11;
  device_.state().totalReceipts = 40;
  Send('0', "1;    ;0;0;0");
  Send('1', Pad("CAFEA", 30) + "`buc  ;A;5.00*1.000");
  ASSERT_EQ(Send('9', ""), std::vector<std::string>{"00"});
  EXPECT_EQ(device_.state().totalReceipts, 41);
  EXPECT_EQ(device_.state().lastReceiptNumber, 11);
  testsupport::RingReceiptAtTheTill(device_.state(), {{"CEAI", "5.00"}});
  EXPECT_EQ(device_.state().lastReceiptNumber, 12);

  std::vector<std::string> voided = Selection(41, 41);
  ASSERT_GE(voided.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(voided.begin() + 2, voided.end()),
            (std::vector<std::string>{"1.000 buc x 5.00", "CAFEA                   5.00 A", "ANULAT",
                                      "BON FISCAL: 0012", "BON NEFISCAL", "@;"}));
  std::vector<std::string> next = Selection(42, 42);
  ASSERT_GE(next.size(), 3u);
  EXPECT_EQ(next[next.size() - 3], "BON FISCAL: 0012");
}

// What 'r' tells of the open receipt: its sale and correction lines so far
// and its amount by VAT group A to E, a subtotal's discount split over the
// groups in proportion.
TEST_F(CeldraReceiptJournal, TheOpenReceiptsLinesAndAmountsByGroup) {
  auto fields = [&] {
    const std::vector<std::string> answer = Send('r', "");
    EXPECT_EQ(answer.size(), 1u);
    std::vector<std::string> out;
    std::size_t start = 0;
    const std::string& data = answer.at(0);
    for (std::size_t end; (end = data.find(';', start)) != std::string::npos; start = end + 1)
      out.push_back(data.substr(start, end - start));
    out.push_back(data.substr(start));
    EXPECT_EQ(out.size(), 17u);
    return std::vector<std::string>(out.begin(), out.begin() + 7);
  };
  EXPECT_EQ(fields(), (std::vector<std::string>{"0", "000", "0.00", "0.00", "0.00", "0.00", "0.00"}));
  Send('0', "1;    ;0;0;0");
  EXPECT_EQ(fields(), (std::vector<std::string>{"1", "000", "0.00", "0.00", "0.00", "0.00", "0.00"}));
  Send('1', Pad("PAINE", 30) + "`buc  ;A;3.00*1.000");
  Send('1', Pad("LAPTE", 30) + "`buc  ;B;6.00*1.000,-10.00");
  Send('<', Pad("APA", 30) + "`buc  ;A;-1.00*1.000");
  EXPECT_EQ(fields(), (std::vector<std::string>{"1", "003", "2.00", "5.40", "0.00", "0.00", "0.00"}));
  Send('3', "1;1:-0.74");  // 7.40 less 0.74: 0.20 off A, the rest off B
  EXPECT_EQ(fields(), (std::vector<std::string>{"1", "003", "1.80", "4.86", "0.00", "0.00", "0.00"}));
  Send('9', "");
  EXPECT_EQ(fields(), (std::vector<std::string>{"0", "000", "0.00", "0.00", "0.00", "0.00", "0.00"}));
}

// A device that does not serve journal selections: a bare "00"
// acknowledgement and nothing after it, or the acknowledgement with the
// final message at once.
TEST_F(CeldraReceiptJournal, ADeviceThatServesNoSelection) {
  testsupport::RingReceiptAtTheTill(device_.state(), {{"APA", "3.00"}});
  device_.state().journalCopies = CeldraDeviceState::JournalCopies::BareAck;
  EXPECT_EQ(Selection(1, 1), std::vector<std::string>{"00"});
  device_.state().journalCopies = CeldraDeviceState::JournalCopies::Empty;
  EXPECT_EQ(Selection(1, 1), (std::vector<std::string>{"00", "@;"}));
  device_.state().journalCopies = CeldraDeviceState::JournalCopies::Served;
  EXPECT_GT(Selection(1, 1).size(), 3u);
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
