// The fiscal receipt exports of the built libraries (loaded with dlopen),
// against the device emulator: the exact data each command sends, the
// subtotal answers, and the frame around them (busy flag, readiness wait,
// exception texts). The device object is made once per process, so each
// test runs in a process of its own.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <future>
#include <limits>
#include <string>
#include <vector>

#include "tests/driver/celdra_library.h"
#include "tests/support/celdra_emulator.h"
#include "tests/support/own_process.h"

namespace {
namespace VORNAK_UNITY_ID {

using testsupport::CeldraEmulator;
using testsupport::CeldraFrame;
using testsupport::CeldraLibrary;
using testsupport::Reply;
using testsupport::RunInOwnProcess;

using IntSetter = void(std::int32_t);
using NarrowSetter = std::int32_t(const char*);
using Msg = const char**;

// The exports' types, as celdra.h declares them.
using Ifd52 = bool(double, const char16_t*, uint32_t, Msg);
using Ifd18 = bool(double, const char16_t*, uint32_t, const char16_t*, const char16_t*, const char16_t*,
                   const char16_t*, const char16_t*, const char16_t*, const char16_t*, Msg);
using Ifd20 = bool(const char16_t*, uint32_t, double, const double*, const double*, const double*, const double*,
                   const double*, const char16_t*, const char16_t*, Msg);  // also IFD3
using Ifd54 = bool(const char16_t*, uint32_t, double, const double*, const double*, const double*, const double*,
                   const double*, const double*, const char16_t*, const char16_t*, Msg);  // also IFD27
using Ifd15 = bool(const char16_t*, double, const double*, const double*, const double*, const double*,
                   const double*, const double*, const char16_t*, const char16_t*, Msg);  // also IFD64
using Ifd24 = bool(const char16_t*, uint32_t, double, const char16_t*, const double*, const double*, const double*,
                   const double*, const char16_t*, const char16_t*, Msg);
using Ifd73 = bool(const char16_t*, double, double, const double*, const double*, const double*, const double*,
                   const double*, const char16_t*, const char16_t*, Msg);
using Ifd34 = bool(const char16_t*, double, double, const double*, const uint32_t*, const double*, const double*,
                   const double*, const double*, const char16_t*, const char16_t*, Msg);
using Ifd12 = bool(uint32_t, double, const double*, const double*, const double*, const double*, Msg);
using Ifd67 = bool(uint32_t, uint32_t, const double*, const double*, double*, Msg);  // also IFD7
using Ifd31 = bool(uint32_t, uint32_t, const double*, const uint32_t*, double*, Msg);
using Ifd13 = bool(uint32_t, Msg);
using Ifd47 = bool(uint32_t, double, Msg);
using NoArg = bool(Msg);

const std::string kBusy = "Comanda nu a putut fi executata! Alta operatiune rula in paralel";

std::string Blanks(std::size_t n) { return std::string(n, ' '); }
std::string Pad(const std::string& text, std::size_t width) {
  return text.size() >= width ? text : text + Blanks(width - text.size());
}

// The ping time-out for a device that answers: the answer comes at once, so
// this costs nothing, while a loaded machine may take far longer than a few
// hundred milliseconds to run the emulator's thread.
constexpr int kAnsweredPingMs = 10000;
// For a device that only stays silent.
constexpr int kSilentPingMs = 100;

// The library pointed at an emulator that accepts every command.
struct Device {
  explicit Device(const char* path = CELDRA_LIBRARY_PATH, int pingMs = kAnsweredPingMs) : lib(path) {
    EXPECT_TRUE(lib.loaded()) << ::dlerror();
    lib.function<IntSetter>("IRC48")(0);
    lib.function<NarrowSetter>("IRC53")(emulator.portPath().c_str());
    lib.function<IntSetter>("IRC55")(pingMs);   // an unanswered ping ends after this
    lib.function<IntSetter>("IRC57")(10000);    // other answers come at once
    lib.function<IntSetter>("IRC60")(1);    // 1 ms between pings
    lib.function<IntSetter>("IRC62")(3);    // three unanswered pings end the wait
    emulator.setDefaultReply(Reply::Ack());
  }
  template <typename Fn>
  Fn* f(const char* name) const {
    Fn* fn = lib.function<Fn>(name);
    EXPECT_NE(fn, nullptr) << name;
    return fn;
  }
  // The frames (not the pings) received since the last call.
  std::vector<CeldraFrame> takeFrames() {
    std::vector<CeldraFrame> out;
    for (auto& frame : emulator.frames())
      if (frame.kind != CeldraFrame::Kind::Ping) out.push_back(frame);
    emulator.clearFrames();
    return out;
  }

