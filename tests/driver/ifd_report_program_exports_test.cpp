// The printed reports and the programming commands through the built
// libraries' exports against the emulator: the exact data each sends, and
// the device's acknowledgement deciding the result.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/driver/emulated_library.h"
#include "tests/support/own_process.h"

namespace {
namespace VORNAK_UNITY_ID {

using testdriver::EmulatedLibrary;
using testsupport::Reply;
using testsupport::RunInOwnProcess;

using Zeroing = bool(std::uint32_t, const char**);
using NoArg = bool(const char**);
using ZRange = bool(double, double, const char**);
using Dates = bool(const char16_t*, const char16_t*, const char**);
using Params = bool(double, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                    const char**);
using Line = bool(std::uint32_t, const char16_t*, const char**);
using Text = bool(const char16_t*, const char**);
using Payment = bool(std::uint32_t, const char16_t*, double*, const char**);
using VatRates = bool(const char16_t*, double, double, double, double, const char**);
using Department = bool(double, const char16_t*, std::uint32_t, double*, std::uint32_t*, double*, const char16_t*,
                        const char**);

using Call = std::function<bool(const EmulatedLibrary&, const char**)>;

struct SentCase {
  const char* name;
  Call call;
  char command;
  std::string data;
};

std::string Blanks(std::size_t n) { return std::string(n, ' '); }

// Runs every case through the library at path, each expected to succeed and
// to send exactly its data.
void ExpectSent(const char* path, const std::vector<SentCase>& cases) {
  EmulatedLibrary host(path);
  ASSERT_TRUE(host.loaded());
  // Everything the reports and readouts do not answer is acknowledged.
  host.emulator.setDefaultReply(Reply::Ack());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const char* message = nullptr;
    EXPECT_TRUE(c.call(host, &message)) << message;
    EXPECT_STREQ(message, "Succes");
    const auto frame = host.lastFrame();
    EXPECT_EQ(frame.cmd, static_cast<std::uint8_t>(c.command));
    EXPECT_EQ(frame.data, c.data);
  }
}

TEST(IfdReportExports, EachReportSendsItsExactData) {
  const std::vector<SentCase> cases = {
      {"IFD65 Z", [](auto& h, auto m) { return h.template fn<Zeroing>("IFD65")('Z', m); }, '|', "Z;"},
      {"IFD65 X", [](auto& h, auto m) { return h.template fn<Zeroing>("IFD65")('X', m); }, '|', "X;"},
      {"IFD65 0", [](auto& h, auto m) { return h.template fn<Zeroing>("IFD65")(0, m); }, '|', ""},
      {"IFD36 X", [](auto& h, auto m) { return h.template fn<Zeroing>("IFD36")('X', m); }, 'v', "X"},
      {"IFD79 0", [](auto& h, auto m) { return h.template fn<Zeroing>("IFD79")(0, m); }, 0x7F, ";"},
      {"IFD79 Z", [](auto& h, auto m) { return h.template fn<Zeroing>("IFD79")('Z', m); }, 0x7F, "Z;"},
      {"IFD5", [](auto& h, auto m) { return h.template fn<NoArg>("IFD5")(m); }, 'w', ""},
      {"IFD57", [](auto& h, auto m) { return h.template fn<NoArg>("IFD57")(m); }, '"', ""},
      {"IFD86", [](auto& h, auto m) { return h.template fn<ZRange>("IFD86")(7, 9, m); }, 'x', "0007;0009"},
      {"IFD86 wide", [](auto& h, auto m) { return h.template fn<ZRange>("IFD86")(9999, 12345, m); }, 'x',
       "9999;12345"},
      {"IFD88", [](auto& h, auto m) { return h.template fn<ZRange>("IFD88")(7, 9, m); }, 'y', "0007;0009"},
      {"IFD90", [](auto& h, auto m) { return h.template fn<ZRange>("IFD90")(7, 9, m); }, 'x', "0007;0009;P"},
      {"IFD92", [](auto& h, auto m) { return h.template fn<ZRange>("IFD92")(7, 9, m); }, 'y', "0007;0009;P"},
      {"IFD87", [](auto& h, auto m) { return h.template fn<Dates>("IFD87")(u"010324", u"310324", m); }, 'z',
       "010324;310324"},
      {"IFD87 null", [](auto& h, auto m) { return h.template fn<Dates>("IFD87")(nullptr, nullptr, m); }, 'z', ""},
      {"IFD89 short", [](auto& h, auto m) { return h.template fn<Dates>("IFD89")(u"0103", u"310324", m); }, '{',
       "0103  ;310324"},
      {"IFD91", [](auto& h, auto m) { return h.template fn<Dates>("IFD91")(u"010324", u"310324", m); }, 'z',
       "010324;310324;P"},
      {"IFD91 end only", [](auto& h, auto m) { return h.template fn<Dates>("IFD91")(nullptr, u"310324", m); }, 'z',
       "310324;P"},
      {"IFD91 null", [](auto& h, auto m) { return h.template fn<Dates>("IFD91")(nullptr, nullptr, m); }, 'z', "P"},
      {"IFD93", [](auto& h, auto m) { return h.template fn<Dates>("_IFD93")(u"010324", nullptr, m); }, '{',
       "010324;P"},
  };
  // The "_" name exists in libceldra32.so only: the last case runs there.
  std::vector<SentCase> plain(cases.begin(), cases.end() - 1);
  EXPECT_TRUE(RunInOwnProcess([&] { ExpectSent(CELDRA_LIBRARY_PATH, plain); }));
  EXPECT_TRUE(RunInOwnProcess([&] { ExpectSent(CELDRA32_LIBRARY_PATH, cases); }));
}

TEST(IfdReportExports, RefusedReportGivesFalseAndTheDevicesText) {
  EXPECT_TRUE(RunInOwnProcess([] {
    EmulatedLibrary host(CELDRA_LIBRARY_PATH);
    ASSERT_TRUE(host.loaded());
    host.emulator.queueReply(Reply::Ack('0', '3'));
    const char* message = nullptr;
    EXPECT_FALSE(host.fn<Zeroing>("IFD65")('Z', &message));
    EXPECT_EQ(std::string(message),
              "Eroare raportata de catre casa de marcat, la procesarea comenzii: \r\n"
              "STE1 (0x30) Command OK\r\nSTE2 (0x33) Z daily report is not zero\r\n");
    // The report that follows runs normally, and the Z counts.
    EXPECT_TRUE(host.fn<Zeroing>("IFD65")('Z', &message)) << message;
    EXPECT_EQ(host.withState([](testsupport::CeldraDeviceState& s) { return s.lastZNumber; }), 1);
  }));
}

TEST(IfdProgrammingExports, EachCommandSendsItsExactData) {
  static double rate = 4.9;
  static double price = 12.5;
  static double category = 5;
  static std::uint32_t priceKind = '1';
  const std::vector<SentCase> cases = {
      // Device parameters: an option of 0 drops itself and its ';'.
      {"IFD2", [](auto& h, auto m) { return h.template fn<Params>("IFD2")(12, 'A', 'B', 0, 'D', 0, 'U', m); }, 'E',
       "0012;A;B;D;0;1;U"},
      {"IFD2 all", [](auto& h, auto m) { return h.template fn<Params>("IFD2")(3, '1', '2', '3', '4', '5', '6', m); },
       'E', "0003;1;2;3;4;0;5;1;6"},
      {"IFD2 none", [](auto& h, auto m) { return h.template fn<Params>("IFD2")(12345, 0, 0, 0, 0, 0, 0, m); }, 'E',
       "12345;0;1;"},
      // Header and footer lines.
      {"IFD29", [](auto& h, auto m) { return h.template fn<Line>("IFD29")('1', u"Magazin", m); }, 'I',
       "H;1;Magazin" + Blanks(57)},
      {"IFD29 null text", [](auto& h, auto m) { return h.template fn<Line>("IFD29")('1', nullptr, m); }, 'I',
       "H;1;"},
      {"IFD29 no line", [](auto& h, auto m) { return h.template fn<Line>("IFD29")(0, nullptr, m); }, 'I', "H;"},
      {"IFD58", [](auto& h, auto m) { return h.template fn<Line>("IFD58")('2', u"Multumim", m); }, 'I',
       "F;2;Multumim" + Blanks(56)},
      // Command 'H': the text unchanged.
      {"IFD53", [](auto& h, auto m) { return h.template fn<Text>("IFD53")(u" a;b*&c  ", m); }, 'H', " a;b*&c  "},
      {"IFD53 null", [](auto& h, auto m) { return h.template fn<Text>("IFD53")(nullptr, m); }, 'H', ""},
      // Payment names.
      {"IFD56", [](auto& h, auto m) { return h.template fn<Payment>("IFD56")('1', u"Card", nullptr, m); }, 'D',
       "1;Card      "},
      {"IFD56 long", [](auto& h, auto m) { return h.template fn<Payment>("IFD56")('2', u"ABCDEFGHIJKL", nullptr, m); },
       'D', "2;ABCDEFGHIJKL"},
      {"IFD56 rate", [](auto& h, auto m) { return h.template fn<Payment>("IFD56")('3', u"EUR", &rate, m); }, 'D',
       "3;EUR       ;0004.90000"},
      {"IFD56 bare", [](auto& h, auto m) { return h.template fn<Payment>("IFD56")(0, nullptr, nullptr, m); }, 'D',
       ""},
      // VAT rates.
      {"IFD60", [](auto& h, auto m) { return h.template fn<VatRates>("IFD60")(nullptr, 19, 9, 5, 0, m); }, 'B',
       "19.00;09.00;05.00;00.00;00.00;00.00"},
      {"IFD60 password", [](auto& h, auto m) { return h.template fn<VatRates>("IFD60")(u"1234", 21, 11, 9.5, 0, m); },
       'B', "1234  ;21.00;11.00;09.50;00.00;00.00;00.00"},
      {"IFD60 wide", [](auto& h, auto m) { return h.template fn<VatRates>("IFD60")(nullptr, 100, 0, 0, 0, m); }, 'B',
       "100.00;00.00;00.00;00.00;00.00;00.00"},
      {"IFD60 codes", [](auto& h, auto m) { return h.template fn<VatRates>("IFD60")(nullptr, 19, 100.01, 100, 100.02, m); },
       'B', "19.00;100.01;100.00;100.02;00.00;00.00"},
      // Departments.
      {"IFD62 rename",
       [](auto& h, auto m) {
         return h.template fn<Department>("IFD62")(1, u"Paine", 'A', nullptr, nullptr, nullptr, nullptr, m);
       },
       'G', "01;Paine" + Blanks(15) + ";A"},
      {"IFD62 number only",
       [](auto& h, auto m) {
         return h.template fn<Department>("IFD62")(5, nullptr, 0, nullptr, nullptr, nullptr, nullptr, m);
       },
       'G', "05;"},
      {"IFD62 wide number",
       [](auto& h, auto m) {
         return h.template fn<Department>("IFD62")(123, nullptr, 0, nullptr, nullptr, nullptr, nullptr, m);
       },
       'G', "123;"},
      {"IFD62 everything",
       [](auto& h, auto m) {
         return h.template fn<Department>("IFD62")(7, u"Legume", 'B', &price, &priceKind, &category, u"abc", m);
       },
       'G', "07;Legume" + Blanks(14) + ";B;12.50;1;+0005.00abc" + Blanks(11)},
  };
  EXPECT_TRUE(RunInOwnProcess([&] { ExpectSent(CELDRA_LIBRARY_PATH, cases); }));
}

TEST(IfdProgrammingExports, RefusedProgrammingGivesFalseAndTheDevicesText) {
  EXPECT_TRUE(RunInOwnProcess([] {
    EmulatedLibrary host(CELDRA32_LIBRARY_PATH);
    ASSERT_TRUE(host.loaded());
    host.emulator.queueReply(Reply::Ack('9', '0'));
    const char* message = nullptr;
    EXPECT_FALSE(host.fn<VatRates>("_IFD60")(u"0000", 19, 9, 5, 0, &message));
    EXPECT_NE(std::string(message).find("STE1 (0x39) Incorrect password\r\n"), std::string::npos) << message;
    // Nothing answers the department command: the default reply refuses it.
    EXPECT_FALSE(host.fn<Department>("IFD62")(1, u"Paine", 'A', nullptr, nullptr, nullptr, nullptr, &message));
    EXPECT_NE(std::string(message).find("STE2 (0x31) Invalid command\r\n"), std::string::npos) << message;
  }));
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
