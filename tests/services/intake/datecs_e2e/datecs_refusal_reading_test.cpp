// A refusal of the register read on the real route (the scan thread, the
// Datecs device object, the emulator over TCP and a pty):
// - refused for what a line of the file carries, while the program's
//   receipt is open as it left it: the program cancels its receipt and the
//   file is answered failed, naming that line. The cashier ringing the
//   same goods by hand after the program's cancel never makes her receipt
//   the file's, nor does a refusal turn into a lost answer;
// - refused for the register's state, as the status bytes of the refusal
//   show it (the printing mechanism, the electronic journal full, the
//   fiscal memory full): the file waits and prints once the register is
//   sound again, never answered failed.
#include <functional>
#include <memory>
#include <string>

#include "tests/devices/datecs/datecs_till_acts.h"
#include "tests/services/intake/datecs_e2e/datecs_intake_fixture.h"

namespace {
namespace VORNAK_UNITY_ID {

namespace fs = std::filesystem;
using datecstest::TTill;
using datecstest::TTillAct;
using datecstest::TTillWhen;
using testsupport::DatecsDevice;
using testsupport::DatecsReply;
using testsupport::Q;
using testsupport::WriteFileBytes;

// The answer of the file refused at its line ALine ("failed", naming it).
std::string FailedAtLine(int ALine) {
  return "BONOK=0\r\nERRCODE=\r\nERRINFO=Linia " + std::to_string(ALine) + " ";
}

using scantest::TToldReports;

class DatecsRefusalReadingTest : public datecsintake::DatecsIntakeFixture {
 protected:
  // The file's open (48) as often as the register carried it out.
  int OpensCarriedOut() const {
    int opens = 0;
    for (const auto& f : emu_.frames()) opens += f.cmd == 48 && f.executed;
    return opens;
  }
  std::string HistoryText() const {
    std::string out;
    for (const auto& l : history->Lines) out += l.Text.toStdString() + "\n";
    return out;
  }
  // She rings the file's very goods by hand (10.00 of Apa, 2.50 of Paine)
  // and closes her receipt, unless a receipt is open on the register.
  static void RingsTheFilesGoods(DatecsDevice& ADevice, TTill&) {
    if (ADevice.state().fiscalReceiptOpen) return;
    ADevice.state().ringReceiptByHand({{QStringLiteral("Apa"), 1000}, {QStringLiteral("Paine"), 250}});
  }
  void Refuse(DatecsDevice& ADevice, int ACommand, const QString& AParam) {
    if (AParam.isEmpty())
      ADevice.setDefaultReply(ACommand, DatecsReply::Error(QStringLiteral("-111009")));
    else
      ADevice.setDefaultReply(ACommand, AParam, DatecsReply::Error(QStringLiteral("-111009")));
  }
  void Quiet() {
    emu_.withDevice([](DatecsDevice& d) {
      d.setOnReceived(nullptr);
      d.setOnExecuted(nullptr);
    });
  }
};

// A line refused, then right after the refusal or right after the
// program's cancel she rings the file's goods by hand: the register's
// refusal stands, with voids that take a document number and without.
TEST_F(DatecsRefusalReadingTest, HerHandReceiptAfterARefusalNeverAnswersTheFile) {
  struct Case {
    const char* name;
    int refused;
    const char* refusedParam;  // "": any
    int actAfter;              // her act right after this command's answer
    const char* actParam;
    int line;                  // the file's line the answer names
    bool rings;                // no receipt open at her act: she rings hers
  };
  const Case cases[] = {
      {"open refused, she rings after the open", 48, "", 48, "", 1, true},
      {"first sale refused, after the sale (the program's receipt open)", 49, "Apa", 49, "Apa", 1, false},
      {"first sale refused, she rings after the cancel", 49, "Apa", 60, "", 1, true},
      {"second sale refused, after the sale (the program's receipt open)", 49, "Paine", 49, "Paine", 2, false},
      {"second sale refused, she rings after the cancel", 49, "Paine", 60, "", 2, true},
      {"payment refused, after the payment (the program's receipt open)", 53, "", 53, "", 3, false},
      {"payment refused, she rings after the cancel", 53, "", 60, "", 3, true},
  };
  for (const Case& c : cases)
    for (const bool voidsNumbered : {false, true}) {
      SCOPED_TRACE(c.name);
      SCOPED_TRACE(voidsNumbered ? "voids numbered" : "voids unnumbered");
      Afresh();
      auto till = std::make_shared<TTill>();
      emu_.withDevice([&](DatecsDevice& d) {
        d.state().journalVoids = voidsNumbered;
        Refuse(d, c.refused, QString::fromLatin1(c.refusedParam));
        datecstest::InstallTill(
            d, till, {TTillAct{c.actAfter, QString::fromLatin1(c.actParam), 1, RingsTheFilesGoods, TTillWhen::After}});
      });
      WriteFileBytes(scan / "a.txt", datecsintake::kReceipt);
      SilentPasses(4);
      const std::string a = Answer("a.txt");
      EXPECT_EQ(a.rfind(FailedAtLine(c.line), 0), 0u) << a;
      EXPECT_EQ(OpensCarriedOut(), 1);
      // Her receipt only: the program's own never closed.
      EXPECT_EQ(Closed(), c.rings ? std::vector<qint64>{1250} : std::vector<qint64>{});
      EXPECT_EQ(HistoryText().find("s-a pierdut"), std::string::npos)
          << "a refusal told as a lost answer:\n" << HistoryText();
      Quiet();
    }
}

// The second sale refused on a register whose voids take no document
// number; right after the program's cancel (its answer read, lost on every
// try with the line back after it, or lost with the line gone for a while)
// she rings the file's goods by hand, on TCP and on a pty. Her receipt
// takes the number the program's would have had: it is never the file's,
// whose receipt never held its refused line.
TEST_F(DatecsRefusalReadingTest, HerHandReceiptAfterTheProgramsCancelIsNeverTheFiles) {
  enum class Cancel { Answered, AnswerLost, LineGone };
  for (const testsupport::DatecsTransport transport :
       {testsupport::DatecsTransport::Tcp, testsupport::DatecsTransport::Serial})
    for (const Cancel cancel : {Cancel::Answered, Cancel::AnswerLost, Cancel::LineGone}) {
      SCOPED_TRACE(cancel == Cancel::Answered     ? "the cancel answered"
                   : cancel == Cancel::AnswerLost ? "the cancel's answer lost"
                                                  : "the cancel's answer lost, the line gone");
      SCOPED_TRACE(transport == testsupport::DatecsTransport::Tcp ? "TCP" : "pty");
      const TTillWhen when = cancel == Cancel::LineGone ? TTillWhen::AnswerLost : TTillWhen::After;
      AfreshOn(transport);
      auto till = std::make_shared<TTill>();
      emu_.withDevice([&](DatecsDevice& d) {
        d.state().journalVoids = false;
        Refuse(d, 49, QStringLiteral("Paine"));
        datecstest::InstallTill(d, till, {TTillAct{60, QString(), 1, RingsTheFilesGoods, when}});
        if (cancel == Cancel::AnswerLost) d.setFaultAt(60, testsupport::DatecsFault::CloseBeforeAnswer, 2);
      });
      WriteFileBytes(scan / "a.txt", datecsintake::kReceipt);
      SilentPasses(1);
      emu_.clearFaults();
      SilentPasses(3);
      const std::string a = Answer("a.txt");
      EXPECT_EQ(a.find("BONOK=1"), std::string::npos) << "answered printed with her hand receipt: " << a;
      EXPECT_EQ(a.rfind("BONOK=0\r\n", 0), 0u) << a;
      if (cancel != Cancel::LineGone) {
        EXPECT_EQ(a.rfind(FailedAtLine(2), 0), 0u) << a;
        EXPECT_EQ(HistoryText().find("s-a pierdut"), std::string::npos)
            << "a refusal told as a lost answer:\n" << HistoryText();
      }
      EXPECT_EQ(OpensCarriedOut(), 1);
      EXPECT_EQ(Closed(), std::vector<qint64>{1250});
      Quiet();
    }
}

// The register refuses the open or the first sale, its status bytes showing
// a fault no file can cause: the file is held (never answered failed) and
// prints once the register is sound again.
TEST_F(DatecsRefusalReadingTest, ARefusalForTheRegistersStateHoldsTheFile) {
  struct Case {
    const char* name;
    int cmd;
    const char* param;
    const char* code;
    std::function<void(testsupport::DatecsDeviceState&, bool)> fault;
  };
  const Case cases[] = {
      {"printing mechanism, at the open", 48, "", "-100402",
       [](auto& s, bool on) { s.printingMechanismError = on; }},
      {"printing mechanism, at the first sale", 49, "Apa", "-100402",
       [](auto& s, bool on) { s.printingMechanismError = on; }},
      {"electronic journal full, at the open", 48, "", "-105003", [](auto& s, bool on) { s.journalFull = on; }},
      {"fiscal memory full, at the open", 48, "", "-100105", [](auto& s, bool on) { s.fiscalMemoryFull = on; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Afresh();
    auto reports = std::make_shared<TToldReports>();
    thread->SetIntakeStateSink(reports);
    auto till = std::make_shared<TTill>();
    emu_.withDevice([&](DatecsDevice& d) {
      // The fault comes as the refused command reaches the register.
      datecstest::InstallTill(d, till,
                              {TTillAct{c.cmd, QString::fromLatin1(c.param), 1,
                                        [fault = c.fault](DatecsDevice& ADev, TTill&) { fault(ADev.state(), true); },
                                        TTillWhen::Before}});
      if (*c.param)
        d.queueReply(c.cmd, QString::fromLatin1(c.param), DatecsReply::Error(QString::fromLatin1(c.code)));
      else
        d.queueReply(c.cmd, DatecsReply::Error(QString::fromLatin1(c.code)));
    });
    WriteFileBytes(scan / "a.txt", datecsintake::kReceipt);
    const QString key = intaketest::FileKey(scan / "a.txt");
    SilentPasses(1);
    EXPECT_EQ(Answer("a.txt"), "(no answer)") << "answered for the register's state";
    EXPECT_FALSE(fs::exists(scan / "BonERR" / "a.txt"));
    EXPECT_EQ(StateOnDisk(key), "REPARABIL");
    EXPECT_EQ(thread->PendingFile(), Q(scan / "a.txt"));
    // The main page told why the queue waits: the register refuses it now.
    EXPECT_FALSE(reports->Told.empty());
    const TIntakeReport held = reports->Told.empty() ? TIntakeReport() : reports->Told.back();
    EXPECT_EQ(held.State, TIntakeState::isHeld);
    EXPECT_EQ(held.Cause, TIntakeCause::icDeviceRefuses);
    EXPECT_TRUE(held.Reason.contains(QStringLiteral("a.txt"))) << held.Reason.toStdString();
    EXPECT_TRUE(Closed().empty());
    emu_.withDevice([&](DatecsDevice& d) { c.fault(d.state(), false); });
    Quiet();
    SilentPasses(3);
    EXPECT_EQ(Answer("a.txt").rfind("BONOK=1", 0), 0u) << Answer("a.txt");
    EXPECT_EQ(Closed(), std::vector<qint64>{1250});
  }
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
