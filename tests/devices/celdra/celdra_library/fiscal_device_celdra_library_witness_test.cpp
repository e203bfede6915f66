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

#include "app/devices/celdra/i_receipt_config.h"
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
using testsupport::CeldraFrame;
using testsupport::CeldraHandler;
using testsupport::Reply;

// A receipt opened, sold on (each sale in group A at its price) and voided
// at the till.
void VoidedAtTheTill(CeldraDeviceState& AState, const std::vector<std::pair<std::string, std::string>>& ASold) {
  testsupport::OpenFiscalReceipt(AState, "1;    ;0;0;0");
  for (const auto& [name, price] : ASold) testsupport::SellAtTheTill(AState, name, price);
  testsupport::CancelFiscalReceipt(AState);
}

class CeldraDeviceWitness : public testsupport::CeldraDeviceTest {
 protected:
  void SetUp() override {
    CeldraDeviceTest::SetUp();
    // The cases below choose counters that no other case meets; run again
    // in the same process (a repeat), their own earlier run must not tell.
    TCeldraFiscalDevice::ForgetSilentSelectionsForTests();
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
  void TearDown() override {
    // The time-outs the program's connection set-up gives.
    IReceiptConfig::IRC58(20000);
    IReceiptConfig::IRC104(20000);
    CeldraDeviceTest::TearDown();
  }

  TLastReceiptFacts Facts(const TFiscalLastReceiptInfo& ABefore, int ASalesSent = -1) {
    TLastReceiptFacts facts;
    facts.First = TFirstReceiptMatch::frmWholeFile;  // overwritten by the check
    facts.OpenOwner = TOpenReceiptOwner::oroOther;
    facts.FirstRead = TFirstReceiptRead::frdNoAnswer;
    facts.FirstDocumentVoided = true;
    const TFiscalOperationResult r =
        witness_->CheckLastReceipt(QString::fromStdString(file_.string()), ABefore, ASalesSent, facts);
    EXPECT_TRUE(r.Success) << r.ErrorMessage.toStdString();
    return facts;
  }
  // The state of a device with ALastReceipt receipts (41 by default) and
  // 89 documents more on Z 6. A register that acknowledged a journal
  // selection without a copy is remembered by these counters: cases that
  // meet one take counters of their own.
  void FreshState(int ALastReceipt = 41) {
    WithState([ALastReceipt](CeldraDeviceState& s) {
      s = CeldraDeviceState();
      s.lastReceiptNumber = ALastReceipt;
      s.totalReceipts = ALastReceipt + 89;
      s.lastZNumber = 6;
    });
  }
  CeldraDeviceState State() {
    return OnDevice([](CeldraDevice& d) { return d.state(); });
  }

  testsupport::TempDir folder_;
  std::filesystem::path file_;
  std::shared_ptr<IFiscalReceiptWitness> witness_;
};
VORNAK_BOTH_TRANSPORTS(CeldraDeviceWitness);

TEST_P(CeldraDeviceWitness, CountersAndStatusAreTold) {
  const TFiscalLastReceiptInfo before = Counters();
  TLastReceiptFacts facts = Facts(before);
  EXPECT_EQ(FirstName(facts.First), std::string("cannot tell"));
  EXPECT_FALSE(facts.FirstNumbers.has_value());
  EXPECT_EQ(facts.FirstRead, TFirstReceiptRead::frdDone);
  EXPECT_FALSE(facts.FirstDocumentVoided);
  EXPECT_FALSE(facts.ReceiptOpen);
  EXPECT_EQ(facts.OpenOwner, TOpenReceiptOwner::oroCannotTell);
  EXPECT_EQ(facts.Now.LastReceiptNumber, 41);
  EXPECT_EQ(facts.Now.TotalDocumentCounter, before.TotalDocumentCounter);
  EXPECT_EQ(facts.Now.LastZReportNumber, 6);

  // A receipt just opened: nothing sold on it, as the file's own open.
  WithState([](CeldraDeviceState& s) { testsupport::OpenFiscalReceipt(s, "1;    ;0;0;0"); });
  facts = Facts(before);
  EXPECT_TRUE(facts.ReceiptOpen);
  EXPECT_EQ(facts.OpenOwner, TOpenReceiptOwner::oroOwn);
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

}

// How the journal selection was answered, when it served no copy: refused
// with an error code, nothing selected, or only an acknowledgement (each
// the register's refusal, which a later look asks once more), or no answer
// at all (asked again for a while). The check succeeds either way; whose
// the first receipt is cannot be told.
TEST_P(CeldraDeviceWitness, AJournalThatServesNoCopyIsToldHowItAnswered) {
  const auto answered = [](Reply AReply) {
    return [AReply](CeldraHandler, CeldraDevice*) -> CeldraHandler {
      return [AReply](const CeldraFrame&, CeldraDeviceState&) { return AReply; };
    };
  };
  Reply garbled = Reply::MultiPart({"JE de la Z rap 0007, doc 000131-000131"});
  garbled.badChecksum = true;
  struct Case {
    const char* name;
    Reply answer;
    TFirstReceiptRead read;
    const char* refusal;
  };
  const Case cases[] = {
      {"an error code", Reply::Ack('0', '2'), TFirstReceiptRead::frdRefused, "STE1 0x30 STE2 0x32"},
      {"nothing selected", Reply::MultiPart({}, true), TFirstReceiptRead::frdRefused,
       "selectia nu are niciun document"},
      {"a garbled answer", garbled, TFirstReceiptRead::frdNoAnswer, ""},
      {"a NACK", Reply::Nack(), TFirstReceiptRead::frdNoAnswer, ""},
      {"a text of another layout", Reply::MultiPart({"BON 42"}), TFirstReceiptRead::frdDone, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FreshState(41);
    // Each a register met for the first time: what the one before left
    // unanswered is not told again.
    TCeldraFiscalDevice::ForgetSilentSelectionsForTests();
    const TFiscalLastReceiptInfo before = Counters();
    WithState([](CeldraDeviceState& s) { testsupport::RingReceiptAtTheTill(s, {{"PAINE", "4.50"}}); });
    WrapHandler('|', answered(c.answer));
    const TLastReceiptFacts facts = Facts(before, 2);
    Restore();
    EXPECT_EQ(facts.FirstRead, c.read);
    EXPECT_EQ(facts.FirstReadRefusal, QString::fromUtf8(c.refusal));
    EXPECT_EQ(FirstName(facts.First), std::string("cannot tell"));
    EXPECT_FALSE(facts.FirstNumbers.has_value());
    EXPECT_FALSE(facts.FirstDocumentVoided);
    EXPECT_EQ(facts.Now.LastReceiptNumber, 42);
    EXPECT_TRUE(facts.Read.startsWith(QStringLiteral("documentul 131"))) << facts.Read.toStdString();
  }
}

// A register that acknowledges the journal selection and then sends
// nothing, answering right after it, serves no copy: whose the first
// receipt is cannot be told, and the read cost the library's time-out of
// multi-part answers. That is waited out once per receipt: the check of
// the same receipt asked again tells the same at once, without the
// selection; another receipt's check asks again. When the register does
// not answer right after the acknowledgement, the link failed: no answer,
// asked again. Over TCP only, where the case shortens that time-out (a
// serial channel keeps the one it was made with, the program's 20 s).
using CeldraDeviceJournalWait = CeldraDeviceWitness;
INSTANTIATE_TEST_SUITE_P(Library, CeldraDeviceJournalWait, testing::Values(testsupport::Transport::Tcp),
                         testsupport::TransportName);

TEST_P(CeldraDeviceJournalWait, AnAcknowledgementWithoutACopyIsWaitedForOncePerReceipt) {
  IReceiptConfig::IRC104(400);
  FreshState(7041);
  const TFiscalLastReceiptInfo before = Counters();
  WithState([](CeldraDeviceState& s) {
    testsupport::RingReceiptAtTheTill(s, {{"PAINE", "4.50"}});
    s.journalCopies = CeldraDeviceState::JournalCopies::BareAck;
  });
  ClearFrames();
  TLastReceiptFacts facts = Facts(before, 2);
  EXPECT_EQ(facts.FirstRead, TFirstReceiptRead::frdDone);
  EXPECT_TRUE(facts.FirstReadRefusal.isEmpty());
  EXPECT_EQ(FirstName(facts.First), std::string("cannot tell"));
  EXPECT_EQ(facts.Read, QStringLiteral("documentul 7131: casa a confirmat selectia fara sa trimita documentul"));
  EXPECT_NE(CommandLetters().find('|'), std::string::npos) << CommandLetters();

  ClearFrames();
  facts = Facts(before, 2);
  EXPECT_EQ(facts.FirstRead, TFirstReceiptRead::frdDone);
  EXPECT_EQ(facts.Read, QStringLiteral("documentul 7131: casa a confirmat selectia fara sa trimita documentul"));
  EXPECT_EQ(CommandLetters().find('|'), std::string::npos) << CommandLetters();

  // Another receipt (other counters before its send) is asked.
  TFiscalLastReceiptInfo earlier = before;
  --earlier.LastReceiptNumber;
  --earlier.TotalDocumentCounter;
  ClearFrames();
  facts = Facts(earlier, 2);
  EXPECT_EQ(facts.FirstRead, TFirstReceiptRead::frdDone);
  EXPECT_NE(CommandLetters().find('|'), std::string::npos) << CommandLetters();

  // Once it serves copies, a receipt not asked before reads whole.
  WithState([](CeldraDeviceState& s) {
    s.journalCopies = CeldraDeviceState::JournalCopies::Served;
    testsupport::RingReceiptAtTheTill(s, {{"PAINE", "4.50"}, {"LAPTE", "6.00"}});
  });
  TFiscalLastReceiptInfo last = Counters();
  --last.LastReceiptNumber;
  --last.TotalDocumentCounter;
  facts = Facts(last, 2);
  EXPECT_EQ(facts.FirstRead, TFirstReceiptRead::frdDone);
  EXPECT_EQ(FirstName(facts.First), std::string("whole file"));
}

TEST_P(CeldraDeviceJournalWait, AnAcknowledgementAndThenALinkThatFailsIsNoAnswer) {
  IReceiptConfig::IRC104(400);
  FreshState(8041);
  const TFiscalLastReceiptInfo before = Counters();
  WithState([](CeldraDeviceState& s) {
    testsupport::RingReceiptAtTheTill(s, {{"PAINE", "4.50"}});
    s.journalCopies = CeldraDeviceState::JournalCopies::BareAck;
  });
  // Whatever the register is asked after the acknowledgement comes garbled.
  WrapHandler('`', [](CeldraHandler AOriginal, CeldraDevice*) -> CeldraHandler {
    return [AOriginal](const CeldraFrame& f, CeldraDeviceState& s) {
      Reply reply = AOriginal(f, s);
      reply.badChecksum = true;
      return reply;
    };
  });
  TLastReceiptFacts facts = Facts(before, 2);
  Restore();
  EXPECT_EQ(facts.FirstRead, TFirstReceiptRead::frdNoAnswer);
  EXPECT_EQ(FirstName(facts.First), std::string("cannot tell"));
  // Not remembered: asked again.
  ClearFrames();
  facts = Facts(before, 2);
  EXPECT_NE(CommandLetters().find('|'), std::string::npos) << CommandLetters();
  EXPECT_EQ(facts.FirstRead, TFirstReceiptRead::frdDone);
}

// A register that never answers the journal selection, while it answers
// right after it: each read waits out the library's time-out of multi-part
// answers and is no answer, asked again; once the same document was left
// unanswered twice in a row, it is told unanswered at once, without the
// selection. A read left unanswered with the register silent after it too
// is the link's: not counted.
TEST_P(CeldraDeviceJournalWait, ASelectionLeftUnansweredTwiceIsToldAtOnceAfterwards) {
  IReceiptConfig::IRC103(400);
  IReceiptConfig::IRC104(400);
  for (const bool linkDown : {false, true}) {
    SCOPED_TRACE(linkDown ? "the register silent after it too" : "the register answering after it");
    FreshState(linkDown ? 9041 : 9541);
    const TFiscalLastReceiptInfo before = Counters();
    WithState([](CeldraDeviceState& s) { testsupport::RingReceiptAtTheTill(s, {{"PAINE", "4.50"}}); });
    WrapHandler('|', [](CeldraHandler, CeldraDevice*) -> CeldraHandler {
      return [](const CeldraFrame&, CeldraDeviceState&) { return Reply::Silence(); };
    });
    if (linkDown)
      WrapHandler('`', [](CeldraHandler, CeldraDevice*) -> CeldraHandler {
        return [](const CeldraFrame&, CeldraDeviceState&) { return Reply::Silence(); };
      });
    for (int look = 1; look <= 3; ++look) {
      SCOPED_TRACE(look);
      ClearFrames();
      const TLastReceiptFacts facts = Facts(before, 2);
      EXPECT_EQ(facts.FirstRead, TFirstReceiptRead::frdNoAnswer);
      EXPECT_EQ(FirstName(facts.First), std::string("cannot tell"));
      const bool asked = CommandLetters().find('|') != std::string::npos;
      EXPECT_EQ(asked, linkDown || look <= 2) << CommandLetters();
    }
    Restore();
  }
  IReceiptConfig::IRC103(10000);  // the program's, for the cases after
}

// Whose the receipt open now is, from what the device tells of it (its
// count of sales and its amount), against the file (PAINE 4.50, LAPTE
// 6.00) as far as the attempt sent it.
TEST_P(CeldraDeviceWitness, WhoseTheOpenReceiptIsIsToldFromItsSalesAndAmount) {
  using Sales = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    const char* name;
    Sales sold;  // on the open receipt
    int salesSent;
    TOpenReceiptOwner owner;
  };
  const Case cases[] = {
      {"the file's open, nothing sent", {}, 0, TOpenReceiptOwner::oroOwn},
      {"the file's first sale", {{"PAINE", "4.50"}}, 1, TOpenReceiptOwner::oroOwn},
      {"the file's first sale, the second sent unanswered", {{"PAINE", "4.50"}}, 2, TOpenReceiptOwner::oroOwn},
      {"the cashier's, nothing of the file sent", {{"CEAI", "3.00"}}, 0, TOpenReceiptOwner::oroOther},
      {"the cashier's, the file's first sale sent", {{"CEAI", "3.00"}}, 1, TOpenReceiptOwner::oroOther},
      {"more sales than were sent", {{"PAINE", "4.50"}, {"LAPTE", "6.00"}}, 1, TOpenReceiptOwner::oroOther},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FreshState();
    const TFiscalLastReceiptInfo before = Counters();
    WithState([&](CeldraDeviceState& s) {
      testsupport::OpenFiscalReceipt(s, "AT THE TILL");
      for (const auto& [name, price] : c.sold)
        testsupport::AddReceiptSale(s, name + std::string(30 - name.size(), ' ') + "`buc  ;A;" + price + "*1.000",
                                    false);
    });
    const TLastReceiptFacts facts = Facts(before, c.salesSent);
    EXPECT_TRUE(facts.ReceiptOpen);
    EXPECT_EQ(facts.OpenOwner, c.owner);
  }

  // The device does not tell: cannot tell.
  FreshState();
  const TFiscalLastReceiptInfo before = Counters();
  WithState([](CeldraDeviceState& s) { testsupport::OpenFiscalReceipt(s, "AT THE TILL"); });
  Refuse('r');
  const TLastReceiptFacts unread = Facts(before, 0);
  Restore();
  EXPECT_TRUE(unread.ReceiptOpen);
  EXPECT_EQ(unread.OpenOwner, TOpenReceiptOwner::oroCannotTell);
  // Nor without the file.
  TLastReceiptFacts noFile;
  ASSERT_TRUE(witness_->CheckLastReceipt(QString(), before, 0, noFile).Success);
  EXPECT_EQ(noFile.OpenOwner, TOpenReceiptOwner::oroCannotTell);
}

// On a register whose voids take a journal document, the documents after
// the send may hold receipts voided. A void whose sales by name begin with
// the file's sent ones (whatever was sold on it after them) is told; the
// first document after the send voided, holding that (or nothing, where
// nothing was sent), is the attempt's own receipt, voided, which nothing of
// the file printed; whose void it was is not told here. A void plainly
// another's is passed over; one that says neither ends the read: whose the
// first receipt is cannot be told. After a void of the file's the first
// receipt closed is read as well and judged as any (the rule decides what
// a void before it means). Also where no receipt was closed since the
// send, the document counter alone having moved. A void read tells that
// the register's voids take a document; a register whose journal never
// showed one is not said to.
TEST_P(CeldraDeviceWitness, TheFilesReceiptVoidedIsToldFromTheJournal) {
  using Sales = std::vector<std::pair<std::string, std::string>>;
  const Sales whole = {{"PAINE", "4.50"}, {"LAPTE", "6.00"}};
  const auto voided = VoidedAtTheTill;
  struct Case {
    const char* name;
    std::function<void(CeldraDeviceState&)> after;
    int salesSent;
    bool fileVoided;     // FirstDocumentVoided
    bool withFileSales;  // VoidWithFileSales
    const char* first;
    int firstDocument;  // its document number, where one is told
  };
  const Case cases[] = {
      {"the file's first sale voided, a hand receipt after",
       [&](CeldraDeviceState& s) {
         voided(s, {{"PAINE", "4.50"}});
         testsupport::RingReceiptAtTheTill(s, {{"CEAI", "4.50"}});
       },
       1, true, true, "another", 132},
      {"the file's first sale voided, nothing closed since",
       [&](CeldraDeviceState& s) { voided(s, {{"PAINE", "4.50"}}); }, 1, true, true, "cannot tell", -1},
      {"the file's first sale sold on and voided, nothing closed since",
       [&](CeldraDeviceState& s) { voided(s, {{"PAINE", "4.50"}, {"CEAI", "2.00"}}); }, 1, true, true,
       "cannot tell", -1},
      {"the file's open voided before any sale, the file's sales at the till",
       [&](CeldraDeviceState& s) {
         voided(s, {});
         testsupport::RingReceiptAtTheTill(s, whole);
       },
       0, true, false, "another", 132},
      {"the cashier's receipt voided, then the whole file",
       [&](CeldraDeviceState& s) {
         voided(s, {{"CEAI", "3.00"}});
         testsupport::RingReceiptAtTheTill(s, whole);
       },
       2, false, false, "whole file", 132},
      {"the cashier's receipt voided, nothing closed since",
       [&](CeldraDeviceState& s) { voided(s, {{"CEAI", "3.00"}}); }, 1, false, false, "cannot tell", -1},
      {"the file's first sale and more voided, a hand receipt after",
       [&](CeldraDeviceState& s) {
         voided(s, whole);
         testsupport::RingReceiptAtTheTill(s, {{"CEAI", "10.50"}});
       },
       1, true, true, "another", 132},
      {"an empty void after a sale went out, the file's sales at the till",
       [&](CeldraDeviceState& s) {
         voided(s, {});
         testsupport::RingReceiptAtTheTill(s, whole);
       },
       1, false, false, "cannot tell", -1},
      {"a void like the file's after the cashier's, the file's sales at the till",
       [&](CeldraDeviceState& s) {
         voided(s, {{"CEAI", "3.00"}});
         voided(s, {{"PAINE", "4.50"}});
         testsupport::RingReceiptAtTheTill(s, whole);
       },
       1, false, true, "another", 133},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FreshState();
    WithState([](CeldraDeviceState& s) { s.voidsTakeDocument = true; });
    const TFiscalLastReceiptInfo before = Counters();
    WithState(c.after);
    const TLastReceiptFacts facts = Facts(before, c.salesSent);
    EXPECT_EQ(facts.FirstDocumentVoided, c.fileVoided) << facts.Read.toStdString();
    EXPECT_EQ(facts.VoidWithFileSales, c.withFileSales) << facts.Read.toStdString();
    EXPECT_EQ(facts.FirstRead, TFirstReceiptRead::frdDone);
    EXPECT_EQ(FirstName(facts.First), std::string(c.first));
    EXPECT_TRUE(facts.VoidsTakeDocument);
    EXPECT_EQ(facts.FirstNumbers.has_value(), c.firstDocument >= 0);
    if (c.firstDocument >= 0 && facts.FirstNumbers) {
      EXPECT_EQ(facts.FirstNumbers->LastReceiptNumber, 42);
      EXPECT_EQ(facts.FirstNumbers->TotalDocumentCounter, c.firstDocument);  // after the voids' documents
    }
  }

  // A register whose journal showed no void.
  FreshState();
  TCeldraFiscalDevice::ForgetSilentSelectionsForTests();
  const TFiscalLastReceiptInfo before = Counters();
  WithState([&](CeldraDeviceState& s) { testsupport::RingReceiptAtTheTill(s, whole); });
  const TLastReceiptFacts facts = Facts(before, 2);
  EXPECT_EQ(FirstName(facts.First), std::string("whole file"));
  EXPECT_FALSE(facts.VoidsTakeDocument);
}

// The receipt open is not the attempt's when it holds more than the attempt
// sent, by count or in a VAT group (the file sells PAINE in A, LAPTE in B),
// or when a document was issued since the attempt's open (the program's
// receipt voided at the till, on a register whose voids take a document):
// then it is never voided as the program's own.
TEST_P(CeldraDeviceWitness, AReceiptOpenHoldingMoreThanWasSentIsAnothers) {
  struct Case {
    const char* name;
    std::function<void(CeldraDeviceState&)> open;
    int salesSent;
    TOpenReceiptOwner owner;
  };
  const auto sell = [](CeldraDeviceState& s, const char* AName, const char* AGroup, const char* APrice) {
    const std::string name = AName;
    testsupport::AddReceiptSale(s, name + std::string(30 - name.size(), ' ') + "`buc  ;" + AGroup + ";" + APrice + "*1.000",
                                false);
  };
  const Case cases[] = {
      {"the file's first sale", [&](CeldraDeviceState& s) { sell(s, "PAINE", "A", "4.50"); }, 1,
       TOpenReceiptOwner::oroOwn},
      {"the file's first amount in another group", [&](CeldraDeviceState& s) { sell(s, "PAINE", "C", "4.50"); }, 1,
       TOpenReceiptOwner::oroOther},
      {"more sales than were sent",
       [&](CeldraDeviceState& s) {
         sell(s, "PAINE", "A", "4.50");
         sell(s, "PAINE", "A", "4.50");
       },
       1, TOpenReceiptOwner::oroOther},
      {"the file's first sale after the program's receipt voided with a document",
       [&](CeldraDeviceState& s) {
         s.voidsTakeDocument = true;
         testsupport::CancelFiscalReceipt(s);
         testsupport::OpenFiscalReceipt(s, "AT THE TILL");
         sell(s, "PAINE", "A", "4.50");
       },
       1, TOpenReceiptOwner::oroOther},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FreshState();
    const TFiscalLastReceiptInfo before = Counters();
    WithState([&](CeldraDeviceState& s) {
      testsupport::OpenFiscalReceipt(s, "1;    ;0;0;0");
      c.open(s);
    });
    const TLastReceiptFacts facts = Facts(before, c.salesSent);
    EXPECT_TRUE(facts.ReceiptOpen);
    EXPECT_EQ(facts.OpenOwner, c.owner);
  }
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
