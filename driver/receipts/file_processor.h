#pragma once
// Processes one receipt for a caller: chooses the receipt kind from the
// file name, runs the receipt, writes the report file of a receipt that came
// as a file, and hands back the four result texts (error, last command, last
// command in hexadecimal, information).
//
// Names are compared case-sensitively: "nf_..." is a non-fiscal receipt,
// "display_..." is refused without touching the device, anything else
// (including "NF_...") is a fiscal receipt. The caller's error and command
// texts are written only after a failure; the information text always.
//
// An exception that leaves a receipt (value errors) passes to the caller at
// once: no report file, no text copied. Calls are serialised by the
// processor's own mutex; the device's busy flag decides between processors.
#include <mutex>
#include <optional>
#include <string>

#include "driver/receipts/receipt_fiscal.h"
#include "driver/receipts/receipt_non_fiscal.h"
#include "driver/receipts/receipt_report.h"

class FileProcessor {
 public:
  // The process-wide device and decoder; the report folder of the settings.
  FileProcessor();
  FileProcessor(FiscalDevice& fiscalDevice, CommandDecoder& commandDecoder, std::u16string reportFolder);
  virtual ~FileProcessor() = default;
  FileProcessor(const FileProcessor&) = delete;
  FileProcessor& operator=(const FileProcessor&) = delete;

  bool LoadReceiptFromFile(const char16_t* path, std::string& error, std::string& lastCommand,
                           std::string& lastCommandHex, std::string& information);
  bool LoadFiscalReceiptFromStream(const char* text, std::string& error, std::string& lastCommand,
                                   std::string& lastCommandHex, std::string& information);

  // The file the last LoadReceiptFromFile read (none when it read none).
  const std::optional<FileIdentity>& lastFileRead() const { return m_fileRead; }
  // How far the last receipt loaded got on the device; nothing sent, for
  // its content, for a name refused before any receipt ran. Read it while
  // no load runs.
  Receipt::Attempt lastAttempt() const {
    if (m_lastReceipt) return m_lastReceipt->attempt();
    Receipt::Attempt none;
    if (m_nameRefused) none.failure = IRP_FAILURE_CONTENT;
    return none;
  }

  // The last component of a path ("/" separates components).
  static std::u16string FileName(const std::u16string& path);

 private:
  bool InternalLoadReceiptFromFile(const std::u16string& name, const std::string& path);
  // Empties the four texts before a receipt is loaded.
  void ClearTexts();
  void CopyTexts(bool result, std::string& error, std::string& lastCommand, std::string& lastCommandHex,
                 std::string& information) const;

  ReceiptFiscal m_fiscal;
  ReceiptNonFiscal m_nonFiscal;
  ReceiptReport m_report;
  std::string m_error;
  std::string m_lastCommand;
  std::string m_lastCommandHex;
  std::string m_information;
  std::optional<FileIdentity> m_fileRead;
  const Receipt* m_lastReceipt = nullptr;  // the receipt the last load used
  bool m_nameRefused = false;              // the last load refused the file's name
  std::mutex m_mutex;
};
