#include "driver/receipts/receipt_validation.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "driver/link/cfg.h"
#include "tests/receipts/receipt_settings_guard.h"

namespace {
namespace VORNAK_UNITY_ID {

std::unique_ptr<Comanda> Sale(int price, int quantity, char group = 'A') {
  auto sale = std::make_unique<ComandaVanzare>();
  sale->pret.setValue(price);
  sale->cantitate.setValue(quantity);
  sale->grupaTva.setValue(std::string(1, group));
  return sale;
}

// A correction of `price` (given positive; held negative as the decoder does).
std::unique_ptr<Comanda> Storno(int price, int quantity, char group = 'A') {
  auto correction = std::make_unique<ComandaStornoVanzare>();
  correction->pret.setValue(-price);
  correction->cantitate.setValue(quantity);
  correction->grupaTva.setValue(std::string(1, group));
  return correction;
}

std::unique_ptr<Comanda> Subtotal(std::optional<int> percent, std::optional<int> value) {
  auto subtotal = std::make_unique<ComandaSubtotal>();
  if (percent) subtotal->procent.setValue(*percent);
  if (value) subtotal->valoare.setValue(*value);
  return subtotal;
}

std::unique_ptr<Comanda> Payment(char type, std::optional<int> value) {
  auto payment = std::make_unique<ComandaPlata>();
  payment->tipPlata = type;
  payment->tipPlataSet = true;
  if (value) payment->valoare.setValue(*value);
  return payment;
}

ComandaPlata& PaymentAt(CommandList& list, std::size_t index) {
  auto it = list.begin();
  std::advance(it, index);
  return dynamic_cast<ComandaPlata&>(**it);
}

std::vector<int> Ids(const CommandList& list) {
  std::vector<int> ids;
  for (const auto& c : list) ids.push_back(c->id);
  return ids;
}

// The summary block, for group sums and adjustments given per group A..F.
std::string Summary(const std::string& heading, long long total, std::vector<long long> groups,
                    std::vector<long long> adjustments) {
  groups.resize(6);
  adjustments.resize(6);
  std::string text = heading + " Vanzari = " + std::to_string(total) + ", Plati = " + std::to_string(total) + "\r\n";
  for (int g = 0; g < 6; ++g) {
    char line[160];
    std::snprintf(line, sizeof line, "Val. grupa TVA[%d]=\t\t%12lld\t\tAdaos/Discount aplicat =\t\t%12lld\r\n", g + 1,
                  groups[g], adjustments[g]);
    text += line;
  }
  return text;
}

class ReceiptValidationTest : public ::testing::Test {
 protected:
  bool Validate() { return validator_.ValidateReceiptAmmounts(list_); }
  void Add(std::unique_ptr<Comanda> command) { list_.push_back(std::move(command)); }

