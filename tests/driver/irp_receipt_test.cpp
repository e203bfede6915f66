// Whole receipts through the receipt-processing exports of the built
// libraries (loaded with dlopen), printed on the device emulator: the
// commands the device receives, what it printed and counted, the four out
// texts, the report files, and the refusals that send nothing. The
// processor is made once per process, so each test runs in a process of
// its own.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "driver/include/celdra.h"
#include "tests/driver/celdra_library.h"
#include "tests/support/celdra_emulator.h"
#include "tests/support/celdra_emulator_registers.h"
#include "tests/support/celdra_receipt_journal.h"
#include "tests/support/own_process.h"
#include "tests/support/temp_dir.h"

namespace {
namespace VORNAK_UNITY_ID {

using testsupport::CeldraDevice;
using testsupport::CeldraDeviceState;
using testsupport::CeldraEmulator;
using testsupport::CeldraFrame;
using testsupport::CeldraLibrary;
using testsupport::CeldraRegisterModel;
using testsupport::Reply;
using testsupport::RunInOwnProcess;

using IntSetter = void(std::int32_t);
using NarrowSetter = std::int32_t(const char*);
using WideSetter = std::int32_t(const char16_t*);
using Irp4Fn = bool(const char16_t*, const char**, const char**, const char**, const char**);
using Irp5Fn = bool(const char*, const char**, const char**, const char**, const char**);
using Irp2 = bool(const char16_t**, const char**, const char**, const char**);
using Irp67 = bool(const char16_t*, const char16_t*, const char16_t*, const char16_t**, const char16_t**);
using Irp7 = bool(const char16_t*, std::int32_t, std::int32_t, const char16_t**, const char16_t**);
using NoArgBool = bool();
using NoArgVoid = void();
using Callback = void (*)(std::int32_t, const char16_t*);
using Irp1 = bool(Callback);
using Ifd51 = bool(void*, const char**);

std::u16string U16(const std::string& text) { return std::u16string(text.begin(), text.end()); }

const std::string kBusy = "Bonul nu a putut fi procesat! Alta operatiune rula in paralel";

std::string Pad(const std::string& text, std::size_t width) {
  return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

// The four texts of one call, copied, and the pointers as handed out.
struct Outcome {
  bool ok = false;
  std::string error, lastCommand, lastCommandHex, information;
  const char* pointers[4] = {};
};

// The library pointed at an emulator that keeps a receipt's state.
struct Printer {
  explicit Printer(const char* path = CELDRA_LIBRARY_PATH, const std::u16string& reportFolder = u"") : lib(path) {
    EXPECT_TRUE(lib.loaded()) << ::dlerror();
    lib.function<IntSetter>("IRC48")(0);
    lib.function<NarrowSetter>("IRC53")(emulator.portPath().c_str());
    // The device always answers, at once: patient time-outs cost nothing,
    // and a loaded machine never makes a late answer look like silence.
    lib.function<IntSetter>("IRC55")(10000);  // pings
    lib.function<IntSetter>("IRC57")(10000);  // other answers
    lib.function<IntSetter>("IRC60")(1);    // 1 ms between pings
    lib.function<IntSetter>("IRC62")(3);    // three unanswered pings end the wait
    if (!reportFolder.empty()) lib.function<WideSetter>("IRC66")(reportFolder.c_str());
    registers = testsupport::InstallRegisterHandlers(emulator);
    testsupport::AddFiscalReceiptCommands(emulator, "0.00");
  }

  Outcome Irp5(const char* text) {
    Outcome o;
    o.ok = lib.function<Irp5Fn>("IRP5")(text, &o.pointers[0], &o.pointers[1], &o.pointers[2], &o.pointers[3]);
    Copy(o);
    return o;
  }
  Outcome Irp4(const std::u16string& path) {
    Outcome o;
    o.ok = lib.function<Irp4Fn>("IRP4")(path.c_str(), &o.pointers[0], &o.pointers[1], &o.pointers[2],
                                        &o.pointers[3]);
    Copy(o);
    return o;
  }
  static void Copy(Outcome& o) {
    std::string* texts[] = {&o.error, &o.lastCommand, &o.lastCommandHex, &o.information};
    for (int i = 0; i < 4; ++i) {
      EXPECT_NE(o.pointers[i], nullptr);
      if (o.pointers[i] != nullptr) *texts[i] = o.pointers[i];
    }
  }

  // The framed commands received, pings and status reads left out, as the
  // command character followed by the data.
  std::vector<std::string> commands() const {
    std::vector<std::string> out;
    for (const CeldraFrame& f : emulator.frames())
      if (f.kind == CeldraFrame::Kind::Frame && f.cmd != ' ') out.push_back(static_cast<char>(f.cmd) + f.data);
    return out;
  }
  std::size_t messages() const { return emulator.frames().size(); }
  CeldraDeviceState state() {
    return emulator.withDevice([](CeldraDevice& d) { return d.state(); });
  }
  template <typename Fn>
  void setState(Fn&& fn) {
    emulator.withDevice([&](CeldraDevice& d) { fn(d.state()); });
  }
  template <typename Fn>
  void setRegisters(Fn&& fn) {
    testsupport::WithRegisters(emulator, registers, fn);
  }

  CeldraEmulator emulator;
  CeldraLibrary lib;
  std::shared_ptr<CeldraRegisterModel> registers;
};

const std::string kSale = "1" + Pad("PAINE", 30) + "`buc  ;A";
const std::string kOpen = "01;    ;0;0;0";  // operator 1, empty password

TEST(IrpReceipt, SaleWithDiscountAndPayment) {
  EXPECT_TRUE(RunInOwnProcess([] {
    Printer p;
    const Outcome o = p.Irp5("S^PAINE^500^2000^buc^A^1\r\nDV^100\r\nP^1^900\r\n");
    EXPECT_TRUE(o.ok) << o.error;
    EXPECT_EQ(o.error, "");
    EXPECT_EQ(o.lastCommand, "");
    EXPECT_EQ(o.lastCommandHex, "");
    EXPECT_EQ(o.information.rfind("Vanzarile si Platile sunt egale! ", 0), 0u) << o.information;
    // The open, then its place: the counters (and the status, left out
    // here) read right after its answer; the receipt; right before its
    // close, the counters and the receipt open read again.
    const std::vector<std::string> sent = p.commands();
    ASSERT_EQ(sent.size(), 7u);
    EXPECT_EQ(sent[0], kOpen);
    EXPECT_EQ(sent[1], "q");
    EXPECT_EQ(sent[2].substr(0, kSale.size()), kSale);
    EXPECT_NE(sent[2].find(":-1.00"), std::string::npos) << sent[2];  // the discount folded into the sale
    EXPECT_EQ(sent[3], "50;0;9.00;1");
    EXPECT_EQ(sent[4], "q");
    EXPECT_EQ(sent[5], "r");  // the last read before the close
    EXPECT_EQ(sent[6], "8");
    const CeldraDeviceState s = p.state();
    EXPECT_FALSE(s.fiscalReceiptOpen);
    EXPECT_EQ(s.lastReceiptNumber, 1);
    EXPECT_EQ(s.cancelledReceipts, 0);
    EXPECT_EQ(s.journal.back(), "CLOSE");
  }));
}

// What the device received, in order: a ping as '.' (answered ready) or
// 'a' (answered otherwise), a framed command as its character.
std::string LinkSequence(const CeldraEmulator& emulator) {
  std::string out;
  for (const CeldraFrame& f : emulator.frames()) {
    if (f.kind == CeldraFrame::Kind::Ping)
      out.push_back(!f.answer.empty() && f.answer[0] == '@' ? '.' : 'a');
    else if (f.kind == CeldraFrame::Kind::Frame)
      out.push_back(static_cast<char>(f.cmd));
  }
  return out;
}

// Every command of a receipt goes after its own readiness ping, the reads
// included: the status check, the open, the counters and the status read
// of its place, each sale, the payment, the reads before the close, the
// close. The receipt open is the last read, and only a ping stands between
// it and the close.
TEST(IrpReceipt, EveryCommandOfAReceiptGoesAfterItsOwnPing) {
  EXPECT_TRUE(RunInOwnProcess([] {
    Printer p;
    const Outcome o = p.Irp5("S^PAINE^500^1000^buc^A^1\nS^VIN^2500^1000^buc^A^1\nP^1^3000\n");
    EXPECT_TRUE(o.ok) << o.error;
    EXPECT_EQ(LinkSequence(p.emulator), ". .0.q. .1.1.5.q.r.8");
    EXPECT_EQ(p.state().lastReceiptNumber, 1);
  }));
}

// The register not ready at the ping right after the last read of the
// receipt: the close does not go after a wait without a fresh read. Once
// it is ready, the receipt is read again and closed after one ping; a
// register never ready at once after the read gets no close, and its
// receipt, open as sent, is cancelled for the register's state.
TEST(IrpReceipt, NoCloseGoesAfterAWaitWithoutAFreshRead) {
  struct Case {
    const char* name;
    int busyAfterReads;  // reads of the receipt followed by a busy ping
    bool ok;
    const char* sequence;
  };
  const Case cases[] = {
      {"busy once", 1, true, ". .0.q. .1.5.q.ra.q.r.8"},
      {"busy after every read", 3, false, ". .0.q. .1.5.q.ra.q.ra.q.ra. .q.r.9. "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(RunInOwnProcess([&] {
      Printer p;
      // The pings up to the last read of the receipt open answer ready; the
      // one right after it busy, as after each read again.
      for (int i = 0; i < 8; ++i) p.emulator.queuePingStatus('@');
      for (int round = 0; round < c.busyAfterReads; ++round) {
        p.emulator.queuePingStatus('A');
        if (round + 1 < c.busyAfterReads)
          for (int i = 0; i < 2; ++i) p.emulator.queuePingStatus('@');
      }
      const Outcome o = p.Irp5("S^PAINE^500^1000^buc^A^1\nP^1^500\n");
      EXPECT_EQ(o.ok, c.ok) << o.error;
      EXPECT_EQ(LinkSequence(p.emulator), c.sequence);
      const CeldraDeviceState s = p.state();
      EXPECT_EQ(s.lastReceiptNumber, c.ok ? 1 : 0);
      EXPECT_EQ(s.cancelledReceipts, c.ok ? 0 : 1);
      EXPECT_FALSE(s.fiscalReceiptOpen);
    }));
  }
}

TEST(IrpReceipt, NonFiscalReceiptByFileName) {
  EXPECT_TRUE(RunInOwnProcess([] {
    testsupport::TempDir dir;
    Printer p;
    const std::string path = dir.path().string() + "/nf_text.txt";
    testsupport::WriteFileBytes(path, "TL^Buna ziua\nTL^La revedere\n");
    const Outcome o = p.Irp4(U16(path));
    EXPECT_TRUE(o.ok) << o.error;
    EXPECT_EQ(o.information, "");
    EXPECT_EQ(p.commands(), (std::vector<std::string>{".1;    ;0;0", "q", "7" + Pad("Buna ziua", 64),
                                                      "7" + Pad("La revedere", 64), "/"}));
    EXPECT_EQ(p.state().lastReceiptNumber, 1);
    EXPECT_FALSE(p.state().nonFiscalReceiptOpen);
  }));
}

TEST(IrpReceipt, ReceiptLeftOpenIsCleanedUpFirst) {
  struct Case {
    bool paymentStarted;
    const char* firstCommand;
    const char* note;
  };
  const Case cases[] = {
      {false, "9",
       "Exista un bon fiscal deschis anterior. S-a adaugat comanda de anulare a bonului precedent!\r\n"},
      {true, "6",
       "Exista un bon fiscal deschis anterior, cu o plata initializata. S-a adaugat comanda de inchidere a bonului "
       "precedent cu plata cash!\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.firstCommand);
    EXPECT_TRUE(RunInOwnProcess([&] {
      Printer p;
      p.setState([&](CeldraDeviceState& s) {
        s.fiscalReceiptOpen = true;
        s.paymentStarted = c.paymentStarted;
      });
      const Outcome o = p.Irp5("S^PAINE^500^1000^buc^A^1\n");
      EXPECT_TRUE(o.ok) << o.error;
      EXPECT_EQ(o.information.rfind(c.note, 0), 0u) << o.information;
      const std::vector<std::string> sent = p.commands();
      ASSERT_EQ(sent.size(), 8u);
      EXPECT_EQ(sent[0], "r");  // the open receipt's state
      EXPECT_EQ(sent[1], c.firstCommand);
      EXPECT_EQ(sent[2], kOpen);
      EXPECT_EQ(sent[3], "q");  // its place, right after its open's answer
      EXPECT_EQ(sent[5], "q");
      EXPECT_EQ(sent[6], "r");  // the receipt's own, read again right before its close
      EXPECT_EQ(sent[7], "6");  // no payment line: paid in cash and closed
      const CeldraDeviceState s = p.state();
      EXPECT_EQ(s.lastReceiptNumber, c.paymentStarted ? 2 : 1);
      EXPECT_EQ(s.cancelledReceipts, c.paymentStarted ? 0 : 1);
      EXPECT_FALSE(s.fiscalReceiptOpen);
    }));
  }
}

// A receipt left open before the file's own is cleaned up first and told
// by IRP12: a fiscal one cancelled with what the register showed of it, a
// non-fiscal one closed (before a fiscal file and before a non-fiscal one);
// none open, nothing told.
TEST(IrpReceipt, ReceiptLeftOpenIsToldByWhatItsCleanUpDid) {
  using Irp12Fn = bool(std::int32_t*, std::int32_t*, double*);
  const std::string nonFiscalNote =
      "Exista un bon nefiscal deschis anterior. S-a adaugat comanda de inchidere a bonului nefiscal precedent!\r\n";
  struct Case {
    const char* name;
    std::function<void(CeldraDeviceState&)> atTill;
    bool nonFiscalFile;
    const char* firstCommand;  // the clean-up; empty: none
    std::int32_t leftOpen, sales;
    double amount;
    int receipts;  // the register's receipts after the file's
  };
  const Case cases[] = {
      {"fiscal, two sales",
       [](CeldraDeviceState& s) {
         testsupport::OpenFiscalReceipt(s, "AT THE TILL");
         testsupport::AddReceiptSale(s, "CAFEA`buc  ;A;3.50*1.000", false);
         testsupport::AddReceiptSale(s, "CORN`buc  ;B;9.00*1.000", false);
       },
       false, "9", IRP_LEFT_OPEN_CANCELLED, 2, 12.5, 1},
      {"non-fiscal, fiscal file",
       [](CeldraDeviceState& s) {
         s.nonFiscalReceiptOpen = true;
         testsupport::AddReceiptText(s, "AT THE TILL");
       },
       false, "/", IRP_LEFT_OPEN_NON_FISCAL_CLOSED, -1, 0, 2},
      {"non-fiscal, non-fiscal file", [](CeldraDeviceState& s) { s.nonFiscalReceiptOpen = true; }, true, "/",
       IRP_LEFT_OPEN_NON_FISCAL_CLOSED, -1, 0, 2},
      {"nothing open", [](CeldraDeviceState&) {}, false, "", IRP_LEFT_OPEN_NONE, -1, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(RunInOwnProcess([&] {
      testsupport::TempDir dir;
      Printer p;
      p.setState(c.atTill);
      Outcome o;
      if (c.nonFiscalFile) {
        const std::string path = dir.path().string() + "/nf_text.txt";
        testsupport::WriteFileBytes(path, "TL^Buna ziua\n");
        o = p.Irp4(U16(path));
      } else {
        o = p.Irp5("S^PAINE^500^1000^buc^A^1\n");
      }
      EXPECT_TRUE(o.ok) << o.error;
      const bool nonFiscalLeft = c.leftOpen == IRP_LEFT_OPEN_NON_FISCAL_CLOSED;
      EXPECT_EQ(o.information.rfind(nonFiscalNote, 0) == 0, nonFiscalLeft) << o.information;
      std::vector<std::string> sent = p.commands();
      if (!sent.empty() && sent[0] == "r") sent.erase(sent.begin());  // the fiscal receipt's state
      ASSERT_FALSE(sent.empty());
      if (*c.firstCommand != 0) {
        EXPECT_EQ(sent[0], c.firstCommand);
        sent.erase(sent.begin());
      }
      // Then the file's own receipt, from its open.
      EXPECT_EQ(sent[0], c.nonFiscalFile ? ".1;    ;0;0" : kOpen);
      std::int32_t leftOpen = -7, sales = -7;
      double amount = -7;
      ASSERT_TRUE(p.lib.function<Irp12Fn>("IRP12")(&leftOpen, &sales, &amount));
      EXPECT_EQ(leftOpen, c.leftOpen);
      EXPECT_EQ(sales, c.sales);
      EXPECT_DOUBLE_EQ(amount, c.amount);
      const CeldraDeviceState s = p.state();
      EXPECT_EQ(s.lastReceiptNumber, c.receipts);
      EXPECT_FALSE(s.fiscalReceiptOpen);
      EXPECT_FALSE(s.nonFiscalReceiptOpen);
    }));
  }
}

// A clean-up whose answer never came whole is told all the same: carried
// out when the status read right after it shows no receipt open (nothing
// more is sent for it), sent with no answer when that read fails or shows
// one open (the same, or hers opened since). A refused one tells nothing.
// The file's own receipt never goes in that attempt.
TEST(IrpReceipt, ACleanUpWhoseAnswerWasLostIsToldDoneOrInDoubt) {
  using Irp12Fn = bool(std::int32_t*, std::int32_t*, double*);
  using Irp11Fn = bool(std::int32_t*, std::int32_t*, ReceiptCheckFiguresRes*);
  using Answer = std::function<Reply(const CeldraFrame&, CeldraDeviceState&, const testsupport::CeldraHandler&)>;
  const auto garble = [](Reply reply) {
    reply.badChecksum = true;
    return reply;
  };
  // Carried out; its answer garbled, or never sent.
  const Answer garbled = [&](const CeldraFrame& f, CeldraDeviceState& s, const testsupport::CeldraHandler& h) {
    return garble(h(f, s));
  };
  const Answer lost = [](const CeldraFrame& f, CeldraDeviceState& s, const testsupport::CeldraHandler& h) {
    h(f, s);
    return Reply::Silence();
  };
  // Not carried out, its answer garbled.
  const Answer garbledUnexecuted = [&](const CeldraFrame&, CeldraDeviceState&, const testsupport::CeldraHandler&) {
    return garble(Reply::Ack());
  };
  // Carried out, its answer garbled, and she opens her own right after.
  const Answer garbledThenHers = [&](const CeldraFrame& f, CeldraDeviceState& s,
                                     const testsupport::CeldraHandler& h) {
    const Reply reply = h(f, s);
    testsupport::OpenFiscalReceipt(s, "HERS");
    return garble(reply);
  };
  // The same, and she sells on it before the status read.
  const Answer garbledThenHersSold = [&](const CeldraFrame& f, CeldraDeviceState& s,
                                         const testsupport::CeldraHandler& h) {
    const Reply reply = h(f, s);
    testsupport::OpenFiscalReceipt(s, "HERS");
    testsupport::AddReceiptSale(s, "NOUA`buc  ;A;2.00*1.000", false);
    return garble(reply);
  };
  const Answer refused = [](const CeldraFrame&, CeldraDeviceState&, const testsupport::CeldraHandler&) {
    return Reply::Ack('0', '2');
  };
  const auto twoSales = [](CeldraDeviceState& s) {
    testsupport::OpenFiscalReceipt(s, "AT THE TILL");
    testsupport::AddReceiptSale(s, "CAFEA`buc  ;A;3.50*1.000", false);
    testsupport::AddReceiptSale(s, "CORN`buc  ;B;9.00*1.000", false);
  };
  const auto paymentBegun = [&](CeldraDeviceState& s) {
    twoSales(s);
    testsupport::AddReceiptPayment(s, "0;0;5.00;1");
  };
  const auto nonFiscal = [](CeldraDeviceState& s) {
    s.nonFiscalReceiptOpen = true;
    testsupport::AddReceiptText(s, "AT THE TILL");
  };
  struct Case {
    const char* name;
    std::function<void(CeldraDeviceState&)> atTill;
    char cleanUp;
    Answer answer;
    bool statusGarbled;  // every status read answered garbled
    std::int32_t leftOpen, sales;
    double amount;
    int cleanUps;  // clean-up commands the register received
    int receipts, cancelled;
    bool hersOpen;         // a receipt still open at the end
    std::int32_t verdict;  // IRP11; -1: not asked
  };
  const Case cases[] = {
      {"cancel carried out, answer garbled", twoSales, '9', garbled, false, IRP_LEFT_OPEN_CANCELLED, 2, 12.5, 1, 0,
       1, false, -1},
      // Hers, opened since, is not the one read before the clean-up: left
      // alone, the file held for it.
      {"cancel carried out, hers open right after", twoSales, '9', garbledThenHers, false,
       IRP_LEFT_OPEN_CANCEL_UNANSWERED, 2, 12.5, 1, 0, 1, true, IRP_VERDICT_CASHIER_RECEIPT_OPEN},
      {"cancel carried out, hers sold on right after", twoSales, '9', garbledThenHersSold, false,
       IRP_LEFT_OPEN_CANCEL_UNANSWERED, 2, 12.5, 1, 0, 1, true, IRP_VERDICT_CASHIER_RECEIPT_OPEN},
      {"cash close carried out, hers sold on right after", paymentBegun, '6', garbledThenHersSold, false,
       IRP_LEFT_OPEN_CASH_CLOSE_UNANSWERED, 2, 12.5, 1, 1, 0, true, IRP_VERDICT_CASHIER_RECEIPT_OPEN},
      // Nothing read after it: nothing more is sent.
      {"cancel carried out, status unreadable", twoSales, '9', garbled, true, IRP_LEFT_OPEN_CANCEL_UNANSWERED, 2,
       12.5, 1, 0, 1, false, -1},
      // Still the one read before: cancelled by the cancel that follows,
      // which answers.
      {"cancel not carried out, answer garbled", twoSales, '9', garbledUnexecuted, false, IRP_LEFT_OPEN_CANCELLED,
       2, 12.5, 2, 0, 1, false, -1},
      {"cancel refused", twoSales, '9', refused, false, IRP_LEFT_OPEN_NONE, -1, 0, 2, 0, 1, false, -1},
      {"cash close carried out, answer garbled", paymentBegun, '6', garbled, false, IRP_LEFT_OPEN_CASH_CLOSED, 2,
       12.5, 1, 1, 0, false, -1},
      {"cash close not carried out, answer garbled", paymentBegun, '6', garbledUnexecuted, false,
       IRP_LEFT_OPEN_CANCELLED, 2, 12.5, 2, 0, 1, false, -1},
      {"non-fiscal close carried out, answer lost", nonFiscal, '/', lost, false, IRP_LEFT_OPEN_NON_FISCAL_CLOSED, -1,
       0, 1, 1, 0, false, -1},
      {"non-fiscal close carried out, status unreadable", nonFiscal, '/', garbled, true,
       IRP_LEFT_OPEN_NON_FISCAL_CLOSE_UNANSWERED, -1, 0, 1, 1, 0, false, -1},
      {"non-fiscal close not carried out, answer garbled", nonFiscal, '/', garbledUnexecuted, false,
       IRP_LEFT_OPEN_NON_FISCAL_CLOSE_UNANSWERED, -1, 0, 1, 0, 0, true, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(RunInOwnProcess([&] {
      Printer p;
      // A lost answer waits out the read time-out; every other answer
      // comes at once.
      p.lib.function<IntSetter>("IRC57")(2000);
      p.setState(c.atTill);
      const auto handle = [&](std::uint8_t cmd, Answer answer) {
        const testsupport::CeldraHandler original =
            p.emulator.withDevice([cmd](CeldraDevice& d) { return d.handler(cmd); });
        p.emulator.setHandler(cmd, [answer, original](const CeldraFrame& f, CeldraDeviceState& s) {
          return answer(f, s, original);
        });
      };
      // Once: a clean-up sent again is answered as the register does. The
      // status reads after it are garbled where the case says so.
      auto sent = std::make_shared<bool>(false);
      handle(static_cast<std::uint8_t>(c.cleanUp),
             [sent, answer = c.answer](const CeldraFrame& f, CeldraDeviceState& s,
                                       const testsupport::CeldraHandler& h) {
               if (*sent) return h(f, s);
               *sent = true;
               return answer(f, s, h);
             });
      if (c.statusGarbled)
        handle(' ', [sent, garbled](const CeldraFrame& f, CeldraDeviceState& s, const testsupport::CeldraHandler& h) {
          return *sent ? garbled(f, s, h) : h(f, s);
        });
      const Outcome o = p.Irp5("S^PAINE^500^1000^buc^A^1\n");
      EXPECT_FALSE(o.ok);
      std::int32_t leftOpen = -7, sales = -7;
      double amount = -7;
      ASSERT_TRUE(p.lib.function<Irp12Fn>("IRP12")(&leftOpen, &sales, &amount));
      EXPECT_EQ(leftOpen, c.leftOpen) << o.error;
      EXPECT_EQ(sales, c.sales);
      EXPECT_DOUBLE_EQ(amount, c.amount);
      int cleanUps = 0;
      for (const std::string& sent : p.commands()) {
        EXPECT_NE(sent, kOpen);  // the file's receipt never went
        cleanUps += sent == std::string(1, c.cleanUp) || sent == "9" ? 1 : 0;
      }
      EXPECT_EQ(cleanUps, c.cleanUps);
      const CeldraDeviceState s = p.state();
      EXPECT_EQ(s.lastReceiptNumber, c.receipts);
      EXPECT_EQ(s.cancelledReceipts, c.cancelled);
      EXPECT_EQ(s.fiscalReceiptOpen || s.nonFiscalReceiptOpen, c.hersOpen);
      if (c.verdict >= 0) {
        std::int32_t verdict = -1;
        ASSERT_TRUE(p.lib.function<Irp11Fn>("IRP11")(&verdict, nullptr, nullptr));
        EXPECT_EQ(verdict, c.verdict) << o.error;
      }
    }));
  }
}

TEST(IrpReceipt, DeviceThatCannotPrintIsRefusedBeforeAnythingIsSent) {
  // Out of paper as the ping says it, and as the status flag says it while
  // the ping answers ready; a near paper end alone does not refuse.
  EXPECT_TRUE(RunInOwnProcess([] {
    Printer p;
    p.emulator.setPingStatus('B');
    const Outcome o = p.Irp5("S^PAINE^500^1000^buc^A^1\n");
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.error, "Casa de marcat nu mai are hartie!");
    EXPECT_TRUE(p.commands().empty());
    for (const CeldraFrame& f : p.emulator.frames()) EXPECT_EQ(f.kind, CeldraFrame::Kind::Ping);
  }));
  EXPECT_TRUE(RunInOwnProcess([] {
    Printer p;
    p.setRegisters([](CeldraRegisterModel& m) { m.status[1] |= 0x01; });
    const Outcome o = p.Irp5("S^PAINE^500^1000^buc^A^1\n");
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.error,
              "Comanda nu va fi trimisa catre casa! Casa are o eroare fatala: Printer not ready or no paper.");
    EXPECT_EQ(o.lastCommand, "");
    EXPECT_TRUE(p.commands().empty());
    EXPECT_EQ(p.state().lastReceiptNumber, 0);
  }));
  EXPECT_TRUE(RunInOwnProcess([] {
    Printer p;
    p.setRegisters([](CeldraRegisterModel& m) { m.status[6] |= 0x10; });
    EXPECT_TRUE(p.Irp5("S^PAINE^500^1000^buc^A^1\n").ok);
    EXPECT_EQ(p.state().lastReceiptNumber, 1);
  }));
}

TEST(IrpReceipt, RefusedCommandCancelsTheReceipt) {
  EXPECT_TRUE(RunInOwnProcess([] {
    Printer p;
    // The device refuses the second article.
    p.emulator.setHandler('1', [](const CeldraFrame& frame, CeldraDeviceState& s) {
      if (frame.data.find("VIN") != std::string::npos) return Reply::Ack('0', '2');
      testsupport::AddReceiptSale(s, frame.data, false);
      return Reply::Ack();
    });
    const Outcome o = p.Irp5("S^PAINE^500^1000^buc^A^1\nS^VIN^2500^1000^buc^A^1\nP^1^3000\n");
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.error,
              "Command Comanda Vanzare failed:\r\nEroare raportata de catre casa de marcat, la procesarea "
              "comenzii: \r\nSTE1 (0x30) Command OK\r\nSTE2 (0x32) Illegal command\r\nBonul a fost anulat!");
    EXPECT_EQ(o.lastCommand.find("VIN") != std::string::npos, true) << o.lastCommand;
    EXPECT_FALSE(o.lastCommandHex.empty());
    // The register read first (the status, left out here; the counters,
    // nothing issued since its place; the receipt open, its own: one sale),
    // then its cancel.
    const std::vector<std::string> sent = p.commands();
    ASSERT_EQ(sent.size(), 7u);
    EXPECT_EQ(sent[0], kOpen);
    EXPECT_EQ(sent[1], "q");
    EXPECT_EQ(sent[4], "q");
    EXPECT_EQ(sent[5], "r");
    EXPECT_EQ(sent[6], "9");
    const CeldraDeviceState s = p.state();
    EXPECT_FALSE(s.fiscalReceiptOpen);
    EXPECT_EQ(s.cancelledReceipts, 1);
    EXPECT_EQ(s.lastReceiptNumber, 0);
  }));
}

// What of a receipt reached the device, as IRP9 tells it after the run:
// how far it got, the receipt's own cancel (confirmed by a status read
// showing no receipt open), how many of its sales were sent (one the
// device refused, by its error code or a NACK, not counted), and why it
// failed: its text refused before anything was sent, a command of it
// refused by the device with an error code, or the device or the link (no
// answer, a NACK, a fatal status, busy). Right after the open's answer the
// library reads the counters (and the status), which IRP10 tells: without
// them nothing more is sent. After a failed command, and when the reads
// before the close show other than all it sent, the library reads the
// register (the status, the counters, the receipt open) and IRP11 tells
// what it met: the receipt is cancelled only while it stands open at its
// place as the commands sent left it; none open, one that holds more sales
// than the attempt sent or more in a VAT group than they can have put
// there, or one that stands past the attempt's place (the counters moved
// since its open) is never cancelled, and a close whose answer was lost is
// left to the caller. Every command goes out after the readiness ping or
// right after reads that the register answered.
TEST(IrpReceipt, TheAttemptTellsHowFarTheReceiptGotAndItsOwnCancel) {
  using Irp9Fn = bool(std::int32_t*, std::int32_t*, std::int32_t*, std::int32_t*);
  using Irp10Fn = bool(std::int32_t*, std::int32_t*);
  using Irp11Fn = bool(std::int32_t*, std::int32_t*, ReceiptCheckFiguresRes*);
  // An answer given in place of the device's own handler (passed along).
  using Answer = std::function<Reply(const CeldraFrame&, CeldraDeviceState&, const testsupport::CeldraHandler&)>;
  enum : std::int32_t {
    kNone = IRP_FAILURE_NONE,
    kContent = IRP_FAILURE_CONTENT,
    kDeviceCode = IRP_FAILURE_DEVICE_CODE,
    kDevice = IRP_FAILURE_DEVICE
  };
  struct Case {
    const char* name;
    const char* receipt;
    std::vector<std::pair<char, Answer>> answers;
    bool ok;
    std::int32_t stage;
    std::int32_t ownCancel;
    std::string letters;  // first characters of the receipt commands received
    int lastReceipt;      // the device's counters at the end
    int cancelled;
    bool openAtEnd;
    std::int32_t salesSent;
    std::int32_t failure;
    std::int32_t verdict;  // IRP11
  };
  const char* const kReceipt = "S^PAINE^500^1000^buc^A^1\nS^VIN^2500^1000^buc^A^1\nP^1^3000\n";
  const Answer refuse = [](const CeldraFrame&, CeldraDeviceState&, const testsupport::CeldraHandler&) {
    return Reply::Ack('0', '2');
  };
  const Answer refuseWine = [](const CeldraFrame& f, CeldraDeviceState& s, const testsupport::CeldraHandler& h) {
    return f.data.find("VIN") != std::string::npos ? Reply::Ack('0', '2') : h(f, s);
  };
  const Answer nackWine = [](const CeldraFrame& f, CeldraDeviceState& s, const testsupport::CeldraHandler& h) {
    return f.data.find("VIN") != std::string::npos ? Reply::Nack() : h(f, s);
  };
  // Refused for the paper out (STE1 0x31).
  const Answer paperOut = [](const CeldraFrame&, CeldraDeviceState&, const testsupport::CeldraHandler&) {
    return Reply::Ack('1', '0');
  };
  // The second of the command refused (with a code, or for the paper
  // out); the first carried out.
  const auto refuseSecondWith = [](Reply refusal) {
    auto seen = std::make_shared<int>(0);
    return Answer([seen, refusal](const CeldraFrame& f, CeldraDeviceState& s, const testsupport::CeldraHandler& h) {
      return ++*seen == 2 ? refusal : h(f, s);
    });
  };
  const auto refuseSecond = [&] { return refuseSecondWith(Reply::Ack('0', '2')); };
  const auto paperOutSecond = [&] { return refuseSecondWith(Reply::Ack('1', '0')); };
  // The device carries the command out, and its answer never comes.
  const Answer lost = [](const CeldraFrame& f, CeldraDeviceState& s, const testsupport::CeldraHandler& h) {
    h(f, s);
    return Reply::Silence();
  };
  // The device carries the command out, and its answer comes garbled.
  const Answer garbled = [](const CeldraFrame& f, CeldraDeviceState& s, const testsupport::CeldraHandler& h) {
    Reply reply = h(f, s);
    reply.badChecksum = true;
    return reply;
  };
  // The command's answer comes garbled, and the device did not carry it out.
  const Answer garbledUnexecuted = [](const CeldraFrame&, CeldraDeviceState&, const testsupport::CeldraHandler&) {
    Reply reply = Reply::Ack();
    reply.badChecksum = true;
    return reply;
  };
  // The device accepts the cancel, but a receipt is open right after it (the
  // cashier began one).
  const Answer cancelThenOpen = [](const CeldraFrame& f, CeldraDeviceState& s,
                                   const testsupport::CeldraHandler& h) {
    const Reply reply = h(f, s);
    s.fiscalReceiptOpen = true;
    return reply;
  };
  // The cashier voids the program's receipt and opens her own while the
  // file's second sale goes (refused, or its answer garbled): one with two
  // sales, or one sale at the file's first amount in VAT group B, where
  // the file sells only in A. It holds more than the attempt sent: the
  // library's cancel after the failed sale leaves it alone.
  const auto cashierOpensHers = [](bool AGroupB, Reply AAnswer) -> Answer {
    return [AGroupB, AAnswer](const CeldraFrame& f, CeldraDeviceState& s, const testsupport::CeldraHandler& h) {
      if (f.data.find("VIN") == std::string::npos) return h(f, s);
      testsupport::CancelFiscalReceipt(s);
      testsupport::OpenFiscalReceipt(s, "AT THE TILL");
      if (AGroupB) {
        testsupport::AddReceiptSale(s, "CEAI`buc;B;5.00*1.000", false);
      } else {
        testsupport::SellAtTheTill(s, "CEAI", "5.00");
        testsupport::SellAtTheTill(s, "APA", "2.00");
      }
      return AAnswer;
    };
  };
  Reply garbledAck = Reply::Ack();
  garbledAck.badChecksum = true;
  // The first sale's answer comes garbled (not carried out); meanwhile she
  // voids the program's receipt, on a register whose voids take a document
  // where AWithDocument, and, with AName, opens her own with that sale at
  // APrice.
  const auto voidedAtTheFirstSale = [garbledAck](bool AWithDocument, std::string AName,
                                                 std::string APrice) -> Answer {
    return [=](const CeldraFrame& f, CeldraDeviceState& s, const testsupport::CeldraHandler& h) {
      if (f.data.find("PAINE") == std::string::npos) return h(f, s);
      s.voidsTakeDocument = AWithDocument;
      testsupport::CancelFiscalReceipt(s);
      if (!AName.empty()) {
        testsupport::OpenFiscalReceipt(s, "AT THE TILL");
        testsupport::SellAtTheTill(s, AName, APrice);
      }
      return garbledAck;
    };
  };
  // Hers with the very sale at the very amount, after a void that took a
  // document; hers with a sale cheaper than the file's first, in its group;
  // none of hers.
  const Answer cashierVoidsWithADocumentAndRingsTheFirstSale = voidedAtTheFirstSale(true, "PAINE", "5.00");
  const Answer cashierVoidsAndRingsLess = voidedAtTheFirstSale(false, "CEAI", "1.10");
  const Answer voidedAtTheTill = voidedAtTheFirstSale(false, "", "");
  // The register answers the read of the receipt open; right after it she
  // opens her own, nothing sold on it yet.
  const Answer sheOpensHersAfterTheRead = [](const CeldraFrame& f, CeldraDeviceState& s,
                                             const testsupport::CeldraHandler& h) {
    const Reply reply = h(f, s);
    testsupport::OpenFiscalReceipt(s, "AT THE TILL");
    return reply;
  };
  // With no fault on the line, she voids the program's receipt and opens
  // her own with a sale of hers as the file's payment goes, which lands in
  // hers: the receipt read before the close holds other than the attempt
  // sent, so it is not closed (nor cancelled).
  const Answer sheOpensHersAtThePayment = [](const CeldraFrame& f, CeldraDeviceState& s,
                                              const testsupport::CeldraHandler& h) {
    testsupport::CancelFiscalReceipt(s);
    testsupport::OpenFiscalReceipt(s, "AT THE TILL");
    testsupport::AddReceiptSale(s, "CEAI`buc;B;5.00*1.000", false);
    return h(f, s);
  };
  enum : std::int32_t {
    kNoVerdict = IRP_VERDICT_NONE,
    kUnknown = IRP_VERDICT_UNKNOWN,
    kForContent = IRP_VERDICT_FAILED_FOR_CONTENT,
    kNotIssued = IRP_VERDICT_NOT_ISSUED,
    kOpenRefused = IRP_VERDICT_OPEN_REFUSED,
    kHeld = IRP_VERDICT_HELD_FOR_STATE,
    kGone = IRP_VERDICT_GONE_AT_TILL,
    kClosedSince = IRP_VERDICT_CLOSED_SINCE_PLACE,
    kSoldOn = IRP_VERDICT_SOLD_ON_AT_TILL
  };
  // The letters leave out the status reads (' ').
  const Case cases[] = {
      // The receipt open lacks the sales the register accepted of the
      // attempt: the attempt's was voided at the till, this one is hers.
      {"her receipt opened as the payment goes", kReceipt, {{'5', sheOpensHersAtThePayment}}, false, 2, 0, "0q115qr",
       0, 1, true, 2, kDevice, kGone},
      {"printed", kReceipt, {}, true, 4, 0, "0q115qr8", 1, 0, false, 2, kNone, kNoVerdict},
      {"sale refused, the cashier's receipt of more sales open", kReceipt,
       {{'1', cashierOpensHers(false, Reply::Ack('0', '2'))}}, false, 2, 0, "0q11qr", 0, 1, true, 1, kDeviceCode,
       kSoldOn},
      {"sale answer garbled, the cashier's receipt in another group open", kReceipt,
       {{'1', cashierOpensHers(true, garbledAck)}}, false, 2, 0, "0q11qr", 0, 1, true, 2, kDevice, kSoldOn},
      // Her receipt holds no more than the attempt sent (one sale at the
      // file's first amount), but her void of the program's took a document
      // of its own: the receipt open stands past the attempt's place.
      {"sale answer garbled, hers like the attempt's open after a void that took a document", kReceipt,
       {{'1', cashierVoidsWithADocumentAndRingsTheFirstSale}}, false, 2, 0, "0q1q", 0, 1, true, 1, kDevice, kGone},
      // No more than the attempt sent, but a sale of her own: not as the
      // attempt left its receipt after any command it sent; after a lost
      // answer it may be hers.
      {"sale answer garbled, hers of one sale less than the file's first open", kReceipt,
       {{'1', cashierVoidsAndRingsLess}}, false, 2, 0, "0q1qr", 0, 1, true, 1, kDevice, kUnknown},
      // The program's receipt voided at the till while its sale went; the
      // library reads no receipt open and sends no cancel, and the receipt
      // she opens right after that read is hers.
      {"sale answer garbled, the program's voided at the till and none open when read", kReceipt,
       {{'1', voidedAtTheTill}, {'q', sheOpensHersAfterTheRead}}, false, 2, 0, "0q1q", 0, 1, true, 1, kDevice,
       kGone},
      {"close answer lost", kReceipt, {{'8', lost}}, false, 3, 0, "0q115qr8q", 1, 0, false, 2, kDevice, kClosedSince},
      // Its answer garbled and not carried out: the receipt read open as it
      // was left, which the close did not close, is cancelled.
      {"close answer lost, not carried out", kReceipt, {{'8', garbledUnexecuted}}, false, 3, 2, "0q115qr8qr9", 0, 1,
       false, 2, kDevice, kNotIssued},
      // Refused, its receipt read open as sent: the file's own, cancelled.
      {"close refused", kReceipt, {{'8', refuse}}, false, 4, 2, "0q115qr8qr9", 0, 1, false, 2, kDeviceCode,
       kForContent},
      // A sale the device refused is not counted: it is on no receipt.
      {"sale refused", kReceipt, {{'1', refuseWine}}, false, 2, 2, "0q11qr9", 0, 1, false, 1, kDeviceCode,
       kForContent},
      {"sale answer lost", kReceipt, {{'1', lost}}, false, 2, 2, "0q1qr9", 0, 1, false, 1, kDevice, kNotIssued},
      {"sale answer garbled", kReceipt, {{'1', garbled}}, false, 2, 2, "0q1qr9", 0, 1, false, 1, kDevice, kNotIssued},
      {"sale NACKed", kReceipt, {{'1', nackWine}}, false, 2, 2, "0q11qr9", 0, 1, false, 1, kDevice, kNotIssued},
      {"sale refused, cancel refused", kReceipt, {{'1', refuseWine}, {'9', refuse}}, false, 2, 1, "0q11qr9", 0, 0,
       true, 1, kDeviceCode, kForContent},
      {"sale refused, a receipt open after the cancel", kReceipt, {{'1', refuseWine}, {'9', cancelThenOpen}}, false,
       2, 1, "0q11qr9", 0, 1, true, 1, kDeviceCode, kForContent},
      {"open refused", kReceipt, {{'0', refuse}}, false, 1, 0, "0", 0, 0, false, 0, kDeviceCode, kOpenRefused},
      {"open answer lost", kReceipt, {{'0', lost}}, false, 1, 0, "0", 0, 0, true, 0, kDevice, kUnknown},
      // Without the counters right after its open, nothing more is sent:
      // its receipt, empty, is left for the caller to read.
      {"counters after the open unreadable", kReceipt, {{'q', refuse}}, false, 1, 0, "0q", 0, 0, true, 0, kDevice,
       kUnknown},
      {"document without a receipt", "DS^\n", {}, true, 4, 0, "*", 0, 0, false, 0, kNone, kNoVerdict},
      // A document's first command refused with a code did nothing: told
      // as a refused open, the file's or the register's state (the paper
      // out). The register takes no free text outside a receipt.
      {"free text alone, refused", "TL^Buna ziua\nTL^La revedere\n", {}, false, 1, 0, "7", 0, 0, false, 0,
       kDeviceCode, kOpenRefused},
      {"free text alone, refused with the paper out", "TL^Buna ziua\n", {{'7', paperOut}}, false, 1, 0, "7", 0, 0,
       false, 0, kDeviceCode, kHeld},
      {"cash in alone, refused", "I^1000\n", {{';', refuse}}, false, 1, 0, ";", 0, 0, false, 0, kDeviceCode,
       kOpenRefused},
      // Its first command carried out and answered, a later one refused
      // (for its content, or the paper out): the document is issued as it
      // stands, nothing sent after the refusal.
      {"cash in, then free text refused", "I^1000\nTL^Buna ziua\nI^2000\n", {}, true, 4, 0, ";7", 0, 0, false, 0,
       kNone, kNoVerdict},
      {"cash in, then a second cash in refused", "I^1000\nI^2000\n", {{';', refuseSecond()}}, true, 4, 0, ";;",
       0, 0, false, 0, kNone, kNoVerdict},
      {"cash in, then a second one refused with the paper out", "I^1000\nI^2000\n", {{';', paperOutSecond()}},
       true, 4, 0, ";;", 0, 0, false, 0, kNone, kNoVerdict},
      // Cash in the receipt's file moves the drawer at once: the receipt's
      // cancel does not take it back, so it confirms nothing.
      {"cash in with the receipt, its answer garbled", "I^1000\nS^PAINE^500^1000^buc^A^1\nP^1^500\n",
       {{';', garbled}}, false, 3, 1, "0q;qr9", 0, 1, false, 0, kDevice, kNotIssued},
      {"no lines", "\r\n  \n", {}, false, 0, 0, "", 0, 0, false, 0, kContent, kNoVerdict},
      {"a line of no known syntax", "Paine 5 lei\n", {}, false, 0, 0, "", 0, 0, false, 0, kContent, kNoVerdict},
      {"amounts that cannot work", "S^PAINE^500^1000^buc^A^1\nDV^900\n", {}, false, 0, 0, "", 0, 0, false, 0,
       kContent, kNoVerdict},
      {"a VAT percentage of no group", "S^PAINE^500^1000^buc^7%^1\n", {}, false, 0, 0, "", 0, 0, false, 0,
       kContent, kNoVerdict},
      {"the VAT rates not readable", "S^PAINE^500^1000^buc^19%^1\n", {{'b', refuse}}, false, 0, 0, "", 0, 0,
       false, 0, kDevice, kNoVerdict},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(RunInOwnProcess([&] {
      Printer p;
      // A lost answer waits out the read time-out; every other answer comes
      // at once.
      p.lib.function<IntSetter>("IRC57")(2000);
      for (const auto& [letter, answer] : c.answers) {
        const auto cmd = static_cast<std::uint8_t>(letter);
        const testsupport::CeldraHandler original =
            p.emulator.withDevice([cmd](CeldraDevice& d) { return d.handler(cmd); });
        p.emulator.setHandler(cmd, [answer = answer, original](const CeldraFrame& f, CeldraDeviceState& s) {
          return answer(f, s, original);
        });
      }
      std::int32_t stage = -1;
      std::int32_t ownCancel = -1;
      std::int32_t salesSent = -1;
      std::int32_t failure = -1;
      const auto irp9 = p.lib.function<Irp9Fn>("IRP9");
      ASSERT_TRUE(irp9(&stage, &ownCancel, &salesSent, &failure));
      EXPECT_EQ(stage, 0);
      EXPECT_EQ(ownCancel, 0);
      EXPECT_EQ(salesSent, 0);
      EXPECT_EQ(failure, kNone);

      const Outcome o = p.Irp5(c.receipt);
      EXPECT_EQ(o.ok, c.ok) << o.error;
      ASSERT_TRUE(irp9(&stage, &ownCancel, &salesSent, &failure));
      EXPECT_EQ(stage, c.stage);
      EXPECT_EQ(ownCancel, c.ownCancel);
      EXPECT_EQ(salesSent, c.salesSent);
      EXPECT_EQ(failure, c.failure) << o.error;
      // The counters of a fresh register, read right after an open that
      // was answered.
      std::int32_t placeReceipt = -1;
      std::int32_t placeDocuments = -1;
      const bool placeTold = p.lib.function<Irp10Fn>("IRP10")(&placeReceipt, &placeDocuments);
      // Told exactly when the register answered the counters read right
      // after the open with its numbers.
      bool countersAnswered = false;
      const std::vector<CeldraFrame> received = p.emulator.frames();
      for (std::size_t i = 0; i < received.size(); ++i) {
        if (received[i].kind != CeldraFrame::Kind::Frame || received[i].cmd != '0') continue;
        for (std::size_t j = i + 1; j < received.size(); ++j) {
          if (received[j].kind != CeldraFrame::Kind::Frame) continue;
          countersAnswered = received[j].cmd == 'q' && !received[j].answer.empty() && received[j].answer[0] == 0x02;
          break;
        }
        break;
      }
      EXPECT_EQ(placeTold, countersAnswered);
      if (placeTold) {
        EXPECT_EQ(placeReceipt, 0);
        EXPECT_EQ(placeDocuments, 0);
      }
      std::int32_t verdict = -1;
      std::int32_t closedAtPlace = -1;
      ReceiptCheckFiguresRes figures{7, 7, 7, 7};
      ASSERT_TRUE(p.lib.function<Irp11Fn>("IRP11")(&verdict, &closedAtPlace, &figures));
      EXPECT_EQ(verdict, c.verdict);
      EXPECT_EQ(closedAtPlace, c.ok && c.letters.find('8') != std::string::npos ? 1 : 0);
      // Figures only for a receipt its own check refused.
      EXPECT_EQ(figures.deviceSales, -1);
      EXPECT_EQ(figures.receiptSales, -1);
      EXPECT_EQ(figures.deviceAmount, 0);
      EXPECT_EQ(figures.receiptAmount, 0);
      std::string letters;
      for (const std::string& command : p.commands())
        if (command[0] != 'b') letters += command[0];
      EXPECT_EQ(letters, c.letters);
      // Every command goes out after its own readiness ping: the reads, the
      // clean-up and its cancel too.
      const std::vector<CeldraFrame> frames = p.emulator.frames();
      for (std::size_t i = 0; i < frames.size(); ++i) {
        if (frames[i].kind != CeldraFrame::Kind::Frame) continue;
        EXPECT_TRUE(i > 0 && frames[i - 1].kind == CeldraFrame::Kind::Ping)
            << "'" << static_cast<char>(frames[i].cmd) << "' (message " << i << ") without a ping before it";
      }
      const CeldraDeviceState s = p.state();
      EXPECT_EQ(s.lastReceiptNumber, c.lastReceipt);
      EXPECT_EQ(s.cancelledReceipts, c.cancelled);
      EXPECT_EQ(s.fiscalReceiptOpen, c.openAtEnd);
      EXPECT_TRUE(irp9(nullptr, nullptr, nullptr, nullptr));

      // The next run tells of itself: refused at once, nothing sent.
      p.setState([](CeldraDeviceState& st) { st.fiscalReceiptOpen = false; });
      p.emulator.queuePingStatus('B');  // out of paper for the status check
      p.Irp5(kReceipt);
      ASSERT_TRUE(irp9(&stage, &ownCancel, &salesSent, &failure));
      EXPECT_EQ(stage, 0);
      EXPECT_EQ(ownCancel, 0);
      EXPECT_EQ(salesSent, 0);
      EXPECT_EQ(failure, kDevice);
    }));
  }
}

// Right before the close the receipt open is read: where the register
// shows it at the attempt's place, holding nothing the attempt did not
// send but not all it sent (its read of the receipt open answering zeros,
// or other amounts than the commands sent put there: a register that
// reckons otherwise), the close never goes; the library cancels its own
// receipt, tells its own check refused it and both figures, the
// register's and the file's.
TEST(IrpReceipt, AReceiptItsOwnCheckRefusesIsCancelledWithBothFigures) {
  using Irp9Fn = bool(std::int32_t*, std::int32_t*, std::int32_t*, std::int32_t*);
  using Irp11Fn = bool(std::int32_t*, std::int32_t*, ReceiptCheckFiguresRes*);
  struct Case {
    const char* name;
    std::vector<std::string> fields;  // the register's answer to the read of the receipt open
    ReceiptCheckFiguresRes figures;
    const char* text;  // in the error text
  };
  std::vector<std::string> zeros(17, "0");
  std::vector<std::string> other = {"1", "001", "4.40", "0.00", "0.00", "0.00", "0.00", "0", "0", "0",
                                    "1", "0", "0", "0", "0", "0", "1"};
  const Case cases[] = {
      {"its read of the receipt answers zeros", zeros, {0, 0.0, 1, 5.0},
       "casa arata 0 vanzari in valoare de 0.00, fisierul 1 vanzari in valoare de 5.00"},
      {"other amounts", other, {1, 4.4, 1, 5.0},
       "casa arata 1 vanzari in valoare de 4.40, fisierul 1 vanzari in valoare de 5.00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(RunInOwnProcess([&] {
      Printer p;
      p.emulator.setHandler('r', [&](const CeldraFrame&, CeldraDeviceState&) { return Reply::Fields(c.fields); });
      const Outcome o = p.Irp5("S^PAINE^500^1000^buc^A^1\nP^1^500\n");
      EXPECT_FALSE(o.ok);
      EXPECT_NE(o.error.find(c.text), std::string::npos) << o.error;
      EXPECT_NE(o.error.find("Bonul a fost anulat!"), std::string::npos) << o.error;
      std::string letters;
      for (const std::string& command : p.commands()) letters += command[0];
      EXPECT_EQ(letters, "0q15qr9");  // no close: the cancel right after the reads
      std::int32_t stage = -1;
      std::int32_t ownCancel = -1;
      std::int32_t salesSent = -1;
      std::int32_t failure = -1;
      ASSERT_TRUE(p.lib.function<Irp9Fn>("IRP9")(&stage, &ownCancel, &salesSent, &failure));
      EXPECT_EQ(stage, IRP_STAGE_SALE);
      EXPECT_EQ(ownCancel, IRP_CANCEL_CONFIRMED);
      EXPECT_EQ(salesSent, 1);
      EXPECT_EQ(failure, IRP_FAILURE_DEVICE);
      std::int32_t verdict = -1;
      std::int32_t closedAtPlace = -1;
      ReceiptCheckFiguresRes figures{};
      ASSERT_TRUE(p.lib.function<Irp11Fn>("IRP11")(&verdict, &closedAtPlace, &figures));
      EXPECT_EQ(verdict, IRP_VERDICT_OWN_CHECK_REFUSED);
      EXPECT_EQ(closedAtPlace, 0);
      EXPECT_EQ(figures.deviceSales, c.figures.deviceSales);
      EXPECT_DOUBLE_EQ(figures.deviceAmount, c.figures.deviceAmount);
      EXPECT_EQ(figures.receiptSales, c.figures.receiptSales);
      EXPECT_DOUBLE_EQ(figures.receiptAmount, c.figures.receiptAmount);
      const CeldraDeviceState s = p.state();
      EXPECT_FALSE(s.fiscalReceiptOpen);
      EXPECT_EQ(s.cancelledReceipts, 1);
      EXPECT_EQ(s.lastReceiptNumber, 0);
    }));
  }
}

// A sale's answer lost while the paper runs out: the register read after
// it shows the receipt open as the sale left it and a fatal status flag.
// The library cancels its own receipt for the register's state, a cancel
// that counts toward no bound of the file's attempts.
TEST(IrpReceipt, AFatalStatusFlagAfterALostAnswerIsTheRegistersState) {
  using Irp11Fn = bool(std::int32_t*, std::int32_t*, ReceiptCheckFiguresRes*);
  EXPECT_TRUE(RunInOwnProcess([] {
    Printer p;
    const auto registers = p.registers;
    const testsupport::CeldraHandler sale = p.emulator.withDevice([](CeldraDevice& d) { return d.handler('1'); });
    p.emulator.setHandler('1', [sale, registers](const CeldraFrame& f, CeldraDeviceState& s) {
      Reply reply = sale(f, s);
      registers->status[1] |= 0x01;  // no paper
      reply.badChecksum = true;
      return reply;
    });
    const Outcome o = p.Irp5("S^PAINE^500^1000^buc^A^1\nP^1^500\n");
    EXPECT_FALSE(o.ok);
    std::int32_t verdict = -1;
    ASSERT_TRUE(p.lib.function<Irp11Fn>("IRP11")(&verdict, nullptr, nullptr));
    EXPECT_EQ(verdict, IRP_VERDICT_HELD_FOR_STATE) << o.error;
    const CeldraDeviceState s = p.state();
    EXPECT_EQ(s.cancelledReceipts, 1);
    EXPECT_FALSE(s.fiscalReceiptOpen);
  }));
}

// The reads right before the close compare the count of sales as well as
// the amounts: a receipt whose amounts are all the attempt sent but that
// holds one sale more (sold on at the till) is never closed, nor cancelled.
TEST(IrpReceipt, TheCloseCheckComparesTheCountOfSales) {
  using Irp11Fn = bool(std::int32_t*, std::int32_t*, ReceiptCheckFiguresRes*);
  EXPECT_TRUE(RunInOwnProcess([] {
    Printer p;
    const std::vector<std::string> twoSales = {"1", "002", "5.00", "0.00", "0.00", "0.00", "0.00", "0", "0",
                                               "0", "1", "0",   "0",    "0",    "0",    "0",    "1"};
    p.emulator.setHandler('r', [twoSales](const CeldraFrame&, CeldraDeviceState&) { return Reply::Fields(twoSales); });
    const Outcome o = p.Irp5("S^PAINE^500^1000^buc^A^1\nP^1^500\n");
    EXPECT_FALSE(o.ok);
    std::string letters;
    for (const std::string& command : p.commands()) letters += command[0];
    EXPECT_EQ(letters, "0q15qr");  // no close, no cancel
    std::int32_t verdict = -1;
    ASSERT_TRUE(p.lib.function<Irp11Fn>("IRP11")(&verdict, nullptr, nullptr));
    EXPECT_EQ(verdict, IRP_VERDICT_SOLD_ON_AT_TILL) << o.error;
    const CeldraDeviceState s = p.state();
    EXPECT_EQ(s.lastReceiptNumber, 0);
    EXPECT_TRUE(s.fiscalReceiptOpen);
  }));
}

// The reads right before the close keep it from going: with no receipt
// open (a receipt of no sale voided at the till, which holds as much as the
// attempt sent: nothing), and with a receipt open holding all the attempt
// sent where a document was issued since its place (the cashier voided the
// attempt's, the void taking a document, and opened her own, into which
// the file's lines went). Neither is cancelled; the receipt is told gone at
// the till.
TEST(IrpReceipt, TheCloseCheckSendsNoCloseWithNothingOpenNorWithADocumentSinceThePlace) {
  using Irp11Fn = bool(std::int32_t*, std::int32_t*, const char**);
  struct Case {
    const char* name;
    const char* receipt;
    char at;  // the command at whose arrival she acts
    std::function<void(CeldraDeviceState&)> act;
    const char* letters;
    bool openAtEnd;
  };
  const Case cases[] = {
      {"a receipt of no sale voided at the till", "ST^\n", '3',
       [](CeldraDeviceState& s) {
         // Right after the register answers the subtotal.
         testsupport::CancelFiscalReceipt(s);
       },
       "0q3qr", false},
      {"her receipt after a void that took a document, holding all the file sent", "S^PAINE^500^1000^buc^A^1\nP^1^500\n",
       '1',
       [](CeldraDeviceState& s) {
         s.voidsTakeDocument = true;
         testsupport::CancelFiscalReceipt(s);
         testsupport::OpenFiscalReceipt(s, "AT THE TILL");
       },
       "0q15qr", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(RunInOwnProcess([&] {
      Printer p;
      const auto cmd = static_cast<std::uint8_t>(c.at);
      const testsupport::CeldraHandler original = p.emulator.withDevice([cmd](CeldraDevice& d) { return d.handler(cmd); });
      const bool after = c.at == '3';
      p.emulator.setHandler(cmd, [&, original, after](const CeldraFrame& f, CeldraDeviceState& s) {
        if (!after) c.act(s);
        Reply reply = original(f, s);
        if (after) c.act(s);
        return reply;
      });
      const Outcome o = p.Irp5(c.receipt);
      EXPECT_FALSE(o.ok);
      std::string letters;
      for (const std::string& command : p.commands()) letters += command[0];
      EXPECT_EQ(letters, c.letters);
      std::int32_t verdict = -1;
      ASSERT_TRUE(p.lib.function<Irp11Fn>("IRP11")(&verdict, nullptr, nullptr));
      EXPECT_EQ(verdict, IRP_VERDICT_GONE_AT_TILL) << o.error;
      const CeldraDeviceState s = p.state();
      EXPECT_EQ(s.fiscalReceiptOpen, c.openAtEnd);
      EXPECT_EQ(s.lastReceiptNumber, 0);
      EXPECT_EQ(s.cancelledReceipts, 1);  // hers of the program's only
    }));
  }
}

TEST(IrpReceipt, FatalStatusFlagsRefuseInTheirOrder) {
  struct Case {
    std::vector<std::pair<int, int>> bits;  // status byte, bit
    const char* text;                       // null: accepted
  };
  const Case cases[] = {
      {{{0, 0}}, "FM Read only"},
      {{{0, 2}}, "Printer not ready or overheated."},
      {{{0, 6}}, "Date and time hardware error."},
      {{{1, 1}}, "Reports registers overflow."},
      {{{2, 6}}, "EJ full."},
      {{{3, 0}}, "No FM module."},
      {{{3, 2}}, "FM full."},
      {{{1, 2}}, "Blocking after 24 hours."},
      {{{1, 2}, {5, 5}}, "Wrong SD card."},  // checked before the 24-hour block
      {{{1, 2}, {1, 0}}, "Printer not ready or no paper."},
      {{{0, 1}, {0, 3}, {2, 5}, {3, 3}, {6, 4}}, nullptr},
  };
  EXPECT_TRUE(RunInOwnProcess([&] {
    Printer p;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.text ? c.text : "accepted");
      p.setRegisters([&](CeldraRegisterModel& m) {
        m.status = {0, 0, 0, 0x20, 0, 0, 0};
        for (const auto& [byte, bit] : c.bits) m.status[byte] |= static_cast<std::uint8_t>(1u << bit);
      });
      const Outcome o = p.Irp5("DS^\n");
      EXPECT_EQ(o.ok, c.text == nullptr) << o.error;
      if (c.text != nullptr) {
        EXPECT_EQ(o.error, std::string("Comanda nu va fi trimisa catre casa! Casa are o eroare fatala: ") + c.text);
      }
    }
    // Only the accepted receipt opened the drawer.
    EXPECT_EQ(p.commands(), (std::vector<std::string>{"*"}));
  }));
}

TEST(IrpReceipt, VatPercentagesBecomeTheDevicesGroups) {
  EXPECT_TRUE(RunInOwnProcess([] {
    Printer p;
    const Outcome o = p.Irp5("S^PAINE^500^1000^buc^9%^1\nS^VIN^2500^1000^buc^19%^1\n");
    EXPECT_TRUE(o.ok) << o.error;
    const std::vector<std::string> sent = p.commands();
    ASSERT_EQ(sent.size(), 8u);  // the receipt open and the counters read again before the close
    EXPECT_EQ(sent[0], "b");  // the rates, read once
    EXPECT_EQ(sent[3].substr(0, kSale.size()), "1" + Pad("PAINE", 30) + "`buc  ;B");
    EXPECT_EQ(sent[4].substr(0, kSale.size()), "1" + Pad("VIN", 30) + "`buc  ;A");

    const Outcome unknown = p.Irp5("S^PAINE^500^1000^buc^7%^1\n");
    EXPECT_FALSE(unknown.ok);
    EXPECT_EQ(unknown.error,
              "Nu s-au gasit comenzi valide!\r\n\r\nNu se poate determina grupa de TVA. [S^PAINE^500^1000^buc^7%^1].");
    EXPECT_EQ(p.state().lastReceiptNumber, 1);
  }));
}

TEST(IrpReceipt, DeviceLostMidReceiptGivesTheWaitsReason) {
  EXPECT_TRUE(RunInOwnProcess([] {
    Printer p;
    // Ready for the status check, the open command, the two reads of its
    // place and the sale, out of paper before its close, ready again for
    // the register's read and the recovery: the receipt, open as sent, is
    // cancelled, held for the register's state.
    for (std::uint8_t status : {'@', '@', '@', '@', '@', 'B'}) p.emulator.queuePingStatus(status);
    const Outcome o = p.Irp5("S^PAINE^500^1000^buc^A^1\n");
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.error, "Casa de marcat nu mai are hartie!\r\nBonul a fost anulat!");
    EXPECT_EQ(o.lastCommand, "");
    const std::vector<std::string> sent = p.commands();
    ASSERT_EQ(sent.size(), 6u);
    EXPECT_EQ(sent[0], kOpen);
    EXPECT_EQ(sent[1], "q");
    EXPECT_EQ(sent[2].substr(0, kSale.size()), kSale);
    EXPECT_EQ((std::vector<std::string>(sent.begin() + 3, sent.end())), (std::vector<std::string>{"q", "r", "9"}));
    EXPECT_EQ(p.state().cancelledReceipts, 1);
    std::int32_t verdict = -1;
    ASSERT_TRUE(
        p.lib.function<bool(std::int32_t*, std::int32_t*, ReceiptCheckFiguresRes*)>("IRP11")(&verdict, nullptr, nullptr));
    EXPECT_EQ(verdict, IRP_VERDICT_HELD_FOR_STATE);
  }));
}

