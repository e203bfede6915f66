// Card payments from the scan folder under attack, on real protocol classes
// and a terminal emulator: hostile request files, an answer folder that
// cannot be written, a request renamed while it is taken. Whatever happens,
// the terminal sees at most one sale per request.
#include "app/services/intake/folder_scan_thread.h"
#include "app/services/intake/receipt_file_taking.h"
#include "app/services/intake/receipt_post_processor.h"
#include "tests/foundation/qt_gtest_print.h"
#include "tests/services/intake/card_scan_fixture.h"
#include "tests/services/intake/intake_helpers.h"
#include "tests/services/intake/scan_test_doubles.h"
#include "tests/support/printec_terminal.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <QString>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>
#include "tests/support/qt_text.h"

namespace {
namespace VORNAK_UNITY_ID {

namespace fs = std::filesystem;
using testsupport::PrintecTerminal;
using testsupport::Q;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

using cardtest::kFileName;

PrintecTerminal::Message ApprovedReceipt() {
  const std::string sep(1, static_cast<char>(PrintecTerminal::FS));
  return PrintecTerminal::Message(
      0x06, 0x0F,
      PrintecTerminal::Text("507312345678T0000001250314103045000000001050946A1B2C30000APROBAT" +
                            sep + "4111111111111111" + sep + "POPESCU ION" + sep + "P000123"));
}

class CardPaymentAttackTest : public cardtest::CardScanFixture {
 protected:
  ~CardPaymentAttackTest() override {
    thread.reset();
    SetFileHashedHookForTests({});
  }

  void Configure(const std::string& APort) {
    WriteFileBytes(prog / "settings.ini",
                   "[BankPos_2]\r\nProtocol=4\r\nBank=1\r\nCOM=" + APort + "\r\n");
  }
  std::string Compatible(const std::string& AName = kFileName) const {
    return ReadFileBytes(prog / "Raspuns" / AName);
  }
};

// Amounts that are not 1 to 12 decimal digits above zero never reach the
// terminal: the request is refused with the text it carried.
TEST_F(CardPaymentAttackTest, HostileAmountsAreRefusedWithoutASale) {
  const char* amounts[] = {"-1050",   "0",       "1e5",           "10.50",         "1050abc",
                           "0x400",   "",        "9999999999999", "../../etc/passwd",
                           "1 050",   "+1050",   "١٢٣"};
  PrintecTerminal term;
  term.script().WaitForRelease();
  term.Start();
  Configure(term.slavePath());
  Start();
  int i = 0;
  for (const char* amount : amounts) {
    SCOPED_TRACE(amount);
    const std::string name = "plata" + std::to_string(++i) + ".txt";
    WriteFileBytes(scan / name, std::string("POS^") + amount + "\r\n");
    Passes(2);
    EXPECT_EQ(Compatible(name).rfind("BONOK=0\r\n", 0), 0u) << Compatible(name);
    EXPECT_NE(Compatible(name).find("Suma plata pos in format incorect"), std::string::npos);
    EXPECT_TRUE(fs::exists(scan / "BonERR" / name));
  }
  term.script().Release();
  ASSERT_TRUE(term.WaitDone());
  EXPECT_EQ(term.Error(), "");
  EXPECT_TRUE(term.Received().empty());
}

// The largest amount the request can carry reaches the terminal whole.
TEST_F(CardPaymentAttackTest, TheLargestAmountIsSentWhole) {
  PrintecTerminal term;
  term.Serve(PrintecTerminal::Message(0x80, 0x00), {ApprovedReceipt()});
  term.Start();
  Configure(term.slavePath());
  Start();
  WriteFileBytes(scan / kFileName, "POS^999999999999\r\n");
  Passes(2);
  ASSERT_TRUE(term.WaitDone());
  EXPECT_EQ(term.Error(), "");
  EXPECT_EQ(term.Commands(),
            std::vector<PrintecTerminal::EcrCommand>{PrintecTerminal::Sale(999999999999)});
}

// An approval whose answer cannot be written is not paid again: passes go
// on without a sale, and once the folder can be written the request is
// answered, approved by the same thread, unknown by one started afresh.
TEST_F(CardPaymentAttackTest, AnUnwritableAnswerFolderNeverChargesTwice) {
  for (const bool restart : {false, true}) {
    SCOPED_TRACE(restart ? "after a restart" : "same thread");
    fs::remove_all(scan);
    fs::remove_all(prog / "Raspuns");
    fs::remove(prog / "bonuri_trimise.txt");
    fs::create_directories(scan);
    PrintecTerminal term;
    term.Serve(PrintecTerminal::Message(0x80, 0x00), {ApprovedReceipt()});
    term.Start();
    Configure(term.slavePath());
    Start();
    // Once the request is taken, a file is put in the way of the answer
    // folder: no answer can be written there (file modes do not stop every
    // user).
    bool inTheWay = false;
    thread->SetStepHookForTests([&](TFolderScanThread::TScanStep AStep, const QString&) {
      if (AStep != TFolderScanThread::TScanStep::ssTaken || inTheWay) return;
      inTheWay = true;
      fs::remove_all(scan / "BonANSWER");
      WriteFileBytes(scan / "BonANSWER", "in the way");
    });
    WriteFileBytes(scan / kFileName, "POS^1050\r\n");
    for (int i = 0; i < 4; ++i) {
      try {
        thread->RunPass();
      } catch (...) {
      }
    }
    thread->SetStepHookForTests({});
    ASSERT_TRUE(inTheWay);
    ASSERT_TRUE(term.WaitDone());
    EXPECT_EQ(term.Error(), "");
    EXPECT_EQ(term.Commands().size(), 1u);

    fs::remove(scan / "BonANSWER");
    if (restart) Start();
    Passes(2);
    EXPECT_EQ(term.Commands().size(), 1u);
    EXPECT_FALSE(fs::exists(scan / kFileName));
    // The same thread still holds the approval and answers it; one started
    // afresh no longer knows it and can only say the outcome is unknown,
    // never that the card was refused.
    const std::string status = restart ? "-1" : "1";
    EXPECT_EQ(Compatible().rfind("BONOK=" + status + "\r\n", 0), 0u) << Compatible();
    EXPECT_NE(Answer().find("\r\nPaymentStatus=" + status + "\r\n"), std::string::npos)
        << Answer();
    EXPECT_TRUE(fs::exists(scan / (restart ? "BonERR" : "BonOK") / kFileName));
  }
}

// A request renamed once it is taken is paid once: the new name holds the
// same request and is answered from the journal, never sent again.
TEST_F(CardPaymentAttackTest, ARequestRenamedWhileTakenIsPaidOnce) {
  PrintecTerminal term;
  term.Serve(PrintecTerminal::Message(0x80, 0x00), {ApprovedReceipt()});
  term.Start();
  Configure(term.slavePath());
  Start();
  WriteFileBytes(scan / kFileName, "POS^1050\r\n");
  bool renamed = false;
  SetFileHashedHookForTests([&](const QString&) {
    if (renamed) return;
    renamed = true;
    fs::rename(scan / kFileName, scan / "plata-2.txt");
  });
  for (int i = 0; i < 4; ++i) {
    try {
      thread->RunPass();
    } catch (...) {
    }
  }
  Start();
  Passes(2);
  ASSERT_TRUE(renamed);
  ASSERT_TRUE(term.WaitDone());
  EXPECT_EQ(term.Error(), "");
  EXPECT_EQ(term.Commands().size(), 1u);
  EXPECT_FALSE(fs::exists(scan / "plata-2.txt"));
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
