// What TCeldraFiscalDevice tells of the device's last receipt, and its
// cancel of a receipt left open, through the built library on the emulated
// device, on both links.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/foundation/receipt_facts_names.h"
#include "tests/devices/celdra/celdra_library/fiscal_device_celdra_library_setup.h"
#include "tests/foundation/qt_gtest_print.h"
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
    testsupport::WriteFileBytes(file_, "S^PAINE^450^1000^buc^A^1\r\nP^1^450\r\n");
    witness_ = std::dynamic_pointer_cast<IFiscalReceiptWitness>(device);
    ASSERT_NE(witness_, nullptr);
  }

  TFiscalLastReceiptInfo Counters() {
    TFiscalLastReceiptInfo info;
    EXPECT_TRUE(device->GetLastReceiptAndZNumber(info).Success);
    return info;
  }
  TLastReceiptFacts Facts(const TFiscalLastReceiptInfo& ABefore) {
    TLastReceiptFacts facts;
    facts.First = TFirstReceiptMatch::frmWholeFile;  // overwritten by the check
    facts.OpenOwner = TOpenReceiptOwner::oroOwn;
    const TFiscalOperationResult r =
        witness_->CheckLastReceipt(QString::fromStdString(file_.string()), ABefore, -1, facts);
    EXPECT_TRUE(r.Success) << r.ErrorMessage.toStdString();
    // The library reads no figure of a receipt back, nor of an open one.
    EXPECT_EQ(FirstName(facts.First), std::string("cannot tell"));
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

  // One receipt more: the counters tell it, nothing tells whose it is.
  WithState([](CeldraDeviceState& s) {
    s.fiscalReceiptOpen = false;
    ++s.lastReceiptNumber;
    ++s.totalReceipts;
  });
  facts = Facts(before);
  EXPECT_FALSE(facts.ReceiptOpen);
  EXPECT_EQ(facts.Now.LastReceiptNumber, 42);
  EXPECT_EQ(facts.Now.LastZReportNumber, 6);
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
