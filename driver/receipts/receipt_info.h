#pragma once
// What a receipt knows about its commands independently of how it is loaded
// or run: the ordered list that owns them, and which of them are fiscal
// operations.
#include <list>
#include <memory>

#include "driver/receipts/comanda.h"

// The ordered list of a receipt's commands. A list, so that commands can be
// moved within it (the validator moves corrections) without copying.
using CommandList = std::list<std::unique_ptr<Comanda>>;

class ReceiptInfo {
 public:
  virtual ~ReceiptInfo() = default;

  // True for ids 0 to 6, 8, 9, 21, 22, 23, 26, 27 and every id of 30 or
  // more; false for 7, 10 to 20, 24, 25, 28 and 29.
  static bool IsFiscalCommand(int id);
};
