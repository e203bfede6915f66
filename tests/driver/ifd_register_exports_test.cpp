// The identity, status and daily register reads and the non-fiscal receipt
// and printer commands as a host meets them: the exports of the built
// libraries (loaded with dlopen) against the device emulator. The device
// object is made once per process, so each test runs in a process of its own.
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <functional>
#include <locale>
#include <memory>
#include <string>

#include "driver/include/celdra.h"
#include "tests/driver/celdra_library.h"
#include "tests/driver/emulator_frames.h"
#include "tests/driver/register_model_records.h"
#include "tests/support/celdra_emulator.h"
#include "tests/support/celdra_emulator_registers.h"
#include "tests/support/own_process.h"

namespace {
namespace VORNAK_UNITY_ID {

using testsupport::CeldraEmulator;
using testsupport::CeldraFrame;
using testsupport::CeldraLibrary;
using testsupport::CeldraRegisterModel;
using testsupport::Reply;
using testsupport::RunInOwnProcess;

const std::string kSuccess = "Succes";
const std::string kInvalidOutput = "Numar incorect de parametri de iesire primiti: ";

// A library pointed at an emulator that knows the commands, in one process.
class Host {
 public:
  explicit Host(const char* path = CELDRA_LIBRARY_PATH, std::string prefix = "")
      : lib(path), prefix_(std::move(prefix)) {
    if (!lib.loaded()) throw std::runtime_error(::dlerror());
    lib.function<void(std::int32_t)>("IRC48")(0);
    lib.function<std::int32_t(const char*)>("IRC53")(emulator.portPath().c_str());
    // The device always answers, at once: patient time-outs cost nothing,
    // and a loaded machine never makes a late answer look like silence.
    lib.function<void(std::int32_t)>("IRC55")(10000);
    lib.function<void(std::int32_t)>("IRC57")(10000);
    lib.function<void(std::int32_t)>("IRC60")(1);
    lib.function<void(std::int32_t)>("IRC62")(3);
    model = testsupport::InstallRegisterHandlers(emulator);
  }
  template <typename Fn>
  Fn* get(const std::string& name) const {
    Fn* fn = lib.function<Fn>(prefix_ + name);
    if (fn == nullptr) throw std::runtime_error("missing export " + prefix_ + name);
    return fn;
  }
  // The last framed command the device received (pings aside).
  CeldraFrame last() const {
    const auto frames = emulator.frames();
    for (auto it = frames.rbegin(); it != frames.rend(); ++it)
      if (it->kind == CeldraFrame::Kind::Frame) return *it;
    return CeldraFrame{};
  }
  std::size_t frameCount() const { return testdriver::FrameCount(emulator); }
  template <typename Fn>
  void model_(Fn&& fn) {
    testsupport::WithRegisters(emulator, model, fn);
  }

  CeldraLibrary lib;
  CeldraEmulator emulator;
  std::shared_ptr<CeldraRegisterModel> model;