TEST(IrpReceipt, TextsWithoutCommandsAreRefused) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"", "Nu exista comenzi in fisier!"},
      {" \r\n\t\n\n", "Nu exista comenzi in fisier!"},
      {"# comentariu\n\n#S^PAINE^500^1000^buc^A^1\n", "Nu s-au gasit comenzi valide!"},
      {"DV^100\nS^PAINE^500^1000^buc^A^1\n",
       "Nu exista vanzari anterioare, pentru aplicarea discountului! [DV^100]."},
      {"S^PAINE^500^1000^buc^A^1\nCF^RO123\n",
       "Nu s-au gasit comenzi valide!\r\nComanda bon fiscal cu CUI este pozitionata incorect, dupa operatiuni "
       "fiscale"},
  };
  EXPECT_TRUE(RunInOwnProcess([&] {
    Printer p;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.text);
      const std::size_t before = p.commands().size();
      const Outcome o = p.Irp5(c.text);
      EXPECT_FALSE(o.ok);
      EXPECT_EQ(o.error, c.error);
      EXPECT_EQ(p.commands().size(), before);  // the status read only
    }
    EXPECT_EQ(p.state().lastReceiptNumber, 0);
  }));
}

TEST(IrpReceipt, ACaretPriceWithAFractionOfABanIsRefusedNamingItsLine) {
  EXPECT_TRUE(RunInOwnProcess([] {
    Printer p;
    const std::size_t before = p.commands().size();
    const Outcome o = p.Irp5("S^Paine^450^1000^buc^A^1\nS^Oua^1,50^1000^buc^A^1\nP^1^600\n");
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.error, "S Argument invalid: Valoarea '1,50' este invalida pentru argumentul pret! "
                       "[S^Oua^1,50^1000^buc^A^1].");
    EXPECT_EQ(p.commands().size(), before);  // the status read only
    EXPECT_EQ(p.state().lastReceiptNumber, 0);
  }));
}

