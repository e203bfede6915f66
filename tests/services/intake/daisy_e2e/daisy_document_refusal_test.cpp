// A document of the file's own (cash in or out, a non-fiscal receipt, a
// report) that the Daisy register refuses outright, on the real route (the
// scan thread, the post-processing, the device object, the register
// emulator on a pseudo-terminal): nothing of it was issued, so the refusal
// is the answer. Refused for what it carries: answered failed, and the
// queue goes on; refused for the register's state: held, and printed once
// when the register takes it. Never "interrupted".
#include "tests/services/intake/daisy_e2e/daisy_intake_fixture.h"

#include <cstdint>
#include <functional>
#include <string>

namespace {
namespace VORNAK_UNITY_ID {

using namespace daisyintake;
using testsupport::DaisyDeviceState;
using testsupport::DaisyReply;

struct TDocument {
  const char* Name;
  std::string File;
  std::uint8_t Command;  // the document's first command
};

const TDocument kDocuments[] = {
    {"cash in", "I,1,______,_,__;0;10.00;;;;\r\n", 70},
    {"cash out", "I,1,______,_,__;1;5.00;;;;\r\n", 70},
    {"a non-fiscal receipt", "P,1,______,_,__;Multumim;;;;;\r\n", 38},
    {"an X report", "X,1,______,_,__;\r\n", 69},
    {"a Z report", "Z,1,______,_,__;1;\r\n", 69},
};

class DaisyDocumentRefusalTest : public DaisyIntakeTest {
 protected:
  void SetUp() override { Connect(); }
  // The answer under that name; empty while there is none.
  std::string AnswerOf(const std::string& AName) {
    const fs::path file = shop / "Raspuns" / AName;
    return fs::exists(file) ? ReadFileBytes(file) : std::string();
  }
  int Documents() {
    return Get([](DaisyDeviceState& s) { return s.documents; });
  }
  // The next answer of the document's first command refused so.
  void RefuseOnce(std::uint8_t ACommand, std::function<DaisyReply(DaisyDeviceState&)> AReply) {
    FEmulator.withDevice([&](testsupport::DaisyDevice& d) {
      testsupport::DaisyHandler inner = d.handler(ACommand);
      auto done = std::make_shared<bool>(false);
      d.setHandler(ACommand, [inner, done, AReply](const testsupport::DaisyFrame& f, DaisyDeviceState& s) {
        if (*done) return inner(f, s);
        *done = true;
        return AReply(s);
      });
    });
  }
};

// Refused for what it carries (a syntax error; for cash, the register's
// "F"): answered failed, nothing issued, the next file printed.
TEST_F(DaisyDocumentRefusalTest, RefusedForItsContentIsAnsweredFailed) {
  struct TRefusal {
    const char* Name;
    std::function<DaisyReply(DaisyDeviceState&)> Reply;
    bool CashOnly;
  };
  const TRefusal refusals[] = {
      {"a syntax error", [](DaisyDeviceState& s) { return DaisyReply::WithStatus("", s.statusNow().syntaxError()); },
       false},
      {"an answer F", [](DaisyDeviceState&) { return DaisyReply::Data("F"); }, true},
  };
  for (const TDocument& doc : kDocuments) {
    for (const TRefusal& refusal : refusals) {
      if (refusal.CashOnly && doc.Command != 70) continue;
      SCOPED_TRACE(testing::Message() << doc.Name << ", " << refusal.Name);
      FreshRegister();
      // Cash in the drawer: a cash out goes through when nothing refuses it.
      State([](DaisyDeviceState& s) { s.cash = 10000; });
      StartAfresh();
      RefuseOnce(doc.Command, refusal.Reply);
      WriteFileBytes(scan / "doc.txt", doc.File);
      WriteFileBytes(scan / "bon.txt", kReceipt);
      Passes(3);
      const std::string answer = AnswerOf("doc.txt");
      EXPECT_EQ(answer.rfind("BONOK=0\r\n", 0), 0u) << answer;
      EXPECT_EQ(answer.find("intrerupt"), std::string::npos) << answer;
      EXPECT_TRUE(fs::exists(scan / "BonERR" / "doc.txt"));
      // Nothing of it issued; the receipt after it printed once.
      EXPECT_EQ(Documents(), 101);
      EXPECT_EQ(Printed(), 1);
      EXPECT_EQ(AnswerOf("bon.txt").rfind("BONOK=1\r\nNRBON=42\r\n", 0), 0u) << AnswerOf("bon.txt");
    }
  }
}

// Refused for the register's state (the paper out, a command not permitted
// in its state of the moment): held, nothing issued while it lasts; then
// printed once, answered printed, the next file after it.
TEST_F(DaisyDocumentRefusalTest, RefusedForTheRegistersStateIsHeldThenPrintedOnce) {
  struct TRefusal {
    const char* Name;
    bool Paper;  // else not permitted, once
  };
  const TRefusal refusals[] = {{"the paper out", true}, {"not permitted", false}};
  for (const TDocument& doc : kDocuments) {
    for (const TRefusal& refusal : refusals) {
      SCOPED_TRACE(testing::Message() << doc.Name << ", " << refusal.Name);
      FreshRegister();
      // Cash in the drawer: a cash out goes through when nothing refuses it.
      State([](DaisyDeviceState& s) { s.cash = 10000; });
      StartAfresh();
      if (refusal.Paper)
        BeforeCommand(doc.Command, 1, [](DaisyDeviceState& s) { s.status.paperEnd(true); });
      else
        RefuseOnce(doc.Command,
                   [](DaisyDeviceState& s) { return DaisyReply::WithStatus("", s.statusNow().commandNotPermitted()); });
      WriteFileBytes(scan / "doc.txt", doc.File);
      Passes(2);
      if (refusal.Paper) {
        EXPECT_EQ(AnswerOf("doc.txt"), "");
        EXPECT_EQ(Documents(), 100);
        State([](DaisyDeviceState& s) { s.status.paperEnd(false); });
      }
      WriteFileBytes(scan / "bon.txt", kReceipt);
      Passes(3);
      const std::string answer = AnswerOf("doc.txt");
      EXPECT_EQ(answer.rfind("BONOK=1\r\n", 0), 0u) << answer;
      EXPECT_TRUE(fs::exists(scan / "BonOK" / "doc.txt"));
      // The document issued once, the receipt after it.
      EXPECT_EQ(Documents(), 102);
      EXPECT_EQ(Printed(), 1);
      EXPECT_EQ(AnswerOf("bon.txt").rfind("BONOK=1\r\nNRBON=42\r\n", 0), 0u) << AnswerOf("bon.txt");
    }
  }
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
