// The identity, status and daily register reads and the non-fiscal receipt
// and printer commands of the device command object, over the serial
// channel against the device emulator: the data each command sends, the
// records filled in reply order, field counts, conversion failures.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>

#include "driver/link/cfg.h"
#include "driver/link/fiscal_device.h"
#include "driver/link/serial_channel.h"
#include "tests/driver/settings_guard.h"
#include "tests/driver/register_model_records.h"
#include "tests/support/celdra_emulator.h"
#include "tests/support/celdra_emulator_registers.h"

namespace {
namespace VORNAK_UNITY_ID {

using testsupport::CeldraEmulator;
using testsupport::CeldraFrame;
using testsupport::CeldraRegisterModel;
using testsupport::Reply;

const std::string kInvalidOutput = "Numar incorect de parametri de iesire primiti: ";

class RegistersTest : public ::testing::Test {
 protected:
  RegistersTest() {
    // The device always answers, at once: patient time-outs cost nothing,
    // and a loaded machine never makes a late answer look like silence.
    CFG::SERIAL_READ_TIMEOUT_PING.set(10000);
    CFG::SERIAL_READ_TIMEOUT_DEFAULT.set(10000);
    CFG::SERIAL_WRITE_TIMEOUT_DEFAULT.set(10000);
    CFG::SetText(CFG::SERIAL_PORT, emulator.portPath().c_str());
    model = testsupport::InstallRegisterHandlers(emulator);
    engine = std::make_unique<CommandEngine>(std::make_unique<DeviceCommunicator>(std::make_unique<SerialChannel>()));
    device = std::make_unique<FiscalDevice>(*engine);
  }
  // The last frame the device received.
  CeldraFrame last() {
    auto frames = emulator.frames();
    return frames.empty() ? CeldraFrame{} : frames.back();
  }
  template <typename Fn>
  void withModel(Fn&& fn) {
    testsupport::WithRegisters(emulator, model, fn);
  }
  std::string error() { return device->getExceptionString(); }