TEST(IrpReceipt, SimulationContactsNoDevice) {
  EXPECT_TRUE(RunInOwnProcess([] {
    Printer p;
    p.lib.function<IntSetter>("IRC49")(1);
    const Outcome o = p.Irp5("S^PAINE^500^1000^buc^19%^1\nS^APA^300^1000^buc^9%^1\nP^1^800\n");
    EXPECT_TRUE(o.ok) << o.error;
    EXPECT_EQ(o.information.rfind("SIMULARE:\r\n", 0), 0u) << o.information;
    EXPECT_EQ(o.error, "");
    EXPECT_EQ(p.messages(), 0u);
  }));
}

TEST(IrpReceipt, ReceiptIsRefusedWhileAnotherOperationRuns) {
  EXPECT_TRUE(RunInOwnProcess([] {
    Printer p;
    p.lib.function<IntSetter>("IRC61")(1000000);  // the device may stay busy long
    p.emulator.setPingStatus('A');
    std::atomic<bool> statusRead{false};
    std::thread other([&] {
      unsigned char status[38] = {};
      const char* message = nullptr;
      statusRead = p.lib.function<Ifd51>("IFD51")(status, &message);
    });
    ASSERT_TRUE(p.emulator.waitForFrames(3));  // the other operation is waiting for the device
    const Outcome o = p.Irp5("S^PAINE^500^1000^buc^A^1\n");
    p.emulator.setPingStatus('@');
    other.join();
    EXPECT_TRUE(statusRead);
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.error, kBusy);
    EXPECT_EQ(o.lastCommand, "");
    EXPECT_EQ(o.lastCommandHex, "");
    EXPECT_EQ(o.information, "");
    EXPECT_EQ(p.commands(), (std::vector<std::string>{}));
  }));
}

