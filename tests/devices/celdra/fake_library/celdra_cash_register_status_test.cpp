// Status flags, the three lists and the identity cache, against the
// recording stand-in of the library.
#include <gtest/gtest.h>

#include "app/devices/celdra/celdra_cash_register.h"
#include "app/devices/celdra/i_receipt_config.h"
#include "tests/devices/celdra/fake_library_setup.h"
#include "tests/devices/celdra/status_list_texts.h"
#include "tests/foundation/qt_gtest_print.h"

namespace {
namespace VORNAK_UNITY_ID {

using Lines = std::vector<std::string>;
using CeldraStatus = testsupport::FakeLibraryTest;

// A status record whose listed flags hold AOn and every other byte AOff.
std::string StatusBytes(std::initializer_list<int> ASet, char AOn = '1', char AOff = '0') {
  std::string bytes(38, AOff);
  for (int flag : ASet) bytes[static_cast<size_t>(flag)] = AOn;
  return bytes;
}

TEST_F(CeldraStatus, AllZeroCharactersGiveEmptyListsAndClearTheFlags) {
  TCeldraCashRegister::SetFiscalized(true);
  TCeldraCashRegister::SetNonZeroDailyReport(true);
  TCeldraCashRegister::SetZReportNeeded(true);
  Fake().Set("IFD51.status", StatusBytes({}));
  TStatusLists lists;
  lists.Info.append(QStringLiteral("left over"));
  QString error = QStringLiteral("old");
  ASSERT_TRUE(TCeldraCashRegister::ReadStatusLists(lists, error));
  EXPECT_TRUE(error.isEmpty());
  EXPECT_TRUE(lists.Critical.isEmpty());
  EXPECT_TRUE(lists.NonCritical.isEmpty());
  EXPECT_TRUE(lists.Info.isEmpty());
  EXPECT_FALSE(TCeldraCashRegister::GetFiscalized());
  EXPECT_FALSE(TCeldraCashRegister::GetNonZeroDailyReport());
  EXPECT_FALSE(TCeldraCashRegister::GetZReportNeeded());
}

TEST_F(CeldraStatus, ByteZeroCountsAsClearToo) {
  Fake().Set("IFD51.status", StatusBytes({9, 10, 25}, '\x01', '\0'));
  TStatusLists lists;
  QString error;
  ASSERT_TRUE(TCeldraCashRegister::ReadStatusLists(lists, error));
  EXPECT_TRUE(TCeldraCashRegister::GetFiscalized());
  EXPECT_TRUE(TCeldraCashRegister::GetNonZeroDailyReport());
  EXPECT_TRUE(TCeldraCashRegister::GetZReportNeeded());
  EXPECT_EQ(lists.Critical,
            QStringList{testsupport::kZBlockingText});
  EXPECT_EQ(lists.Info, (QStringList{QStringLiteral("Raportul zilnic are valoare diferita de zero"),
                                     QStringLiteral("Memoria fiscala este fiscalizata")}));
}

TEST_F(CeldraStatus, EveryFlagSetGivesEachListInItsOwnOrder) {
  std::string all(38, '1');
  Fake().Set("IFD51.status", all);
  TStatusLists lists;
  QString error;
  ASSERT_TRUE(TCeldraCashRegister::ReadStatusLists(lists, error));
  EXPECT_EQ(lists.Critical, testsupport::kEveryCriticalText);
  EXPECT_EQ(lists.NonCritical, testsupport::kEveryNonCriticalText);
  EXPECT_EQ(lists.Info, testsupport::kEveryInfoText);
}

TEST_F(CeldraStatus, FlagWithoutTextAddsNothing) {
  Fake().Set("IFD51.status", StatusBytes({13}));
  TStatusLists lists;
  QString error;
  ASSERT_TRUE(TCeldraCashRegister::ReadStatusLists(lists, error));
  EXPECT_TRUE(lists.Critical.isEmpty() && lists.NonCritical.isEmpty() && lists.Info.isEmpty());
}

TEST_F(CeldraStatus, PingLimitIsRestoredAfterSuccessAndFailure) {
  IReceiptConfig::IRC61(345);
  Fake().Set("IFD51.status", StatusBytes({}));
  TStatusLists lists;
  QString error;
  ASSERT_TRUE(TCeldraCashRegister::ReadStatusLists(lists, error));
  EXPECT_EQ(IReceiptConfig::IRC13(), 345);

  Fake().Set("IFD51.ok", "0");
  Fake().Set("IFD51.msg", "Casa de marcat nu raspunde");
  TCeldraCashRegister::SetZReportNeeded(true);
  EXPECT_FALSE(TCeldraCashRegister::ReadStatusLists(lists, error));
  EXPECT_EQ(error, QStringLiteral("Casa de marcat nu raspunde"));
  EXPECT_EQ(IReceiptConfig::IRC13(), 345);
  EXPECT_TRUE(TCeldraCashRegister::GetZReportNeeded());  // flags untouched by a failure
  EXPECT_EQ(Calls(), (Lines{"IRC61(345)", "IRC13()", "IRC61(20)", "IFD51()", "IRC61(345)",
                            "IRC13()", "IRC13()", "IRC61(20)", "IFD51()", "IRC61(345)",
                            "IRC13()"}));
}

TEST_F(CeldraStatus, FailedStatusReadWithoutMessageGivesEmptyText) {
  Fake().Set("IFD51.ok", "0");
  TStatusLists lists;
  QString error = QStringLiteral("old");
  EXPECT_FALSE(TCeldraCashRegister::ReadStatusLists(lists, error));
  EXPECT_TRUE(error.isEmpty());
}

void SetIdentity(const testsupport::FakeCeldra& AFake) {
  AFake.Set("IFD72.version", "CELDRA C200 v2.1");
  AFake.Set("IFD25.serial", "CD4400012345");
  AFake.Set("IFD40.vatnum", "  RO12345678 ");
  AFake.Set("IFD40.fmnum", " 4400012345\t");
  AFake.Set("IFD82.pass", "0000");
  AFake.Set("IFD39.text", "  SC MAGAZIN SRL  ");
}

TEST_F(CeldraStatus, IdentityIsReadInOrderAndCached) {
  SetIdentity(Fake());
  IReceiptConfig::IRC61(1000);
  QString error;
  ASSERT_TRUE(TCeldraCashRegister::RefreshBasicInfo(error)) << error.toStdString();
  EXPECT_EQ(TCeldraCashRegister::GetModel(), QStringLiteral("CELDRA C200 v2.1"));
  EXPECT_EQ(TCeldraCashRegister::GetSerialNumber(), QStringLiteral("CD4400012345"));
  EXPECT_EQ(TCeldraCashRegister::GetFiscalCode(), QStringLiteral("RO12345678"));
  EXPECT_EQ(TCeldraCashRegister::GetFiscalMemoryNumber(), QStringLiteral("4400012345"));
  EXPECT_EQ(TCeldraCashRegister::GetHeaderText(), QStringLiteral("SC MAGAZIN SRL"));
  EXPECT_EQ(TCeldraCashRegister::GetOperatorPassword(), QStringLiteral("0000"));
  EXPECT_EQ(Calls(), (Lines{"IRC61(1000)", "IRC13()", "IRC61(20)", "IFD72()", "IFD25()",
                            "IFD40()", "IFD82(1)", "IRC3()", "IRC51(\"0000\")", "IFD39('1')",
                            "IRC61(1000)"}));
}

TEST_F(CeldraStatus, FailedHeaderOnlyLeavesTheHeaderEmpty) {
  SetIdentity(Fake());
  Fake().Set("IFD39.ok", "0");
  QString error;
  ASSERT_TRUE(TCeldraCashRegister::RefreshBasicInfo(error));
  EXPECT_TRUE(error.isEmpty());
  EXPECT_EQ(TCeldraCashRegister::GetHeaderText(), QString());
  EXPECT_EQ(TCeldraCashRegister::GetModel(), QStringLiteral("CELDRA C200 v2.1"));
}

struct IdentityFailure {
  const char* failing;      // the export that fails
  const char* message;      // its message (null: none)
  const char* expected;     // ErrorMessage afterwards
};

void PrintTo(const IdentityFailure& c, std::ostream* os) {
  *os << c.failing << (c.message ? " with message" : " without message");
}

class CeldraIdentityFailure : public testsupport::FakeLibraryTest,
                              public testing::WithParamInterface<IdentityFailure> {};

TEST_P(CeldraIdentityFailure, StopsKeepsTheCacheAndRestoresTheLimit) {
  SetIdentity(Fake());
  QString error;
  ASSERT_TRUE(TCeldraCashRegister::RefreshBasicInfo(error));

  Fake().Set("IFD72.version", "OTHER");
  Fake().Set("IFD25.serial", "OTHER");
  Fake().Set("IFD40.vatnum", "OTHER");
  Fake().Set(std::string(GetParam().failing) + ".ok", "0");
  if (GetParam().message) Fake().Set(std::string(GetParam().failing) + ".msg", GetParam().message);
  IReceiptConfig::IRC61(777);
  EXPECT_FALSE(TCeldraCashRegister::RefreshBasicInfo(error));
  EXPECT_EQ(error, QString::fromUtf8(GetParam().expected));
  EXPECT_EQ(IReceiptConfig::IRC13(), 777);
  EXPECT_EQ(TCeldraCashRegister::GetModel(), QStringLiteral("CELDRA C200 v2.1"));
  EXPECT_EQ(TCeldraCashRegister::GetSerialNumber(), QStringLiteral("CD4400012345"));
  EXPECT_EQ(TCeldraCashRegister::GetFiscalCode(), QStringLiteral("RO12345678"));
}

INSTANTIATE_TEST_SUITE_P(
    Steps, CeldraIdentityFailure,
    testing::Values(IdentityFailure{"IFD72", "Eroare versiune", "Eroare versiune"},
                    IdentityFailure{"IFD25", "Eroare serie", "Eroare serie"},
                    IdentityFailure{"IFD40", nullptr, ""},
                    IdentityFailure{"IFD82", nullptr,
                                    "ReadOperatorNamePassword failed (no error provided)."},
                    IdentityFailure{"IFD82", "Operator inexistent", "Operator inexistent"}));

}  // namespace VORNAK_UNITY_ID
}  // namespace
