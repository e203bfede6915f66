#pragma once
// A non-fiscal receipt: only non-fiscal lines, between the open and close
// commands of a non-fiscal receipt. Nothing is undone after a failure.
#include <memory>

#include "driver/receipts/receipt.h"

class ReceiptNonFiscal : public Receipt {
 public:
  ReceiptNonFiscal() = default;
  ReceiptNonFiscal(FiscalDevice& fiscalDevice, CommandDecoder& commandDecoder)
      : Receipt(fiscalDevice, commandDecoder) {}

 protected:
  bool AddCommandToList(std::unique_ptr<Comanda> command) override;
  bool ModifyReceiptCommandsList() override;
  bool OnExecutionError(Comanda* failed) override;
};