// A receipt line whose command text is longer than one frame carries: the
// receipt is refused before its first receipt command, naming the line, so
// nothing is opened, sold or cancelled on the device. Real and simulated
// runs give the same answer; 220 data characters still go.
TEST(IrpReceipt, ALineLongerThanACommandCarriesRefusesTheReceiptBeforeItBegins) {
  const std::string longText(300, 'T');
  const std::string longCode(221, '1');
  struct Case {
    const char* name;
    std::string receipt;
    std::string line;  // named in the error; empty: accepted
  };
  const Case cases[] = {
      {"free text", "S^PAINE^500^1000^buc^A^1\r\nTL^" + longText + "\r\nP^1^500\r\n", "TL^" + longText},
      {"free text alone", "TL^" + longText + "\n", "TL^" + longText},
      {"buyer fiscal code", "CF^" + longCode + "\nS^PAINE^500^1000^buc^A^1\n", "CF^" + longCode},
      // The third text of a template line: the two before it would have
      // printed.
      {"template text", "P,1,______,_,__;Unu;Doi;" + longText + "\n", "P,1,______,_,__;Unu;Doi;" + longText},
      {"220 characters", "S^PAINE^500^1000^buc^A^1\nTL^" + std::string(220, 'T') + "\nP^1^500\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(RunInOwnProcess([&] {
      Printer p;
      const Outcome o = p.Irp5(c.receipt.c_str());
      if (c.line.empty()) {
        EXPECT_TRUE(o.ok) << o.error;
        const std::vector<std::string> sent = p.commands();
        ASSERT_EQ(sent.size(), 8u);  // the receipt open and the counters read again before the close
        EXPECT_EQ(sent[3], "7" + std::string(220, 'T'));
        return;
      }
      EXPECT_FALSE(o.ok);
      EXPECT_EQ(o.error, "Eroare interna software: Dimensiunea comenzii depaseste 255! [" + c.line + "].");
      // The readiness ping and the status read, nothing else.
      EXPECT_EQ(p.commands(), (std::vector<std::string>{}));
      bool statusRead = false;
      for (const CeldraFrame& f : p.emulator.frames()) statusRead |= f.kind == CeldraFrame::Kind::Frame;
      EXPECT_TRUE(statusRead);
      const CeldraDeviceState s = p.state();
      EXPECT_EQ(s.lastReceiptNumber, 0);
      EXPECT_EQ(s.cancelledReceipts, 0);
      EXPECT_FALSE(s.fiscalReceiptOpen);
      EXPECT_FALSE(s.nonFiscalReceiptOpen);

      p.lib.function<IntSetter>("IRC49")(1);
      const Outcome simulated = p.Irp5(c.receipt.c_str());
      EXPECT_FALSE(simulated.ok);
      EXPECT_EQ(simulated.error, o.error);
    }));
  }
}

