#pragma once
// The emulated Celdra device's electronic journal of its receipts: what each
// fiscal (and non-fiscal) receipt printed, kept by document number, as a
// journal selection by document numbers reads it back (command '|' with
// "j0;X;<receipts>;<reports>;N;<first>;<last>", celdra_journal.h).
//
// The device's own text of a journal selection is not public; this
// emulator's, taken where the program's reads need it, is:
//
//   SC EXEMPLU SRL                       the shop's header line
//   JE de la Z rap 0001, doc 000012-000012
//   <the lines of each document of the range, in order>
//   BON NEFISCAL                         the selection is itself printed as
//                                        a non-fiscal document
//
// A fiscal receipt's lines:
//
//   1.000 buc x 4.50                     quantity, unit and price of a sale
//   PAINE                  4.50 A        its name, amount and VAT group
//   DISCOUNT 10.00%       -0.45          its own discount or markup
//   STORNO                               a correction: the same two lines,
//   1.000 buc x 2.00                     the amount negative
//   LAPTE                 -2.00 B
//   SUBTOTAL               2.05          a subtotal line; with a discount or
//   DISCOUNT              -0.05          markup, that line after it
//   TOTAL                  2.00
//   NUMERAR                5.00          each payment ("CARD" for type 1,
//                                        "PLATA <n>" for others)
//   BON FISCAL: 0012                     its receipt number
//
// A non-fiscal receipt's lines are the texts it printed, then
// "BON NEFISCAL". A receipt voided before its close leaves no document, as
// it takes no document number; a device whose voids take one
// (CeldraDeviceState::voidsTakeDocument) journals the lines the receipt
// printed so far, then:
//
//   ANULAT                               the void, a line of its own
//   BON FISCAL: 0013                     the number it would have taken:
//                                        the next receipt closed takes it
//
// Amounts are in lei with two decimals.
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/celdra_emulator.h"

namespace testsupport {

// A fiscal receipt opened with the open command's data.
void OpenFiscalReceipt(CeldraDeviceState& state, const std::string& data);
// A sale ('1') or correction ('<') line of the open receipt, with the data
// of its command: "name`unit;group;price[*qty][,percent][:value]...".
void AddReceiptSale(CeldraDeviceState& state, const std::string& data, bool correction);
// A subtotal ('3', '>') with the data "1;1[:value][,percent]".
void AddReceiptSubtotal(CeldraDeviceState& state, const std::string& data);
// A payment ('5') with the data "type;0;amount;1".
void AddReceiptPayment(CeldraDeviceState& state, const std::string& data);
// A text line ('7') of the open receipt.
void AddReceiptText(CeldraDeviceState& state, const std::string& text);
// Closes the open fiscal receipt ('8', or '6' paying the rest in cash): one
// receipt and one document more, its document journaled.
void CloseFiscalReceipt(CeldraDeviceState& state, bool cashClose);
// Voids the open fiscal receipt ('9'): no receipt number; a document only
// where the device's voids take one.
void CancelFiscalReceipt(CeldraDeviceState& state);
// Closes the open non-fiscal receipt ('/'): one receipt and one document
// more.
void CloseNonFiscalReceipt(CeldraDeviceState& state);

// A receipt the cashier rings at the till: opened, one sale of quantity 1
// in group A for each (name, price in lei as "5.00"), closed in cash.
void RingReceiptAtTheTill(CeldraDeviceState& state,
                          const std::vector<std::pair<std::string, std::string>>& sales);
// A sale the cashier rings at the till on the receipt open there: quantity
// 1 in group A at the price in lei ("5.00").
void SellAtTheTill(CeldraDeviceState& state, const std::string& name, const std::string& price);
// An X report the cashier prints at the till: a document of its own in
// the electronic journal ("RAPORT X", then "RAPORT NEFISCAL", as a
// non-fiscal report reads), no receipt number.
void PrintXReportAtTheTill(CeldraDeviceState& state);
// A Z report the cashier prints at the till: the day closed (the last Z
// number one more, its signed file kept) with a document of its own in the
// electronic journal ("RAPORT ZILNIC Z"), no receipt number.
void PrintZReportAtTheTill(CeldraDeviceState& state);

// The fiscal receipts of the electronic journal: by receipt number, the
// lines of each closed one (a void that took a document is none).
std::map<int, std::vector<std::string>> ClosedFiscalReceipts(const CeldraDeviceState& state);

// The answer's lines to a journal selection of the documents first to last
// of the journal kept above; none when the range holds no document.
std::vector<std::string> JournalSelection(const CeldraDeviceState& state, int first, int last);

}  // namespace testsupport
