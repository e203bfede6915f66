#pragma once
// Builds the command object of one receipt line from its fields (field 0 is
// the key that selects the handler). One process-wide decoder; its maps are
// filled once and only read afterwards.
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "driver/receipts/comanda.h"
#include "driver/receipts/command_detector.h"

class CommandDecoder {
 public:
  using Fields = std::vector<std::string>;
  using Handler = std::unique_ptr<Comanda> (CommandDecoder::*)(Fields&);

  CommandDecoder();

  // The command of one line, or null with errorText replaced by the reason.
  // A syntax other than caret or comma throws std::runtime_error
  // "Configurare invalida pentru format-ul bonului!".
  std::unique_ptr<Comanda> DecodeCommand(int tipCodare, Fields& fields, std::string& errorText);

  // Caret handlers. Each yields the command, or null for a wrong number of
  // fields, or throws std::invalid_argument for a refused field. Handlers may
  // rewrite the fields.
  std::unique_ptr<Comanda> command_S(Fields& fields);
  std::unique_ptr<Comanda> command_VS(Fields& fields);
  std::unique_ptr<Comanda> command_DP(Fields& fields);
  std::unique_ptr<Comanda> command_DV(Fields& fields);
  std::unique_ptr<Comanda> command_MP(Fields& fields);
  std::unique_ptr<Comanda> command_MV(Fields& fields);
  std::unique_ptr<Comanda> command_ST(Fields& fields);
  std::unique_ptr<Comanda> command_TL(Fields& fields);
  std::unique_ptr<Comanda> command_MD(Fields& fields);
  std::unique_ptr<Comanda> command_P(Fields& fields);
  std::unique_ptr<Comanda> command_I(Fields& fields);
  std::unique_ptr<Comanda> command_O(Fields& fields);
  std::unique_ptr<Comanda> command_CF(Fields& fields);
  std::unique_ptr<Comanda> command_X(Fields& fields);
  std::unique_ptr<Comanda> command_Z(Fields& fields);
  std::unique_ptr<Comanda> command_VB(Fields& fields);
  std::unique_ptr<Comanda> command_DS(Fields& fields);
  std::unique_ptr<Comanda> command_CB(Fields& fields);

  // Comma-template handlers (keys "S,1,______,_,__" ... and "84", "54").
  // Most accept more fields than they read; a wrong field count throws
  // std::invalid_argument with a "Numarul argumentelor comenzii ..." text,
  // except "K" and "54", which yield null.
  std::unique_ptr<Comanda> command_Vanzare(Fields& fields);
  std::unique_ptr<Comanda> command_VS2(Fields& fields);
  std::unique_ptr<Comanda> command_PlataSauSubtotal(Fields& fields);
  std::unique_ptr<Comanda> command_Subtotal(Fields& fields);
  std::unique_ptr<Comanda> command_DiscountAdaos(Fields& fields);
  std::unique_ptr<Comanda> command_TextNefiscal(Fields& fields);
  std::unique_ptr<Comanda> command_IntroducereRetragereSuma(Fields& fields);
  std::unique_ptr<Comanda> command_RaportXZ(Fields& fields);
  std::unique_ptr<Comanda> command_RaportXZDepartamente(Fields& fields);
  std::unique_ptr<Comanda> command_BonFiscalCUI(Fields& fields);
  std::unique_ptr<Comanda> command_ImprimareCodDeBare(Fields& fields);
  std::unique_ptr<Comanda> command_ImprimareTextFiscal(Fields& fields);

  // Barcode sizes of the "84" line: Code128 (empty: 5) and Interleave 2of5
  // (empty: 6).
  static int parseNumberBetween1And12(const std::string& text);
  static int parseEvenNumberBetween2And18(const std::string& text);

  // The receipt's own steps, read from the settings when called.
  std::unique_ptr<Comanda> command_RO();
  std::unique_ptr<Comanda> command_RON();
  std::unique_ptr<Comanda> command_RC();
  std::unique_ptr<Comanda> command_RCC();
  std::unique_ptr<Comanda> command_RCP();
  std::unique_ptr<Comanda> command_RCN();
  // Closes a non-fiscal receipt left open before the receipt.
  std::unique_ptr<Comanda> command_RCNP();
  std::unique_ptr<Comanda> command_RXP();
  std::unique_ptr<Comanda> command_RXC();

  // A copy without leading whitespace and, then, without one leading '-'.
  static std::string removeMinus(const std::string& text);

  const std::unordered_map<std::string, Handler>& caretHandlers() const { return functionMap1; }
  const std::unordered_map<std::string, Handler>& commaHandlers() const { return functionMap2; }

 private:
  void createFunctionMap1();
  // The comma-template handlers.
  void createFunctionMap2();

  std::unordered_map<std::string, Handler> functionMap1;
  std::unordered_map<std::string, Handler> functionMap2;
};

// Refuses a text bound for a device field that holds ';', which would shift
// the device command's fields: form 2 with the text and the name.
void RequireDeviceText(const std::string& text, const std::string& name);