// In simulation the commands a real run adds are measured and left out
// again; a receipt that an earlier real run left open is not acted on.
TEST(IrpReceipt, SimulationMeasuresWithoutTouchingAReceiptLeftOpen) {
  EXPECT_TRUE(RunInOwnProcess([] {
    Printer p;
    p.setState([](CeldraDeviceState& s) { s.fiscalReceiptOpen = true; });
    EXPECT_TRUE(p.Irp5("S^PAINE^500^1000^buc^A^1\n").ok);  // cleans up the open receipt first
    const std::size_t sent = p.messages();
    p.lib.function<IntSetter>("IRC49")(1);
    const Outcome o = p.Irp5("S^PAINE^500^1000^buc^A^1\n");
    EXPECT_TRUE(o.ok) << o.error;
    EXPECT_EQ(o.information.rfind("SIMULARE:\r\n", 0), 0u) << o.information;
    EXPECT_EQ(p.messages(), sent);
  }));
}

struct ReportCase {
  const char* name;
  const char* content;
  bool ok;
  std::string report;  // bytes of the report file
  bool sends;          // whether the device receives commands
  std::int32_t failure;  // why it failed, as IRP9 tells it
};

TEST(IrpReceipt, ReportFilesOfReceiptFiles) {
  const ReportCase cases[] = {
      {"bon1.txt", "S^PAINE^500^1000^buc^A^1\n", true, "BONOK = 1\r\n", true, IRP_FAILURE_NONE},
      {"NF_bon.txt", "S^PAINE^500^1000^buc^A^1\n", true, "BONOK = 1\r\n", true, IRP_FAILURE_NONE},  // fiscal
      {"gol.txt", "", false, "BONOK = 0\r\r\nNu exista comenzi in fisier!\r\n", false, IRP_FAILURE_CONTENT},
      {"display_1.txt", "S^PAINE^500^1000^buc^A^1\n", false,
       "BONOK = 0\r\r\nNumele bonului incepe cu 'display_'. Functionalitate neimplementata.\r\n", false,
       IRP_FAILURE_CONTENT},
      {"refuz.txt", "S^PAINE^500^1000^buc^A^1\nX^\n", false,
       "BONOK = 0\r\r\nCommand Comanda Raport X failed:\r\r\nEroare raportata de catre casa de marcat, la "
       "procesarea comenzii: \r\r\nSTE1 (0x30) Command OK\r\r\nSTE2 (0x32) Illegal command\r\r\nBonul a fost "
       "anulat!\r\n",
       true, IRP_FAILURE_DEVICE_CODE},
  };
  for (const ReportCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(RunInOwnProcess([&] {
      testsupport::TempDir in;
      testsupport::TempDir reports;
      Printer p(CELDRA_LIBRARY_PATH, U16(reports.path().string()));
      p.emulator.setHandler('|', [](const CeldraFrame&, CeldraDeviceState&) { return Reply::Ack('0', '2'); });
      const std::string path = in.path().string() + "/" + c.name;
      testsupport::WriteFileBytes(path, c.content);
      const Outcome o = p.Irp4(U16(path));
      EXPECT_EQ(o.ok, c.ok) << o.error;
      EXPECT_EQ(testsupport::ReadFileBytes(reports.path().string() + "/" + c.name), c.report);
      EXPECT_EQ(!p.commands().empty(), c.sends);
      if (std::string(c.name) == "display_1.txt") {
        EXPECT_EQ(p.messages(), 0u);
      }
      std::int32_t failure = -1;
      using Irp9Fn = bool(std::int32_t*, std::int32_t*, std::int32_t*, std::int32_t*);
      ASSERT_TRUE(p.lib.function<Irp9Fn>("IRP9")(nullptr, nullptr, nullptr, &failure));
      EXPECT_EQ(failure, c.failure);
    }));
  }
}

