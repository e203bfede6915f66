#pragma once
// A device for the tax-export tests: scripted answers for the signed-file
// operations, each call recorded with whether the global device lock was
// held while it ran. Everything else is refused.
#include "tests/services/refusing_device_fake.h"
#include "app/foundation/u_criticals.h"

#include <QFile>
#include <QString>

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class TExportDeviceFake final : public TRefusingDeviceFake {
 public:
  struct TCall {
    std::string Operation;  // "range", "list", "z", "summary", "download", "name"
    std::string Argument;   // the Z, "start-stop", the file name or path
    bool LockHeld = false;
  };

  explicit TExportDeviceFake(TFiscalDeviceKind AKind = TFiscalDeviceKind::fdkCeldra) : Kind(AKind) {}

  // ---- script (set before the run) ----
  TFiscalDeviceKind Kind;
  QString Serial = QStringLiteral("CE000123");
  bool NameFails = false;
  TFiscalZRange Range{5, 5};
  QString RangeError;                  // not empty: the range query fails
  TFiscalXMLFileArray Files;           // the device's own file list
  QString ListError;
  std::map<int, QString> ZErrors;      // Z → failure message
  QString SummaryError;
  std::map<QString, QString> DownloadErrors;  // file name → failure message
  // Runs on the calling thread at the start of GetXMLForZNumber and
  // DownloadXMLFile (with the Z, or the 1-based position of the download).
  std::function<void(int)> BeforeFetch;
  // Runs on the calling thread at the start of GetXMLCentralizatorForZNumbers.
  std::function<void()> BeforeSummary;

  // The bytes this device writes for a Z, a summary and a device file.
  std::string ZBytes(int AZ) const { return "signed Z" + std::to_string(AZ) + " of " + Serial.toStdString(); }
  static std::string SummaryBytes(int AStart, int AStop) {
    return "summary " + std::to_string(AStart) + "-" + std::to_string(AStop);
  }
  static std::string FileBytes(const QString& AName) { return "device file " + AName.toStdString(); }

  std::vector<TCall> Calls() const {
    std::lock_guard lock(FMutex);
    return FCalls;
  }
  std::vector<std::string> CallsOf(const std::string& AOperation) const {
    std::vector<std::string> out;
    for (const TCall& call : Calls())
      if (call.Operation == AOperation) out.push_back(call.Argument);
    return out;
  }
  bool LockHeldInEveryCall() const {
    for (const TCall& call : Calls())
      if (!call.LockHeld) return false;
    return true;
  }

  TFiscalOperationResult GetSerialNumber(QString& ASerialNumber) override {
    ASerialNumber = Serial;
    return TFiscalOperationResult::Ok("GetSerialNumber");
  }
  TFiscalOperationResult GetXMLFileNameForZ(int AZNumber, QString& AFileName) override {
    Record("name", std::to_string(AZNumber));
    if (NameFails) {
      AFileName.clear();
      return TFiscalOperationResult::Fail("GetXMLFileNameForZ", "", "SerialNumberUnavailable");
    }
    return TFiscalDeviceBase::GetXMLFileNameForZ(AZNumber, AFileName);
  }
  TFiscalOperationResult GetFirstLastZForStartStopDate(QDateTime AStart, QDateTime AStop,
                                                       TFiscalZRange& ARange) override {
    Record("range", AStart.toString("dd.MM.yyyy").toStdString() + "-" +
                        AStop.toString("dd.MM.yyyy").toStdString());
    ARange = {};
    if (!RangeError.isEmpty()) return TFiscalOperationResult::Fail("range", "", RangeError);
    ARange = Range;
    return TFiscalOperationResult::Ok("range");
  }
  TFiscalOperationResult PrepareXMLExportByDate(QDateTime AStart, QDateTime AStop,
                                                TFiscalXMLFileArray& AFiles) override {
    Record("list", AStart.toString("dd.MM.yyyy").toStdString() + "-" +
                       AStop.toString("dd.MM.yyyy").toStdString());
    AFiles.clear();
    if (!ListError.isEmpty()) return TFiscalOperationResult::Fail("list", "", ListError);
    AFiles = Files;
    return TFiscalOperationResult::Ok("list");
  }
  TFiscalOperationResult GetXMLForZNumber(const QString& APath, int AZ) override {
    Record("z", std::to_string(AZ));
    if (BeforeFetch) BeforeFetch(AZ);
    if (auto it = ZErrors.find(AZ); it != ZErrors.end())
      return TFiscalOperationResult::Fail("z", "", it->second);
    return Write(APath, ZBytes(AZ), "z");
  }
  TFiscalOperationResult GetXMLCentralizatorForZNumbers(const QString& APath, int AStart,
                                                        int AStop) override {
    Record("summary", std::to_string(AStart) + "-" + std::to_string(AStop));
    if (BeforeSummary) BeforeSummary();
    if (!SummaryError.isEmpty()) return TFiscalOperationResult::Fail("summary", "", SummaryError);
    return Write(APath, SummaryBytes(AStart, AStop), "summary");
  }
  TFiscalOperationResult DownloadXMLFile(const TFiscalXMLFile& AFile, const QString& APath) override {
    int position = 0;
    {
      std::lock_guard lock(FMutex);
      position = ++FDownloads;
    }
    Record("download", AFile.FileName.toStdString());
    if (BeforeFetch) BeforeFetch(position);
    if (auto it = DownloadErrors.find(AFile.FileName); it != DownloadErrors.end())
      return TFiscalOperationResult::Fail("download", "", it->second);
    return Write(APath, FileBytes(AFile.FileName), "download");
  }
  TFiscalDeviceKind GetDeviceKind() override { return Kind; }
  QString GetDeviceName() override { return QStringLiteral("Export fake"); }


 private:
  // Whether some thread holds the global device lock, seen from another
  // thread (the lock is re-entrant, so the holder itself cannot tell).
  static bool DeviceLockHeld() {
    bool held = false;
    std::thread probe([&] {
      held = !GlobalCashRegisterLock().TryAcquire();
      if (!held) GlobalCashRegisterLock().Release();
    });
    probe.join();
    return held;
  }
  void Record(const std::string& AOperation, const std::string& AArgument) {
    const bool held = DeviceLockHeld();
    std::lock_guard lock(FMutex);
    FCalls.push_back({AOperation, AArgument, held});
  }
  static TFiscalOperationResult Write(const QString& APath, const std::string& ABytes,
                                      const char* AOperation) {
    QFile file(APath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(ABytes.data(), static_cast<qint64>(ABytes.size())) !=
            static_cast<qint64>(ABytes.size()))
      return TFiscalOperationResult::Fail(AOperation, "", "cannot write " + APath);
    return TFiscalOperationResult::Ok(AOperation);
  }

  mutable std::mutex FMutex;
  std::vector<TCall> FCalls;
  int FDownloads = 0;
};
