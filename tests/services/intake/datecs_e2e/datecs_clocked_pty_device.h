#pragma once
// A Datecs device object on the emulator's pseudo-terminal, the driver's
// waits and clock read from the emulator's own clock (a silent register's
// time passes with them), its settings in AStore; connected, or the test
// fails with why.
#include "app/devices/datecs/datecs_fiscal_device.h"
#include "app/foundation/u_settings.h"
#include "tests/support/datecs_emulator.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>

#include <cstdint>
#include <memory>

namespace datecsintake {

inline std::shared_ptr<TDatecsFiscalDevice> ClockedDeviceOnPty(testsupport::DatecsEmulator& AEmu,
                                                               TSettingsStore& AStore) {
  AEmu.paceSynByClockReads(true);
  TDatecsDeviceSeams seams;
  seams.NowMs = [&AEmu] { return AEmu.clock().nowMs(); };
  seams.SleepMs = [&AEmu](std::uint32_t AMs) { AEmu.clock().advance(AMs); };
  seams.Now = [] { return QDateTime(QDate(2024, 3, 5), QTime(12, 0)); };
  seams.SerialByteReadWindowMs = 5000;
  auto device = std::make_shared<TDatecsFiscalDevice>(seams);
  device->SetSettingsStore(&AStore);
  TFiscalConnectionSettings settings;
  settings.ConnectionKind = TFiscalConnectionKind::fckSerial;
  settings.PortName = QString::fromStdString(AEmu.portPath());
  settings.OperatorCode = QStringLiteral("1");
  settings.OperatorPassword = QStringLiteral("0000");
  const TFiscalOperationResult connected = device->Connect(settings);
  EXPECT_TRUE(connected.Success) << connected.ErrorMessage.toStdString();
  return device;
}

}  // namespace datecsintake