TEST(IrpReceipt, NoReportFileWithoutReportFolderOrForTextBuffers) {
  EXPECT_TRUE(RunInOwnProcess([] {
    testsupport::TempDir in;
    testsupport::TempDir reports;
    Printer p(CELDRA_LIBRARY_PATH, U16(reports.path().string()));
    EXPECT_TRUE(p.Irp5("S^PAINE^500^1000^buc^A^1\n").ok);
    EXPECT_TRUE(std::filesystem::is_empty(reports.path()));
  }));
  EXPECT_TRUE(RunInOwnProcess([] {
    testsupport::TempDir in;
    testsupport::TempDir cwd;
    std::filesystem::current_path(cwd.path());
    Printer p;  // no report folder
    const std::string name = "fara_raport_" + std::to_string(::getpid()) + ".txt";
    const std::string path = in.path().string() + "/" + name;
    testsupport::WriteFileBytes(path, "S^PAINE^500^1000^buc^A^1\n");
    EXPECT_TRUE(p.Irp4(U16(path)).ok);
    EXPECT_FALSE(std::filesystem::exists("/" + name));
    EXPECT_TRUE(std::filesystem::is_empty(cwd.path()));
    EXPECT_EQ(std::filesystem::directory_iterator(in.path())->path().filename().string(), name);
  }));
}

