#pragma once
// A device for the receipt-intake tests: it answers the serial number and
// prints receipt files as told, and refuses everything else. Cases that
// need more of the device derive from it.
#include "tests/services/refusing_device_fake.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <mutex>

class TAnswerDeviceFake : public TRefusingDeviceFake {
 public:
  // Empty: the serial number cannot be had.
  QString Serial = QStringLiteral("CE000123");
  std::atomic<int> SerialCalls{0};
  // What ProcessReceiptFile does; by default a printed fiscal receipt.
  std::function<TFiscalOperationResult(const QString&, TFiscalReceiptProcessInfo&)> OnReceipt;

  // What ValidateReceiptLines answers (by default: the family checks no
  // lines), and the lines it was given last.
  TFiscalOperationResult Check = FiscalNotImplementedResult(QStringLiteral("ValidateReceiptLines"));
  QStringList Checked;

  QStringList Printed() const {
    std::lock_guard lock(FMutex);
    return FPrinted;
  }

  TFiscalOperationResult GetSerialNumber(QString& ASerialNumber) override {
    ++SerialCalls;
    ASerialNumber.clear();
    if (Serial.isEmpty())
      return TFiscalOperationResult::Fail("GetSerialNumber", "NO_RESPONSE", "no serial");
    ASerialNumber = Serial;
    return TFiscalOperationResult::Ok("GetSerialNumber");
  }
  TFiscalOperationResult ProcessReceiptFile(const QString& APath,
                                            TFiscalReceiptProcessInfo& AInfo) override {
    {
      std::lock_guard lock(FMutex);
      FPrinted.append(APath);
    }
    AInfo = {};
    if (OnReceipt) return OnReceipt(APath, AInfo);
    AInfo.Ok = true;
    AInfo.FiscalPrinted = true;
    AInfo.AfterLastBillNumber = 41;
    AInfo.AfterBillCount = 90;
    AInfo.ZNumber = 7;
    return TFiscalOperationResult::Ok("ProcessReceiptFile");
  }
  TFiscalOperationResult UserFixableError(const QString&, TFiscalUserFixableError& AError) override {
    AError = {};
    return TFiscalOperationResult::Ok("UserFixableError");
  }

  TFiscalOperationResult ValidateReceiptLines(const QStringList& ALines) override {
    Checked = ALines;
    return Check;
  }
  QString GetDeviceName() override { return QStringLiteral("Fake"); }
  TFiscalDeviceKind GetDeviceKind() override { return TFiscalDeviceKind::fdkCeldra; }

 private:
  mutable std::mutex FMutex;
  QStringList FPrinted;
};