 private:
  std::string prefix_;
};

#define EXPORT(host, name) (host).get<decltype(name)>(#name)

void InOwnProcess(const std::function<void()>& body) { EXPECT_TRUE(RunInOwnProcess(body)); }

// ---- Command data -----------------------------------------------------------

void CheckCommandData(Host& h) {
  const char* message = nullptr;
  StatusRes status{};
  HeaderRes header{};
  DepartmentRes department{};
  OperatorNamePasswordRes oper{};
  int32_t z = 0;
  DailyCountersByOperatorRes counters{};
  DailyPObyOperatorRes paidOut{};
  CurrencyAmountsByOperatorRes currency{};
  DailyAmountsByVATRes byVat{};
  DailyAvailableAmountsRes available{};
  DailyCurrencyRes dailyCurrency{};
  const std::u16string digits = u"594123456789";
  h.model_([](CeldraRegisterModel& m) {
    m.operators[3] = {"Op 3", "3333"};
    m.operators[7] = {"Op 7", "7777"};
    m.cash = 100;
  });
  struct Case {
    const char* name;
    std::function<bool()> run;
    std::uint8_t cmd;
    std::string data;
  };
  const Case cases[] = {
      {"IFD51", [&] { return EXPORT(h, IFD51)(&status, &message); }, ' ', ""},
      {"IFD39", [&] { return EXPORT(h, IFD39)('1', &header, &message); }, 'i', "H;1;"},
      {"IFD97", [&] { return EXPORT(h, IFD97)(7, &department, &message); }, 'g', "07"},
      {"IFD82", [&] { return EXPORT(h, IFD82)(1, &oper, &message); }, 'j', "1"},
      {"IFD21", [&] { return EXPORT(h, IFD21)(u"050324", &z, &message); }, 'Z', "1;050324"},
      {"IFD68", [&] { return EXPORT(h, IFD68)(u"050324", &z, &message); }, 'Z', "2;050324"},
      {"IFD21 null date", [&] { return EXPORT(h, IFD21)(nullptr, &z, &message); }, 'Z', "1;"},
      {"IFD1", [&] { return EXPORT(h, IFD1)(&available, &message); }, 'n', "0"},
      {"IFD45", [&] { return EXPORT(h, IFD45)(&dailyCurrency, &message); }, 'n', "7"},
      {"IFD19", [&] { return EXPORT(h, IFD19)(3, &counters, &message); }, 'o', "5;03"},
      {"IFD26", [&] { return EXPORT(h, IFD26)(12, &paidOut, &message); }, 'o', "3;12"},
      {"IFD6", [&] { return EXPORT(h, IFD6)(u"7", &currency, &message); }, 'o', "7;07"},
      {"IFD41", [&] { return EXPORT(h, IFD41)(&byVat, &message); }, 'm', ""},
      {"IFD66", [&] { return EXPORT(h, IFD66)(1, nullptr, '1', &message); }, '.', "1;0;1"},
      {"IFD50", [&] { return EXPORT(h, IFD50)(u"Multumim", &message); }, '7', "Multumim" + std::string(56, ' ')},
      {"IFD35", [&] { return EXPORT(h, IFD35)('2', 12, digits.c_str(), &message); }, 'Q',
       "P;2;12;594123456789" + std::string(88, ' ')},
      {"IFD30", [&] { return EXPORT(h, IFD30)(&message); }, '/', ""},
      {"IFD16", [&] { return EXPORT(h, IFD16)(1, nullptr, -20, nullptr, &message); }, ';', "1;0;-20.00"},
      {"IFD16 text", [&] { return EXPORT(h, IFD16)(1, u"", 5.5, u"Fond", &message); }, ';',
       "1;    ;0;5.50@Fond" + std::string(60, ' ')},
      {"IFD8", [&] { return EXPORT(h, IFD8)(&message); }, '*', ""},
      {"IFD32", [&] { return EXPORT(h, IFD32)(&message); }, '+', ""},
      {"IFD59", [&] { return EXPORT(h, IFD59)(&message); }, ':', ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    message = nullptr;
    EXPECT_TRUE(c.run());
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(std::string(message), kSuccess);
    const CeldraFrame frame = h.last();
    EXPECT_EQ(frame.cmd, c.cmd);
    EXPECT_EQ(frame.data, c.data);
  }
  h.model_([](CeldraRegisterModel& m) { EXPECT_EQ(m.cash, 85.5); });
}

TEST(IfdRegisterExports, EachCommandSendsItsData) {
  InOwnProcess([] {
    Host h;
    CheckCommandData(h);
  });
}

TEST(IfdRegisterExports, TheSecondBuildAndItsUnderscoreNamesBehaveAlike) {
  InOwnProcess([] {
    Host h(CELDRA32_LIBRARY_PATH, "_");
    CheckCommandData(h);
  });
}

// ---- Records ----------------------------------------------------------------

TEST(IfdRegisterExports, DateThatIsNotSixDigitsIsRefusedWithoutSendingIt) {
  const struct {
    const char* path;
    const char* prefix;
  } builds[] = {{CELDRA_LIBRARY_PATH, ""}, {CELDRA32_LIBRARY_PATH, "_"}};
  for (const auto& build : builds) {
    SCOPED_TRACE(build.path);
    InOwnProcess([&] {
      Host h(build.path, build.prefix);
      h.model_([](CeldraRegisterModel& m) { m.zOfDate["050324"] = {12, 14}; });
      const std::string refused = "Unul sau mai multi parametri sunt nevalizi:\r\ndata invalida: ";
      const struct {
        const char16_t* date;
        const char* shown;
      } cases[] = {{u"01;01;24", "01;01;24"}, {u"0101240", "0101240"}, {u"5.3.24", "5.3.24"}};
      for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        const std::size_t frames = h.frameCount();
        int32_t z = -1;
        const char* message = nullptr;
        EXPECT_FALSE(EXPORT(h, IFD21)(c.date, &z, &message));
        EXPECT_EQ(std::string(message), refused + c.shown);
        message = nullptr;
        EXPECT_FALSE(EXPORT(h, IFD68)(c.date, &z, &message));
        EXPECT_EQ(std::string(message), refused + c.shown);
        EXPECT_EQ(z, -1);
        EXPECT_EQ(h.frameCount(), frames);  // no 'Z' command went out
      }

      int32_t z = -1;
      const char* message = nullptr;
      ASSERT_TRUE(EXPORT(h, IFD21)(u"050324", &z, &message)) << message;
      EXPECT_EQ(std::string(message), kSuccess);
      EXPECT_EQ(z, 12);
      EXPECT_EQ(h.last().data, "1;050324");
      ASSERT_TRUE(EXPORT(h, IFD68)(u"050324", &z, &message)) << message;
      EXPECT_EQ(z, 14);
      EXPECT_EQ(h.last().data, "2;050324");
    });
  }
}

TEST(IfdRegisterExports, RecordsAreFilledInReplyOrder) {
  InOwnProcess([] {
    Host h;
    const char* message = nullptr;
    h.emulator.withDevice([](testsupport::CeldraDevice& d) {
      d.state().nonFiscalReceiptOpen = true;
      d.state().lastReceiptNumber = 41;
      d.state().totalReceipts = 1041;
      d.state().lastZNumber = 88;
    });
    h.model_([](CeldraRegisterModel& m) {
      m.status[1] = 0x04;  // blockingAfter24Hours
      m.status[6] = 0x10;  // nearPaperEnd
      m.cash = 150.75;
      m.lastZValue = 2500;
    });

    StatusRes status{};
    ASSERT_TRUE(EXPORT(h, IFD51)(&status, &message)) << message;
    StatusRes expected{};
    expected.blockingAfter24Hours = 1;
    expected.openedNonFiscalReceipt = 1;
    expected.fmFiscalized = 1;
    expected.nearPaperEnd = 1;
    EXPECT_EQ(0, std::memcmp(&status, &expected, sizeof status));

    VATNumRes vatNum{};
    ASSERT_TRUE(EXPORT(h, IFD40)(&vatNum, &message));
    testdriver::ExpectModelVatNumber(vatNum);

    VATratesRes rates{};
    ASSERT_TRUE(EXPORT(h, IFD22)(&rates, &message));
    EXPECT_EQ(rates.vATrateA, 19);
    EXPECT_EQ(rates.vATrateB, 9);
    EXPECT_EQ(rates.vATrateC, 5);
    EXPECT_EQ(rates.vATrateD, 0);

    HeaderRes header{};
    ASSERT_TRUE(EXPORT(h, IFD39)('1', &header, &message));
    EXPECT_EQ(header.headerKind, 'H');
    EXPECT_EQ(header.optionHeaderLine, 0x31u);
    EXPECT_STREQ(header.headerText, "SC EXEMPLU SRL");

    DepartmentRes d{};
    ASSERT_TRUE(EXPORT(h, IFD97)(7, &d, &message));
    testdriver::ExpectModelDepartmentSeven(d);

    OperatorNamePasswordRes oper{};
    ASSERT_TRUE(EXPORT(h, IFD82)(1, &oper, &message));
    EXPECT_EQ(oper.operNum, 1);
    EXPECT_STREQ(oper.operName, "Operator 1");
    EXPECT_STREQ(oper.operPass, "0000");

    LastAndTotalReceiptNumRes receipts{};
    ASSERT_TRUE(EXPORT(h, IFD81)(&receipts, &message));
    EXPECT_EQ(receipts.lastReceiptNum, 41);
    EXPECT_EQ(receipts.totalReceiptCounter, 1041);

    CurrentReceiptInfoRes current{};
    ASSERT_TRUE(EXPORT(h, IFD83)(&current, &message));
    EXPECT_EQ(current.option0, 0x30u);
    EXPECT_STREQ(current.text1, "000");
    EXPECT_EQ(current.optionPaymentInitiated, 0x30u);
    EXPECT_EQ(current.number16, 42);

    LastDailyReportInfoRes daily{};
    ASSERT_TRUE(EXPORT(h, IFD84)(&daily, &message));
    EXPECT_STREQ(daily.lastReportText, "Z");
    EXPECT_EQ(daily.lastZReportNumber, 88);
    EXPECT_EQ(daily.lastReportValue, 2500);

    DailyAvailableAmountsRes available{};
    ASSERT_TRUE(EXPORT(h, IFD1)(&available, &message));
    EXPECT_EQ(available.amount1, 150.75);
    EXPECT_EQ(available.amount2, 2.25);
    EXPECT_EQ(available.amount10, 10.25);
    GeneralDailyRegistersRes general{};
    ASSERT_TRUE(EXPORT(h, IFD70)(&general, &message));
    EXPECT_EQ(general.register1, 1.25);
    EXPECT_EQ(general.register7, 7.25);
    DailyRARes ra{};
    ASSERT_TRUE(EXPORT(h, IFD69)(&ra, &message));
    EXPECT_EQ(ra.amount11, 11.25);
    DailyPORes po{};
    ASSERT_TRUE(EXPORT(h, IFD76)(&po, &message));
    EXPECT_EQ(po.amount1, 1.25);
    DailyReceivedSalesAmountsRes sales{};
    ASSERT_TRUE(EXPORT(h, IFD23)(&sales, &message));
    EXPECT_EQ(sales.amount10, 10.25);
    DailyCountersRes counters{};
    ASSERT_TRUE(EXPORT(h, IFD37)(&counters, &message));
    EXPECT_EQ(counters.counter1, 1.25);
    EXPECT_EQ(counters.counter3, 3.25);
    EXPECT_STREQ(counters.text4, "050324");
    DailyCurrencyRes currency{};
    ASSERT_TRUE(EXPORT(h, IFD45)(&currency, &message));
    EXPECT_EQ(currency.amount4, 4.25);
    DailyGeneralRegistersByOperatorRes og{};
    ASSERT_TRUE(EXPORT(h, IFD63)(12, &og, &message));
    EXPECT_EQ(og.register8, 1208.25);
    DailyRAbyOperatorRes ora{};
    ASSERT_TRUE(EXPORT(h, IFD38)(1, &ora, &message));
    EXPECT_EQ(ora.amount1, 101.25);
    EXPECT_STREQ(ora.text12, "RA");
    DailyPObyOperatorRes opo{};
    ASSERT_TRUE(EXPORT(h, IFD26)(1, &opo, &message));
    EXPECT_EQ(opo.amount12, 112.25);
    DailyReceivedSalesAmountsByOperatorRes osales{};
    ASSERT_TRUE(EXPORT(h, IFD44)(1, &osales, &message));
    EXPECT_EQ(osales.amount11, 111.25);
    DailyCountersByOperatorRes ocounters{};
    ASSERT_TRUE(EXPORT(h, IFD19)(1, &ocounters, &message));
    EXPECT_EQ(ocounters.counter1, 101.25);
    EXPECT_STREQ(ocounters.text3, "OP1");
    DailyReturnedChangeAmountsByOperatorRes change{};
    ASSERT_TRUE(EXPORT(h, IFD74)(1, &change, &message));
    EXPECT_EQ(h.last().data, "6;01");
    EXPECT_EQ(change.amount11, 111.25);
    CurrencyAmountsByOperatorRes ocurrency{};
    ASSERT_TRUE(EXPORT(h, IFD6)(u"1", &ocurrency, &message));
    EXPECT_STREQ(ocurrency.text1, "RON");
    EXPECT_EQ(ocurrency.amount2, 102.25);
    EXPECT_EQ(ocurrency.amount5, 105.25);
    DailyAmountsByVATRes vat{};
    ASSERT_TRUE(EXPORT(h, IFD41)(&vat, &message));
    EXPECT_EQ(vat.amount0, 10.5);
    EXPECT_EQ(vat.amount5, 63);
    EXPECT_EQ(std::string(message), kSuccess);
  });
}

// ---- Field counts -----------------------------------------------------------

TEST(IfdRegisterExports, TooFewFieldsFailAndSurplusFieldsAreIgnored) {
  InOwnProcess([] {
    Host h;
    const char* message = nullptr;
    StatusRes status{};
    const char* text = "unchanged";
    VATNumRes vatNum{};
    VATratesRes rates{};
    DepartmentRes department{};
    CurrentReceiptInfoRes current{};
    DailyCountersRes counters{};
    DailyPObyOperatorRes paidOut{};
    int32_t z = -1;
    struct Case {
      const char* name;
      std::uint8_t cmd;
      std::function<bool()> run;
      std::string count;  // after too few fields
    };
    const Case cases[] = {
        {"IFD51", ' ', [&] { return EXPORT(h, IFD51)(&status, &message); }, "0"},
        {"IFD72", '!', [&] { return EXPORT(h, IFD72)(&text, &message); }, "0"},
        {"IFD25", '`', [&] { return EXPORT(h, IFD25)(&text, &message); }, "0"},
        {"IFD40", 'a', [&] { return EXPORT(h, IFD40)(&vatNum, &message); }, "2"},
        {"IFD22", 'b', [&] { return EXPORT(h, IFD22)(&rates, &message); }, "5"},
        {"IFD97", 'g', [&] { return EXPORT(h, IFD97)(7, &department, &message); }, "9"},
        {"IFD83", 'r', [&] { return EXPORT(h, IFD83)(&current, &message); }, "16"},
        {"IFD37", 'n', [&] { return EXPORT(h, IFD37)(&counters, &message); }, "4"},
        {"IFD26", 'o', [&] { return EXPORT(h, IFD26)(12, &paidOut, &message); }, "12"},
        {"IFD21", 'Z', [&] { return EXPORT(h, IFD21)(u"050324", &z, &message); }, "1"},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      h.model_([&](CeldraRegisterModel& m) { m.shapes[c.cmd] = {1, 0, std::nullopt}; });
      EXPECT_FALSE(c.run());
      EXPECT_EQ(std::string(message), kInvalidOutput + c.count);
      h.model_([&](CeldraRegisterModel& m) { m.shapes[c.cmd] = {0, 4, std::nullopt}; });
      EXPECT_TRUE(c.run());
      EXPECT_EQ(std::string(message), kSuccess);
      h.model_([&](CeldraRegisterModel& m) { m.shapes.clear(); });
    }
    // The status field merely short (five bytes) also gives 0.
    h.emulator.queueReply(Reply::Data("\x80\x80\x82\x80\x80"));
    status.openedFiscalReceipt = 7;
    EXPECT_FALSE(EXPORT(h, IFD51)(&status, &message));
    EXPECT_EQ(std::string(message), kInvalidOutput + "0");
    EXPECT_EQ(status.openedFiscalReceipt, 7);
    // Surplus fields left the records as the first fields give them.
    EXPECT_EQ(rates.vATrateA, 19);
    EXPECT_EQ(rates.alteTaxeF, 0);
    EXPECT_EQ(paidOut.amount12, 1212.25);
    EXPECT_EQ(z, 0);
  });
}

// ---- Conversions --------------------------------------------------------------

TEST(IfdRegisterExports, ANonNumberFieldEndsTheExportWithTheConversionText) {
  InOwnProcess([] {
    Host h;
    const char* message = nullptr;
    h.model_([](CeldraRegisterModel& m) { m.shapes['g'].replace = std::make_pair(3u, std::string("abc")); });
    DepartmentRes d{};
    EXPECT_FALSE(EXPORT(h, IFD97)(7, &d, &message));
    EXPECT_EQ(std::string(message), "Exceptie la executia functiei: IFD97\r\nstod");
    EXPECT_EQ(d.depNum, 7);
    EXPECT_STREQ(d.depName, "PAINE");
    EXPECT_EQ(d.optionVATClass, 0x42u);
    EXPECT_EQ(d.turnover, 0);

    h.model_([](CeldraRegisterModel& m) {
      m.cash = 3.5;
      m.shapes['n'].replace = std::make_pair(3u, std::string("1e999"));
    });
    DailyAvailableAmountsRes a{};
    EXPECT_FALSE(EXPORT(h, IFD1)(&a, &message));
    EXPECT_EQ(std::string(message), "Exceptie la executia functiei: IFD1\r\nstod");
    EXPECT_EQ(a.amount1, 3.5);
    EXPECT_EQ(a.amount2, 2.25);
    EXPECT_EQ(a.amount3, 0);

    // Field 0 of a register reply is never converted.
    h.model_([](CeldraRegisterModel& m) { m.shapes['n'].replace = std::make_pair(0u, std::string("x")); });
    EXPECT_TRUE(EXPORT(h, IFD1)(&a, &message));
    EXPECT_EQ(std::string(message), kSuccess);

    // The Z numbers of a date are read as strtol reads them.
    struct Case {
      const char* data;
      int32_t z;
    };
    const Case cases[] = {{"1;0012", 12}, {"1;;", 0}, {"1;abc", 0}, {"1; 7x", 7}, {"1;99999999999", 2147483647}};
    for (const auto& c : cases) {
      SCOPED_TRACE(c.data);
      h.emulator.queueReply(Reply::Data(c.data));
      int32_t z = -1;
      EXPECT_TRUE(EXPORT(h, IFD21)(u"050324", &z, &message));
      EXPECT_EQ(std::string(message), kSuccess);
      EXPECT_EQ(z, c.z);
      h.emulator.queueReply(Reply::Data(c.data));
      z = -1;
      EXPECT_TRUE(EXPORT(h, IFD68)(u"050324", &z, &message));
      EXPECT_EQ(z, c.z);
    }

    // A null output is refused before anything is written through it.
    EXPECT_FALSE(EXPORT(h, IFD51)(nullptr, &message));
    EXPECT_EQ(std::string(message), "Exceptie la executia functiei: IFD51\r\nParametru de iesire nul!");
  });
}

TEST(IfdRegisterExports, ResultsAreTheSameUnderAHostLocaleWithDecimalCommas) {
  InOwnProcess([] {
    ASSERT_NE(std::setlocale(LC_ALL, "ro_RO.UTF-8"), nullptr) << "the ro_RO.UTF-8 locale is missing";
    std::locale::global(std::locale("ro_RO.UTF-8"));
    Host h;
    const char* message = nullptr;
    h.model_([](CeldraRegisterModel& m) { m.cash = 100; });
    VATratesRes rates{};
    ASSERT_TRUE(EXPORT(h, IFD22)(&rates, &message)) << message;
    EXPECT_EQ(rates.vATrateA, 19);
    h.emulator.queueReply(Reply::Fields({"19.50", "9.25", "5", "0", "0", "0.75"}));
    ASSERT_TRUE(EXPORT(h, IFD22)(&rates, &message)) << message;
    EXPECT_EQ(rates.vATrateA, 19.5);
    EXPECT_EQ(rates.vATrateB, 9.25);
    EXPECT_EQ(rates.alteTaxeF, 0.75);
    ASSERT_TRUE(EXPORT(h, IFD16)(1, nullptr, -20.5, nullptr, &message)) << message;
    EXPECT_EQ(h.last().data, "1;0;-20.50");
    ASSERT_TRUE(EXPORT(h, IFD66)(1, nullptr, '1', &message)) << message;
    ASSERT_TRUE(EXPORT(h, IFD35)('2', 1234567, nullptr, &message)) << message;
    EXPECT_EQ(h.last().data, "P;2;1.23457e+06;");
    DailyAvailableAmountsRes a{};
    ASSERT_TRUE(EXPORT(h, IFD1)(&a, &message)) << message;
    EXPECT_EQ(a.amount1, 79.5);
    EXPECT_EQ(a.amount2, 2.25);
    // A number with a comma is read as far as the point would be.
    h.emulator.queueReply(Reply::Fields({"1,5", "9", "5", "0", "0", "0"}));
    ASSERT_TRUE(EXPORT(h, IFD22)(&rates, &message)) << message;
    EXPECT_EQ(rates.vATrateA, 1);
  });
}

// ---- Lifetime of texts ----------------------------------------------------------

TEST(IfdRegisterExports, TextsStayValidUntilTheNextDeviceCommand) {
  InOwnProcess([] {
    Host h;
    const char* message = nullptr;
    const char* version = nullptr;
    ASSERT_TRUE(EXPORT(h, IFD72)(&version, &message));
    // Calls that send nothing to the device leave the text alone.
    h.lib.function<std::int32_t()>("IRC1")();
    h.lib.function<void(std::int32_t)>("IRC50")(3);
    EXPECT_STREQ(version, "CELDRA FP 1.02 11032024");
    EXPECT_EQ(std::string(message), kSuccess);

    const char* serial = nullptr;
    ASSERT_TRUE(EXPORT(h, IFD25)(&serial, &message));
    EXPECT_STREQ(serial, "CD00012345");

    // A failed command writes no output: the caller's pointer is untouched.
    h.model_([](CeldraRegisterModel& m) { m.shapes['`'].dropFields = 1; });
    const char* before = serial;
    EXPECT_FALSE(EXPORT(h, IFD25)(&serial, &message));
    EXPECT_EQ(serial, before);
    // The failure text itself lasts until the next device command.
    const std::string failure = message;
    h.lib.function<std::int32_t()>("IRC1")();
    EXPECT_EQ(std::string(message), failure);

    // A device refusal gives the device's own text.
    EXPECT_FALSE(EXPORT(h, IFD30)(&message));  // no non-fiscal receipt open
    EXPECT_NE(std::string(message).find("(0x32) Illegal command"), std::string::npos) << message;
    ASSERT_TRUE(EXPORT(h, IFD66)(1, nullptr, '1', &message));
    EXPECT_FALSE(EXPORT(h, IFD66)(1, nullptr, '1', &message));
    EXPECT_NE(std::string(message).find("(0x36) Opened non-fiscal receipt"), std::string::npos) << message;
    // Data over 220 characters never reach the device.
    const std::size_t frames = h.frameCount();
    const std::u16string longText(221, u'y');
    EXPECT_FALSE(EXPORT(h, IFD50)(longText.c_str(), &message));
    EXPECT_EQ(h.frameCount(), frames);
  });
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