TEST(IrpReceipt, OutTextsStayValidUntilTheNextReceiptCall) {
  EXPECT_TRUE(RunInOwnProcess([] {
    Printer p;
    const Outcome failed = p.Irp5("S^PAINE^500^1000^buc^A^1\nX^\n");
    p.emulator.setHandler('|', [](const CeldraFrame&, CeldraDeviceState&) { return Reply::Ack('0', '2'); });
    const Outcome refused = p.Irp5("X^\n");
    ASSERT_FALSE(refused.ok);
    EXPECT_FALSE(refused.lastCommand.empty());
    // Other exports leave the texts alone.
    const char16_t* message = nullptr;
    EXPECT_FALSE(p.lib.function<Irp2>("IRP2")(&message, nullptr, nullptr, nullptr));
    EXPECT_TRUE(p.lib.function<NoArgBool>("IRP3")());
    p.lib.function<NoArgVoid>("IRP8")();
    EXPECT_EQ(std::string(refused.pointers[0]), refused.error);
    EXPECT_EQ(std::string(refused.pointers[1]), refused.lastCommand);

    const Outcome good = p.Irp5("S^PAINE^500^1000^buc^A^1\n");
    ASSERT_TRUE(good.ok) << good.error;
    // The first call's pointers now read the second call's texts.
    EXPECT_STREQ(refused.pointers[0], "");
    EXPECT_STREQ(refused.pointers[1], "");
    EXPECT_STREQ(refused.pointers[2], "");
    EXPECT_EQ(std::string(refused.pointers[3]), good.information);
    (void)failed;
  }));
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
