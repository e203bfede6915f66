#include "app/devices/datecs/datecs_error_codes.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "tests/foundation/qt_gtest_print.h"

namespace {
namespace VORNAK_UNITY_ID {

// The device's code ranges, highest first.
struct Range {
  int first;
  int last;
};

const Range kRanges[] = {
    {-100001, -100007}, {-100100, -100116}, {-100400, -100414}, {-100500, -100509}, {-101000, -101001},
    {-101003, -101014}, {-101500, -101500}, {-102000, -102010}, {-103000, -103008}, {-104000, -104010},
    {-105000, -105012}, {-106000, -106004}, {-107001, -107007}, {-109981, -109985}, {-110000, -110006},
    {-110010, -110014}, {-110021, -110025}, {-110100, -110111}, {-110200, -110224}, {-110300, -110301},
    {-110400, -110402}, {-110500, -110511}, {-110601, -110601}, {-110700, -110706}, {-110800, -110815},
    {-110854, -110855}, {-111000, -111036}, {-111040, -111076}, {-111080, -111086}, {-111089, -111090},
    {-111500, -111552}, {-111554, -111561}, {-111700, -111702}, {-111800, -111810}, {-112000, -112008},
    {-112101, -112116}, {-112202, -112216}, {-113000, -113001}, {-114000, -114000}, {-114998, -115002},
    {-116000, -116000}, {-117999, -118007}, {-170000, -170005},
};

TEST(DatecsErrorTable, HoldsExactlyTheDeviceCodesDescending) {
  std::vector<int> expected;
  for (const Range& r : kRanges)
    for (int code = r.first; code >= r.last; --code) expected.push_back(code);
  ASSERT_EQ(expected.size(), 444u);

  const auto& table = DatecsErrorTable();
  ASSERT_EQ(table.size(), 444u);
  std::vector<int> codes;
  for (const auto& row : table) codes.push_back(row.Code);
  EXPECT_EQ(codes, expected);
  for (std::size_t i = 1; i < table.size(); ++i) ASSERT_LT(table[i].Code, table[i - 1].Code) << i;
  for (const auto& row : table) EXPECT_FALSE(row.Text.trimmed().isEmpty()) << row.Code;
}

TEST(DatecsErrorTable, GapsAndNonCodesHaveNoText) {
  for (int code : {0, -1, -100000, -100008, -101002, -111553, -110600, -112100, -170006, 100001})
    EXPECT_TRUE(DatecsErrorText(code).isEmpty()) << code;
}

TEST(DatecsErrorTable, TextsTheProgramReactsTo) {
  const std::pair<int, QString> quoted[] = {
      {-100001, QStringLiteral("Eroare generala AMEF: eroare in - out (nu poate citi sau scrie)")},
      {-100003, QStringLiteral("Eroare generala AMEF: Lipsa informatii")},
      {-101004, QStringLiteral("Eroare logica :Introducere gresita. Parametri incorecti")},
      {-105000, QStringLiteral("Eroare JE: Nu sunt inregistrari in JE")},
      {-111024, QStringLiteral("Eroare in mod Inregistrare: Au trecut 24 ore fara Raport Z!")},
      {-112005, QStringLiteral("Eroare imprimanta fiscala: Treceti in mod PC")},
      {-112006, QStringLiteral("Eroare imprimanta fiscala: Lipsa hartie")},
      {-112007, QStringLiteral("Eroare imprimanta fiscala: Capac deschis")},
  };
  for (const auto& [code, text] : quoted) EXPECT_EQ(DatecsErrorText(code), text) << code;
}

TEST(DatecsErrorTable, RowsOfANamedGroupStartWithItsName) {
  struct Group {
    int high;  // codes high .. low belong to the group
    int low;
    const char* name;
  };
  const Group groups[] = {
      {-100000, -100099, "Eroare generala AMEF"}, {-100100, -100199, "Eroare memorie fiscala"},
      {-100400, -100499, "Eroare imprimanta termica"}, {-100500, -100599, "Eroare sistem"},
      {-101000, -101099, "Eroare logica"}, {-103000, -103099, "Eroare baza PLU"},
      {-104000, -104099, "Eroare operare service"}, {-105000, -105099, "Eroare JE"},
      {-106000, -106099, "Eroare baza de date client"}, {-109980, -109989, "Eroare smartcard"},
      {-110000, -110099, "Eroare modul SAM"}, {-110100, -110199, "Eroare aparat"},
      {-110200, -110299, "Eroare server retea"}, {-110500, -110599, "Eroare modem"},
      {-110601, -110601, "Eroare modem"}, {-110700, -110799, "Eroare retea"},
      {-110800, -110899, "Eroare conexiune ANAF"}, {-111000, -111099, "Eroare in mod Inregistrare"},
      {-111500, -111599, "Eroare PinPad"}, {-111700, -111799, "Eroare PinPad"},
      {-112000, -112099, "Eroare imprimanta fiscala"}, {-113000, -113099, "Eroare memorie flash"},
      {-170000, -170999, "Eroare USB"},
  };
  int checked = 0;
  for (const auto& row : DatecsErrorTable()) {
    for (const Group& g : groups) {
      if (row.Code <= g.high && row.Code >= g.low) {
        ++checked;
        EXPECT_TRUE(row.Text.startsWith(QLatin1String(g.name))) << row.Code << " " << row.Text.toStdString();
      }
    }
  }
  EXPECT_GT(checked, 300);
}

TEST(DatecsErrorTable, MixedGroupRowsNameTheirPartOfTheDevice) {
  const char* names[] = {"Eroare AMEF", "Eroare imprimanta", "Eroare afisaj", "Eroare card SD",
                         "Eroare Bluetooth", "Eroare operator", "Eroare baterie"};
  std::set<std::string> used;
  for (int code = -102000; code >= -102010; --code) {
    const QString text = DatecsErrorText(code);
    bool named = false;
    for (const char* n : names)
      if (text.startsWith(QLatin1String(n) + QLatin1Char(':'))) {
        named = true;
        used.insert(n);
      }
    EXPECT_TRUE(named) << code << " " << text.toStdString();
  }
  EXPECT_EQ(used.size(), std::size(names));
}

TEST(DatecsErrorMessage, BothForms) {
  EXPECT_EQ(DatecsErrorCodeMessage(QStringLiteral("-112006"), DatecsErrorText(-112006)),
            QStringLiteral("Datecs Error Code (-112006): Eroare imprimanta fiscala: Lipsa hartie"));
  EXPECT_EQ(DatecsErrorCodeMessage(QStringLiteral("-999")), QStringLiteral("Datecs Error Code (-999)"));
  EXPECT_EQ(DatecsErrorCodeMessage(QStringLiteral(" 12 "), QString()), QStringLiteral("Datecs Error Code ( 12 )"));
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