  testreceipts::ReceiptSettingsGuard settings_;
  CommandList list_;
  std::string error_;
  std::string info_;
  ReceiptValidator validator_{error_, info_};
};

TEST_F(ReceiptValidationTest, SaleWithoutPaymentEqualsItsPayment) {
  Add(Sale(1000, 1000));
  ASSERT_TRUE(Validate()) << error_;
  EXPECT_EQ(info_,
            "Vanzarile si Platile sunt egale!  Vanzari = 1000, Plati = 1000\r\n"
            "Val. grupa TVA[1]=\t\t        1000\t\tAdaos/Discount aplicat =\t\t           0\r\n"
            "Val. grupa TVA[2]=\t\t           0\t\tAdaos/Discount aplicat =\t\t           0\r\n"
            "Val. grupa TVA[3]=\t\t           0\t\tAdaos/Discount aplicat =\t\t           0\r\n"
            "Val. grupa TVA[4]=\t\t           0\t\tAdaos/Discount aplicat =\t\t           0\r\n"
            "Val. grupa TVA[5]=\t\t           0\t\tAdaos/Discount aplicat =\t\t           0\r\n"
            "Val. grupa TVA[6]=\t\t           0\t\tAdaos/Discount aplicat =\t\t           0\r\n");
  EXPECT_EQ(error_, "");
}

TEST_F(ReceiptValidationTest, SmallDifferenceIsReconciledOnThePayment) {
  Add(Sale(1000, 1000));
  Add(Payment('1', 950));
  ASSERT_TRUE(Validate()) << error_;
  EXPECT_EQ(PaymentAt(list_, 1).valoare.value, 1000);
  EXPECT_EQ(info_, "ATENTIONARE!\r\nValoarea platii: 950, este diferita de suma vanzarilor calculate: 1000\r\n" +
                       Summary("Vanzarile si Platile au fost egalizate!", 1000, {1000}, {}));
}

TEST_F(ReceiptValidationTest, OverpaymentWithinTheThresholdLowersThePayment) {
  Add(Sale(1000, 1000));
  Add(Payment('0', 1099));
  ASSERT_TRUE(Validate()) << error_;
  EXPECT_EQ(PaymentAt(list_, 1).valoare.value, 1000);
}

TEST_F(ReceiptValidationTest, LargeDifferenceIsRefused) {
  Add(Sale(1000, 1000));
  Add(Payment('1', 800));
  EXPECT_FALSE(Validate());
  EXPECT_EQ(error_,
            "Vanzarile sunt substantial diferite de Plati, nu se va aplica corectie!  Vanzari = 1000, Plati = 800");
  EXPECT_EQ(PaymentAt(list_, 1).valoare.value, 800);
  EXPECT_EQ(info_, "");
}

TEST_F(ReceiptValidationTest, ThresholdIsTheSetting) {
  CFG::PRAG_DIFERENTE.set(200);
  Add(Sale(1000, 1000));
  Add(Payment('1', 800));
  EXPECT_TRUE(Validate()) << error_;
  EXPECT_EQ(PaymentAt(list_, 1).valoare.value, 1000);
}

TEST_F(ReceiptValidationTest, ZeroPaymentTakesTheRest) {
  Add(Sale(1000, 1000));
  Add(Payment('1', 300));
  Add(Payment('0', 0));
  ASSERT_TRUE(Validate()) << error_;
  EXPECT_EQ(PaymentAt(list_, 1).valoare.value, 300);
  EXPECT_EQ(PaymentAt(list_, 2).valoare.value, 700);
  EXPECT_EQ(info_, Summary("Vanzarile si Platile sunt egale! ", 1000, {1000}, {}));
}

TEST_F(ReceiptValidationTest, ZeroPaymentRules) {
  struct Case {
    char first, second;
    const char* error;
  } cases[] = {
      {'0', '1', "Multiple plati pe zero, cu tip de plata diferit, prezente pe bon!"},
      {'3', '3', "Multiple plati pe zero, de acelasi tip, prezente pe bon!"},
  };
  for (const Case& c : cases) {
    list_.clear();
    Add(Sale(1000, 1000));
    Add(Payment(c.first, std::nullopt));
    Add(Payment(c.second, 0));
    EXPECT_FALSE(Validate());
    EXPECT_EQ(error_, c.error);
  }
}

TEST_F(ReceiptValidationTest, ZeroPaymentBeyondItsLimitIsRefusedWithTheRangeText) {
  // 99999999 x 2.000 = 199999998, beyond VALOARE_PLATA_MAX.
  Add(Sale(99999999, 2000));
  Add(Payment('0', 0));
  EXPECT_FALSE(Validate());
  EXPECT_EQ(error_,
            "Valoarea '1999999.98', pentru argumentul VALOARE PLATA nu se incadreaza intre limitele definite! "
            "Minim: 0, Maxim: 99999999");
  EXPECT_EQ(PaymentAt(list_, 1).valoare.value, 0);
}

TEST_F(ReceiptValidationTest, DifferenceBeyondIntIsRefused) {
  Add(Sale(99999999, 99999999));
  Add(Payment('1', 100));
  EXPECT_FALSE(Validate());
  EXPECT_EQ(error_, "Valoarea de plata este prea mare!");
}

TEST_F(ReceiptValidationTest, ReconciliationSkipsAPaymentThatCannotTakeIt) {
  Add(Sale(1000, 1000));
  Add(Payment('1', 900));
  Add(Payment('3', 50));
  PaymentAt(list_, 1).valoare.maxValue = 900;
  ASSERT_TRUE(Validate()) << error_;
  EXPECT_EQ(PaymentAt(list_, 1).valoare.value, 900);  // left as it was
  EXPECT_EQ(PaymentAt(list_, 2).valoare.value, 100);
}

TEST_F(ReceiptValidationTest, NoPaymentCanTakeTheDifference) {
  Add(Sale(1000, 1000));
  Add(Payment('1', 950));
  PaymentAt(list_, 1).valoare.maxValue = 960;
  EXPECT_FALSE(Validate());
  EXPECT_EQ(error_,
            "Vanzarile sunt substantial diferite de Plati, nu se va aplica corectie!  Vanzari = 1000, Plati = 950");
  EXPECT_EQ(PaymentAt(list_, 1).valoare.value, 950);
}

TEST_F(ReceiptValidationTest, EarlyCorrectionIsMovedBeforeTheSubtotal) {
  Add(Storno(300, 1000));
  Add(Sale(1000, 1000));
  Add(Subtotal(std::nullopt, std::nullopt));
  Add(Payment('0', 700));
  ASSERT_TRUE(Validate()) << error_;
  EXPECT_EQ(Ids(list_), (std::vector<int>{CMD_VANZARE, CMD_STORNO_VANZARE, CMD_SUBTOTAL, CMD_PLATA}));
  EXPECT_EQ(error_, "");
  EXPECT_EQ(info_, Summary("Vanzarile si Platile sunt egale! ", 700, {700}, {}));
}

TEST_F(ReceiptValidationTest, CorrectionWithoutLaterSubtotalGoesAfterTheLastFiscalCommand) {
  Add(Storno(300, 1000));
  Add(Sale(1000, 1000));
  Add(std::make_unique<ComandaTextLiber>());
  ASSERT_TRUE(Validate()) << error_;
  EXPECT_EQ(Ids(list_), (std::vector<int>{CMD_VANZARE, CMD_STORNO_VANZARE, CMD_TEXT_LIBER}));
}

TEST_F(ReceiptValidationTest, CorrectionsAfterAPaymentStayInPlace) {
  Add(Storno(300, 1000));
  Add(Sale(1000, 1000));
  Add(Payment('0', 900));
  Add(Sale(300, 1000));
  Add(Storno(100, 1000));
  ASSERT_TRUE(Validate()) << error_;
  EXPECT_EQ(Ids(list_),
            (std::vector<int>{CMD_VANZARE, CMD_STORNO_VANZARE, CMD_PLATA, CMD_VANZARE, CMD_STORNO_VANZARE}));
  EXPECT_EQ(PaymentAt(list_, 2).valoare.value, 900);
}

TEST_F(ReceiptValidationTest, SubtotalPercentageIsSpreadOverTheOperations) {
  Add(Sale(333, 1000, 'A'));
  Add(Sale(667, 1000, 'B'));
  Add(Subtotal(-1000, std::nullopt));
  ASSERT_TRUE(Validate()) << error_;
  EXPECT_EQ(info_, Summary("Vanzarile si Platile sunt egale! ", 900, {300, 600}, {-33, -67}));
}

TEST_F(ReceiptValidationTest, SubtotalValueIsSharedByTheGroups) {
  struct Case {
    std::vector<std::pair<int, char>> sales;
    std::vector<long long> groups, adjustments;
  } cases[] = {
      {{{333, 'A'}, {667, 'B'}}, {300, 600}, {-33, -67}},
      // Shares -33 each; the remaining -1 goes to group A.
      {{{100, 'A'}, {100, 'B'}, {100, 'C'}}, {66, 67, 67}, {-34, -33, -33}},
      // Shares -17, -17, -67 add up to -101: the largest, C, gives the 1 back.
      {{{100, 'A'}, {100, 'B'}, {400, 'C'}}, {83, 83, 334}, {-17, -17, -66}},
  };
  for (const Case& c : cases) {
    list_.clear();
    long long total = -100;
    for (auto [price, group] : c.sales) {
      Add(Sale(price, 1000, group));
      total += price;
    }
    Add(Subtotal(std::nullopt, -100));
    ASSERT_TRUE(Validate()) << error_;
    EXPECT_EQ(info_, Summary("Vanzarile si Platile sunt egale! ", total, c.groups, c.adjustments));
  }
}

TEST_F(ReceiptValidationTest, SubtotalPercentageAndValueTogether) {
  Add(Sale(1000, 1000, 'A'));
  Add(Sale(1000, 1000, 'B'));
  Add(Subtotal(-1000, -100));  // -10 % then -1.00
  Add(Payment('0', 1700));
  ASSERT_TRUE(Validate()) << error_;
  // The value is shared in proportion to the group sums after the
  // percentage (900 each) but divided by the total before it (2000): -45
  // each, and the remaining -10 goes to group A.
  EXPECT_EQ(info_, Summary("Vanzarile si Platile sunt egale! ", 1700, {845, 855}, {-155, -145}));
}

TEST_F(ReceiptValidationTest, RefusedAmounts) {
  struct Case {
    const char* name;
    std::function<void(CommandList&)> fill;
    const char* error;
    bool hasSummary;
  };
  const Case cases[] = {
      {"value discount larger than its line",
       [](CommandList& l) {
         l.push_back(Sale(1000, 1000));
         auto sale = Sale(100, 1000);
         static_cast<ComandaVanzare&>(*sale).valoare.setValue(-200);
         l.push_back(std::move(sale));
       },
       "Discountul valoric este mai mare decat valoarea produsului! Valoarea discountului = -200, valoare produs = "
       "100.",
       true},
      {"correction larger than the group",
       [](CommandList& l) {
         l.push_back(Sale(1000, 1000, 'A'));
         l.push_back(Sale(1000, 1000, 'B'));
         l.push_back(Storno(1500, 1000, 'B'));
       },
       "Valoarea storno este mai mare decat valoarea totala pentru grupa de TVA 2. Valoare storno = -1500, vanzari "
       "pentru aceasta grupa de TVA = 1000.",
       true},
      {"negative total",
       [](CommandList& l) {
         l.push_back(Sale(100, 1000));
         l.push_back(Storno(300, 1000));
       },
       "Suma vanzarilor este negativa! Fiind egala cu -200", false},
      {"discount on a zero subtotal", [](CommandList& l) { l.push_back(Subtotal(-1000, std::nullopt)); },
       "Comanda Subtotal. Subtotalul calculat este zero. Nu este posibil discount sau majorare la un subtotal zero!",
       false},
      {"subtotal value discount larger than the sales",
       [](CommandList& l) {
         l.push_back(Sale(100, 1000));
         l.push_back(Subtotal(std::nullopt, -300));
         l.push_back(Sale(1000, 1000));
       },
       "Discountul valoric pentru subtotal este mai mare decat vanzarile curente! Valoarea discountului = -300, "
       "valoarea produselor = 100.",
       true},
      {"sale without price",
       [](CommandList& l) {
         auto sale = std::make_unique<ComandaVanzare>();
         sale->cantitate.setValue(1000);
         l.push_back(std::move(sale));
       },
       "Lipseste pretul!", false},
      {"payment id on another command",
       [](CommandList& l) {
         l.push_back(Sale(100, 1000));
         auto odd = std::make_unique<ComandaTextLiber>();
         odd->id = CMD_PLATA;
         l.push_back(std::move(odd));
       },
       "Eroare neasteptata in lista de comenzi!", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    list_.clear();
    c.fill(list_);
    EXPECT_FALSE(Validate());
    EXPECT_EQ(error_, c.error);
    EXPECT_EQ(!info_.empty(), c.hasSummary);
  }
}

TEST(ReceiptInfoTest, FiscalCommands) {
  for (int id = -1; id <= 40; ++id) {
    const bool fiscal = (id >= 0 && id <= 6) || id == 8 || id == 9 || id == 21 || id == 22 || id == 23 || id == 26 ||
                        id == 27 || id >= 30;
    EXPECT_EQ(ReceiptInfo::IsFiscalCommand(id), fiscal) << id;
  }
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
