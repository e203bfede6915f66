#include "driver/receipts/receipt_non_fiscal.h"

#include "driver/receipts/command_decoder.h"

bool ReceiptNonFiscal::AddCommandToList(std::unique_ptr<Comanda> command) {
  if (IsFiscalCommand(command->id)) {
    m_errorText = "Command " + IDCommandaToString(command->id) + " is a fiscal command";
    return false;
  }
  PushBack(std::move(command));
  return true;
}

bool ReceiptNonFiscal::ModifyReceiptCommandsList() {
  std::unique_ptr<Comanda> open;
  switch (Build(&CommandDecoder::command_RON, open)) {
    case BuildResult::Null:
      m_errorText = "Failed to create command open non fiscal receipt.";
      return false;
    case BuildResult::Exception:
      m_errorText = "Exception creating command open non fiscal receipt.";
      return false;
    case BuildResult::Built:
      PushFront(std::move(open));
      break;
  }
  if (!AddCancelFiscalReceipt_BonPrecedent()) return false;
  std::unique_ptr<Comanda> close;
  switch (Build(&CommandDecoder::command_RCN, close)) {
    case BuildResult::Null:
      m_errorText = "Failed to create command close non fiscal receipt.";
      return false;
    case BuildResult::Exception:
      m_errorText = "Exception creating command close non fiscal receipt.";
      return false;
    case BuildResult::Built:
      PushBack(std::move(close));
      break;
  }
  return true;
}

bool ReceiptNonFiscal::OnExecutionError(Comanda*) { return true; }
