#pragma once
// The host callback of the receipt-processing exports: how the folder
// monitor and the tax-authority export report progress and outcome.
#include <cstdint>
#include <string>

// What a callback reports. The text belongs to the caller and is valid only
// while the callback runs.
enum EProcessingEvent : std::int32_t {
  MonitoringStarted = 0,   // "Procesare: Monitorizare director initiata: " + folder
  MonitoringEnded = 1,     // empty, or the text of an unexpected failure
  MonitoringFailed = 2,    // why watching the folder failed
  FileProcessed = 3,       // "Procesare: OK Fisierul: " + path
  FileNotDeleted = 4,      // event 3's text + "Procesare: EROARE STERGERE Fisierul: " + path
  FileFailed = 5,          // "Procesare: EROARE Fisierul: " + path + CR LF + error
  ExportStarted = 6,       // "Export Anaf initiat! ..."
  ExportFileWritten = 7,   // "A fost generat fisierul: '" + path + " '!"
  ExportError = 8,         // an export failure or refusal
  ExportStopped = 9,       // "Export-ul Anaf a fost intrerupt la cerere!"
  ExportFinished = 10,     // "Export-ul Anaf a fost finalizat cu succes! ..."
};

// The host's callback; null when none was registered. It runs on the
// monitor's or the export's thread and must not call the exports that
// start or stop those threads.
using ProcessingCallback = void (*)(EProcessingEvent event, const char16_t* text);

// Calls the callback, when there is one, with the text.
inline void SendProcessingEvent(ProcessingCallback callback, EProcessingEvent event, const std::u16string& text) {
  if (callback != nullptr) callback(event, text.c_str());
}