  CeldraLibrary lib;
  CeldraEmulator emulator;
};

struct DataCase {
  const char* what;
  std::function<bool(Device&, Msg)> call;
  char command;
  std::string data;
};

// The Part's examples and the field rules, one command each.
std::vector<DataCase> DataCases() {
  static const double two = 2, zero = 0, ten = 10, oneHalf = 1.5, five = 5, three = 3;
  static const double dep0 = 0, dep127_5 = 127.5, dep200 = 200, dep2_9 = 2.9, depMinus200 = -200;
  static const uint32_t vatC = 'C', vatNone = 0;
  const std::string name40(40, 'N');
  const std::u16string wideName40(40, u'N');
  return {
      {"open: operator 1, no password, print type 2",
       [](Device& s, Msg m) { return s.f<Ifd52>("IFD52")(1, nullptr, '2', m); }, '0', "1;0;0;2"},
      {"open: empty password is four blanks, print type 0 ends with 0;0;",
       [](Device& s, Msg m) { return s.f<Ifd52>("IFD52")(1, u"", 0, m); }, '0', "1;    ;0;0;"},
      {"open: password filled to 4, print type 4",
       [](Device& s, Msg m) { return s.f<Ifd52>("IFD52")(12, u"12", '4', m); }, '0', "12;12  ;0;0;4"},
      {"customer receipt: fiscal code and six empty texts",
       [](Device& s, Msg m) {
         return s.f<Ifd18>("IFD18")(1, u"0000", '1', u"RO123", u"", u"", u"", u"", u"", u"", m);
       },
       '0',
       "1;0000;0;0;1;" + Pad("RO123", 15) + ";" + Blanks(30) + ";" + Blanks(20) + ";" + Blanks(20) + ";" +
           Blanks(20) + ";" + Blanks(20) + ";" + Blanks(30)},
      {"customer receipt: all texts null",
       [](Device& s, Msg m) {
         return s.f<Ifd18>("IFD18")(1, nullptr, '1', nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                    nullptr, m);
       },
       '0', "1;0;0;1;"},
      {"customer receipt: only the last text given",
       [](Device& s, Msg m) {
         return s.f<Ifd18>("IFD18")(1, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, u"X",
                                    m);
       },
       '0', "1;0;0;" + Pad("X", 30)},
      {"sale: Paine, A, 2.5, quantity 2",
       [](Device& s, Msg m) {
         return s.f<Ifd20>("IFD20")(u"Paine", 'A', 2.5, &two, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                    m);
       },
       '1', Pad("Paine", 36) + ";A;2.50*2.000"},
      {"sale: VAT class 0 leaves out the class and its ';'",
       [](Device& s, Msg m) {
         return s.f<Ifd20>("IFD20")(u"Apa", 0, 5, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, m);
       },
       '1', Pad("Apa", 36) + ";5.00"},
      {"correction IFD3: VAT class 0 still writes its ';'",
       [](Device& s, Msg m) {
         return s.f<Ifd20>("IFD3")(u"Apa", 0, 5, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, m);
       },
       '<', Pad("Apa", 36) + ";;5.00"},
      {"sale: a 40-character name is sent whole",
       [wideName40](Device& s, Msg m) {
         return s.f<Ifd20>("IFD20")(wideName40.c_str(), 'A', 1, nullptr, nullptr, nullptr, nullptr, nullptr,
                                    nullptr, nullptr, m);
       },
       '1', name40 + ";A;1.00"},
      {"sale: a null name sends no name and no ';'",
       [](Device& s, Msg m) {
         return s.f<Ifd20>("IFD20")(nullptr, 'A', 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                    m);
       },
       '1', "A;1.00"},
      {"sale: quantity 0 is sent, every optional field in order",
       [](Device& s, Msg m) {
         return s.f<Ifd20>("IFD20")(u"X", 'B', 1, &zero, &ten, &two, &oneHalf, &five, u"ab", u"cd", m);
       },
       '1', Pad("X", 36) + ";B;1.00*0.000,10.00:2.00@1.500000+0005.00!" + Pad("ab", 12) + ";" + Pad("cd", 108)},
      {"sale with department 3 after the category",
       [](Device& s, Msg m) {
         return s.f<Ifd54>("IFD54")(u"X", 'A', 1, nullptr, nullptr, nullptr, nullptr, &five, &three, nullptr,
                                    nullptr, m);
       },
       '1', Pad("X", 36) + ";A;1.00+0005.00&\x83"},
      {"correction IFD27, department 0 gives 0x80",
       [](Device& s, Msg m) {
         return s.f<Ifd54>("IFD27")(u"X", 0, 1, nullptr, nullptr, nullptr, nullptr, nullptr, &dep0, nullptr,
                                    nullptr, m);
       },
       '<', Pad("X", 36) + ";1.00&\x80"},
      {"department 127.5 gives 0xFF",
       [](Device& s, Msg m) {
         return s.f<Ifd54>("IFD54")(nullptr, 0, 1, nullptr, nullptr, nullptr, nullptr, nullptr, &dep127_5, nullptr,
                                    nullptr, m);
       },
       '1', "1.00&\xFF"},
      {"department 200 reaches the device as its low byte 0x48",
       [](Device& s, Msg m) {
         return s.f<Ifd54>("IFD54")(nullptr, 0, 1, nullptr, nullptr, nullptr, nullptr, nullptr, &dep200, nullptr,
                                    nullptr, m);
       },
       '1', "1.00&\x48"},
      {"sale without VAT class: a blank in its place, department 2.9 gives 0x82",
       [](Device& s, Msg m) {
         return s.f<Ifd15>("IFD15")(u"X", 1, nullptr, nullptr, nullptr, nullptr, nullptr, &dep2_9, nullptr, nullptr,
                                    m);
       },
       '1', Pad("X", 36) + "; ;1.00&\x82"},
      {"correction without VAT class, negative department as its low byte",
       [](Device& s, Msg m) {
         return s.f<Ifd15>("IFD64")(nullptr, 1, nullptr, nullptr, nullptr, nullptr, nullptr, &depMinus200, nullptr,
                                    nullptr, m);
       },
       '<', " ;1.00&\xB8"},
      {"command '=': quantity text filled to 10",
       [](Device& s, Msg m) {
         return s.f<Ifd24>("IFD24")(u"X", 'B', 1, u"2", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, m);
       },
       '=', Pad("X", 36) + ";B;1.00*2         "},
      {"command '4': department without '&', category before '@'",
       [](Device& s, Msg m) {
         return s.f<Ifd73>("IFD73")(u"X", 3, 1.5, &two, &ten, &two, &five, &oneHalf, nullptr, nullptr, m);
       },
       '4', Pad("X", 36) + ";\x83;1.50*2.000,10.00:2.00+0005.00@1.500000"},
      {"command '4' with a VAT class",
       [](Device& s, Msg m) {
         return s.f<Ifd34>("IFD34")(nullptr, 1, 2, &two, &vatC, &ten, nullptr, nullptr, nullptr, nullptr, nullptr,
                                    m);
       },
       '4', "\x81;2.00*2.000&C,10.00"},
      {"command '4' with a VAT class of 0 sends '&' alone",
       [](Device& s, Msg m) {
         return s.f<Ifd34>("IFD34")(nullptr, 1, 2, nullptr, &vatNone, nullptr, nullptr, nullptr, nullptr, nullptr,
                                    nullptr, m);
       },
       '4', "\x81;2.00&"},
      {"command '2': sign, number in 5 with '0', '@' in %g",
       [](Device& s, Msg m) { return s.f<Ifd12>("IFD12")('-', 7, nullptr, nullptr, nullptr, &oneHalf, m); }, '2',
       "-00007@1.5"},
      {"command '2': six digits are written whole",
       [](Device& s, Msg m) { return s.f<Ifd12>("IFD12")(0, 123456, &two, nullptr, nullptr, nullptr, m); }, '2',
       "123456*2.000"},
      {"payment of the whole rest, type 0 left out",
       [](Device& s, Msg m) { return s.f<Ifd13>("IFD13")(0, m); }, '5', "0;\";1"},
      {"payment of the whole rest, type 1",
       [](Device& s, Msg m) { return s.f<Ifd13>("IFD13")('1', m); }, '5', "1;0;\";1"},
      {"payment of 25 by type 1",
       [](Device& s, Msg m) { return s.f<Ifd47>("IFD47")('1', 25, m); }, '5', "1;0;25.00;1"},
      {"close", [](Device& s, Msg m) { return s.f<NoArg>("IFD33")(m); }, '8', ""},
      {"pay in cash and close", [](Device& s, Msg m) { return s.f<NoArg>("IFD75")(m); }, '6', ""},
      {"cancel", [](Device& s, Msg m) { return s.f<NoArg>("IFD14")(m); }, '9', ""},
  };
}

TEST(IfdReceiptExports, EachCommandSendsItsExactData) {
  for (const char* path : {CELDRA_LIBRARY_PATH, CELDRA32_LIBRARY_PATH}) {
    SCOPED_TRACE(path);
    EXPECT_TRUE(RunInOwnProcess([&] {
      Device s(path);
      for (const auto& c : DataCases()) {
        SCOPED_TRACE(c.what);
        const char* message = nullptr;
        EXPECT_TRUE(c.call(s, &message));
        EXPECT_STREQ(message, "Succes");
        const auto frames = s.takeFrames();
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0].cmd, static_cast<std::uint8_t>(c.command));
        EXPECT_EQ(frames[0].data, c.data);
      }
    }));
  }
}

