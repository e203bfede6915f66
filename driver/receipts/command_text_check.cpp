#include "driver/receipts/command_text_check.h"

#include <string_view>

CommandTextCheck::CommandTextCheck(CommandEngine& engine)
    : m_measuring(engine, [this](const std::wstring& text) {
        if (!FitsOneFrame(text)) m_fits = false;
        // Accepted, so that a command of several texts builds them all.
        return true;
      }) {}

bool CommandTextCheck::FitsOneFrame(const std::wstring& text) {
  // The engine takes the text up to its first zero character.
  const std::wstring_view taken(text.c_str());
  return taken.size() <= CommandEngine::kMaxCommandChars &&
         taken.size() - CommandEngine::commandDataStart(taken) <= CommandEngine::kMaxDataBytes;
}

bool CommandTextCheck::Fits(Comanda& command) {
  m_fits = true;
  FiscalDevice* const own = command.device;
  command.device = &m_measuring;
  // The outcome does not matter here, only the texts built on the way;
  // ExecuteCommand lets no exception out.
  command.ExecuteCommand();
  command.device = own;
  return m_fits;
}
