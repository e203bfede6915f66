// What a Datecs refusal tells and what the journal keeps as it happens, on
// the real route (the scan thread, the Datecs device object over the
// pseudo-terminal, the emulator): a refusal for the register's state told
// by its error code alone, its status bytes clean, holds the file (the
// program's own receipt cancelled) and it prints once when the register is
// ready, never answered failed; the attempt's place is on the disk as soon
// as it is read, before the file's first sale goes out.
#include <optional>
#include <string>
#include <vector>

#include "tests/services/intake/datecs_e2e/datecs_intake_fixture.h"

namespace {
namespace VORNAK_UNITY_ID {

namespace fs = std::filesystem;
using datecsintake::kReceipt;
using testsupport::DatecsDevice;
using testsupport::DatecsFrame;
using testsupport::DatecsReply;
using testsupport::DatecsTransport;
using testsupport::WriteFileBytes;

class DatecsStateRefusalTest : public datecsintake::DatecsIntakeFixture {
 protected:
  void SetUp() override {
    DatecsIntakeFixture::SetUp();
    device->Disconnect();
    device = Connected(DatecsTransport::Serial);
    device->SetSettingsStore(&store);
  }
};

// The codes of the register's state: not in the mode for it, the paper
// out, the cover open, a Z report due. Refused at a sale or at the close
// of two attempts in a row, the status bytes of the refusal and of every
// answer clean: none of those attempts counts among those that end a file
// unprinted.
TEST_F(DatecsStateRefusalTest, ARefusalForTheRegistersStateToldByItsCodeAloneHoldsTheFile) {
  for (const char* code : {"-112005", "-112006", "-112007", "-111024"}) {
    for (const int command : {49, 56}) {
      SCOPED_TRACE(testing::Message() << code << " at " << command);
      Afresh();
      emu_.withDevice([&](DatecsDevice& d) {
        for (int attempt = 0; attempt < 2; ++attempt)
          d.queueReply(command, DatecsReply::Error(QString::fromLatin1(code)));
      });
      WriteFileBytes(scan / "a.txt", kReceipt);
      const QString key = intaketest::FileKey(scan / "a.txt");
      Passes(1);
      EXPECT_EQ(Answer("a.txt"), "(no answer)") << "answered at once";
      EXPECT_EQ(StateOnDisk(key), "REPARABIL");
      EXPECT_EQ(State([](auto& s) { return s.receiptsCancelled; }), 1) << "its own receipt not cancelled";
      EXPECT_FALSE(State([](auto& s) { return s.fiscalReceiptOpen; }));
      Passes(4);
      EXPECT_EQ(State([](auto& s) { return s.receiptsCancelled; }), 2);
      EXPECT_EQ(Answer("a.txt"), datecsintake::kPrinted);
      EXPECT_EQ(StateOnDisk(key), "MUTAT");
      EXPECT_EQ(Closed(), (std::vector<qint64>{1250}));
      EXPECT_FALSE(fs::exists(scan / "BonERR" / "a.txt"));
    }
  }
}

// The attempt's place, read right after its open, is in the journal on the
// disk before the file's first sale goes out: a stop from there on leaves
// it known, not only once the close is sent.
TEST_F(DatecsStateRefusalTest, ThePlaceIsOnTheDiskBeforeTheFirstSaleGoesOut) {
  Afresh();
  WriteFileBytes(scan / "a.txt", kReceipt);
  const QString key = intaketest::FileKey(scan / "a.txt");
  const QString journalPath = intaketest::PathText(prog / "bonuri_trimise.txt");
  auto seen = std::make_shared<std::optional<TSentReceipt>>();
  auto looked = std::make_shared<bool>(false);
  emu_.withDevice([&](DatecsDevice& d) {
    d.setOnReceived([seen, looked, journalPath, key](const DatecsFrame& AFrame, DatecsDevice&) {
      if (AFrame.cmd != 49 || *looked) return;
      *looked = true;
      TSentReceiptsJournal journal(journalPath);
      journal.Load();
      TSentReceipt entry;
      if (journal.TryFind(key, entry)) *seen = entry;
    });
  });
  Passes(1);
  emu_.withDevice([](DatecsDevice& d) { d.setOnReceived(nullptr); });
  EXPECT_EQ(Answer("a.txt"), datecsintake::kPrinted);
  ASSERT_TRUE(*looked);
  ASSERT_TRUE(seen->has_value()) << "no entry as the first sale went out";
  const TSentReceipt& entry = **seen;
  EXPECT_EQ(entry.State, TSentReceiptState::srsSent);
  ASSERT_TRUE(entry.Data.Opened.has_value()) << "the place not on the disk";
  EXPECT_EQ(entry.Data.Opened->LastReceiptNumber, 58);
  EXPECT_EQ(entry.Data.Opened->TotalDocumentCounter, 4659);
  EXPECT_EQ(entry.Data.Opened->LastZReportNumber, 812);
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
