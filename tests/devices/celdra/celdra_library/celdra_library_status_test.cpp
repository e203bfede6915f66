// Status lists, the busy-ping limit and the identity cache, through the
// built library against the emulated device, on both links.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "app/devices/celdra/i_receipt_config.h"
#include "tests/devices/celdra/celdra_library/celdra_library_setup.h"
#include "tests/devices/celdra/status_list_texts.h"
#include "tests/foundation/qt_gtest_print.h"

namespace {
namespace VORNAK_UNITY_ID {

using testsupport::CeldraDeviceState;
using testsupport::CeldraRegisterModel;
using testsupport::Reply;
using StatusBytes = std::array<std::uint8_t, 7>;

class CeldraLibraryStatus : public testsupport::CeldraLibraryTest {
 protected:
  // Reads the status with the flags first set the other way.
  void ReadStatus(const StatusBytes& ABytes, bool AFiscalOpen, bool ANonFiscalOpen,
                  TStatusLists& ALists, bool AFlagsBefore) {
    WithModel([&](CeldraRegisterModel& model) { model.status = ABytes; });
    WithState([&](CeldraDeviceState& state) {
      state.fiscalReceiptOpen = AFiscalOpen;
      state.nonFiscalReceiptOpen = ANonFiscalOpen;
    });
    TCeldraCashRegister::SetFiscalized(AFlagsBefore);
    TCeldraCashRegister::SetNonZeroDailyReport(AFlagsBefore);
    TCeldraCashRegister::SetZReportNeeded(AFlagsBefore);
    ALists.Info.append(QStringLiteral("left over"));
    QString error = QStringLiteral("old");
    ASSERT_TRUE(TCeldraCashRegister::ReadStatusLists(ALists, error)) << error.toStdString();
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(CommandLetters(), " ");
  }
};
VORNAK_BOTH_TRANSPORTS(CeldraLibraryStatus);

TEST_P(CeldraLibraryStatus, NoFlagSetGivesEmptyListsAndClearsTheFlags) {
  TStatusLists lists;
  ReadStatus({0, 0, 0, 0, 0, 0, 0}, false, false, lists, true);
  EXPECT_TRUE(lists.Critical.isEmpty());
  EXPECT_TRUE(lists.NonCritical.isEmpty());
  EXPECT_TRUE(lists.Info.isEmpty());
  EXPECT_FALSE(TCeldraCashRegister::GetFiscalized());
  EXPECT_FALSE(TCeldraCashRegister::GetNonZeroDailyReport());
  EXPECT_FALSE(TCeldraCashRegister::GetZReportNeeded());
}

TEST_P(CeldraLibraryStatus, TwentyFourHourBlockingAloneIsCriticalAndAsksForZ) {
  TStatusLists lists;
  ReadStatus({0, 0x04, 0, 0, 0, 0, 0}, false, false, lists, false);
  EXPECT_EQ(lists.Critical, QStringList{testsupport::kZBlockingText});
  EXPECT_TRUE(lists.NonCritical.isEmpty());
  EXPECT_TRUE(lists.Info.isEmpty());
  EXPECT_TRUE(TCeldraCashRegister::GetZReportNeeded());
  EXPECT_FALSE(TCeldraCashRegister::GetFiscalized());
  EXPECT_FALSE(TCeldraCashRegister::GetNonZeroDailyReport());
}

TEST_P(CeldraLibraryStatus, FiscalisedAndNonZeroDailyReportFollowTheirBits) {
  TStatusLists lists;
  ReadStatus({0, 0x08, 0, 0x20, 0, 0, 0}, false, false, lists, false);
  EXPECT_TRUE(TCeldraCashRegister::GetFiscalized());
  EXPECT_TRUE(TCeldraCashRegister::GetNonZeroDailyReport());
  EXPECT_FALSE(TCeldraCashRegister::GetZReportNeeded());
  EXPECT_TRUE(lists.Critical.isEmpty());
  EXPECT_EQ(lists.Info, (QStringList{QStringLiteral("Raportul zilnic are valoare diferita de zero"),
                                     QStringLiteral("Memoria fiscala este fiscalizata")}));
}

// Every bit the status record names, the two open-receipt bits included:
// each list in its own fixed order, not the device's bit order.
TEST_P(CeldraLibraryStatus, EveryFlagSetGivesEachListInItsOwnOrder) {
  TStatusLists lists;
  ReadStatus({0x7F, 0x7F, 0x6C, 0x7F, 0x7B, 0x33, 0x10}, true, true, lists, false);
  EXPECT_EQ(lists.Critical, testsupport::kEveryCriticalText);
  EXPECT_EQ(lists.NonCritical, testsupport::kEveryNonCriticalText);
  EXPECT_EQ(lists.Info, testsupport::kEveryInfoText);
  EXPECT_TRUE(TCeldraCashRegister::GetFiscalized());
  EXPECT_TRUE(TCeldraCashRegister::GetNonZeroDailyReport());
  EXPECT_TRUE(TCeldraCashRegister::GetZReportNeeded());
}

TEST_P(CeldraLibraryStatus, BusyPingLimitIsTheSameAfterASuccessfulAndAFailedRead) {
  IReceiptConfig::IRC61(345);
  TStatusLists lists;
  QString error;
  ASSERT_TRUE(TCeldraCashRegister::ReadStatusLists(lists, error)) << error.toStdString();
  EXPECT_EQ(IReceiptConfig::IRC13(), 345);

  TCeldraCashRegister::SetZReportNeeded(true);
  QueueReply(Reply::Ack('0', '2'));  // the device refuses the status command
  EXPECT_FALSE(TCeldraCashRegister::ReadStatusLists(lists, error));
  EXPECT_NE(error.indexOf(QStringLiteral("Illegal command")), -1) << error.toStdString();
  EXPECT_EQ(IReceiptConfig::IRC13(), 345);
  EXPECT_TRUE(TCeldraCashRegister::GetZReportNeeded());  // a failed read changes no flag
  EXPECT_TRUE(lists.Critical.isEmpty() && lists.NonCritical.isEmpty() && lists.Info.isEmpty());
  EXPECT_EQ(CommandLetters(), "  ");
}

// On a serial link the busy-ping limit of the readiness wait is the
// library's own setting: the status read lowers it to 20 busy answers, then
// puts the caller's back.
class CeldraLibrarySerialStatus : public CeldraLibraryStatus {};
INSTANTIATE_TEST_SUITE_P(Library, CeldraLibrarySerialStatus,
                         testing::Values(testsupport::Transport::Serial), testsupport::TransportName);

TEST_P(CeldraLibrarySerialStatus, ABusyDeviceIsGivenUpAfterTwentyBusyAnswers) {
  IReceiptConfig::IRC61(345);
  OnDevice([](testsupport::CeldraDevice& device) { device.setPingStatus('A'); });
  TStatusLists lists;
  QString error;
  EXPECT_FALSE(TCeldraCashRegister::ReadStatusLists(lists, error));
  EXPECT_FALSE(error.isEmpty());
  const auto frames = OnDevice([](testsupport::CeldraDevice& device) { return device.frames(); });
  std::size_t pings = 0;
  for (const auto& frame : frames) pings += frame.kind == testsupport::CeldraFrame::Kind::Ping;
  EXPECT_EQ(pings, 21u);  // the first ping, then one per allowed busy answer
  EXPECT_EQ(CommandLetters(), "");
  EXPECT_EQ(IReceiptConfig::IRC13(), 345);
}

// ---- Identity ----------------------------------------------------------------

TEST_P(CeldraLibraryStatus, IdentityIsReadAndCached) {
  QString error;
  ASSERT_TRUE(TCeldraCashRegister::RefreshBasicInfo(error)) << error.toStdString();
  EXPECT_TRUE(error.isEmpty());
  EXPECT_EQ(TCeldraCashRegister::GetModel(), QStringLiteral("CELDRA FP 1.02 11032024"));
  EXPECT_EQ(TCeldraCashRegister::GetSerialNumber(), QStringLiteral("CD00012345"));
  EXPECT_EQ(TCeldraCashRegister::GetFiscalCode(), QStringLiteral("RO1234567"));
  EXPECT_EQ(TCeldraCashRegister::GetFiscalMemoryNumber(), QStringLiteral("4000123456"));
  EXPECT_EQ(TCeldraCashRegister::GetHeaderText(), QStringLiteral("SC EXEMPLU SRL"));
  // Operator 1's password, read from the device, is now the library's.
  EXPECT_EQ(TCeldraCashRegister::GetOperatorPassword(), QStringLiteral("0000"));
  EXPECT_EQ(DriverText::FromUtf16(IReceiptConfig::IRC3()), QStringLiteral("0000"));
  // Version, serial number, fiscal codes, operator, header line 1.
  EXPECT_EQ(CommandLetters(), "!`aji");
  EXPECT_EQ(LastData('i'), "H;1;");

  // The device changes; a failed refresh keeps the cached identity.
  WithModel([](CeldraRegisterModel& model) {
    model.version = "CELDRA FP 2.00 01012025";
    model.serialNumber = "CD00099999";
    model.fiscalCode = "RO7654321";
    model.fmNumber = "4000999999";
    model.headerLines["1"] = "SC ALTA SRL";
  });
  QueueReply(Reply::Ack('0', '2'));
  EXPECT_FALSE(TCeldraCashRegister::RefreshBasicInfo(error));
  EXPECT_NE(error.indexOf(QStringLiteral("Illegal command")), -1) << error.toStdString();
  EXPECT_EQ(TCeldraCashRegister::GetModel(), QStringLiteral("CELDRA FP 1.02 11032024"));
  EXPECT_EQ(TCeldraCashRegister::GetSerialNumber(), QStringLiteral("CD00012345"));
  EXPECT_EQ(TCeldraCashRegister::GetFiscalCode(), QStringLiteral("RO1234567"));
  EXPECT_EQ(TCeldraCashRegister::GetFiscalMemoryNumber(), QStringLiteral("4000123456"));
  EXPECT_EQ(TCeldraCashRegister::GetHeaderText(), QStringLiteral("SC EXEMPLU SRL"));

  ASSERT_TRUE(TCeldraCashRegister::RefreshBasicInfo(error)) << error.toStdString();
  EXPECT_EQ(TCeldraCashRegister::GetModel(), QStringLiteral("CELDRA FP 2.00 01012025"));
  EXPECT_EQ(TCeldraCashRegister::GetSerialNumber(), QStringLiteral("CD00099999"));
  EXPECT_EQ(TCeldraCashRegister::GetFiscalCode(), QStringLiteral("RO7654321"));
  EXPECT_EQ(TCeldraCashRegister::GetFiscalMemoryNumber(), QStringLiteral("4000999999"));
  EXPECT_EQ(TCeldraCashRegister::GetHeaderText(), QStringLiteral("SC ALTA SRL"));
}

TEST_P(CeldraLibraryStatus, FastConnectionTestReadsTheSerialNumber) {
  QString error = QStringLiteral("old");
  EXPECT_TRUE(TCeldraCashRegister::TestConnectionFast(error));
  EXPECT_TRUE(error.isEmpty());
  EXPECT_EQ(CommandLetters(), "`");

  QueueReply(Reply::Ack('0', '2'));
  EXPECT_FALSE(TCeldraCashRegister::TestConnectionFast(error));
  EXPECT_NE(error.indexOf(QStringLiteral("Illegal command")), -1) << error.toStdString();
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