struct SubtotalCase {
  const char* what;
  std::function<bool(Device&, double*, Msg)> call;
  char command;
  std::string data;
};

std::vector<SubtotalCase> SubtotalCases() {
  static const double two = 2, ten = 10;
  static const uint32_t vatA = 'A';
  return {
      {"IFD67 with discount value and percentage",
       [](Device& s, double* a, Msg m) { return s.f<Ifd67>("IFD67")('1', '1', &two, &ten, a, m); }, '3',
       "1;1:2.00,10.00"},
      {"IFD67 writes its ';' even with both enumerations 0",
       [](Device& s, double* a, Msg m) { return s.f<Ifd67>("IFD67")(0, 0, nullptr, nullptr, a, m); }, '3', ";"},
      {"IFD31 with a VAT class",
       [](Device& s, double* a, Msg m) { return s.f<Ifd31>("IFD31")('1', '1', &two, &vatA, a, m); }, '3',
       "1;1:2.00;A"},
      {"IFD31 without printing leaves out its ';'",
       [](Device& s, double* a, Msg m) { return s.f<Ifd31>("IFD31")(0, '1', nullptr, nullptr, a, m); }, '3', "1"},
      {"IFD7 is command '>'",
       [](Device& s, double* a, Msg m) { return s.f<Ifd67>("IFD7")('1', '2', nullptr, &ten, a, m); }, '>',
       "1;2,10.00"},
  };
}

