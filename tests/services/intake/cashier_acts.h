#pragma once
// What a cashier does at the till while a receipt file goes to the
// register, as the sweeps across a receipt's dialogue name her acts.

namespace cashieracts {

enum class TAct { Void, Open, RingOther, RingFile, XReport, AddSale, CloseProgram };

inline const char* ActName(TAct AAct) {
  switch (AAct) {
    case TAct::Void: return "Void";
    case TAct::Open: return "Open";
    case TAct::RingOther: return "RingOther";
    case TAct::RingFile: return "RingFile";
    case TAct::XReport: return "XReport";
    case TAct::AddSale: return "AddSale";
    case TAct::CloseProgram: return "CloseProgram";
  }
  return "?";
}

}  // namespace cashieracts
