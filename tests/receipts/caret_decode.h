#pragma once
// Decodes one receipt line the way a receipt does: classification, cutting,
// then the decoder.
#include <memory>
#include <string>
#include <vector>

#include "driver/receipts/command_decoder.h"
#include "driver/receipts/receipt_fiscal.h"

namespace testreceipts {

struct Decoded {
  std::unique_ptr<Comanda> command;
  std::string error;
};

inline Decoded DecodeLine(CommandDecoder& decoder, std::string line) {
  ReceiptFiscal receipt;
  Decoded result;
  const int kind = receipt.GetCurrentCommandArguments(line);
  if (kind == Receipt::kRefused) {
    result.error = receipt.errorText();
    return result;
  }
  if (kind == Receipt::kSkipLine || receipt.currentArguments().empty()) return result;
  std::vector<std::string> fields = receipt.currentArguments();
  result.command = decoder.DecodeCommand(kind, fields, result.error);
  return result;
}

}  // namespace testreceipts
