#pragma once
// Whether every text a receipt command sends fits one frame of the link,
// found before anything of the receipt is sent. Each command is run against
// a device object of its own that sends nothing: the texts it builds are
// the very texts the real run would send, and each is measured as the link
// engine measures it (at most CommandEngine::kMaxDataBytes data characters
// after the first "*&").
//
// Without this, a receipt with one over-long line is opened and partly sold
// before the link refuses that line; the receipt is then cancelled, and the
// same file fails the same way at every attempt.
#include <string>

#include "driver/link/fiscal_device.h"
#include "driver/receipts/comanda.h"

class CommandTextCheck {
 public:
  // The engine is only named by the measuring device object, never used.
  explicit CommandTextCheck(CommandEngine& engine);
  CommandTextCheck(const CommandTextCheck&) = delete;
  CommandTextCheck& operator=(const CommandTextCheck&) = delete;

  // Runs the command against the measuring device object (its own device
  // pointer is put back afterwards) and tells whether every text it built
  // fits one frame. A command refused before it builds a text (an invalid
  // department) fits: the real run refuses it the same way.
  bool Fits(Comanda& command);

  // The link engine's own limits for one command text.
  static bool FitsOneFrame(const std::wstring& text);

 private:
  bool m_fits = true;
  FiscalDevice m_measuring;
};
