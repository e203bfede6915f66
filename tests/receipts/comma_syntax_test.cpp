#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "driver/link/cfg.h"
#include "tests/receipts/caret_decode.h"
#include "tests/receipts/decoder_fixture.h"

namespace {
namespace VORNAK_UNITY_ID {

using testreceipts::As;
using testreceipts::DecodeLine;

class CommaSyntaxTest : public testreceipts::DecoderTest {};

void ExpectSale(Comanda& command, const std::string& name, int price, int quantity, int letter, const std::string& unit,
                double department) {
  auto& sale = As<ComandaBazaVanzare>(command);
  EXPECT_EQ(sale.denumire, name);
  EXPECT_TRUE(sale.pret.isSet);
  EXPECT_EQ(sale.pret.value, price);
  EXPECT_TRUE(sale.cantitate.isSet);
  EXPECT_EQ(sale.cantitate.value, quantity);
  EXPECT_EQ(sale.grupaTva.letter, letter);
  EXPECT_TRUE(sale.grupaTva.isSet);
  EXPECT_EQ(sale.unitate, unit);
  EXPECT_EQ(sale.departament.isSet, department != 0);
  if (department != 0) {
    EXPECT_EQ(sale.departament.value, department);
  }
  EXPECT_FALSE(sale.grupaArticole.isSet);
  EXPECT_FALSE(sale.procent.isSet);
  EXPECT_FALSE(sale.valoare.isSet);
}

void ExpectPayment(Comanda& command, int deviceType, int amount) {
  auto& payment = As<ComandaPlata>(command);
  EXPECT_EQ(payment.tipPlata, deviceType);
  EXPECT_TRUE(payment.tipPlataSet);
  EXPECT_TRUE(payment.valoare.isSet);
  EXPECT_EQ(payment.valoare.value, amount);
}

void ExpectBarcode(Comanda& command, int type, double size, const std::wstring& data) {
  auto& barcode = As<ComandaImprimareCodDeBare>(command);
  EXPECT_EQ(barcode.tipCod, type);
  EXPECT_EQ(barcode.lungime, size);
  EXPECT_EQ(barcode.cod, data);
}

void ExpectText(Comanda& command, const std::string& one, const std::string& two, const std::string& three) {
  auto& text = As<ComandaTextLiber>(command);
  EXPECT_EQ(text.linie1, one);
  EXPECT_EQ(text.linie2, two);
  EXPECT_EQ(text.linie3, three);
}

TEST_F(CommaSyntaxTest, AcceptedLines) {
  CFG::OPER_NUM.set(3);
  struct Case {
    const char* line;
    IDCommanda id;
    std::function<void(Comanda&)> check;
  };
  const Case cases[] = {
      // Sales: 10 fields carry the unit, 9 leave it to the device ("buc").
      {"S,1,______,_,__;Paine;4.50;1;0;1;A;0;0;buc", CMD_VANZARE,
       [](Comanda& c) {
         ExpectSale(c, "Paine", 450, 1000, 'A', "buc", 0);
         EXPECT_NE(dynamic_cast<ComandaVanzare*>(&c), nullptr);
       }},
      {"S,1,______,_,__;Paine;4.50;1;0;1;A;0;0", CMD_VANZARE,
       [](Comanda& c) { ExpectSale(c, "Paine", 450, 1000, 'A', "", 0); }},
      {"S,1,______,_,__;Mere;12.345;1.5;7;x;3;x;x; kilogram ", CMD_VANZARE,
       [](Comanda& c) {
         ExpectSale(c, "Mere", 1234, 1500, 'C', "kilogram", 7);
         EXPECT_EQ(As<ComandaVanzare>(c).deviceUnit(), L"kil");
       }},
      {"S,1,______,_,__;Apa;5.;.5;20;0; F ;0;0", CMD_VANZARE,
       [](Comanda& c) { ExpectSale(c, "Apa", 500, 500, 'F', "", 20); }},
      {"S,1,______,_,__;Apa;7;+2; 05 ;0;B;0;0", CMD_VANZARE,
       [](Comanda& c) { ExpectSale(c, "Apa", 700, 2000, 'B', "", 0); }},
      {"S,1,______,_,__;Apa;7;2;;0;B;0;0", CMD_VANZARE,
       [](Comanda& c) { ExpectSale(c, "Apa", 700, 2000, 'B', "", 0); }},
      {"S,1,______,_,__;Vin;10;1;0;0;19%;0;0", CMD_VANZARE,
       [](Comanda& c) {
         auto& sale = As<ComandaVanzare>(c);
         EXPECT_TRUE(sale.grupaTva.isPercent);
         EXPECT_EQ(sale.grupaTva.percent, 19);
       }},
      // Corrections: a negative quantity or a negative price.
      {"S,1,______,_,__;Retur;5;-2;0;0;A;0;0", CMD_STORNO_VANZARE,
       [](Comanda& c) {
         ExpectSale(c, "Retur", -500, 2000, 'A', "", 0);
         EXPECT_NE(dynamic_cast<ComandaStornoVanzare*>(&c), nullptr);
       }},
      {"S,1,______,_,__;Retur;-5;2;0;0;A;0;0", CMD_STORNO_VANZARE,
       [](Comanda& c) { ExpectSale(c, "Retur", -500, 2000, 'A', "", 0); }},
      {"S,1,______,_,__;Retur;+4.50;-1;0;0;A;0;0;kg", CMD_STORNO_VANZARE,
       [](Comanda& c) { ExpectSale(c, "Retur", -450, 1000, 'A', "kg", 0); }},
      {"S,1,______,_,__;Zero;-0.00;1;0;0;A;0;0", CMD_VANZARE,
       [](Comanda& c) { ExpectSale(c, "Zero", 0, 1000, 'A', "", 0); }},
      // Payments and the subtotal of "T".
      {"T,1,______,_,__;4;;", CMD_SUBTOTAL,
       [](Comanda& c) {
         auto& subtotal = As<ComandaSubtotal>(c);
         EXPECT_FALSE(subtotal.procent.isSet);
         EXPECT_FALSE(subtotal.valoare.isSet);
       }},
      {"T,1,______,_,__; 4 ; ;x", CMD_SUBTOTAL, [](Comanda&) {}},
      {"T,1,______,_,__;1;10.00", CMD_PLATA, [](Comanda& c) { ExpectPayment(c, '1', 1000); }},
      {"T,1,______,_,__;0;;", CMD_PLATA, [](Comanda& c) { ExpectPayment(c, '0', 0); }},
      {"T,1,______,_,__;0; ", CMD_PLATA, [](Comanda& c) { ExpectPayment(c, '0', 0); }},
      {"T,1,______,_,__;2;3", CMD_PLATA, [](Comanda& c) { ExpectPayment(c, '6', 300); }},
      {"T,1,______,_,__;3;3", CMD_PLATA, [](Comanda& c) { ExpectPayment(c, '3', 300); }},
      {"T,1,______,_,__;4;3", CMD_PLATA, [](Comanda& c) { ExpectPayment(c, '4', 300); }},
      {"T,1,______,_,__;5;3", CMD_PLATA, [](Comanda& c) { ExpectPayment(c, '5', 300); }},
      {"T,1,______,_,__;6;3", CMD_PLATA, [](Comanda& c) { ExpectPayment(c, '7', 300); }},
      {"T,1,______,_,__;8;3", CMD_PLATA, [](Comanda& c) { ExpectPayment(c, '8', 300); }},
      {"T,1,______,_,__;9;0.019;extra", CMD_PLATA, [](Comanda& c) { ExpectPayment(c, '9', 1); }},
      {"L,1,______,_,__;", CMD_SUBTOTAL, [](Comanda&) {}},
      {"L,1,______,_,__;anything;at;all", CMD_SUBTOTAL, [](Comanda&) {}},
      // Discounts and markups.
      {"C,1,______,_,__;1;10", CMD_DISCOUNT_PROCENT,
       [](Comanda& c) { EXPECT_EQ(As<ComandaDiscountProcent>(c).valoare.value, 1000); }},
      {"C,1,______,_,__;1;100", CMD_DISCOUNT_PROCENT,
       [](Comanda& c) { EXPECT_EQ(As<ComandaDiscountProcent>(c).valoare.value, 9999); }},
      {"C,1,______,_,__;0;2.5", CMD_ADAOS_PROCENT,
       [](Comanda& c) { EXPECT_EQ(As<ComandaAdaosProcent>(c).valoare.value, 250); }},
      {"C,1,______,_,__;2;5", CMD_ADAOS_VALOARE,
       [](Comanda& c) { EXPECT_EQ(As<ComandaAdaosValoare>(c).valoare.value, 500); }},
      {"C,1,______,_,__;3;1.5;x", CMD_DISCOUNT_VALOARE,
       [](Comanda& c) { EXPECT_EQ(As<ComandaDiscountValoare>(c).valoare.value, 150); }},
      // Free text.
      {"P,1,______,_,__;Text;;;", CMD_TEXT_LIBER, [](Comanda& c) { ExpectText(c, "Text", "", ""); }},
      {"P,1,______,_,__;A;B;C;D", CMD_TEXT_LIBER, [](Comanda& c) { ExpectText(c, "A", "B", "C"); }},
      {"54,Text", CMD_TEXT_LIBER, [](Comanda& c) { ExpectText(c, "Text", "", ""); }},
      {"54,Ab^Cd", CMD_TEXT_LIBER, [](Comanda& c) { ExpectText(c, "Ab", "", ""); }},
      // Cash in and out.
      {"I,1,______,_,__;0;50", CMD_INTRODUCERE_NUMERAR,
       [](Comanda& c) {
         auto& cash = As<ComandaIntroducereNumerar>(c);
         EXPECT_EQ(cash.suma.value, 5000);
         EXPECT_EQ(cash.numarOperator, 3);
       }},
      {"I,1,______,_,__;1;50", CMD_SCOATERE_NUMERAR,
       [](Comanda& c) {
         auto& cash = As<ComandaScoatereNumerar>(c);
         EXPECT_EQ(cash.suma.value, -5000);
         EXPECT_EQ(cash.numarOperator, 3);
       }},
      {"I,1,______,_,__;1; +0.5 ", CMD_SCOATERE_NUMERAR,
       [](Comanda& c) { EXPECT_EQ(As<ComandaScoatereNumerar>(c).suma.value, -50); }},
      // Reports.
      {"A,1,______,_,__;;Z", CMD_RAPORT_Z, [](Comanda& c) { EXPECT_NE(dynamic_cast<ComandaRaportZ*>(&c), nullptr); }},
      {"A,1,______,_,__;1; Xyz", CMD_RAPORT_X,
       [](Comanda& c) { EXPECT_NE(dynamic_cast<ComandaRaportX*>(&c), nullptr); }},
      {"Z,1,______,_,__;0", CMD_RAPORT_X, [](Comanda& c) { EXPECT_NE(dynamic_cast<ComandaRaportX*>(&c), nullptr); }},
      {"Z,1,______,_,__; 1 ", CMD_RAPORT_Z, [](Comanda& c) { EXPECT_NE(dynamic_cast<ComandaRaportZ*>(&c), nullptr); }},
      {"Z,1,______,_,__;3;x", CMD_RAPORT_X_DEPARTAMENT,
       [](Comanda& c) { EXPECT_NE(dynamic_cast<ComandaRaportX_Departament*>(&c), nullptr); }},
      // Buyer fiscal code.
      {"K,1,______,_,__;RO123", CMD_COD_FISCAL_BON,
       [](Comanda& c) {
         auto& buyer = As<ComandaCodFiscalBon>(c);
         EXPECT_EQ(buyer.codFiscal, L"RO123");
         EXPECT_EQ(buyer.tipBonClient, '1');
         EXPECT_EQ(buyer.numarOperator, 3);
       }},
      // Barcodes, with "^" or "[\t]" between the fields.
      {"84,1^1234567", CMD_IMPRIMARE_COD_DE_BARE, [](Comanda& c) { ExpectBarcode(c, '3', 7, L"1234567"); }},
      {"84,1[\\t]1234567[\\t]", CMD_IMPRIMARE_COD_DE_BARE, [](Comanda& c) { ExpectBarcode(c, '3', 7, L"1234567"); }},
      {"84,2^123456789012", CMD_IMPRIMARE_COD_DE_BARE, [](Comanda& c) { ExpectBarcode(c, '2', 12, L"123456789012"); }},
      {"84,3^ABC", CMD_IMPRIMARE_COD_DE_BARE, [](Comanda& c) { ExpectBarcode(c, 'I', 5, L"ABC"); }},
      {"84,3^ABC^^", CMD_IMPRIMARE_COD_DE_BARE, [](Comanda& c) { ExpectBarcode(c, 'I', 5, L"ABC"); }},
      {"84,3^ABC^12", CMD_IMPRIMARE_COD_DE_BARE, [](Comanda& c) { ExpectBarcode(c, 'I', 12, L"ABC"); }},
      {"84,5[\\t]123456", CMD_IMPRIMARE_COD_DE_BARE, [](Comanda& c) { ExpectBarcode(c, '5', 6, L"123456"); }},
      {"84,5[\\t]123456[\\t]18", CMD_IMPRIMARE_COD_DE_BARE, [](Comanda& c) { ExpectBarcode(c, '5', 18, L"123456"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    auto decoded = DecodeLine(decoder_, c.line);
    ASSERT_NE(decoded.command, nullptr) << decoded.error;
    EXPECT_EQ(decoded.command->id, c.id);
    EXPECT_EQ(decoded.error, "");
    c.check(*decoded.command);
  }
}

TEST_F(CommaSyntaxTest, RefusedLines) {
  struct Case {
    const char* line;
    const char* error;
  };
  const Case cases[] = {
      {"S,1,______,_,__;Paine;4.50;1;0;1;A;0",
       "S,1,______,_,__ Argument invalid: Numarul argumentelor comenzii vanzare este incorect!"},
      {"S,1,______,_,__;Paine;4.50;1;0;1;A;0;0;buc;x",
       "S,1,______,_,__ Argument invalid: Numarul argumentelor comenzii vanzare este incorect!"},
      {"S,1,______,_,__;Paine;4,50;1;0;1;A;0;0",
       "S,1,______,_,__ Argument invalid: Valoarea '4,50' este invalida pentru argumentul pret!"},
      {"S,1,______,_,__;Paine;4.5.0;1;0;1;A;0;0",
       "S,1,______,_,__ Argument invalid: Valoarea '4.5.0' este invalida pentru argumentul pret!"},
      {"S,1,______,_,__;Paine;4.50;1,5;0;1;A;0;0",
       "S,1,______,_,__ Argument invalid: Valoarea '1,5' este invalida pentru argumentul cantitate!"},
      {"S,1,______,_,__;Paine;;1;0;1;A;0;0",
       "S,1,______,_,__ Argument invalid: Valoarea '' este invalida pentru argumentul pret!"},
      {"S,1,______,_,__;Retur;-5;-2;0;0;A;0;0",
       "S,1,______,_,__ Argument invalid: Atat pretul cat si cantitatea sunt negative."},
      {"S,1,______,_,__;Paine;4.50;1;21;1;A;0;0",
       "S,1,______,_,__ Argument invalid: Valoarea '21' este invalida pentru argumentul NUMAR DEPARTAMENT"},
      {"S,1,______,_,__;Paine;4.50;1;abc;1;A;0;0",
       "S,1,______,_,__ Argument invalid: Valoarea 'abc' este invalida pentru argumentul cod departament."},
      {"S,1,______,_,__;Paine;4.50;1;0;1;G;0;0",
       "S,1,______,_,__ Argument invalid: Valoarea 'G' este invalida pentru argumentul INDICE TVA"},
      {"S,1,______,_,__;Paine;4.50;1;0;1;;0;0", "S,1,______,_,__ Argument invalid: Valoare vida pentru INDICE TVA"},
      {"S,1,______,_,__;Paine;1000000;1;0;1;A;0;0",
       "S,1,______,_,__ Argument invalid: Valoarea '1000000.00', pentru argumentul PRET nu se incadreaza intre "
       "limitele definite! Minim: 0, Maxim: 99999999"},
      {"S,1,______,_,__;Paine;4.50;100000;0;1;A;0;0",
       "S,1,______,_,__ Argument invalid: Valoarea '100000.000', pentru argumentul CANTITATE nu se incadreaza intre "
       "limitele definite! Minim: 0, Maxim: 99999999"},
      {"S,1,______,_,__;Paine;99999999999;1;0;1;A;0;0",
       "S,1,______,_,__ Argument invalid: Valoarea '9999999999900' este invalida pentru argumentul PRET"},
      {"T,1,______,_,__;4;",
       "T,1,______,_,__ Argument invalid: Numarul argumentelor comenzii subtotal/plata este incorect!"},
      {"T,1,______,_,__;7;10", "T,1,______,_,__ Argument invalid: Modul de plata de tip avans nu este suportat."},
      {"T,1,______,_,__;10;10",
       "T,1,______,_,__ Argument invalid: Valoarea '10' este invalida pentru argumentul tip plata."},
      {"T,1,______,_,__;-1;10",
       "T,1,______,_,__ Argument invalid: Valoarea '-1' este invalida pentru argumentul tip plata."},
      {"T,1,______,_,__;99999999999;10",
       "T,1,______,_,__ Argument invalid: Valoarea '99999999999' este invalida pentru argumentul tip plata."},
      {"T,1,______,_,__;x;10",
       "T,1,______,_,__ Argument invalid: Valoarea 'x' este invalida pentru argumentul tip plata!"},
      {"T,1,______,_,__;1;10,00",
       "T,1,______,_,__ Argument invalid: Valoarea '10,00' este invalida pentru argumentul valoare plata!"},
      {"T,1,______,_,__;1;-1",
       "T,1,______,_,__ Argument invalid: Valoarea '-1.00', pentru argumentul VALOARE PLATA nu se incadreaza intre "
       "limitele definite! Minim: 0, Maxim: 99999999"},
      {"C,1,______,_,__;1",
       "C,1,______,_,__ Argument invalid: Numarul argumentelor comenzii discount/adaos este incorect!"},
      {"C,1,______,_,__;4;10",
       "C,1,______,_,__ Argument invalid: Valoarea '4' este invalida pentru argumentul tip discount/adaos.Tipul "
       "discountului este nedefinit. Valori posibile [0-3]."},
      {"C,1,______,_,__;x;10",
       "C,1,______,_,__ Argument invalid: Valoarea 'x' este invalida pentru argumentul tip discount/adaos!"},
      {"C,1,______,_,__;1;10,5",
       "C,1,______,_,__ Argument invalid: Valoarea '10,5' este invalida pentru argumentul valoare discount/adaos!"},
      {"C,1,______,_,__;1;100.01",
       "C,1,______,_,__ Argument invalid: Valoarea '100.01', pentru argumentul DISCOUNT/ADAOS PROCENTUAL nu se "
       "incadreaza intre limitele definite! Minim: 0, Maxim: 9999"},
      {"P,1,______,_,__;Text",
       "P,1,______,_,__ Argument invalid: Numarul argumentelor comenzii text nefiscal este incorect!"},
      {"P,1,______,_,__;Text;;",
       "P,1,______,_,__ Argument invalid: Numarul argumentelor comenzii text nefiscal este incorect!"},
      {"I,1,______,_,__;1",
       "I,1,______,_,__ Argument invalid: Numarul argumentelor comenzii introducere/retragere numerar in sertar este "
       "incorect!"},
      {"I,1,______,_,__;1;-50",
       "I,1,______,_,__ Argument invalid: Valoarea '--5000' este invalida pentru argumentul INTRODUCERE/RETRAGERE "
       "NUMERAR"},
      {"I,1,______,_,__;2;50",
       "I,1,______,_,__ Argument invalid: Valoarea '2' este invalida pentru argumentul tip operatiune "
       "introducere/retragere numerar. Tipul operatiunii este nedefinit."},
      {"I,1,______,_,__;a;50",
       "I,1,______,_,__ Argument invalid: Valoarea 'a' este invalida pentru argumentul tip operatiune "
       "introducere/retragere numerar in sertar!"},
      {"I,1,______,_,__;0;5,0",
       "I,1,______,_,__ Argument invalid: Valoarea '5,0' este invalida pentru argumentul valoare "
       "introducere/retragere numerar in sertar!"},
      {"A,1,______,_,__;1",
       "A,1,______,_,__ Argument invalid: Numarul argumentelor comenzii printare raport este incorect!"},
      {"A,1,______,_,__;;z",
       "A,1,______,_,__ Argument invalid: Valoarea 'z' este invalida pentru argumentul tip operatiune printare raport. "
       "Valori posibile: [X:Z]."},
      {"A,1,______,_,__;; ;",
       "A,1,______,_,__ Argument invalid: Valoarea '' este invalida pentru argumentul tip operatiune printare raport. "
       "Valori posibile: [X:Z]."},
      {"Z,1,______,_,__;",
       "Z,1,______,_,__ Argument invalid: Numarul argumentelor comenzii printare raport departamente este incorect!"},
      {"Z,1,______,_,__;2", "Z,1,______,_,__ Comanda invalida!"},
      {"Z,1,______,_,__;4",
       "Z,1,______,_,__ Argument invalid: Valoarea '4' este invalida pentru argumentul tip operatiune printare raport "
       "departamente. Tip de operatiune nedefinit. Valori posibile [0-3]."},
      {"Z,1,______,_,__; a ",
       "Z,1,______,_,__ Argument invalid: Valoarea 'a' este invalida pentru argumentul tip operatiune printare raport "
       "departamente. Valori posibile [0-3]!"},
      {"K,1,______,_,__;", "K,1,______,_,__ Comanda invalida!"},
      {"84,1", "84 Argument invalid: Numarul argumentelor comenzii imprimare cod bare este incorect!"},
      {"84,x^123", "84 Argument invalid: Valoarea 'x' este invalida pentru argumentul tip cod de bare."},
      {"84,4^ABC",
       "84 Argument invalid: Valoarea '4' este invalida pentru argumentul tip cod de bare. Codul de bare de tip QR nu "
       "este supportat de catre casa de marcat."},
      {"84,6^ABC",
       "84 Argument invalid: Valoarea '6' este invalida pentru argumentul tip cod de bare. Acest tip de code de bare "
       "este nedefinit."},
      {"84,1^12;34", "84 Argument invalid: Valoarea '12;34' este invalida pentru argumentul cod de bare!"},
      {"84,5[\\t]123456[\\t]7",
       "84 Argument invalid: Valoarea '7' este invalida pentru argumentul dimensiunea codului Interleave 2of5. "
       "Dimensiunea trebuie sa fie intre 2 si 18, si sa fie para."},
      {"84,5^123456^20",
       "84 Argument invalid: Valoarea '20' este invalida pentru argumentul dimensiunea codului Interleave 2of5. "
       "Dimensiunea trebuie sa fie intre 2 si 18, si sa fie para."},
      {"84,5^123456^ 8", "84 Argument invalid: Parametrul dimensiunea codului de bare trebuie sa reprezinte un numar."},
      {"84,5^123456^99999999998",
       "84 Argument invalid: Valoarea '99999999998' este invalida pentru argumentul dimensiunea codului Interleave "
       "2of5!"},
      {"84,3^ABC^13",
       "84 Argument invalid: Valoarea '13' este invalida pentru argumentul dimensiunea codului Code128. Dimensiunea "
       "trebuie sa fie intre 1 si 12."},
      {"84,3^ABC^0",
       "84 Argument invalid: Valoarea '0' este invalida pentru argumentul dimensiunea codului Code128. Dimensiunea "
       "trebuie sa fie intre 1 si 12."},
      {"84,3^ABC^-1", "84 Argument invalid: Parametrul trebuie sa reprezinte un numar."},
      {"84,3^ABC^99999999999",
       "84 Argument invalid: Valoarea '99999999999' este invalida pentru argumentul dimensiunea codului Code128!"},
      {"54,", "54 Comanda invalida!"},
      {"54,A;B", "54 Argument invalid: Valoarea 'A;B' este invalida pentru argumentul text!"},
      // No "X," template; the template must match exactly.
      {"X,1,______,_,__;1", "Codare bon invalida pentru comanda: 'X,1,______,_,__;1'"},
      {"S,1,_____,_,__;Paine;4.50;1;0;1;A;0;0",
       "Codare bon invalida pentru comanda: 'S,1,_____,_,__;Paine;4.50;1;0;1;A;0;0'"},
      {"s,1,______,_,__;Paine;4.50;1;0;1;A;0;0",
       "Codare bon invalida pentru comanda: 's,1,______,_,__;Paine;4.50;1;0;1;A;0;0'"},
  };
  for (const auto& c : cases) {
    auto decoded = DecodeLine(decoder_, c.line);
    EXPECT_EQ(decoded.command, nullptr) << c.line;
    EXPECT_EQ(decoded.error, c.error) << c.line;
  }
}

TEST_F(CommaSyntaxTest, DecimalsFollowTheSettings) {
  CFG::NR_ZECIMALE.set(3);
  CFG::NR_ZECIMALE_CANTITATE.set(2);
  auto decoded = DecodeLine(decoder_, "S,1,______,_,__;Paine;4.5;1.239;0;1;A;0;0");
  ASSERT_NE(decoded.command, nullptr) << decoded.error;
  auto& sale = As<ComandaVanzare>(*decoded.command);
  EXPECT_EQ(sale.pret.value, 4500);
  EXPECT_EQ(sale.pret.decimals, 3);
  EXPECT_EQ(sale.cantitate.value, 123);  // cut, not rounded
}

TEST_F(CommaSyntaxTest, CorrectionUsesTheCorrectionLimits) {
  CFG::PRET_STORNO_MAX.set(1000);
  auto decoded = DecodeLine(decoder_, "S,1,______,_,__;Retur;10.01;-1;0;0;A;0;0");
  EXPECT_EQ(decoded.command, nullptr);
  EXPECT_EQ(decoded.error,
            "S,1,______,_,__ Argument invalid: Valoarea '-10.01', pentru argumentul PRET nu se incadreaza intre "
            "limitele definite! Minim: -1000, Maxim: 0");
}

TEST(CommaHandlersTest, MapHoldsTheElevenKeys) {
  CommandDecoder decoder;
  const char* keys[] = {"S,1,______,_,__",
                        "C,1,______,_,__",
                        "K,1,______,_,__",
                        "L,1,______,_,__",
                        "P,1,______,_,__",
                        "T,1,______,_,__",
                        "I,1,______,_,__",
                        "A,1,______,_,__",
                        "Z,1,______,_,__",
                        "84",
                        "54"};
  EXPECT_EQ(decoder.commaHandlers().size(), 11u);
  for (const char* key : keys) EXPECT_EQ(decoder.commaHandlers().count(key), 1u) << key;
}

TEST(CommaHandlersTest, BarcodeSizes) {
  EXPECT_EQ(CommandDecoder::parseNumberBetween1And12(""), 5);
  EXPECT_EQ(CommandDecoder::parseNumberBetween1And12("1"), 1);
  EXPECT_EQ(CommandDecoder::parseNumberBetween1And12("012"), 12);
  EXPECT_EQ(CommandDecoder::parseEvenNumberBetween2And18(""), 6);
  EXPECT_EQ(CommandDecoder::parseEvenNumberBetween2And18("2"), 2);
  EXPECT_EQ(CommandDecoder::parseEvenNumberBetween2And18("18"), 18);
  EXPECT_THROW(CommandDecoder::parseEvenNumberBetween2And18("0"), std::invalid_argument);
  EXPECT_THROW(CommandDecoder::parseNumberBetween1And12("+5"), std::invalid_argument);
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
