#pragma once
// The tax-authority (ANAF) export: reads the signed file of every Z report
// of a range, and the summary file of the range, from the fiscal device and
// writes them into a folder, on a thread of its own. Progress and outcome go
// to the host callback (events 6 to 10).
//
// Files: "A4203_<serial>_<fiscal code>_<z>.p7b" per Z report and
// "A4200_<serial>_<fiscal code>_<first>_<last>.p7b" for the range, numbers
// in decimal. Each is written under a temporary name in the folder first and
// renamed into place when complete, so a failed read or write never leaves
// a partial file nor harms an earlier file of that name.
//
// The thread holds the device's busy flag for the whole export and sends
// its commands without a readiness wait.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "driver/receipts/processing_event.h"

class FiscalDevice;

class ExportAnaf {
 public:
  enum AnafExportType : int { ByDates = 1, ByZNumbers = 2 };
  // The device object to work with (made at its first use; may throw).
  using DeviceProvider = std::function<FiscalDevice&()>;

  ExportAnaf(ProcessingCallback callback, DeviceProvider device);
  // Stops a running export and waits for its thread.
  ~ExportAnaf();
  ExportAnaf(const ExportAnaf&) = delete;
  ExportAnaf& operator=(const ExportAnaf&) = delete;

  // Starts the export of Z reports firstZ to lastZ. False with the reason
  // in message when the range is wrong, the folder does not exist or an
  // export runs already. May throw when the thread cannot be started.
  bool IRP7(const std::u16string& folder, int firstZ, int lastZ, std::u16string& message);
  // Starts the export of the Z reports of a date range; the dates go to the
  // device as given ("ddmmyy").
  bool IRP6(const std::u16string& folder, const std::u16string& startDate, const std::u16string& endDate,
            std::u16string& message);
  // Asks a running export to stop after its current file and waits for it.
  void IRP8();

  bool running() const { return m_running.load(); }
  bool stopRequested() const { return m_stopRequested.load(); }

 private:
  bool ExportAnaf_Internal(const std::u16string& folder, const std::u16string& startDate,
                           const std::u16string& endDate, int firstZ, int lastZ, AnafExportType type,
                           std::u16string& message);
  void threadFunction();
  void process_All_Z_Files(FiscalDevice& device);

  enum class FileOutcome { Written, WriteFailed, Ended };
  FileOutcome process_Single_Z(FiscalDevice& device, int z);
  FileOutcome process_Centralizator_Z(FiscalDevice& device);
  // Writes data under path: a temporary file, then a rename over path.
  FileOutcome generareFisier(const std::u16string& path);
  std::u16string FilePath(const std::u16string& name) const;
  void send(EProcessingEvent event);

  const ProcessingCallback m_callback;
  const DeviceProvider m_device;
  AnafExportType m_exportType = ByZNumbers;
  std::u16string m_buffer;  // the text of the next event
  std::u16string m_startDate;
  std::u16string m_endDate;
  int m_firstZ = 0;
  int m_lastZ = 0;
  std::u16string m_errorText;
  std::u16string m_folder;
  std::thread m_thread;
  std::atomic<bool> m_running{false};
  std::atomic<bool> m_stopRequested{false};
  std::mutex m_mutex;  // start and stop
  std::vector<unsigned char> m_data;  // the last signed file read
  std::u16string m_serialNumber;      // of the device of the current export
  std::u16string m_fiscalCode;
};
