#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "driver/link/cfg.h"
#include "tests/receipts/caret_decode.h"
#include "tests/receipts/decoder_fixture.h"

namespace {
namespace VORNAK_UNITY_ID {

using testreceipts::As;
using testreceipts::DecodeLine;

class CaretSyntaxTest : public testreceipts::DecoderTest {};

void ExpectSale(Comanda& command, IDCommanda id, const std::string& name, int price, int quantity,
                const std::string& unit, int letter, double group) {
  auto& sale = As<ComandaBazaVanzare>(command);
  EXPECT_EQ(sale.id, id);
  EXPECT_EQ(sale.denumire, name);
  EXPECT_TRUE(sale.pret.isSet);
  EXPECT_EQ(sale.pret.value, price);
  EXPECT_EQ(sale.pret.decimals, 2);
  EXPECT_TRUE(sale.cantitate.isSet);
  EXPECT_EQ(sale.cantitate.value, quantity);
  EXPECT_EQ(sale.cantitate.decimals, 3);
  EXPECT_EQ(sale.unitate, unit);
  EXPECT_EQ(sale.grupaTva.letter, letter);
  EXPECT_TRUE(sale.grupaArticole.isSet);
  EXPECT_EQ(sale.grupaArticole.value, group);
  EXPECT_FALSE(sale.departament.isSet);
  EXPECT_FALSE(sale.procent.isSet);
  EXPECT_FALSE(sale.valoare.isSet);
}

TEST_F(CaretSyntaxTest, AcceptedLines) {
  struct Case {
    const char* line;
    IDCommanda id;
    std::function<void(Comanda&)> check;
  };
  const Case cases[] = {
      {"S^Paine alba^450^1000^buc^A^1", CMD_VANZARE,
       [](Comanda& c) {
         ExpectSale(c, CMD_VANZARE, "Paine alba", 450, 1000, "buc", 'A', 1);
         EXPECT_NE(dynamic_cast<ComandaVanzare*>(&c), nullptr);
       }},
      {"S^Retur^-450^1000^buc^A^1", CMD_STORNO_VANZARE,
       [](Comanda& c) { ExpectSale(c, CMD_STORNO_VANZARE, "Retur", -450, 1000, "buc", 'A', 1); }},
      {"S^Retur^450^-1000^buc^A^1", CMD_STORNO_VANZARE,
       [](Comanda& c) { ExpectSale(c, CMD_STORNO_VANZARE, "Retur", -450, 1000, "buc", 'A', 1); }},
      {"VS^Retur^450^1000^buc^A^1", CMD_STORNO_VANZARE,
       [](Comanda& c) {
         ExpectSale(c, CMD_STORNO_VANZARE, "Retur", -450, 1000, "buc", 'A', 1);
         EXPECT_NE(dynamic_cast<ComandaStornoVanzare*>(&c), nullptr);
       }},
      {"S^Retur^+450^-1000^buc^A^1", CMD_STORNO_VANZARE,
       [](Comanda& c) { ExpectSale(c, CMD_STORNO_VANZARE, "Retur", -450, 1000, "buc", 'A', 1); }},
      {"S^Zero^-0^1000^buc^A^1", CMD_VANZARE,
       [](Comanda& c) { ExpectSale(c, CMD_VANZARE, "Zero", 0, 1000, "buc", 'A', 1); }},
      {"S^Mere^450^1500^ kg ^3^2", CMD_VANZARE,
       [](Comanda& c) { ExpectSale(c, CMD_VANZARE, "Mere", 450, 1500, "kg", 'C', 2); }},
      {"S^Apa^450^1000^^A^1", CMD_VANZARE,
       [](Comanda& c) { ExpectSale(c, CMD_VANZARE, "Apa", 450, 1000, "", 'A', 1); }},
      {"S^Vin^450^1000^buc^19%^1", CMD_VANZARE,
       [](Comanda& c) {
         auto& sale = As<ComandaVanzare>(c);
         EXPECT_TRUE(sale.grupaTva.isPercent);
         EXPECT_EQ(sale.grupaTva.percent, 19);
         EXPECT_FALSE(sale.grupaTva.isSet);
         EXPECT_EQ(sale.grupaTva.letter, 'A');
       }},
      {"DP^10000", CMD_DISCOUNT_PROCENT, [](Comanda& c) { EXPECT_EQ(As<ComandaDiscountProcent>(c).valoare.value, 9999); }},
      {"DV^10000", CMD_DISCOUNT_VALOARE, [](Comanda& c) { EXPECT_EQ(As<ComandaDiscountValoare>(c).valoare.value, 10000); }},
      {"MP^500", CMD_ADAOS_PROCENT, [](Comanda& c) { EXPECT_EQ(As<ComandaAdaosProcent>(c).valoare.value, 500); }},
      {"MV^250", CMD_ADAOS_VALOARE, [](Comanda& c) { EXPECT_EQ(As<ComandaAdaosValoare>(c).valoare.value, 250); }},
      {"ST^", CMD_SUBTOTAL,
       [](Comanda& c) {
         auto& subtotal = As<ComandaSubtotal>(c);
         EXPECT_FALSE(subtotal.procent.isSet);
         EXPECT_FALSE(subtotal.valoare.isSet);
       }},
      {"TL^", CMD_TEXT_LIBER, [](Comanda& c) { EXPECT_EQ(As<ComandaTextLiber>(c).linie1, ""); }},
      {"TL^Multumim", CMD_TEXT_LIBER, [](Comanda& c) { EXPECT_EQ(As<ComandaTextLiber>(c).linie1, "Multumim"); }},
      {"MD^", CMD_TEXT_LIBER, [](Comanda& c) { EXPECT_EQ(As<ComandaTextLiber>(c).linie1, ""); }},
      {"MD^A^B", CMD_TEXT_LIBER,
       [](Comanda& c) {
         auto& text = As<ComandaTextLiber>(c);
         EXPECT_EQ(text.linie1, "A");
         EXPECT_EQ(text.linie2, "B");
         EXPECT_EQ(text.linie3, "");
       }},
      {"P^1^2000", CMD_PLATA,
       [](Comanda& c) {
         auto& payment = As<ComandaPlata>(c);
         EXPECT_EQ(payment.tipPlata, '0');
         EXPECT_TRUE(payment.tipPlataSet);
         EXPECT_EQ(payment.valoare.value, 2000);
       }},
      {"P^2^1", CMD_PLATA, [](Comanda& c) { EXPECT_EQ(As<ComandaPlata>(c).tipPlata, '1'); }},
      {"P^9^0", CMD_PLATA, [](Comanda& c) { EXPECT_EQ(As<ComandaPlata>(c).tipPlata, '8'); }},
      {"I^500", CMD_INTRODUCERE_NUMERAR,
       [](Comanda& c) {
         auto& cash = As<ComandaIntroducereNumerar>(c);
         EXPECT_EQ(cash.suma.value, 500);
         EXPECT_EQ(cash.numarOperator, 3);
         EXPECT_EQ(cash.parolaOperator, L"0007");
       }},
      {"O^500", CMD_SCOATERE_NUMERAR,
       [](Comanda& c) {
         auto& cash = As<ComandaScoatereNumerar>(c);
         EXPECT_EQ(cash.suma.value, -500);
         EXPECT_EQ(cash.numarOperator, 3);
       }},
      {"CF^RO123", CMD_COD_FISCAL_BON,
       [](Comanda& c) {
         auto& buyer = As<ComandaCodFiscalBon>(c);
         EXPECT_EQ(buyer.codFiscal, L"RO123");
         EXPECT_EQ(buyer.tipBonClient, '1');
         EXPECT_EQ(buyer.parolaOperator, L"0007");
       }},
      {"X^", CMD_RAPORT_X, [](Comanda& c) { EXPECT_NE(dynamic_cast<ComandaRaportX*>(&c), nullptr); }},
      {"Z^", CMD_RAPORT_Z, [](Comanda& c) { EXPECT_NE(dynamic_cast<ComandaRaportZ*>(&c), nullptr); }},
      {"VB^", CMD_ANULARE_BON, [](Comanda& c) { EXPECT_NE(dynamic_cast<ComandaCancelReceipt*>(&c), nullptr); }},
      {"DS^", CMD_DESCHIDERE_SERTAR, [](Comanda& c) { EXPECT_NE(dynamic_cast<ComandaDeschidereSertar*>(&c), nullptr); }},
      {"CB^1234567^1", CMD_IMPRIMARE_COD_DE_BARE,
       [](Comanda& c) {
         auto& barcode = As<ComandaImprimareCodDeBare>(c);
         EXPECT_EQ(barcode.tipCod, '3');
         EXPECT_EQ(barcode.lungime, 7);
         EXPECT_EQ(barcode.cod, L"1234567");
       }},
      {"CB^123456789012^2", CMD_IMPRIMARE_COD_DE_BARE,
       [](Comanda& c) {
         EXPECT_EQ(As<ComandaImprimareCodDeBare>(c).tipCod, '2');
         EXPECT_EQ(As<ComandaImprimareCodDeBare>(c).lungime, 12);
       }},
      {"CB^12345^3", CMD_IMPRIMARE_COD_DE_BARE,
       [](Comanda& c) {
         EXPECT_EQ(As<ComandaImprimareCodDeBare>(c).tipCod, 'I');
         EXPECT_EQ(As<ComandaImprimareCodDeBare>(c).lungime, 3);
       }},
  };
  CFG::OPER_NUM.set(3);
  CFG::SetText(CFG::OPER_PASS, u"0007");
  for (const auto& c : cases) {
    auto decoded = DecodeLine(decoder_, c.line);
    ASSERT_NE(decoded.command, nullptr) << c.line << ": " << decoded.error;
    EXPECT_EQ(decoded.command->id, c.id) << c.line;
    SCOPED_TRACE(c.line);
    c.check(*decoded.command);
  }
}

TEST_F(CaretSyntaxTest, ANameIsCutTo30CharactersAndAUnitTo3ForTheDevice) {
  auto decoded = DecodeLine(decoder_, "S^" + std::string(35, 'N') + "^100^1000^bucati^A^1");
  ASSERT_NE(decoded.command, nullptr) << decoded.error;
  auto& sale = As<ComandaVanzare>(*decoded.command);
  EXPECT_EQ(sale.denumire.size(), 35u);
  EXPECT_EQ(sale.deviceName(), std::wstring(30, L'N'));
  EXPECT_EQ(sale.deviceUnit(), L"buc");
}

TEST_F(CaretSyntaxTest, LimitsAreReadWhenTheLineIsDecoded) {
  CFG::PRET_MAX.set(1000);
  EXPECT_EQ(DecodeLine(decoder_, "S^X^1001^1000^buc^A^1").error,
            "S Argument invalid: Valoarea '10.01', pentru argumentul PRET nu se incadreaza intre limitele definite! "
            "Minim: 0, Maxim: 1000");
  CFG::PRET_MAX.set(99999999);
  CFG::NR_ZECIMALE.set(3);
  auto decoded = DecodeLine(decoder_, "S^X^1001^1000^buc^A^1");
  ASSERT_NE(decoded.command, nullptr);
  EXPECT_EQ(As<ComandaVanzare>(*decoded.command).pret.decimals, 3);
}

TEST_F(CaretSyntaxTest, RefusedLines) {
  struct Case {
    const char* line;
    const char* error;
  };
  const Case cases[] = {
      {"S^X^-1^-1^buc^A^1", "S Argument invalid: Atat pretul cat si cantitatea sunt negative."},
      {"VS^X^-450^1000^buc^A^1",
       "VS Argument invalid: Valoarea '-450' este invalida pentru argumentul pret. Pretul trebuie sa fie pozitiv."},
      {"S^X^4.50^1000^buc^A^1", "S Argument invalid: Valoarea '4.50' este invalida pentru argumentul pret!"},
      {"S^X^12abc^1000^buc^A^1", "S Argument invalid: Valoarea '12abc' este invalida pentru argumentul pret!"},
      {"S^X^^1000^buc^A^1", "S Argument invalid: Valoarea '' este invalida pentru argumentul pret!"},
      {"S^X^450^1,5^buc^A^1", "S Argument invalid: Valoarea '1,5' este invalida pentru argumentul cantitate!"},
      {"VS^X^450^x^buc^A^1", "VS Argument invalid: Valoarea 'x' este invalida pentru argumentul cantitate!"},
      {"S^X^450^1000^buc^A^", "S Comanda invalida!"},
      {"S^X^450^1000^buc^A^1^9", "S Comanda invalida!"},
      {"VS^X^450^1000^buc^A", "VS Comanda invalida!"},
      {"S^X^450^1000^buc^G^1", "S Argument invalid: Valoarea 'G' este invalida pentru argumentul INDICE TVA"},
      {"S^X^450^1000^buc^a^1", "S Argument invalid: Valoarea 'a' este invalida pentru argumentul INDICE TVA"},
      {"S^X^450^1000^buc^^1", "S Argument invalid: Valoare vida pentru INDICE TVA"},
      {"S^X^450^1000^buc^A^7", "S Argument invalid: Valoarea '7' este invalida pentru argumentul GRUPA ARTICOLE"},
      {"S^X^450^1000^buc^A^x", "S Argument invalid: grupa de articole."},
      {"S^X^100000000^1000^buc^A^1",
       "S Argument invalid: Valoarea '1000000.00', pentru argumentul PRET nu se incadreaza intre limitele definite! "
       "Minim: 0, Maxim: 99999999"},
      {"S^X^99999999999^1000^buc^A^1",
       "S Argument invalid: Valoarea '99999999999' este invalida pentru argumentul PRET"},
      {"S^X^-99999999999^1000^buc^A^1",
       "S Argument invalid: Valoarea '-99999999999' este invalida pentru argumentul PRET"},
      {"VS^X^450^-1000^buc^A^1",
       "VS Argument invalid: Valoarea '-1.000', pentru argumentul CANTITATE nu se incadreaza intre limitele "
       "definite! Minim: 0, Maxim: 99999999"},
      {"S^Paine;2^450^1000^buc^A^1",
       "S Argument invalid: Valoarea 'Paine;2' este invalida pentru argumentul denumire!"},
      {"S^Paine^450^1000^b;c^A^1", "S Argument invalid: Valoarea 'b;c' este invalida pentru argumentul unitate!"},
      {"DP^abc", "DP Argument invalid: Valoarea 'abc' este invalida pentru argumentul discount procentual!"},
      {"DP^10005",
       "DP Argument invalid: Valoarea '100.05', pentru argumentul DISCOUNT/ADAOS PROCENTUAL nu se incadreaza intre "
       "limitele definite! Minim: 0, Maxim: 9999"},
      {"DP^-5",
       "DP Argument invalid: Valoarea '-0.05', pentru argumentul DISCOUNT/ADAOS PROCENTUAL nu se incadreaza intre "
       "limitele definite! Minim: 0, Maxim: 9999"},
      {"DV^1000000",
       "DV Argument invalid: Valoarea '10000.00', pentru argumentul DISCOUNT VALORIC nu se incadreaza intre limitele "
       "definite! Minim: 0, Maxim: 999999"},
      {"DV^1.5", "DV Argument invalid: Valoarea '1.5' este invalida pentru argumentul discount valoric!"},
      {"MP^x", "MP Argument invalid: Valoarea 'x' este invalida pentru argumentul adaos procentual!"},
      {"MV^", "MV Comanda invalida!"},
      {"MV^y", "MV Argument invalid: Valoarea 'y' este invalida pentru argumentul adaos valoric!"},
      {"DP^1^2", "DP Comanda invalida!"},
      {"ST^1", "ST Comanda invalida!"},
      {"TL^a^b", "TL Comanda invalida!"},
      {"TL^a;b", "TL Argument invalid: Valoarea 'a;b' este invalida pentru argumentul text!"},
      {"MD^A^B^C", "MD Argument invalid: Numarul argumentelor comenzii text display este incorect!"},
      {"MD^A^B;", "MD Argument invalid: Valoarea 'B;' este invalida pentru argumentul text!"},
      {"P^1", "P Comanda invalida!"},
      {"P^1^2^3", "P Comanda invalida!"},
      {"P^x^2000", "P Argument invalid: Valoarea 'x' este invalida pentru argumentul tip plata!"},
      {"P^10^2000", "P Argument invalid: Valoarea '10' este invalida pentru argumentul tip plata."},
      {"P^0^2000", "P Argument invalid: Valoarea '0' este invalida pentru argumentul tip plata."},
      {"P^99999999999^2000", "P Argument invalid: Valoarea '99999999999' este invalida pentru argumentul tip plata."},
      {"P^3^2000",
       "P Argument invalid: Valoarea '3' este invalida pentru argumentul tip plata. Modul de plata de tip avans nu "
       "este suportat."},
      {"P^3^x", "P Argument invalid: Valoarea 'x' este invalida pentru argumentul valoare plata!"},
      {"P^3^-1",
       "P Argument invalid: Valoarea '-0.01', pentru argumentul VALOARE PLATA nu se incadreaza intre limitele "
       "definite! Minim: 0, Maxim: 99999999"},
      {"I^", "I Comanda invalida!"},
      {"I^x", "I Argument invalid: Valoarea 'x' este invalida pentru argumentul introducere numerar!"},
      {"I^-500",
       "I Argument invalid: Valoarea '-5.00', pentru argumentul INTRODUCERE/RETRAGERE NUMERAR nu se incadreaza "
       "intre limitele definite! Minim: 0, Maxim: 99999999"},
      {"O^", "O Comanda invalida!"},
      {"O^x^1", "O Argument invalid: Valoarea 'x' este invalida pentru argumentul retragere numerar din sertar!"},
      {"O^500^1", "O Comanda invalida!"},
      {"O^-500",
       "O Argument invalid: Valoarea '--500' este invalida pentru argumentul INTRODUCERE/RETRAGERE NUMERAR"},
      {"CF^", "CF Comanda invalida!"},
      {"CF^RO1;2", "CF Argument invalid: Valoarea 'RO1;2' este invalida pentru argumentul cod fiscal!"},
      {"X^1", "X Comanda invalida!"},
      {"Z^1", "Z Comanda invalida!"},
      {"VB^1", "VB Comanda invalida!"},
      {"DS^1", "DS Comanda invalida!"},
      {"CB^1", "CB Comanda invalida!"},
      {"CB^1234567^4",
       "CB Argument invalid: Valoarea '4' este invalida pentru argumentul tip cod de bare. Codul de bare de tip QR "
       "nu este supportat de catre casa de marcat."},
      {"CB^1234567^5",
       "CB Argument invalid: Valoarea '5' este invalida pentru argumentul tip cod de bare. Acest tip de code de bare "
       "este nedefinit."},
      {"CB^1234567^99999999999",
       "CB Argument invalid: Valoarea '99999999999' este invalida pentru argumentul tip cod de bare. Acest tip de "
       "code de bare este nedefinit."},
      {"CB^1234567^x", "CB Argument invalid: Valoarea 'x' este invalida pentru argumentul tip cod de bare!"},
      {"CB^12;34^1", "CB Argument invalid: Valoarea '12;34' este invalida pentru argumentul cod de bare!"},
      {"POS^12345", "POS: Comanda nu este definita!"},
      {"x^", "Codare bon invalida pentru comanda: 'x^'"},
      {"s^Paine^450^1000^buc^A^1", "Codare bon invalida pentru comanda: 's^Paine^450^1000^buc^A^1'"},
  };
  for (const auto& c : cases) {
    auto decoded = DecodeLine(decoder_, c.line);
    EXPECT_EQ(decoded.command, nullptr) << c.line;
    EXPECT_EQ(decoded.error, c.error) << c.line;
  }
}

// Caret numbers are whole numbers of their smallest unit written without a
// decimal point: a fraction of a ban, of a thousandth or of a hundredth of a
// percent is refused, and so is a ",00" or ".00" ending.
TEST_F(CaretSyntaxTest, NumbersWithADecimalPointAreRefused) {
  struct Field {
    const char* pattern;  // the line, "#" standing for the number
    const char* argument;
  };
  const Field fields[] = {
      {"S^Oua^#^1000^buc^A^1", "pret!"},
      {"S^Oua^150^#^buc^A^1", "cantitate!"},
      {"DP^#", "discount procentual!"},
      {"MP^#", "adaos procentual!"},
      {"DV^#", "discount valoric!"},
      {"MV^#", "adaos valoric!"},
      {"P^1^#", "valoare plata!"},
      {"I^#", "introducere numerar!"},
      {"O^#", "retragere numerar din sertar!"},
  };
  for (const Field& field : fields) {
    for (const std::string number : {"1,50", "1.5", "2,5", "1,00", "1.00", "150"}) {
      std::string line = field.pattern;
      line.replace(line.find('#'), 1, number);
      SCOPED_TRACE(line);
      auto decoded = DecodeLine(decoder_, line);
      if (number == "150") {
        EXPECT_NE(decoded.command, nullptr) << decoded.error;
        continue;
      }
      EXPECT_EQ(decoded.command, nullptr);
      EXPECT_EQ(decoded.error, line.substr(0, line.find('^')) + " Argument invalid: Valoarea '" + number +
                                   "' este invalida pentru argumentul " + field.argument);
    }
  }
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
