#include "driver/receipts/comanda.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "driver/link/cfg.h"
#include "tests/receipts/caret_decode.h"
#include "tests/receipts/device_seam.h"
#include "tests/receipts/receipt_settings_guard.h"

namespace {
namespace VORNAK_UNITY_ID {

using testreceipts::DecodeLine;
using testsupport::Reply;

struct Sent {
  char command;
  std::string data;
  bool operator==(const Sent& other) const { return command == other.command && data == other.data; }
};

std::ostream& operator<<(std::ostream& os, const Sent& sent) {
  return os << "'" << sent.command << "' \"" << sent.data << "\"";
}

std::string Blanks(std::size_t n) { return std::string(n, ' '); }

class ComandaTest : public ::testing::Test {
 protected:
  ComandaTest() {
    // Subtotals are answered with the amount.
    model_.model.setHandler('3', [](const testsupport::CeldraFrame&, testsupport::CeldraDeviceState&) {
      return Reply::Fields({"12.50"});
    });
  }

  // Runs the command on the model device; what it sent, in order.
  std::vector<Sent> Run(Comanda& command, bool expected = true) {
    model_.model.clearFrames();
    command.device = &model_.device;
    EXPECT_EQ(command.ExecuteCommand(), expected) << model_.device.getExceptionString();
    std::vector<Sent> sent;
    for (const auto& frame : model_.commands()) sent.push_back({static_cast<char>(frame.cmd), frame.data});
    return sent;
  }

  std::unique_ptr<Comanda> Decode(const std::string& line) {
    auto decoded = DecodeLine(decoder_, line);
    EXPECT_NE(decoded.command, nullptr) << line << ": " << decoded.error;
    return std::move(decoded.command);
  }

