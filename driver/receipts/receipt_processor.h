#pragma once
// The process-wide object behind the receipt-processing exports IRP1 to
// IRP8: it prints receipts for IRP4 and IRP5 (its FileProcessor base), runs
// the folder monitor (IRP2, IRP3) and the tax-authority export (IRP6 to
// IRP8), keeps the texts handed back to the caller, and calls the host's
// callback.
//
// Out texts: IRP4, IRP5, IRP6 and IRP7 empty and rewrite the processor's
// six texts, which stay valid until the next of those calls; IRP2's text
// stays valid until the next IRP2. Each text keeps its address while new
// contents fit its buffer, so a pointer from an earlier call reads the
// latest contents rather than freed memory.
//
// IRP2 to IRP10 run under one mutex: a second caller waits. A receipt sent
// while another device operation runs is refused by the device's busy flag,
// not by this mutex.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "driver/include/celdra.h"
#include "driver/receipts/directory_processor.h"
#include "driver/receipts/export_anaf.h"
#include "driver/receipts/file_processor.h"
#include "driver/receipts/processing_event.h"

// A zero-terminated text handed out through an export. Its buffer is only
// replaced when new contents do not fit, so its address survives rewrites.
template <typename Char>
class OutText {
 public:
  explicit OutText(std::size_t capacity = 8192) : m_capacity(capacity), m_buffer(new Char[capacity + 1]()) {}

  const Char* assign(std::basic_string_view<Char> text) {
    if (text.size() > m_capacity) {
      m_capacity = text.size();
      m_buffer.reset(new Char[m_capacity + 1]());
    }
    text.copy(m_buffer.get(), text.size());
    m_buffer[text.size()] = Char();
    return m_buffer.get();
  }
  const Char* get() const { return m_buffer.get(); }

 private:
  std::size_t m_capacity;
  std::unique_ptr<Char[]> m_buffer;
};

class ReceiptProcessor : public FileProcessor {
 public:
  // The single instance, made at the first call with that call's callback
  // (null for every export but IRP1); later callbacks change nothing.
  static ReceiptProcessor& getInstance(ProcessingCallback callback);

  explicit ReceiptProcessor(ProcessingCallback callback);
  // Tests: a processor over the given device and decoder.
  ReceiptProcessor(ProcessingCallback callback, FiscalDevice& fiscalDevice, CommandDecoder& commandDecoder,
                   std::u16string reportFolder);
  // Stops the folder monitor and the export, waiting for their threads.
  ~ReceiptProcessor() override;

  bool IRP2(const char16_t** message);
  bool IRP3();
  bool IRP4(const char16_t* path, const char** error, const char** lastCommand, const char** lastCommandHex,
            const char** information);
  bool IRP5(const char* receiptText, const char** error, const char** lastCommand, const char** lastCommandHex,
            const char** information);
  bool IRP6(const char16_t* folder, const char16_t* startDate, const char16_t* endDate, const char16_t** message,
            const char16_t** message2);
  bool IRP7(const char16_t* folder, std::int32_t firstZ, std::int32_t lastZ, const char16_t** message,
            const char16_t** message2);
  void IRP8();
  // How far the receipt of the last IRP4 or IRP5 got on the device, how
  // many of its sales were sent and why it failed.
  void IRP9(std::int32_t* stage, std::int32_t* ownCancel, std::int32_t* salesSent, std::int32_t* failure);
  // The counters that receipt read right after its open's answer; false
  // when its open was not answered.
  bool IRP10(std::int32_t* lastReceipt, std::int32_t* documents);
  // What that receipt met on the register after a failure or at its close
  // check, whether its close followed a confirmed place, and the figures of
  // a receipt its own check refused.
  void IRP11(std::int32_t* verdict, std::int32_t* closedAtPlace, ReceiptCheckFiguresRes* figures);
  void IRP12(std::int32_t* leftOpen, std::int32_t* sales, double* amount);

  // Calls the host's callback with the event, when one is registered. The
  // text is valid only during the call.
  void Notify(EProcessingEvent event, const std::u16string& text) const;
  bool hasCallback() const { return m_callback != nullptr; }

 private:
  // The services behind IRP2/IRP3 (folder monitor) and IRP6 to IRP8 (tax
  // export); receipt_processor_services.cpp. Each start writes its refusal
  // or error text into message and returns false, or true when its thread
  // started.
  // Makes the folder monitor (over its own file processor, on the folder of
  // the settings as they are now) and the export (over that device).
  void MakeServices(std::unique_ptr<FileProcessor> monitorFiles, ExportAnaf::DeviceProvider device);
  bool StartFolderMonitor(std::u16string& message);
  void StopFolderMonitor();
  bool StartExportByDate(const char16_t* folder, const char16_t* startDate, const char16_t* endDate,
                         std::u16string& message);
  bool StartExportByZ(const char16_t* folder, std::int32_t firstZ, std::int32_t lastZ, std::u16string& message);
  void StopExport();

  // The frame of IRP4 and IRP5: under the mutex, empties the texts, runs the
  // load, turns an exception into the error text (unknownError for one that
  // is not a std::exception) and a failure, then publishes the texts.
  bool RunReceipt(const std::function<bool()>& load, const char* unknownError, const char** error,
                  const char** lastCommand, const char** lastCommandHex, const char** information);
  // The frame of IRP6 and IRP7, the same for an export start and its message.
  bool RunExport(const std::function<bool(std::u16string&)>& start, const char16_t* unknownError,
                 const char16_t** message, const char16_t** message2);

  void EmptyTexts();
  void PublishReceiptTexts(const char** error, const char** lastCommand, const char** lastCommandHex,
                           const char** information);
  void PublishExportTexts(const std::u16string& message, const char16_t** out, const char16_t** out2);

  ProcessingCallback m_callback;
  // Filled by the file processor, then copied into the out texts.
  std::string m_error;
  std::string m_lastCommand;
  std::string m_lastCommandHex;
  std::string m_information;
  OutText<char> m_errorOut;
  OutText<char> m_lastCommandOut;
  OutText<char> m_lastCommandHexOut;
  OutText<char> m_informationOut;
  OutText<char16_t> m_exportMessage;
  OutText<char16_t> m_exportMessage2;
  OutText<char16_t> m_monitorMessage;
  // The monitor's own file processor, so a monitored file never shares
  // receipts or texts with one sent through IRP4 or IRP5.
  std::unique_ptr<FileProcessor> m_monitorFiles;
  std::unique_ptr<DirectoryProcessor> m_directory;
  std::unique_ptr<ExportAnaf> m_export;
  std::mutex m_mutex;
};
