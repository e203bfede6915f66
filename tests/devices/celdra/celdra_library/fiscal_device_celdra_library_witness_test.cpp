// What TCeldraFiscalDevice tells of the device's receipts since a receipt
// file was sent (the counters, an open receipt, the first fiscal receipt
// closed after the send as the journal reads it back), and its cancel of a
// receipt left open, through the built library on the emulated device, on
// both links.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/foundation/receipt_facts_names.h"
#include "tests/devices/celdra/celdra_library/fiscal_device_celdra_library_setup.h"
#include "tests/foundation/qt_gtest_print.h"
#include "tests/support/celdra_receipt_journal.h"
#include "tests/support/temp_dir.h"

namespace {
namespace VORNAK_UNITY_ID {

using testsupport::FirstName;

using testsupport::CeldraDevice;
using testsupport::CeldraDeviceState;

class CeldraDeviceWitness : public testsupport::CeldraDeviceTest {
 protected:
  void SetUp() override {
    CeldraDeviceTest::SetUp();
    WithState([](CeldraDeviceState& state) {
      state.lastReceiptNumber = 41;
      state.totalReceipts = 130;
      state.lastZNumber = 6;
    });
    file_ = folder_.path() / "bon.txt";
    testsupport::WriteFileBytes(file_, "S^PAINE^450^1000^buc^A^1\r\nS^LAPTE^600^1000^buc^B^1\r\nP^1^1050\r\n");
    witness_ = std::dynamic_pointer_cast<IFiscalReceiptWitness>(device);
    ASSERT_NE(witness_, nullptr);
  }

  TFiscalLastReceiptInfo Counters() {
    TFiscalLastReceiptInfo info;
    EXPECT_TRUE(device->GetLastReceiptAndZNumber(info).Success);
    return info;
  }
  TLastReceiptFacts Facts(const TFiscalLastReceiptInfo& ABefore, int ASalesSent = -1) {
    TLastReceiptFacts facts;
    facts.First = TFirstReceiptMatch::frmWholeFile;  // overwritten by the check
    facts.OpenOwner = TOpenReceiptOwner::oroOwn;
    const TFiscalOperationResult r =
        witness_->CheckLastReceipt(QString::fromStdString(file_.string()), ABefore, ASalesSent, facts);
    EXPECT_TRUE(r.Success) << r.ErrorMessage.toStdString();
    // Nothing tells whose an open receipt is.
    EXPECT_EQ(facts.OpenOwner, TOpenReceiptOwner::oroCannotTell);
    return facts;
  }
  CeldraDeviceState State() {
    return OnDevice([](CeldraDevice& d) { return d.state(); });
  }

