#pragma once
// A fiscal receipt: discount and markup lines fold into the sale or subtotal
// before them, VAT percentages become the device's group letters, the
// receipt is opened (unless a buyer's fiscal code line opens it) and closed
// around its lines. A command that fails once the receipt is open is read
// from the register (AttemptRule): the receipt is cancelled only while it
// is open at its place as the run left it.
#include <memory>

#include "driver/receipts/receipt.h"

class ReceiptFiscal : public Receipt {
 public:
  ReceiptFiscal() = default;
  ReceiptFiscal(FiscalDevice& fiscalDevice, CommandDecoder& commandDecoder)
      : Receipt(fiscalDevice, commandDecoder) {}

 protected:
  bool AddCommandToList(std::unique_ptr<Comanda> command) override;
  bool ModifyReceiptCommandsList() override;
  bool OnExecutionError(Comanda* failed) override;
};