TEST(IfdReceiptExports, SubtotalsSendTheirDataAndReadTheAmount) {
  EXPECT_TRUE(RunInOwnProcess([] {
    Device s;
    for (const auto& c : SubtotalCases()) {
      SCOPED_TRACE(c.what);
      s.emulator.queueReply(Reply::Fields({"12.34", "ignored"}));
      double amount = 0;
      const char* message = nullptr;
      EXPECT_TRUE(c.call(s, &amount, &message));
      EXPECT_STREQ(message, "Succes");
      EXPECT_EQ(amount, 12.34);
      const auto frames = s.takeFrames();
      ASSERT_EQ(frames.size(), 1u);
      EXPECT_EQ(frames[0].cmd, static_cast<std::uint8_t>(c.command));
      EXPECT_EQ(frames[0].data, c.data);
    }
  }));
}

TEST(IfdReceiptExports, SubtotalFailuresLeaveTheAmount) {
  EXPECT_TRUE(RunInOwnProcess([] {
    Device s;
    auto* ifd67 = s.f<Ifd67>("IFD67");
    const char* message = nullptr;
    double amount = 7;

    // A reply without fields.
    s.emulator.queueReply(Reply::Data(""));
    EXPECT_FALSE(ifd67('1', '1', nullptr, nullptr, &amount, &message));
    EXPECT_EQ(std::string(message), "Numar incorect de parametri de iesire primiti: 0");
    EXPECT_EQ(amount, 7);

    // The device refuses the command.
    s.emulator.queueReply(Reply::Ack('0', '1'));
    EXPECT_FALSE(ifd67('1', '1', nullptr, nullptr, &amount, &message));
    EXPECT_EQ(std::string(message).rfind("Eroare raportata de catre casa de marcat", 0), 0u) << message;
    EXPECT_EQ(amount, 7);

    // A reply that is no number: the exception's text, and the flag is free.
    s.emulator.queueReply(Reply::Fields({"x"}));
    EXPECT_FALSE(ifd67('1', '1', nullptr, nullptr, &amount, &message));
    EXPECT_EQ(std::string(message), "Exceptie la executia functiei: IFD67\r\nstod");
    EXPECT_EQ(amount, 7);
    s.emulator.queueReply(Reply::Fields({"1e999"}));
    EXPECT_FALSE(s.f<Ifd31>("IFD31")('1', '1', nullptr, nullptr, &amount, &message));
    EXPECT_EQ(std::string(message), "Exceptie la executia functiei: IFD31\r\nstod");

    s.emulator.queueReply(Reply::Fields({"3.5"}));
    EXPECT_TRUE(ifd67('1', '1', nullptr, nullptr, &amount, &message));
    EXPECT_EQ(amount, 3.5);
    // A null amount pointer is allowed.
    s.emulator.queueReply(Reply::Fields({"4"}));
    EXPECT_TRUE(ifd67('1', '1', nullptr, nullptr, nullptr, &message));
    EXPECT_STREQ(message, "Succes");
  }));
}

