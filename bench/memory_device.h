#pragma once
// A fiscal device in memory for benchmarks of the scan thread.
#include "tests/services/refusing_device_fake.h"

#include <QString>

#include <fstream>
#include <iterator>
#include <string>

// Prints every receipt at once, and refuses one holding "refuz" for its
// content before sending anything; its status shows no receipt open.
class TMemoryDevice final : public TRefusingDeviceFake {
 public:
  TFiscalOperationResult ProcessReceiptFile(const QString& APath, TFiscalReceiptProcessInfo& AInfo) override {
    AInfo = {};
    std::ifstream in(APath.toStdString(), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (text.find("refuz") != std::string::npos) {
      AInfo.ErrorMessage = QStringLiteral("Linia 1: pret cu zecimale");
      AInfo.RefusedForContent = true;
      AInfo.NotIssued = true;
      AInfo.Stage = TReceiptAttemptStage::rasNothing;
      AInfo.SalesSent = 0;
      AInfo.LeftNothingOpen = true;
      return TFiscalOperationResult::Fail(QStringLiteral("ProcessReceiptFile"), QString(), AInfo.ErrorMessage);
    }
    AInfo.Ok = true;
    AInfo.FiscalPrinted = true;
    AInfo.AfterLastBillNumber = ++FBill;
    return TFiscalOperationResult::Ok(QStringLiteral("ProcessReceiptFile"));
  }
  TFiscalOperationResult GetStatus(TFiscalStatus& AStatus) override {
    AStatus = {};
    AStatus.IsConnected = true;
    AStatus.PaperOk = true;
    return TFiscalOperationResult::Ok(QStringLiteral("GetStatus"));
  }
  QString GetDeviceName() override { return QStringLiteral("Memory"); }
  TFiscalDeviceKind GetDeviceKind() override { return TFiscalDeviceKind::fdkCeldra; }

 private:
  int FBill = 0;
};