  testdriver::SettingsGuard guard;
  CeldraEmulator emulator;
  std::shared_ptr<CeldraRegisterModel> model;
  std::unique_ptr<CommandEngine> engine;
  std::unique_ptr<FiscalDevice> device;
};

TEST_F(RegistersTest, EachReadSendsItsCommandAndData) {
  StatusRes status{};
  const char* text = nullptr;
  VATNumRes vatNum{};
  VATratesRes rates{};
  HeaderRes header{};
  DepartmentRes department{};
  OperatorNamePasswordRes oper{};
  LastAndTotalReceiptNumRes receipts{};
  CurrentReceiptInfoRes current{};
  LastDailyReportInfoRes daily{};
  int z = -1;
  DailyAvailableAmountsRes available{};
  DailyCountersByOperatorRes counters{};
  DailyPObyOperatorRes paidOut{};
  CurrencyAmountsByOperatorRes currency{};
  DailyAmountsByVATRes byVat{};
  DailyCurrencyRes dailyCurrency{};
  struct Case {
    const char* name;
    std::function<bool()> run;
    std::uint8_t cmd;
    std::string data;
  };
  const Case cases[] = {
      {"IFD51", [&] { return device->IFD51(status); }, ' ', ""},
      {"IFD72", [&] { return device->IFD72(text); }, '!', ""},
      {"IFD25", [&] { return device->IFD25(text); }, '`', ""},
      {"IFD40", [&] { return device->IFD40(vatNum); }, 'a', ""},
      {"IFD22", [&] { return device->IFD22(rates); }, 'b', ""},
      {"IFD39", [&] { return device->IFD39(OptionHeaderLine{'1'}, header); }, 'i', "H;1;"},
      {"IFD39 absent line", [&] { return device->IFD39(OptionHeaderLine{}, header); }, 'i', "H;;"},
      {"IFD97", [&] { return device->IFD97(7, department); }, 'g', "07"},
      {"IFD82", [&] { return device->IFD82(1, oper); }, 'j', "1"},
      {"IFD81", [&] { return device->IFD81(receipts); }, 'q', ""},
      {"IFD83", [&] { return device->IFD83(current); }, 'r', ""},
      {"IFD84", [&] { return device->IFD84(daily); }, 's', ""},
      {"IFD21", [&] { return device->IFD21(L"050324", z); }, 'Z', "1;050324"},
      {"IFD68", [&] { return device->IFD68(L"050324", z); }, 'Z', "2;050324"},
      {"IFD1", [&] { return device->IFD1(available); }, 'n', "0"},
      {"IFD45", [&] { return device->IFD45(dailyCurrency); }, 'n', "7"},
      {"IFD19", [&] { return device->IFD19(3, counters); }, 'o', "5;03"},
      {"IFD26", [&] { return device->IFD26(12, paidOut); }, 'o', "3;12"},
      {"IFD6", [&] { return device->IFD6(L"7", currency); }, 'o', "7;07"},
      {"IFD41", [&] { return device->IFD41(byVat); }, 'm', ""},
  };
  withModel([](CeldraRegisterModel& m) {
    m.operators[3] = {"Op 3", "3333"};
    m.operators[7] = {"Op 7", "7777"};
  });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.run();  // an unknown department or operator is refused; the data are what count
    const CeldraFrame frame = last();
    EXPECT_EQ(frame.kind, CeldraFrame::Kind::Frame);
    EXPECT_EQ(frame.cmd, c.cmd);
    EXPECT_EQ(frame.data, c.data);
  }
  // A null date writes nothing after the ';'.
  device->IFD21(nullptr, z);
  EXPECT_EQ(last().data, "1;");
  device->IFD68(nullptr, z);
  EXPECT_EQ(last().data, "2;");
}

TEST_F(RegistersTest, StatusFlagsComeFromTheirBits) {
  StatusRes status{};
  withModel([](CeldraRegisterModel& m) { m.status = {0, 0, 0, 0, 0, 0, 0}; });
  emulator.withDevice([](testsupport::CeldraDevice& d) { d.state().fiscalReceiptOpen = true; });
  ASSERT_TRUE(device->IFD51(status)) << error();
  StatusRes expected{};
  expected.openedFiscalReceipt = 1;
  EXPECT_EQ(0, std::memcmp(&status, &expected, sizeof status));

  // Every listed bit set, bit 7 and the unread bits too: the 38 flags all 1;
  // the unread bits alone: all 0.
  withModel([](CeldraRegisterModel& m) { m.status = {0x7F, 0x7F, 0x6F, 0x7F, 0x7B, 0x33, 0x10}; });
  emulator.withDevice([](testsupport::CeldraDevice& d) {
    d.state().fiscalReceiptOpen = false;
    d.state().nonFiscalReceiptOpen = true;
  });
  ASSERT_TRUE(device->IFD51(status));
  const auto* flags = reinterpret_cast<const std::uint8_t*>(&status);
  for (std::size_t i = 0; i < sizeof status; ++i) EXPECT_EQ(flags[i], i == 15 ? 0 : 1) << "flag " << i;
  withModel([](CeldraRegisterModel& m) { m.status = {0, 0, 0x10, 0, 0x04, 0x4C, 0x6F}; });
  emulator.withDevice([](testsupport::CeldraDevice& d) { d.state().nonFiscalReceiptOpen = false; });
  ASSERT_TRUE(device->IFD51(status));
  for (std::size_t i = 0; i < sizeof status; ++i) EXPECT_EQ(flags[i], 0) << "flag " << i;
}

TEST_F(RegistersTest, StatusNeedsSixBytes) {
  StatusRes status{};
  status.fmReadOnly = 7;
  emulator.queueReply(Reply::Data("\x80\x80\x80\x80\x90\x80"));  // six bytes: nearPaperEnd 0
  ASSERT_TRUE(device->IFD51(status)) << error();
  EXPECT_EQ(status.nearPaperEnd, 0);
  EXPECT_EQ(status.drawerAutomaticOpening, 1);
  status.fmReadOnly = 7;
  for (const char* reply : {"\x81\x80\x80\x80\x80", "", "\x81\x80;\x80\x80\x80\x80\x80"}) {
    emulator.queueReply(Reply::Data(reply));
    EXPECT_FALSE(device->IFD51(status));
    EXPECT_EQ(error(), kInvalidOutput + "0");
    EXPECT_EQ(status.fmReadOnly, 7);
  }
}

TEST_F(RegistersTest, IdentityRecordsInReplyOrder) {
  const char* text = nullptr;
  ASSERT_TRUE(device->IFD72(text));
  EXPECT_STREQ(text, "CELDRA FP 1.02 11032024");
  ASSERT_TRUE(device->IFD25(text));
  EXPECT_STREQ(text, "CD00012345");

  VATNumRes vatNum{};
  ASSERT_TRUE(device->IFD40(vatNum));
  testdriver::ExpectModelVatNumber(vatNum);

  VATratesRes rates{};
  ASSERT_TRUE(device->IFD22(rates));
  EXPECT_EQ(rates.vATrateA, 19.0);
  EXPECT_EQ(rates.vATrateB, 9.0);
  EXPECT_EQ(rates.vATrateC, 5.0);
  EXPECT_EQ(rates.alteTaxeF, 0.0);

  HeaderRes header{};
  ASSERT_TRUE(device->IFD39(OptionHeaderLine{'2'}, header));
  EXPECT_EQ(header.headerKind, 'H');
  EXPECT_EQ(header.optionHeaderLine, 0x32u);
  EXPECT_STREQ(header.headerText, "STR. MARE 1");

  DepartmentRes d{};
  ASSERT_TRUE(device->IFD97(7, d));
  testdriver::ExpectModelDepartmentSeven(d);

  OperatorNamePasswordRes oper{};
  ASSERT_TRUE(device->IFD82(12, oper));
  EXPECT_EQ(last().data, "12");
  EXPECT_EQ(oper.operNum, 12);
  EXPECT_STREQ(oper.operName, "Casier 12");
  EXPECT_STREQ(oper.operPass, "1234");

  emulator.withDevice([](testsupport::CeldraDevice& dev) {
    dev.state().lastReceiptNumber = 41;
    dev.state().totalReceipts = 1041;
    dev.state().lastZNumber = 88;
    dev.state().fiscalReceiptOpen = true;
  });
  LastAndTotalReceiptNumRes receipts{};
  ASSERT_TRUE(device->IFD81(receipts));
  EXPECT_EQ(receipts.lastReceiptNum, 41);
  EXPECT_EQ(receipts.totalReceiptCounter, 1041);

  LastDailyReportInfoRes daily{};
  withModel([](CeldraRegisterModel& m) { m.lastZValue = 1234.5; });
  ASSERT_TRUE(device->IFD84(daily));
  EXPECT_STREQ(daily.lastReportText, "Z");
  EXPECT_EQ(daily.lastZReportNumber, 88);
  EXPECT_EQ(daily.lastReportValue, 1234.5);

  CurrentReceiptInfoRes current{};
  ASSERT_TRUE(device->IFD83(current));
  EXPECT_EQ(current.option0, 0x31u);
  EXPECT_STREQ(current.text1, "000");
  EXPECT_EQ(current.optionPaymentInitiated, 0x30u);
  EXPECT_EQ(current.number16, 42);
  withModel([](CeldraRegisterModel& m) { m.paymentStarted = true; });
  ASSERT_TRUE(device->IFD83(current));
  EXPECT_EQ(current.optionPaymentInitiated, 0x31u);
}

TEST_F(RegistersTest, ZNumbersOfADateReadAsStrtol) {
  withModel([](CeldraRegisterModel& m) { m.zOfDate["050324"] = {12, 14}; });
  int z = -1;
  ASSERT_TRUE(device->IFD21(L"050324", z));
  EXPECT_EQ(z, 12);
  ASSERT_TRUE(device->IFD68(L"050324", z));
  EXPECT_EQ(z, 14);
  struct Case {
    const char* field;
    int expected;
  };
  const Case cases[] = {
      {"0012", 12}, {"", 0}, {"abc", 0}, {"  -7x", -7}, {"99999999999", 2147483647}, {"-99999999999", -2147483647 - 1},
      {"1.9", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    emulator.queueReply(Reply::Data(std::string("1;") + c.field + (*c.field ? "" : ";")));
    z = -1;
    ASSERT_TRUE(device->IFD21(L"050324", z)) << error();
    EXPECT_EQ(z, c.expected);
  }
  emulator.queueReply(Reply::Data("1"));
  z = -1;
  EXPECT_FALSE(device->IFD68(L"050324", z));
  EXPECT_EQ(error(), kInvalidOutput + "1");
  EXPECT_EQ(z, -1);
}

TEST_F(RegistersTest, DateThatIsNotSixDigitsIsRefusedBeforeSending) {
  withModel([](CeldraRegisterModel& m) { m.zOfDate["050324"] = {12, 14}; });
  const std::string refused = "Unul sau mai multi parametri sunt nevalizi:\r\ndata invalida: ";
  struct Case {
    const wchar_t* date;
    std::string shown;
  };
  const Case cases[] = {
      {L"01;01;24", "01;01;24"},  // would add fields to the command
      {L"0101240", "0101240"},    // seven digits
      {L"05032", "05032"},
      {L"", ""},
      {L"05032a", "05032a"},
      {L" 50324", " 50324"},
      // Full-width digits are not the device's digits.
      {L"\xFF10\xFF15\xFF10\xFF13\xFF12\xFF14",
       "\xEF\xBC\x90\xEF\xBC\x95\xEF\xBC\x90\xEF\xBC\x93\xEF\xBC\x92\xEF\xBC\x94"},
  };
  const std::size_t before = emulator.frames().size();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    int z = -1;
    EXPECT_FALSE(device->IFD21(c.date, z));
    EXPECT_EQ(error(), refused + c.shown);
    EXPECT_FALSE(device->IFD68(c.date, z));
    EXPECT_EQ(error(), refused + c.shown);
    EXPECT_EQ(z, -1);
  }
  EXPECT_EQ(emulator.frames().size(), before);  // nothing reached the device

  // Six digits go as they are, and the own error of a refusal does not stay.
  int z = -1;
  ASSERT_TRUE(device->IFD21(L"050324", z)) << error();
  EXPECT_EQ(z, 12);
  EXPECT_EQ(last().data, "1;050324");
  EXPECT_EQ(error(), "Succes!");
}

TEST_F(RegistersTest, TooFewFieldsWriteNothing) {
  struct Case {
    std::uint8_t cmd;
    std::size_t drop;
    std::function<bool()> run;
    std::string count;
  };
  VATNumRes vatNum{};
  DepartmentRes department{};
  VATratesRes rates{};
  CurrentReceiptInfoRes current{};
  DailyCountersRes counters{};
  DailyPObyOperatorRes paidOut{};
  const char* text = "unchanged";
  const Case cases[] = {
      {'a', 1, [&] { return device->IFD40(vatNum); }, "2"},
      {'g', 1, [&] { return device->IFD97(7, department); }, "9"},
      {'b', 1, [&] { return device->IFD22(rates); }, "5"},
      {'r', 1, [&] { return device->IFD83(current); }, "16"},
      {'n', 1, [&] { return device->IFD37(counters); }, "4"},
      {'o', 1, [&] { return device->IFD26(12, paidOut); }, "12"},
      {'!', 1, [&] { return device->IFD72(text); }, "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    withModel([&](CeldraRegisterModel& m) { m.shapes[c.cmd].dropFields = c.drop; });
    EXPECT_FALSE(c.run());
    EXPECT_EQ(error(), kInvalidOutput + c.count);
  }
  EXPECT_EQ(vatNum.vATNum, nullptr);
  EXPECT_EQ(department.depNum, 0);
  EXPECT_EQ(rates.vATrateA, 0);
  EXPECT_EQ(current.text1, nullptr);
  EXPECT_EQ(counters.counter1, 0);
  EXPECT_EQ(paidOut.amount1, 0);
  EXPECT_STREQ(text, "unchanged");
}

TEST_F(RegistersTest, ConversionFailureLeavesEarlierFieldsWritten) {
  withModel([](CeldraRegisterModel& m) { m.shapes['g'].replace = std::make_pair(3u, std::string("abc")); });
  DepartmentRes d{};
  EXPECT_THROW(device->IFD97(7, d), std::invalid_argument);
  EXPECT_EQ(d.depNum, 7);
  EXPECT_STREQ(d.depName, "PAINE");
  EXPECT_EQ(d.optionVATClass, 0x42u);
  EXPECT_EQ(d.turnover, 0);

  withModel([](CeldraRegisterModel& m) {
    m.cash = 3.5;
    m.shapes['n'].replace = std::make_pair(2u, std::string("1e999"));
  });
  DailyAvailableAmountsRes a{};
  EXPECT_THROW(device->IFD1(a), std::out_of_range);
  EXPECT_EQ(a.amount1, 3.5);  // the cash, written before the failure
  EXPECT_EQ(a.amount2, 0);
}

TEST_F(RegistersTest, DailyRegistersInReplyOrder) {
  withModel([](CeldraRegisterModel& m) { m.cash = 150.75; });
  DailyAvailableAmountsRes a{};
  ASSERT_TRUE(device->IFD1(a)) << error();
  EXPECT_EQ(a.amount1, 150.75);
  EXPECT_EQ(a.amount2, 2.25);
  EXPECT_EQ(a.amount10, 10.25);

  // Field 0 of an 'n' reply is never converted.
  withModel([](CeldraRegisterModel& m) { m.shapes['n'].replace = std::make_pair(0u, std::string("not a number")); });
  ASSERT_TRUE(device->IFD1(a)) << error();
  withModel([](CeldraRegisterModel& m) { m.shapes.clear(); });

  GeneralDailyRegistersRes g{};
  ASSERT_TRUE(device->IFD70(g));
  EXPECT_EQ(last().data, "1");
  EXPECT_EQ(g.register1, 1.25);
  EXPECT_EQ(g.register7, 7.25);
  DailyRARes ra{};
  ASSERT_TRUE(device->IFD69(ra));
  EXPECT_EQ(ra.amount11, 11.25);
  DailyPORes po{};
  ASSERT_TRUE(device->IFD76(po));
  EXPECT_EQ(last().data, "3");
  EXPECT_EQ(po.amount11, 11.25);
  DailyReceivedSalesAmountsRes sales{};
  ASSERT_TRUE(device->IFD23(sales));
  EXPECT_EQ(last().data, "4");
  EXPECT_EQ(sales.amount10, 10.25);
  DailyCountersRes counters{};
  ASSERT_TRUE(device->IFD37(counters));
  EXPECT_EQ(last().data, "5");
  EXPECT_EQ(counters.counter3, 3.25);
  EXPECT_STREQ(counters.text4, "050324");
  DailyCurrencyRes currency{};
  ASSERT_TRUE(device->IFD45(currency));
  EXPECT_EQ(currency.amount4, 4.25);

  DailyGeneralRegistersByOperatorRes og{};
  ASSERT_TRUE(device->IFD63(1, og));
  EXPECT_EQ(last().data, "1;01");
  EXPECT_EQ(og.register1, 101.25);
  EXPECT_EQ(og.register8, 108.25);
  DailyRAbyOperatorRes ora{};
  ASSERT_TRUE(device->IFD38(12, ora));
  EXPECT_EQ(last().data, "2;12");
  EXPECT_EQ(ora.amount11, 1211.25);
  EXPECT_STREQ(ora.text12, "RA");
  DailyPObyOperatorRes opo{};
  withModel([](CeldraRegisterModel& m) { m.shapes['o'].extraFields = 3; });
  ASSERT_TRUE(device->IFD26(12, opo));  // surplus fields are ignored
  EXPECT_EQ(opo.amount12, 1212.25);
  withModel([](CeldraRegisterModel& m) { m.shapes.clear(); });
  DailyReceivedSalesAmountsByOperatorRes osales{};
  ASSERT_TRUE(device->IFD44(1, osales));
  EXPECT_EQ(last().data, "4;01");
  EXPECT_EQ(osales.amount11, 111.25);
  DailyCountersByOperatorRes ocounters{};
  ASSERT_TRUE(device->IFD19(1, ocounters));
  EXPECT_EQ(ocounters.counter2, 102.25);
  EXPECT_STREQ(ocounters.text3, "OP1");
  DailyReturnedChangeAmountsByOperatorRes change{};
  ASSERT_TRUE(device->IFD74(1, change));
  EXPECT_EQ(last().data, "6;01");
  EXPECT_EQ(change.amount11, 111.25);
  CurrencyAmountsByOperatorRes ocurrency{};
  ASSERT_TRUE(device->IFD6(L"12", ocurrency));
  EXPECT_EQ(last().data, "7;12");
  EXPECT_STREQ(ocurrency.text1, "RON");
  EXPECT_EQ(ocurrency.amount2, 1202.25);
  EXPECT_EQ(ocurrency.amount5, 1205.25);
  DailyAmountsByVATRes vat{};
  ASSERT_TRUE(device->IFD41(vat));
  EXPECT_EQ(vat.amount0, 10.5);
  EXPECT_EQ(vat.amount5, 63);

  // An empty text field is read as an empty text.
  emulator.queueReply(Reply::Data("2;1;2;3;4;5;6;7;8;9;10;11;;"));
  ASSERT_TRUE(device->IFD38(1, ora)) << error();
  EXPECT_STREQ(ora.text12, "");
  EXPECT_EQ(ora.amount11, 11);
}

TEST_F(RegistersTest, DeviceRefusalGivesTheEngineText) {
  DepartmentRes d{};
  d.depNum = 5;
  ASSERT_FALSE(device->IFD97(99, d));  // unknown department: the device refuses
  EXPECT_NE(error().find("(0x32) Illegal command"), std::string::npos) << error();
  EXPECT_EQ(d.depNum, 5);
}

// ---- Non-fiscal receipt and printer commands ------------------------------

TEST_F(RegistersTest, PrinterCommandsSendTheirData) {
  const std::wstring digits = L"594123456789";
  struct Case {
    const char* name;
    std::function<bool()> run;
    std::uint8_t cmd;
    std::string data;
  };
  const Case cases[] = {
      {"IFD66", [&] { return device->IFD66(1, nullptr, NON_FISCAL_PRINT_TYPE_1); }, '.', "1;0;1"},
      {"IFD50", [&] { return device->IFD50(L"Multumim"); }, '7', "Multumim" + std::string(56, ' ')},
      {"IFD50 long", [&] { return device->IFD50(std::wstring(70, L'x').c_str()); }, '7', std::string(70, 'x')},
      {"IFD50 null", [&] { return device->IFD50(nullptr); }, '7', ""},
      {"IFD35", [&] { return device->IFD35(CODE_TYPE_2, 12, digits.c_str()); }, 'Q',
       "P;2;12;594123456789" + std::string(88, ' ')},
      {"IFD35 no type", [&] { return device->IFD35(OptionCodeType{}, 7, nullptr); }, 'Q', "P;;7;"},
      {"IFD30", [&] { return device->IFD30(); }, '/', ""},
      {"IFD66 empty password, type 0", [&] { return device->IFD66(2, L"", OptionNonFiscalPrintType{}); }, '.',
       "2;    ;0;"},
      {"IFD30 again", [&] { return device->IFD30(); }, '/', ""},
      {"IFD16", [&] { return device->IFD16(1, nullptr, 35, L"Fond"); }, ';', "1;0;35.00@Fond" + std::string(60, ' ')},
      {"IFD16 out", [&] { return device->IFD16(1, nullptr, -20, nullptr); }, ';', "1;0;-20.00"},
      {"IFD16 empty text", [&] { return device->IFD16(1, L"12", -0.5, L""); }, ';',
       "1;12  ;0;-0.50@" + std::string(64, ' ')},
      {"IFD8", [&] { return device->IFD8(); }, '*', ""},
      {"IFD32", [&] { return device->IFD32(); }, '+', ""},
      {"IFD59", [&] { return device->IFD59(); }, ':', ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(c.run()) << error();
    const CeldraFrame frame = last();
    EXPECT_EQ(frame.cmd, c.cmd);
    EXPECT_EQ(frame.data, c.data);
  }
  emulator.withDevice([&](testsupport::CeldraDevice& d) {
    const auto& journal = d.state().journal;
    ASSERT_EQ(journal.size(), 11u);
    EXPECT_EQ(journal[0], "Multumim" + std::string(56, ' '));
    EXPECT_EQ(journal[3], "BARCODE P;2;12;594123456789" + std::string(88, ' '));
    EXPECT_EQ(journal[10], "DUPLICATE 2");
  });
  withModel([](CeldraRegisterModel& m) { EXPECT_EQ(m.cash, 14.5); });
}

TEST_F(RegistersTest, PrinterCommandsReportTheDeviceRefusal) {
  EXPECT_FALSE(device->IFD30());  // nothing open
  EXPECT_NE(error().find("(0x32) Illegal command"), std::string::npos) << error();
  ASSERT_TRUE(device->IFD66(1, nullptr, NON_FISCAL_PRINT_TYPE_1));
  EXPECT_FALSE(device->IFD66(1, nullptr, NON_FISCAL_PRINT_TYPE_1));
  EXPECT_NE(error().find("(0x36) Opened non-fiscal receipt"), std::string::npos) << error();
  EXPECT_FALSE(device->IFD16(1, nullptr, -1, nullptr));  // more than the drawer holds
  EXPECT_NE(error().find("(0x38) Insufficient amount on hand"), std::string::npos) << error();
  // More than 220 characters never reach the device.
  const std::size_t before = emulator.frames().size();
  EXPECT_FALSE(device->IFD50(std::wstring(221, L'y').c_str()));
  EXPECT_EQ(emulator.frames().size(), before);
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