TEST(IfdReceiptExports, CommandsThatCannotBeSentAreRefusedBeforeSending) {
  EXPECT_TRUE(RunInOwnProcess([] {
    Device s;
    const char* message = nullptr;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double huge = 3e9;
    const double minus128 = -128;
    const double fine = 1;

    // Departments that have no character.
    EXPECT_FALSE(s.f<Ifd73>("IFD73")(u"X", nan, 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                     &message));
    EXPECT_EQ(std::string(message), "Departament invalid.");
    EXPECT_FALSE(s.f<Ifd34>("IFD34")(u"X", -3e9, 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                     nullptr, &message));
    EXPECT_EQ(std::string(message), "Departament invalid.");
    for (const double* dep : {&nan, &huge, &minus128}) {
      EXPECT_FALSE(s.f<Ifd54>("IFD54")(u"X", 'A', 1, nullptr, nullptr, nullptr, nullptr, nullptr, dep, nullptr,
                                       nullptr, &message));
      EXPECT_EQ(std::string(message), "Departament invalid.");
    }
    EXPECT_TRUE(s.takeFrames().empty());

    // A sale beyond 220 data characters: a 100-character name and both free
    // texts.
    const std::u16string longName(100, u'N');
    EXPECT_FALSE(s.f<Ifd15>("IFD15")(longName.c_str(), 1, nullptr, nullptr, nullptr, nullptr, nullptr, &fine,
                                     u"t1", u"t2", &message));
    EXPECT_EQ(std::string(message), "Eroare interna software: Dimensiunea comenzii depaseste 255!");
    EXPECT_TRUE(s.takeFrames().empty());

    // Exactly 220 data characters still go: a 91-character name and ';' (92),
    // "A;" (2), "1.00" (4), '!' and 12 (13), ';' and 108 (109).
    const std::u16string name91(91, u'N');
    EXPECT_TRUE(s.f<Ifd20>("IFD20")(name91.c_str(), 'A', 1, nullptr, nullptr, nullptr, nullptr, nullptr, u"t1",
                                    u"t2", &message));
    const auto frames = s.takeFrames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].data.size(), 220u);
  }));
}

