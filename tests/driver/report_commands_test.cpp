// The report printing commands of FiscalDevice against the emulator: the
// exact data each sends, and how an acknowledgement decides the result.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/driver/emulated_device.h"

namespace {
namespace VORNAK_UNITY_ID {

using testdriver::EmulatedDeviceTest;
using testsupport::Reply;

class ReportCommandsTest : public EmulatedDeviceTest {};

struct SentCase {
  const char* name;
  std::function<bool(FiscalDevice&)> run;
  char command;
  std::string data;
};

TEST_F(ReportCommandsTest, EachReportSendsItsExactData) {
  const SentCase cases[] = {
      {"IFD65 Z", [](FiscalDevice& d) { return d.IFD65(ZEROING_Z); }, '|', "Z;"},
      {"IFD65 X", [](FiscalDevice& d) { return d.IFD65(ZEROING_X); }, '|', "X;"},
      {"IFD65 0", [](FiscalDevice& d) { return d.IFD65(ZEROING_NONE); }, '|', ""},
      {"IFD36 X", [](FiscalDevice& d) { return d.IFD36(ZEROING_X); }, 'v', "X"},
      {"IFD36 0", [](FiscalDevice& d) { return d.IFD36(ZEROING_NONE); }, 'v', ""},
      {"IFD79 0", [](FiscalDevice& d) { return d.IFD79(ZEROING_NONE); }, 0x7F, ";"},
      {"IFD79 Z", [](FiscalDevice& d) { return d.IFD79(ZEROING_Z); }, 0x7F, "Z;"},
      {"IFD5", [](FiscalDevice& d) { return d.IFD5(); }, 'w', ""},
      {"IFD57", [](FiscalDevice& d) { return d.IFD57(); }, '"', ""},
      {"IFD86", [](FiscalDevice& d) { return d.IFD86(7, 9); }, 'x', "0007;0009"},
      {"IFD86 wide", [](FiscalDevice& d) { return d.IFD86(12345, 123456); }, 'x', "12345;123456"},
      {"IFD88", [](FiscalDevice& d) { return d.IFD88(1, 1); }, 'y', "0001;0001"},
      {"IFD90", [](FiscalDevice& d) { return d.IFD90(7, 9); }, 'x', "0007;0009;P"},
      {"IFD92", [](FiscalDevice& d) { return d.IFD92(7, 9); }, 'y', "0007;0009;P"},
      {"IFD87", [](FiscalDevice& d) { return d.IFD87(L"010324", L"310324"); }, 'z', "010324;310324"},
      {"IFD87 null", [](FiscalDevice& d) { return d.IFD87(nullptr, nullptr); }, 'z', ""},
      {"IFD87 end only", [](FiscalDevice& d) { return d.IFD87(nullptr, L"310324"); }, 'z', "310324"},
      {"IFD87 start only", [](FiscalDevice& d) { return d.IFD87(L"010324", nullptr); }, 'z', "010324;"},
      {"IFD89 short", [](FiscalDevice& d) { return d.IFD89(L"0103", L"31032024"); }, '{', "0103  ;31032024"},
      {"IFD91", [](FiscalDevice& d) { return d.IFD91(L"010324", L"310324"); }, 'z', "010324;310324;P"},
      {"IFD91 end only", [](FiscalDevice& d) { return d.IFD91(nullptr, L"310324"); }, 'z', "310324;P"},
      {"IFD91 null", [](FiscalDevice& d) { return d.IFD91(nullptr, nullptr); }, 'z', "P"},
      {"IFD93", [](FiscalDevice& d) { return d.IFD93(L"010324", L"31"); }, '{', "010324;31    ;P"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(c.run(*device)) << error();
    const auto frame = lastFrame();
    EXPECT_EQ(frame.cmd, static_cast<std::uint8_t>(c.command));
    EXPECT_EQ(frame.data, c.data);
  }
}

TEST_F(ReportCommandsTest, AZReportMakesTheNextSignedFileReadable) {
  withState([](testsupport::CeldraDeviceState& s) { s.lastZNumber = 6; });
  ASSERT_TRUE(device->IFD65(ZEROING_Z)) << error();
  const unsigned char* data = nullptr;
  unsigned int length = 0;
  ASSERT_TRUE(device->IFD11(7, data, length)) << error();
  const auto content = testsupport::SignedFileContent(7);
  ASSERT_EQ(length, content.size() + 4);
  EXPECT_EQ(std::vector<std::uint8_t>(data + 4, data + length), content);
  EXPECT_EQ(withState([](testsupport::CeldraDeviceState& s) { return s.lastZNumber; }), 7);
}

TEST_F(ReportCommandsTest, AnErrorAcknowledgementGivesFalseAndItsText) {
  emulator.queueReply(Reply::Ack('0', '3'));
  EXPECT_FALSE(device->IFD65(ZEROING_Z));
  EXPECT_NE(error().find("STE2 (0x33) Z daily report is not zero\r\n"), std::string::npos) << error();
  // The next command starts clean.
  EXPECT_TRUE(device->IFD65(ZEROING_X)) << error();
}

TEST_F(ReportCommandsTest, SimulationBuildsButSendsNothing) {
  CFG::IS_SIMULATION.set(1);
  EXPECT_FALSE(device->IFD86(7, 9));
  EXPECT_FALSE(device->IFD5());
  EXPECT_EQ(frameCount(), 0u);
  EXPECT_FALSE(device->getLastCommandAscii().empty());  // the frame was built
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
