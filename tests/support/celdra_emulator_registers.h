#pragma once
// Behaviour of the emulated Celdra device for the identity, status and daily
// register reads and for the non-fiscal receipt and printer commands.
//
// InstallRegisterHandlers sets one handler per command character on the
// emulator. The handlers answer from a CeldraRegisterModel (what the device
// is and holds) and from the shared CeldraDeviceState (open receipts,
// receipt and Z counters, journal). Change the model only through
// WithRegisters, which holds the emulator's lock.
//
// Reads (answered by one data message, fields joined with ';'; an empty last
// field is followed by one more ';', since a final ';' opens no field):
//   ' '  status: the seven status bytes, each with bit 7 set; byte 2 bit 0
//        follows the open non-fiscal receipt, bit 1 the open fiscal receipt
//   '!'  version          '`'  serial number
//   'a'  fiscal code; fiscal-memory number; registration type
//   'b'  the six VAT rates
//   'i'  data "H;<line>;": "H"; <line>; the header line (empty when unknown)
//   'g'  data "NN": the department (10 fields); unknown: ACK "02" (illegal)
//   'j'  data "<n>": n; the operator's name; password; unknown: ACK "02"
//   'q'  last receipt number; total receipts      (from the device state)
//   'r'  17 fields of the open receipt: field 0 '1' while a fiscal receipt
//        is open; field 1 its sale and correction lines so far, three
//        digits; fields 2 to 6 its amount so far by VAT group A to E (a
//        discount or markup of a subtotal split over the groups in
//        proportion; group F is not told); field 10 '1' once a payment
//        started; field 16 the number of the next receipt. With no receipt
//        open: "000" and 0.00
//   's'  "Z"; last Z number; last Z value
//   'Z'  data "1;ddmmyy" / "2;ddmmyy": the option; first / last Z of the
//        date ("0" when the date has none)
//   'n'  data "<option>": the option, then the device's registers
//   'o'  data "<option>;NN": the option, then operator NN's registers
//   'm'  the six amounts by tax group
// Register values: field i (from 1) holds i + 0.25, plus 100 times the
// operator number for 'o'; 'n' option '0' field 1 is the cash in the
// drawer; texts: 'n' '5' field 4 "050324", 'o' '2' field 12 "RA", 'o' '5'
// field 3 "OP<NN>", 'o' '7' field 1 "RON". 'm' group g (from 0) holds
// (g + 1) * 10.5.
//
// Printer commands (answered by an ACK; "00" when accepted):
//   '.'  opens a non-fiscal receipt (fiscal open: ACK "42"; non-fiscal
//        already open: "62")
//   '/'  closes it, counting one more receipt and document (none open:
//        "02"); its document goes to the electronic journal
//        (celdra_receipt_journal.h)
//   '7'  prints its data as a journal line (no receipt open: "02"), also on
//        the open receipt's document
//   'Q'  prints "BARCODE " and its data (no receipt open: "02")
//   ';'  cash in or out: the amount is the field after the constant "0"
//        field, up to an '@'; the drawer's cash changes by it (going below 0:
//        "08", nothing changes); journals "CASH " and the data
//   '*'  journals "DRAWER";  '+' journals "FEED"
//   ':'  journals "DUPLICATE <last receipt>" (no receipt yet: "02")
//
// A reply shape set for a command character bends the reads' answers:
// fields cut off at the end, surplus fields added, one field replaced.
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/celdra_emulator.h"

namespace testsupport {

struct CeldraDepartment {
  std::string name;
  std::string vatClass = "A";
  std::string turnover = "0.00";
  std::string soldQuantity = "0.000";
  std::string lastZ = "0";
  std::string lastZDate = "010124";
  std::string price = "0.00";
  std::string priceOption = "0";
  std::string category = "1";
};

struct CeldraOperator {
  std::string name;
  std::string password;
};

// Bends the answer of one read command.
struct CeldraReplyShape {
  std::size_t dropFields = 0;                                  // fields cut off at the end
  std::size_t extraFields = 0;                                 // surplus fields "X1", "X2", ... added at the end
  std::optional<std::pair<std::size_t, std::string>> replace;  // field index and new text
};

struct CeldraRegisterModel {
  // Status bytes 0 to 6 without bit 7 (the handler adds it) and without the
  // two open-receipt bits (taken from the device state).
  std::array<std::uint8_t, 7> status = {0, 0, 0, 0x20 /* fmFiscalized */, 0, 0, 0};
  std::string version = "CELDRA FP 1.02 11032024";
  std::string serialNumber = "CD00012345";
  std::string fiscalCode = "RO1234567";
  std::string fmNumber = "4000123456";
  std::string vatRegistration = "1";
  std::vector<std::string> vatRates = {"19.00", "9.00", "5.00", "0.00", "0.00", "0.00"};
  std::map<std::string, std::string> headerLines = {{"1", "SC EXEMPLU SRL"}, {"2", "STR. MARE 1"}};
  std::map<int, CeldraDepartment> departments = {
      {1, {"DEP 1"}}, {7, {"PAINE", "B", "120.50", "30.000", "15", "050324", "4.00", "1", "2"}}};
  std::map<int, CeldraOperator> operators = {{1, {"Operator 1", "0000"}}, {12, {"Casier 12", "1234"}}};
  bool paymentStarted = false;  // of the open fiscal receipt
  double lastZValue = 0;
  std::map<std::string, std::pair<int, int>> zOfDate;  // "ddmmyy" -> first and last Z
  double cash = 0;                                     // in the drawer
  std::map<std::uint8_t, CeldraReplyShape> shapes;     // by command character
};

// Sets the handlers of every command above on the device, or on the device
// of an emulator (on a pseudo-terminal or on loopback TCP).
std::shared_ptr<CeldraRegisterModel> InstallRegisterHandlers(CeldraDevice& device);
std::shared_ptr<CeldraRegisterModel> InstallRegisterHandlers(CeldraEmulator& emulator);
std::shared_ptr<CeldraRegisterModel> InstallRegisterHandlers(CeldraTcpEmulator& emulator);

// Runs fn on the model under the emulator's lock (either emulator).
template <typename Emulator, typename Fn>
auto WithRegisters(Emulator& emulator, const std::shared_ptr<CeldraRegisterModel>& model, Fn&& fn) {
  return emulator.withDevice([&](CeldraDevice&) { return fn(*model); });
}

}  // namespace testsupport
