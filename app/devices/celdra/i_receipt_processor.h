#pragma once
// The driver library's receipt-processing exports that the program calls
// (IRP1 and IRP5), bound by name on first use like the device commands.
#include <cstdint>

namespace IReceiptProcessor {

// Event code passed to the host callback.
enum EProcessingEvent : std::int32_t {};
// The host callback: an event code and a UTF-16 text valid for the call.
using TProcessingCallback = void (*)(EProcessingEvent, const char16_t*);

using TIRP1 = bool (*)(TProcessingCallback);
using TIRP5 = bool (*)(const char*, const char**, const char**, const char**, const char**);

// Creates the library's receipt processor with that callback (the program
// passes null); always true.
bool IRP1(TProcessingCallback callback);
// Prints one receipt held in a Windows-1250 text. The four out texts are
// library-owned until the next IRP5; the error text is UTF-8.
bool IRP5(const char* receiptText, const char** error, const char** lastCommand,
          const char** lastCommandHex, const char** information);

}  // namespace IReceiptProcessor
