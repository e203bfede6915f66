// The wrapper's helpers that do not reach the library.
#include "app/devices/celdra/celdra_cash_register.h"

#include <gtest/gtest.h>

#include "tests/foundation/qt_gtest_print.h"

namespace {
namespace VORNAK_UNITY_ID {

struct NameCase {
  const char* text;
  const char* name;
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class DepartmentNameText : public testing::TestWithParam<NameCase> {};

TEST_P(DepartmentNameText, PartBeforeEuroOrGraveAccentTrimmed) {
  EXPECT_EQ(TCeldraCashRegister::GetDepartmentNameText(QString::fromUtf8(GetParam().text)),
            QString::fromUtf8(GetParam().name));
}

INSTANTIATE_TEST_SUITE_P(Texts, DepartmentNameText,
                         testing::Values(NameCase{"PAINE  \xE2\x82\xAC 12.50", "PAINE"},
                                         NameCase{" LAPTE ", "LAPTE"},
                                         NameCase{"APA`5.00\xE2\x82\xAC", "APA"},
                                         NameCase{"\tOUA \xE2\x82\xAC`", "OUA"},
                                         NameCase{"\xE2\x82\xAC 3", ""},
                                         NameCase{"", ""}));

TEST(CeldraProbeResult, NonNegativeIsADevice) {
  EXPECT_TRUE(TCeldraCashRegister::IsCeldraProbeResult(0));
  EXPECT_TRUE(TCeldraCashRegister::IsCeldraProbeResult('@'));
  EXPECT_FALSE(TCeldraCashRegister::IsCeldraProbeResult(-1));
  EXPECT_FALSE(TCeldraCashRegister::IsCeldraProbeResult(-10061));
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