TEST(IfdReceiptExports, TwoThreadsOnOneExportOneIsRefusedAndSendsNothing) {
  for (const char* name : {"IFD33", "_IFD33"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(RunInOwnProcess([&] {
      Device s(CELDRA32_LIBRARY_PATH);
      s.lib.function<IntSetter>("IRC61")(1000000);  // busy answers never end the wait here
      s.emulator.setPingStatus('A');
      auto* ifd33 = s.f<NoArg>(name);

      std::promise<void> go;
      std::shared_future<void> start = go.get_future().share();
      const char* messages[2] = {nullptr, nullptr};
      std::future<bool> calls[2];
      for (int i = 0; i < 2; ++i)
        calls[i] = std::async(std::launch::async, [&, i] {
          start.wait();
          return ifd33(&messages[i]);
        });
      go.set_value();

      // The refused call comes back while the other still waits for a ready
      // answer; which one is refused is up to the race.
      int refused = -1;
      while (refused < 0)
        for (int i = 0; i < 2 && refused < 0; ++i)
          if (calls[i].wait_for(std::chrono::milliseconds(5)) == std::future_status::ready) refused = i;
      EXPECT_FALSE(calls[refused].get());
      EXPECT_EQ(std::string(messages[refused]), kBusy);
      EXPECT_TRUE(s.takeFrames().empty());

      s.emulator.setPingStatus('@');
      EXPECT_TRUE(calls[1 - refused].get());
      EXPECT_STREQ(messages[1 - refused], "Succes");
      const auto frames = s.takeFrames();
      ASSERT_EQ(frames.size(), 1u);
      EXPECT_EQ(frames[0].cmd, '8');

      // The flag is free afterwards.
      const char* message = nullptr;
      EXPECT_TRUE(s.f<NoArg>("IFD14")(&message));
      EXPECT_STREQ(message, "Succes");
    }));
  }
}

TEST(IfdReceiptExports, SilentDeviceGetsNoCommand) {
  EXPECT_TRUE(RunInOwnProcess([] {
    Device s(CELDRA_LIBRARY_PATH, kSilentPingMs);
    s.emulator.setPingStatus(std::nullopt);
    const char* message = nullptr;
    EXPECT_FALSE(s.f<Ifd47>("IFD47")('1', 5, &message));
    EXPECT_EQ(std::string(message), "Nu se poate comunica cu casa de marcat. Verificati daca este in REG OPER!");
    EXPECT_TRUE(s.takeFrames().empty());
  }));
}

TEST(IfdReceiptExports, DeviceErrorGivesTheLinkText) {
  EXPECT_TRUE(RunInOwnProcess([] {
    Device s;
    s.emulator.queueReply(Reply::Ack('0', '1'));
    const char* message = nullptr;
    EXPECT_FALSE(s.f<NoArg>("IFD75")(&message));
    EXPECT_EQ(std::string(message),
              "Eroare raportata de catre casa de marcat, la procesarea comenzii: \r\nSTE1 (0x30) Command OK\r\n"
              "STE2 (0x31) Invalid command\r\n");
  }));
}

TEST(IfdReceiptExports, WholeReceiptOnADeviceThatKeepsItsState) {
  EXPECT_TRUE(RunInOwnProcess([] {
    Device s;
    testsupport::AddFiscalReceiptCommands(s.emulator, "5.00");
    const char* message = nullptr;
    const double two = 2;

    // No receipt open: the device refuses the sale.
    EXPECT_FALSE(s.f<Ifd20>("IFD20")(u"Paine", 'A', 2.5, &two, nullptr, nullptr, nullptr, nullptr, nullptr,
                                     nullptr, &message));
    EXPECT_EQ(std::string(message),
              "Eroare raportata de catre casa de marcat, la procesarea comenzii: \r\nSTE1 (0x30) Command OK\r\n"
              "STE2 (0x32) Illegal command\r\n");

    EXPECT_TRUE(s.f<Ifd52>("IFD52")(1, nullptr, 0, &message));
    EXPECT_FALSE(s.f<Ifd52>("IFD52")(1, nullptr, 0, &message));  // already open
    EXPECT_TRUE(s.f<Ifd20>("IFD20")(u"Paine", 'A', 2.5, &two, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                    &message));
    double total = 0;
    EXPECT_TRUE(s.f<Ifd67>("IFD67")('1', '1', nullptr, nullptr, &total, &message));
    EXPECT_EQ(total, 5.0);
    EXPECT_TRUE(s.f<Ifd47>("IFD47")('1', total, &message));
    EXPECT_TRUE(s.f<NoArg>("IFD33")(&message));
    EXPECT_STREQ(message, "Succes");
    EXPECT_FALSE(s.f<NoArg>("IFD14")(&message));  // nothing left to cancel

    s.emulator.withDevice([](testsupport::CeldraDevice& device) {
      EXPECT_FALSE(device.state().fiscalReceiptOpen);
      EXPECT_EQ(device.state().lastReceiptNumber, 1);
      EXPECT_EQ(device.state().journal,
                (std::vector<std::string>{"OPEN 1;0;0;", Pad("Paine", 36) + ";A;2.50*2.000", "1;0;5.00;1", "CLOSE"}));
    });
  }));
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