  testreceipts::ReceiptSettingsGuard settings_;
  CommandDecoder decoder_;
  testreceipts::ModelDevice model_;
};

TEST_F(ComandaTest, CaretLinesSendTheirDeviceCommands) {
  const std::string sale = "Paine alba" + Blanks(20) + "`buc  ;";
  struct Case {
    std::string line;
    std::vector<Sent> sent;
  };
  const Case cases[] = {
      {"S^Paine alba^450^1000^buc^A^1", {{'1', sale + "A;4.50*1.000+0001.00"}}},
      {"S^Paine alba^450^1500^^C^6", {{'1', "Paine alba" + Blanks(20) + "`buc  ;C;4.50*1.500+0006.00"}}},
      {"S^Paine alba^-450^1000^buc^2^1", {{'<', sale + "B;-4.50*1.000+0001.00"}}},
      {"VS^Paine alba^450^1000^buc^A^1", {{'<', sale + "A;-4.50*1.000+0001.00"}}},
      {"S^" + std::string(35, 'N') + "^100^1000^bucati^A^1",
       {{'1', std::string(30, 'N') + "`buc  ;A;1.00*1.000+0001.00"}}},
      {"ST^", {{'3', "1;1"}}},
      {"P^1^2000", {{'5', "0;0;20.00;1"}}},
      {"P^9^1", {{'5', "8;0;0.01;1"}}},
      {"TL^Multumim", {{'7', "Multumim" + Blanks(56)}}},
      {"TL^", {{'7', Blanks(64)}}},
      {"MD^A^B", {{'7', "A" + Blanks(63)}, {'7', "B" + Blanks(63)}}},
      {"I^500", {{';', "1;    ;0;5.00"}}},
      {"O^5000", {{';', "1;    ;0;-50.00"}}},
      {"CF^RO123",
       {{'0', "1;    ;0;0;1;RO123" + Blanks(10) + ";" + Blanks(30) + ";" + Blanks(20) + ";" + Blanks(20) + ";" +
                  Blanks(20) + ";" + Blanks(20) + ";" + Blanks(30)}}},
      {"X^", {{'|', "X;"}}},
      {"Z^", {{'|', "Z;"}}},
      {"VB^", {{'9', ""}}},
      {"DS^", {{'*', ""}}},
      {"CB^1234567^1", {{'Q', "P;3;7;1234567" + Blanks(93)}}},
      {"CB^123456789012^2", {{'Q', "P;2;12;123456789012" + Blanks(88)}}},
  };
  for (const auto& c : cases) {
    auto command = Decode(c.line);
    if (command == nullptr) continue;
    EXPECT_EQ(Run(*command), c.sent) << c.line;
  }
}

TEST_F(ComandaTest, DiscountsAndMarkupsReachTheSaleAndTheSubtotal) {
  auto sale = Decode("S^Paine^450^1000^buc^A^1");
  auto discount = Decode("DP^1000");
  auto markup = Decode("MV^500");
  ASSERT_TRUE(sale && discount && markup);
  auto& target = dynamic_cast<ComandaVanzare&>(*sale);
  target.SetDiscount(dynamic_cast<ComandaDiscountProcent&>(*discount));
  EXPECT_EQ(Run(target)[0].data, "Paine" + Blanks(25) + "`buc  ;A;4.50*1.000,-10.00+0001.00");
  target.SetDiscount(dynamic_cast<ComandaAdaosValoare&>(*markup));
  EXPECT_EQ(Run(target)[0].data, "Paine" + Blanks(25) + "`buc  ;A;4.50*1.000,-10.00:5.00+0001.00");

  ComandaSubtotal subtotal;
  auto valueDiscount = Decode("DV^250");
  auto percentMarkup = Decode("MP^10000");
  subtotal.SetDiscount(dynamic_cast<ComandaDiscountValoare&>(*valueDiscount));
  subtotal.SetDiscount(dynamic_cast<ComandaAdaosProcent&>(*percentMarkup));
  EXPECT_EQ(subtotal.valoare.value, -250);
  EXPECT_EQ(subtotal.procent.value, 9999);
  EXPECT_EQ(Run(subtotal), (std::vector<Sent>{{'3', "1;1:-2.50,99.99"}}));
}

TEST_F(ComandaTest, SetDiscountReplacesAndChecks) {
  ComandaVanzare sale;
  ComandaDiscountProcent first;
  first.valoare.setValue(500);
  ComandaDiscountProcent second;
  second.valoare.setValue(1500);
  sale.SetDiscount(first);
  sale.SetDiscount(second);
  EXPECT_EQ(sale.procent.value, -1500);
  EXPECT_FALSE(sale.valoare.isSet);

  ComandaDiscountValoare unset;
  try {
    sale.SetDiscount(unset);
    ADD_FAILURE() << "an unset line was accepted";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Valoare vida pentru DISCOUNT VALORIC");
  }

  // The sale's own limits apply: a markup above the markup maximum.
  ComandaAdaosValoare markup;
  markup.valoare.setValue(200);
  CFG::ADAOS_VALOARE_MAX.set(100);
  ComandaVanzare limited;
  EXPECT_THROW(limited.SetDiscount(markup), std::invalid_argument);
  EXPECT_FALSE(limited.valoare.isSet);
}

TEST_F(ComandaTest, TextLinesWaitForTheDeviceBetweenThem) {
  ComandaTextLiber one;
  model_.model.clearFrames();
  EXPECT_EQ(Run(one).size(), 1u);
  EXPECT_EQ(model_.pings(), 0u);

  ComandaTextLiber three;
  three.linie1 = "a";
  three.linie2 = "b";
  three.linie3 = "c";
  EXPECT_EQ(Run(three).size(), 3u);
  EXPECT_EQ(model_.pings(), 2u);

  // A device that runs out of paper before the second line: the wait fails
  // and the second line is never sent.
  model_.model.setPingStatus('B');
  EXPECT_EQ(Run(three, false).size(), 1u);
  EXPECT_STREQ(model_.device.getExceptionString(), "Casa de marcat nu mai are hartie!\r\n");
}

TEST_F(ComandaTest, ReceiptStepsOfTheBuilders) {
  CFG::SetText(CFG::OPER_PASS, u"12");
  CFG::OPER_NUM.set(2);
  struct Case {
    int fiscalPrintType;
    int nonFiscalPrintType;
    std::string open;
    std::string openNonFiscal;
  };
  const Case cases[] = {
      {0, 0, "2;12  ;0;0;0", "2;12  ;0;0"},
      {2, 1, "2;12  ;0;0;2", "2;12  ;0;1"},
      {4, 2, "2;12  ;0;0;4", "2;12  ;0;0"},
      {3, 0, "2;12  ;0;0;0", "2;12  ;0;0"},
  };
  for (const auto& c : cases) {
    CFG::FISCAL_RECEIPT_PRINT_TYPE.set(c.fiscalPrintType);
    CFG::NON_FISCAL_RECEIPT_PRINT_TYPE.set(c.nonFiscalPrintType);
    auto open = decoder_.command_RO();
    EXPECT_EQ(open->id, CMD_OPEN_RECEIPT);
    EXPECT_EQ(Run(*open), (std::vector<Sent>{{'0', c.open}})) << c.fiscalPrintType;
    auto openNonFiscal = decoder_.command_RON();
    EXPECT_EQ(openNonFiscal->id, CMD_OPEN_NON_FISCAL_RECEIPT);
    EXPECT_EQ(Run(*openNonFiscal), (std::vector<Sent>{{'.', c.openNonFiscal}})) << c.nonFiscalPrintType;
  }
  struct Step {
    std::unique_ptr<Comanda> command;
    IDCommanda id;
    char sent;
  };
  Step steps[] = {
      {decoder_.command_RC(), CMD_CLOSE_RECEIPT, '8'},
      {decoder_.command_RCC(), CMD_CLOSE_CASH_PAY_BON_CURENT, '6'},
      {decoder_.command_RCP(), CMD_CLOSE_CASH_PAY_BON_PRECEDENT, '6'},
      {decoder_.command_RCN(), CMD_CLOSE_NON_FISCAL_RECEIPT, '/'},
      {decoder_.command_RCNP(), CMD_CLOSE_NON_FISCAL_RECEIPT, '/'},
      {decoder_.command_RXP(), CMD_CANCEL_BON_PRECEDENT, '9'},
      {decoder_.command_RXC(), CMD_CANCEL_BON_CURENT, '9'},
  };
  for (auto& step : steps) {
    EXPECT_EQ(step.command->id, step.id);
    EXPECT_EQ(Run(*step.command), (std::vector<Sent>{{step.sent, ""}})) << step.id;
  }
  ComandaRaportX_Departament departments;
  EXPECT_EQ(Run(departments), (std::vector<Sent>{{'v', "X"}}));
}

TEST_F(ComandaTest, ErrorsBecomeTheDeviceErrorText) {
  ComandaIntroducereNumerar cash;
  EXPECT_TRUE(Run(cash, false).empty());
  EXPECT_EQ(model_.device.ownError(),
            "Comanda Introducere Numerar In Sertar Argument invalid: Valoare vida pentru INTRODUCERE/RETRAGERE NUMERAR");
  ComandaScoatereNumerar cashOut;
  EXPECT_TRUE(Run(cashOut, false).empty());
  EXPECT_EQ(model_.device.ownError(),
            "Comanda Scoatere Numerar Din Sertar Argument invalid: Valoare vida pentru INTRODUCERE/RETRAGERE NUMERAR");

  struct Throwing : Comanda {
    explicit Throwing(int kind) : Comanda(CMD_PLATA), kind_(kind) {}
    bool InternalExecuteCommand() override {
      if (kind_ == 0) throw std::runtime_error("ceva");
      throw 7;
    }
    int kind_;
  };
  Throwing standard(0);
  Run(standard, false);
  EXPECT_EQ(model_.device.ownError(), "Comanda Plata: ceva");
  Throwing other(1);
  Run(other, false);
  EXPECT_EQ(model_.device.ownError(), "Comanda Plata: Exceptie necunoscuta!");

  // A subtotal answered with no number.
  model_.model.setHandler('3', [](const testsupport::CeldraFrame&, testsupport::CeldraDeviceState&) {
    return Reply::Fields({"abc"});
  });
  ComandaSubtotal subtotal;
  Run(subtotal, false);
  EXPECT_EQ(model_.device.ownError().rfind("Comanda Subtotal ", 0), 0u) << model_.device.ownError();
}

TEST_F(ComandaTest, ADeviceRefusalKeepsTheDeviceText) {
  model_.model.setDefaultReply(Reply::Ack('4', '0'));
  auto close = decoder_.command_RC();
  EXPECT_EQ(Run(*close, false).size(), 1u);
  EXPECT_NE(std::string(model_.device.getExceptionString()).find("(0x34) Opened fiscal receipt"), std::string::npos)
      << model_.device.getExceptionString();
}

TEST_F(ComandaTest, DiscountLinesNeverReachTheDevice) {
  ComandaDiscountProcent a;
  ComandaDiscountValoare b;
  ComandaAdaosProcent c;
  ComandaAdaosValoare d;
  for (Comanda* line : std::initializer_list<Comanda*>{&a, &b, &c, &d}) EXPECT_TRUE(Run(*line, false).empty());
}

TEST(IDCommandaTest, DisplayTexts) {
  EXPECT_EQ(IDCommandaToString(CMD_UNKNOWN), "Unknown Command");
  EXPECT_EQ(IDCommandaToString(static_cast<IDCommanda>(31)), "Unknown Command");
  EXPECT_EQ(IDCommandaToString(static_cast<IDCommanda>(-1)), "Unknown Command");
  EXPECT_EQ(IDCommandaToString(CMD_VANZARE), "Comanda Vanzare");
  EXPECT_EQ(IDCommandaToString(CMD_RAPORT_Z_DEPARTAMENT), "Comanda Raport Z Departament");
  EXPECT_EQ(IDCommandaToString(CMD_POS), "CMD_POS");
  EXPECT_EQ(IDCommandaToString(CMD_CLOSE_CASH_PAY_BON_PRECEDENT), "Close Fiscal Receipt Cash Pay - Bon Precedent");
  EXPECT_EQ(IDCommandaToString(CMD_NO), "CMD_NO");
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
