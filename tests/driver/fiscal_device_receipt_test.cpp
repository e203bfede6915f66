// The receipt commands that only the library's receipt processing calls
// (IFD55, IFD28, IFD48, Subtotal_String), run in-process on a device object
// of the test's own, against the device emulator. Their value texts are
// sent unchanged.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "driver/include/celdra.h"
#include "driver/link/command_engine.h"
#include "driver/link/fiscal_device.h"
#include "driver/link/serial_channel.h"
#include "tests/support/celdra_emulator.h"
#include "tests/support/own_process.h"

namespace {
namespace VORNAK_UNITY_ID {

using testsupport::CeldraEmulator;
using testsupport::CeldraFrame;
using testsupport::Reply;
using testsupport::RunInOwnProcess;

std::string Pad(const std::string& text, std::size_t width) {
  return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

// Patient read time-outs, set before the channel that takes them is made:
// the device answers at once, so they cost nothing, and a loaded machine
// never makes a late answer look like silence.
struct PatientTimeouts {
  PatientTimeouts() {
    IRC55(10000);  // pings
    IRC57(10000);  // other answers
  }
};

// A device object on its own engine and serial channel to the emulator.
struct Bench {
  Bench() {
    IRC53(emulator.portPath().c_str());
    emulator.setDefaultReply(Reply::Ack());
  }
  std::vector<CeldraFrame> takeFrames() {
    auto frames = emulator.frames();
    emulator.clearFrames();
    return frames;
  }

  PatientTimeouts patient;
  CeldraEmulator emulator;
  CommandEngine engine{std::make_unique<DeviceCommunicator>(std::make_unique<SerialChannel>())};
  FiscalDevice device{engine};
};

struct Case {
  const char* what;
  std::function<bool(FiscalDevice&)> call;
  char command;
  std::string data;
};

const OptionVATClass kA{u'A'};

std::vector<Case> Cases() {
  static const double category = 12.5, department = 1;
  return {
      {"sale: name and unit, price and quantity texts",
       [](FiscalDevice& d) {
         return d.IFD55(L"Paine", L"kg", kA, L"2.50", L"1.000", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                        nullptr);
       },
       '1', Pad("Paine", 30) + "`" + Pad("kg", 5) + ";A;2.50*1.000"},
      {"sale: an empty unit is sent as buc",
       [](FiscalDevice& d) {
         return d.IFD55(L"Apa", L"", kA, L"5", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                        nullptr);
       },
       '1', Pad("Apa", 30) + "`buc  ;A;5"},
      {"sale: a null unit sends neither name nor unit",
       [](FiscalDevice& d) {
         return d.IFD55(L"Apa", nullptr, kA, L"5", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                        nullptr);
       },
       '1', "A;5"},
      {"sale: every text after its prefix, unchanged, then category, department, free texts",
       [](FiscalDevice& d) {
         return d.IFD55(L"X", L"l", OptionVATClass{}, L" 1.5 ", L"2", L"10.00", L"0.50", L"7", &category,
                        &department, L"t1", L"t2");
       },
       '1', Pad("X", 30) + "`" + Pad("l", 5) + "; 1.5 *2,10.00:0.50@7+0012.50&\x81!" + Pad("t1", 12) + ";" +
                Pad("t2", 108)},
      {"correction: command '<' with the same layout",
       [](FiscalDevice& d) {
         return d.IFD28(L"Paine", L"buc", OptionVATClass{u'B'}, L"2.50", L"1.000", nullptr, nullptr, nullptr,
                        nullptr, nullptr, nullptr, nullptr);
       },
       '<', Pad("Paine", 30) + "`buc  ;B;2.50*1.000"},
      {"payment of an amount text",
       [](FiscalDevice& d) { return d.IFD48(OptionPaymentType{u'1'}, L"25.00"); }, '5', "1;0;25.00;1"},
      {"payment with a null amount text leaves the field empty",
       [](FiscalDevice& d) { return d.IFD48(OptionPaymentType{u'3'}, nullptr); }, '5', "3;0;;1"},
      {"payment type 0 is left out with its ';'",
       [](FiscalDevice& d) { return d.IFD48(OptionPaymentType{}, L"5"); }, '5', "0;5;1"},
  };
}

TEST(FiscalDeviceReceipt, TextFormsSendTheirValuesUnchanged) {
  EXPECT_TRUE(RunInOwnProcess([] {
    Bench b;
    for (const auto& c : Cases()) {
      SCOPED_TRACE(c.what);
      EXPECT_TRUE(c.call(b.device));
      const auto frames = b.takeFrames();
      ASSERT_EQ(frames.size(), 1u);
      EXPECT_EQ(frames[0].cmd, static_cast<std::uint8_t>(c.command));
      EXPECT_EQ(frames[0].data, c.data);
    }
  }));
}

TEST(FiscalDeviceReceipt, SubtotalStringSendsItsTextsAndReadsTheAmount) {
  EXPECT_TRUE(RunInOwnProcess([] {
    Bench b;
    const OptionPrinting print{u'1'};
    const OptionDisplay show{u'1'};
    double amount = 0;

    b.emulator.queueReply(Reply::Fields({"12.34"}));
    EXPECT_TRUE(b.device.Subtotal_String(print, show, L"2.00", L"10.00", amount));
    EXPECT_EQ(amount, 12.34);
    auto frames = b.takeFrames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].cmd, '3');
    EXPECT_EQ(frames[0].data, "1;1:2.00,10.00");

    b.emulator.queueReply(Reply::Fields({"-1.5", "9"}));
    EXPECT_TRUE(b.device.Subtotal_String(print, show, nullptr, nullptr, amount));
    EXPECT_EQ(amount, -1.5);
    frames = b.takeFrames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].data, "1;1");

    // No field: false with the count 0, the amount stays.
    b.emulator.queueReply(Reply::Data(""));
    EXPECT_FALSE(b.device.Subtotal_String(print, show, nullptr, L"5", amount));
    EXPECT_STREQ(b.device.getExceptionString(), "Numar incorect de parametri de iesire primiti: 0");
    EXPECT_EQ(amount, -1.5);

    // A field that is no number throws to the caller; the amount stays.
    b.emulator.queueReply(Reply::Fields({"x"}));
    EXPECT_THROW(b.device.Subtotal_String(print, show, nullptr, nullptr, amount), std::invalid_argument);
    EXPECT_EQ(amount, -1.5);

    // The device refuses: false with the link's text, the amount stays.
    b.emulator.queueReply(Reply::Ack('0', '1'));
    EXPECT_FALSE(b.device.Subtotal_String(print, show, nullptr, nullptr, amount));
    EXPECT_EQ(std::string(b.device.getExceptionString()).rfind("Eroare raportata de catre casa de marcat", 0), 0u);
    EXPECT_EQ(amount, -1.5);
  }));
}

TEST(FiscalDeviceReceipt, InvalidDepartmentIsRefusedBeforeSending) {
  EXPECT_TRUE(RunInOwnProcess([] {
    Bench b;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double tooBig = 2147483648.0;
    const double justFits = 2147483647.5;  // int 2147483647, character 0x7F after wrapping
    for (const double* dep : {&nan, &tooBig}) {
      EXPECT_FALSE(b.device.IFD28(L"X", L"", kA, L"1", nullptr, nullptr, nullptr, nullptr, nullptr, dep, nullptr,
                                  nullptr));
      EXPECT_STREQ(b.device.getExceptionString(), "Departament invalid.");
    }
    EXPECT_TRUE(b.takeFrames().empty());
    // The own error text goes with the next command.
    EXPECT_TRUE(b.device.IFD55(nullptr, nullptr, kA, L"1", nullptr, nullptr, nullptr, nullptr, nullptr, &justFits,
                               nullptr, nullptr));
    const auto frames = b.takeFrames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].data, "A;1&\x7F");
  }));
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
