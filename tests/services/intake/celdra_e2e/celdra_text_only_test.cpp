// A file of free text only ("TL^..." lines), on the real route (the scan
// thread, the Celdra device object, the built library and the emulated
// register on both links): it opens no receipt, so its first line goes to
// the register as it stands, and the register takes no free text outside
// a receipt. Refused so, nothing of it was printed: the file is answered
// failed naming the refusal, never "interrupted", and the next file
// prints. Refused for the paper out, it waits for the paper, and the
// register's answer then decides.
#include "tests/services/intake/celdra_e2e/celdra_intake_fixture.h"

#include "tests/foundation/qt_gtest_print.h"

#include <memory>
#include <optional>

namespace {
namespace VORNAK_UNITY_ID {

using namespace celdrae2e;

class CeldraTextOnlyTest : public CeldraIntakeTest {};

TEST_P(CeldraTextOnlyTest, AFileOfFreeTextTheRegisterRefusesIsAnsweredFailedWithNothingPrinted) {
  struct Case {
    const char* Name;
    const char* File;
    std::string Text;
    bool PaperOutFirst;  // the first free text refused for the paper out, once
  };
  const Case cases[] = {
      {"fiscal name, one line", "bon.txt", "TL^Buna ziua\r\n", false},
      {"non-fiscal name, two lines", "nf_text.txt", "TL^Buna ziua\r\nTL^La revedere\r\n", false},
      {"fiscal name, the paper out first", "bon.txt", "TL^Buna ziua\r\n", true},
  };
  const std::string refusal =
      "BONOK=0\r\nERRCODE=\r\nERRINFO=Command Comanda Text Liber failed: Eroare raportata de catre casa de marcat, la "
      "procesarea comenzii: STE1 (0x30) Command OK STE2 (0x32) Illegal command";
  WrapWithHook('7');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Fresh();
    auto paperOut = std::make_shared<bool>(c.PaperOutFirst);
    SetCommandHook([paperOut](const CeldraFrame& f, CeldraDeviceState&) -> std::optional<Reply> {
      if (f.cmd != '7' || !*paperOut) return std::nullopt;
      *paperOut = false;  // paper put back
      return Reply::Ack('1', '0');
    });
    WriteFileBytes(scan / c.File, c.Text);
    const QString key = KeyOf(scan / c.File);
    Start();
    Passes(1);
    const fs::path answer = shop / "Raspuns" / c.File;
    if (c.PaperOutFirst) {
      // Held for the register's state: no answer yet, the file stays.
      EXPECT_FALSE(fs::exists(answer)) << ReadFileBytes(answer);
      EXPECT_TRUE(fs::exists(scan / c.File));
      Passes(2);
    }
    ASSERT_TRUE(fs::exists(answer));
    EXPECT_EQ(ReadFileBytes(answer), refusal);
    EXPECT_FALSE(intaketest::IsInterruptedAnswer(ReadFileBytes(answer)));
    EXPECT_TRUE(fs::exists(scan / "BonERR" / c.File));
    EXPECT_EQ(StateOnDisk(key), "MUTAT");
    // Nothing printed; one free text sent per attempt the register saw.
    const CeldraDeviceState s = DeviceState();
    EXPECT_EQ(s.lastReceiptNumber, 0);
    EXPECT_EQ(s.cancelledReceipts, 0);
    EXPECT_TRUE(s.journal.empty());
    const std::string letters = CommandLetters();
    EXPECT_EQ(std::count(letters.begin(), letters.end(), '7'), c.PaperOutFirst ? 2 : 1) << letters;
    // The queue goes on: the next file prints once.
    WriteFileBytes(scan / "urmator.txt", Receipt("URMATOR"));
    Passes(2);
    EXPECT_EQ(Printed("URMATOR"), 1);
    EXPECT_EQ(ReadFileBytes(shop / "Raspuns" / "urmator.txt").rfind("BONOK=1\r\n", 0), 0u);
    if (HasFailure()) {
      for (const auto& l : history->Lines) std::fprintf(stderr, "  H: %s\n", l.Text.toStdString().c_str());
      return;
    }
  }
}

// A cash in the register carried out and answered, then a later line of
// the same file refused (free text outside a receipt, or a second cash in
// refused): the cash in is issued, answered as a lone cash in is (BONOK=1
// with the register's numbers), never as not printed, and the refused line
// is named in the log. Nothing is sent again.
TEST_P(CeldraTextOnlyTest, ACashInCarriedOutIsAnsweredIssuedWhenALaterLineIsRefused) {
  struct Case {
    const char* Name;
    std::string Text;
    bool SecondCashInRefused;
    bool LaterRefused;  // a later line refused, named in the log
  };
  const Case cases[] = {
      {"a lone cash in", "I^1000\r\n", false, false},
      {"cash in, then free text", "I^1000\r\nTL^Buna\r\n", false, true},
      {"cash in, then a second cash in refused", "I^1000\r\nI^2000\r\n", true, true},
  };
  WrapWithHook(';');
  std::string lone;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Fresh();
    auto cashIns = std::make_shared<int>(0);
    SetCommandHook([cashIns, c](const CeldraFrame& f, CeldraDeviceState&) -> std::optional<Reply> {
      if (f.cmd != ';' || ++*cashIns != 2 || !c.SecondCashInRefused) return std::nullopt;
      return Reply::Ack('0', '2');
    });
    WriteFileBytes(scan / "bani.txt", c.Text);
    Start();
    Passes(2);
    const fs::path answer = shop / "Raspuns" / "bani.txt";
    ASSERT_TRUE(fs::exists(answer));
    const std::string a = ReadFileBytes(answer);
    EXPECT_EQ(a.rfind("BONOK=1\r\n", 0), 0u) << a;
    if (lone.empty()) lone = a;
    EXPECT_EQ(a, lone);
    const std::string letters = CommandLetters();
    EXPECT_EQ(std::count(letters.begin(), letters.end(), ';'), c.SecondCashInRefused ? 2 : 1) << letters;
    EXPECT_EQ(Log().find("a fost refuzata") != std::string::npos, c.LaterRefused) << Log();
    // The queue goes on.
    WriteFileBytes(scan / "urmator.txt", Receipt("URMATOR"));
    Passes(2);
    EXPECT_EQ(Printed("URMATOR"), 1);
    if (HasFailure()) {
      for (const auto& l : history->Lines) std::fprintf(stderr, "  H: %s\n", l.Text.toStdString().c_str());
      return;
    }
  }
}

VORNAK_BOTH_TRANSPORTS(CeldraTextOnlyTest);

}  // namespace VORNAK_UNITY_ID
}  // namespace
