#include "driver/receipts/receipt_info.h"

bool ReceiptInfo::IsFiscalCommand(int id) {
  if (id >= CMD_NO) return true;
  switch (id) {
    case CMD_UNKNOWN:
    case CMD_VANZARE:
    case CMD_DISCOUNT_PROCENT:
    case CMD_DISCOUNT_VALOARE:
    case CMD_ADAOS_PROCENT:
    case CMD_ADAOS_VALOARE:
    case CMD_SUBTOTAL:
    case CMD_STORNO_VANZARE:
    case CMD_PLATA:
    case CMD_POS:
    case CMD_OPEN_RECEIPT:
    case CMD_CLOSE_RECEIPT:
    case CMD_OPEN_NON_FISCAL_RECEIPT:
    case CMD_CLOSE_NON_FISCAL_RECEIPT:
      return true;
    default:
      return false;
  }
}
