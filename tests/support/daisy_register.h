#pragma once
// The commands of a Daisy register that the emulator serves with state
// (DaisyDeviceState): identity, status, the day's counters, VAT rates,
// departments, cash and text reports. Installed on demand, so a bare
// emulator still answers every command as unknown.
//
//   74           status only
//   90           "<model>,1,2,3,<series>"
//   99           fiscalCode
//   149 "R<n>"   headerLines[n] (a line it does not hold: SyntaxError)
//   65 "T"       the daily totals
//   113          "0,<lastReceipt>"
//   110          "0.00,0.00,<lastZ>,<documents + 1>,0"
//   97           the four VAT rates
//   96           programs the rates; a wrong password sets WrongPassword
//   131          read "R<n>" and rename "P<n>,<name>" LF "<g>,<p>,<f6>,<u>"
//   70           "0" reads "P,<cash>,<in>,<out>"; an amount moves cash in
//                (positive) or out (negative); more out than in the
//                drawer: "F"
//   128          the constants: field 16 is pluCapacity
//   196 "R<n>"   unit n
//   107          articles: "F" first, "N" next, "P…" programs one
//   153          readies the next report as text lines
//   73 79 94 95  reports: text lines when readied, else printed
//   48 57 58 54 53 56 130   the fiscal receipt (see DaisyDeviceState; 130
//                refused while the paper is out with voidNeedsPaper)
//   38 42 39     the non-fiscal receipt
//   69           "3" X report, "1N" Z report
//   76 ["T"]     the fiscal transaction: "<open>,<items>,<amount>" and
//                with "T" ",<tender>" (see DaisyDeviceState)
//   62 64        the clock, the last Z
//   150          parameters "P<n>,<v>" / "R<n>"
//   115 43       logo rows and logo printing
// Data that do not fit a command's form get the SyntaxError bit.
#include "tests/support/daisy_emulator.h"

namespace testsupport {

void InstallDaisyRegisterCommands(DaisyDevice& ADevice);

// Hundredths as the register writes an amount: "-50.50", "0.00".
std::string DaisyAmountText(std::int64_t AHundredths);

}  // namespace testsupport