  testsupport::TempDir folder_;
  std::filesystem::path file_;
  std::shared_ptr<IFiscalReceiptWitness> witness_;
};
VORNAK_BOTH_TRANSPORTS(CeldraDeviceWitness);

TEST_P(CeldraDeviceWitness, CountersAndStatusAreToldAndNothingOfWhoseTheReceiptIs) {
  const TFiscalLastReceiptInfo before = Counters();
  TLastReceiptFacts facts = Facts(before);
  EXPECT_EQ(FirstName(facts.First), std::string("cannot tell"));
  EXPECT_FALSE(facts.FirstNumbers.has_value());
  EXPECT_FALSE(facts.ReceiptOpen);
  EXPECT_EQ(facts.Now.LastReceiptNumber, 41);
  EXPECT_EQ(facts.Now.TotalDocumentCounter, before.TotalDocumentCounter);
  EXPECT_EQ(facts.Now.LastZReportNumber, 6);

  WithState([](CeldraDeviceState& s) { s.fiscalReceiptOpen = true; });
  facts = Facts(before);
  EXPECT_TRUE(facts.ReceiptOpen);
  EXPECT_EQ(facts.Now.LastReceiptNumber, 41);

  // Another document: the document counter alone moved.
  WithState([](CeldraDeviceState& s) {
    s.fiscalReceiptOpen = false;
    ++s.totalReceipts;
  });
  facts = Facts(before);
  EXPECT_FALSE(facts.ReceiptOpen);
  EXPECT_EQ(facts.Now.LastReceiptNumber, 41);
  EXPECT_EQ(facts.Now.TotalDocumentCounter, before.TotalDocumentCounter + 1);
  WithState([](CeldraDeviceState& s) { --s.totalReceipts; });

  // One receipt more: the counters tell it; a journal without it cannot
  // tell whose it is.
  WithState([](CeldraDeviceState& s) {
    s.fiscalReceiptOpen = false;
    ++s.lastReceiptNumber;
    ++s.totalReceipts;
  });
  facts = Facts(before);
  EXPECT_FALSE(facts.ReceiptOpen);
  EXPECT_EQ(facts.Now.LastReceiptNumber, 42);
  EXPECT_EQ(facts.Now.LastZReportNumber, 6);
  EXPECT_EQ(FirstName(facts.First), std::string("cannot tell"));
  EXPECT_FALSE(facts.FirstNumbers.has_value());
}

// The first fiscal receipt closed after the send, read back from the
// journal (the documents after the one counted before the send) and judged
// against the file (two sales, PAINE 4.50 and LAPTE 6.00) as far as the
// attempt sent it. Another receipt after it changes nothing.
TEST_P(CeldraDeviceWitness, TheFirstReceiptAfterTheSendIsJudgedFromTheJournal) {
  using Sales = std::vector<std::pair<std::string, std::string>>;
  const Sales whole = {{"PAINE", "4.50"}, {"LAPTE", "6.00"}};
  struct Case {
    const char* name;
    std::function<void(CeldraDeviceState&)> after;  // what happens at the device after the send
    int salesSent;
    const char* first;
    bool numbers;     // the first receipt's numbers told: receipt 42, document 131, Z 6
    const char* read;  // the start of what the log is told was read ("": nothing)
  };
  const Case cases[] = {
      {"the whole file", [&](CeldraDeviceState& s) { testsupport::RingReceiptAtTheTill(s, whole); }, -1,
       "whole file", true, "bonul 42 (documentul 131): 2 vanzari, TOTAL 10.50"},
      {"the whole file, then a receipt of the same total at the till",
       [&](CeldraDeviceState& s) {
         testsupport::RingReceiptAtTheTill(s, whole);
         testsupport::RingReceiptAtTheTill(s, {{"CEAI", "10.50"}});
       },
       2, "whole file", true, "bonul 42 (documentul 131)"},
      {"the file's first sale, closed at the till",
       [&](CeldraDeviceState& s) { testsupport::RingReceiptAtTheTill(s, {{"PAINE", "4.50"}}); }, 2,
       "first sales", true, "bonul 42 (documentul 131): 1 vanzari, TOTAL 4.50"},
      {"another of the same total",
       [&](CeldraDeviceState& s) { testsupport::RingReceiptAtTheTill(s, {{"CEAI", "10.50"}}); }, 2, "another",
       true, "bonul 42"},
      {"the file's sales and total, none of them sent",
       [&](CeldraDeviceState& s) { testsupport::RingReceiptAtTheTill(s, whole); }, 0, "another", true,
       "bonul 42"},
      // The emulated device counts a non-fiscal receipt as a receipt: the
      // first fiscal one is not the first receipt after the send.
      {"a non-fiscal receipt first",
       [&](CeldraDeviceState& s) {
         s.nonFiscalReceiptOpen = true;
         testsupport::AddReceiptText(s, "Multumim");
         testsupport::CloseNonFiscalReceipt(s);
         testsupport::RingReceiptAtTheTill(s, whole);
       },
       2, "cannot tell", false, "documentul 132 este bonul 43, nu 42"},
      {"a Z between", [&](CeldraDeviceState& s) {
         testsupport::RingReceiptAtTheTill(s, whole);
         ++s.lastZNumber;
       },
       2, "cannot tell", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WithState([](CeldraDeviceState& s) {
      s = CeldraDeviceState();
      s.lastReceiptNumber = 41;
      s.totalReceipts = 130;
      s.lastZNumber = 6;
    });
    const TFiscalLastReceiptInfo before = Counters();
    WithState(c.after);
    const TLastReceiptFacts facts = Facts(before, c.salesSent);
    EXPECT_EQ(FirstName(facts.First), std::string(c.first));
    ASSERT_EQ(facts.FirstNumbers.has_value(), c.numbers);
    if (c.numbers) {
      EXPECT_EQ(facts.FirstNumbers->LastReceiptNumber, 42);
      EXPECT_EQ(facts.FirstNumbers->TotalDocumentCounter, 131);
      EXPECT_EQ(facts.FirstNumbers->LastZReportNumber, 6);
    }
    if (std::string(c.read).empty())
      EXPECT_TRUE(facts.Read.isEmpty()) << facts.Read.toStdString();
    else
      EXPECT_TRUE(facts.Read.startsWith(QString::fromUtf8(c.read))) << facts.Read.toStdString();
  }

  // The journal cannot be read: cannot tell, and the log says so.
  WithState([&](CeldraDeviceState& s) { testsupport::RingReceiptAtTheTill(s, whole); });
  const TFiscalLastReceiptInfo now = Counters();
  TFiscalLastReceiptInfo before = now;
  --before.LastReceiptNumber;
  --before.TotalDocumentCounter;
  Refuse('|');
  const TLastReceiptFacts unread = Facts(before, 2);
  Restore();
  EXPECT_EQ(FirstName(unread.First), std::string("cannot tell"));
  EXPECT_FALSE(unread.FirstNumbers.has_value());
  EXPECT_TRUE(unread.Read.startsWith(QStringLiteral("documentul %1 nu poate fi citit").arg(now.TotalDocumentCounter)))
      << unread.Read.toStdString();
}

TEST_P(CeldraDeviceWitness, CancelOpenReceiptVoidsOnlyAnOpenReceipt) {
  ASSERT_TRUE(witness_->CancelOpenReceipt().Success);
  EXPECT_EQ(CommandLetters().find('9'), std::string::npos) << CommandLetters();
  EXPECT_EQ(State().cancelledReceipts, 0);

  WithState([](CeldraDeviceState& s) { s.fiscalReceiptOpen = true; });
  const TFiscalOperationResult cancelled = witness_->CancelOpenReceipt();
  EXPECT_TRUE(cancelled.Success) << cancelled.ErrorMessage.toStdString();
  EXPECT_FALSE(State().fiscalReceiptOpen);
  EXPECT_EQ(State().cancelledReceipts, 1);

  // Refused: a failure, the receipt still open.
  WithState([](CeldraDeviceState& s) { s.fiscalReceiptOpen = true; });
  Refuse('9');
  const TFiscalOperationResult refused = witness_->CancelOpenReceipt();
  EXPECT_FALSE(refused.Success);
  EXPECT_FALSE(refused.ErrorMessage.isEmpty());
  EXPECT_TRUE(State().fiscalReceiptOpen);
  Restore();
  WithState([](CeldraDeviceState& s) { s.fiscalReceiptOpen = false; });
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
