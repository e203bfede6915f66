#include "app/foundation/u_com_helpers.h"

#include <gtest/gtest.h>

namespace {
namespace VORNAK_UNITY_ID {

TEST(ComHelpers, BaudRatesInOrder) {
  EXPECT_EQ(CreateBaudRateList(),
            QStringList({"4800", "9600", "14400", "19200", "38400", "57600", "115200"}));
}

TEST(ComHelpers, PortNamesSortDigitRunsAsNumbers) {
  EXPECT_EQ(SortPortNames({"ttyS10", "ttyUSB0", "ttyS2", "ttyACM1", "ttyS1", "ttyS2", "rfcomm0",
                           "ttyUSB10", "ttyUSB9", "ttyS"}),
            QStringList({"rfcomm0", "ttyACM1", "ttyS", "ttyS1", "ttyS2", "ttyS10", "ttyUSB0",
                         "ttyUSB9", "ttyUSB10"}));
  // Names that differ only in leading zeros stay apart, in a fixed order.
  EXPECT_EQ(SortPortNames({"ttyS1", "ttyS01", "ttyS001"}),
            QStringList({"ttyS001", "ttyS01", "ttyS1"}));
  EXPECT_EQ(SortPortNames({}), QStringList());
}

TEST(ComHelpers, ComPortListIsSortedAndHasNoRepeatsOrPaths) {
  const QStringList ports = CreateComPortList();
  EXPECT_EQ(SortPortNames(ports), ports);
  for (const QString& port : ports) {
    EXPECT_FALSE(port.startsWith('/')) << port.toStdString();
    EXPECT_FALSE(port.startsWith("pts")) << port.toStdString();
  }
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
