#include "driver/link/windows_error_text.h"

#include "platform/windows_errors.h"

std::string GetLastErrorAsString(std::uint32_t windowsError, int err) {
  if (windowsError == 0) return "No error";
  return "Cod eroare: " + std::to_string(windowsError) + ": " + platform::ErrnoWords(err) + "\r\n";
}
