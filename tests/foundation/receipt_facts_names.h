#pragma once
// Readable names of the receipt facts a device tells, for test traces.
#include "app/foundation/fiscal_device_intf.h"

namespace testsupport {

inline const char* FirstName(TFirstReceiptMatch AMatch) {
  switch (AMatch) {
    case TFirstReceiptMatch::frmWholeFile: return "whole file";
    case TFirstReceiptMatch::frmFirstSales: return "first sales";
    case TFirstReceiptMatch::frmAnother: return "another";
    case TFirstReceiptMatch::frmCannotTell: return "cannot tell";
  }
  return "?";
}

inline const char* OwnerName(TOpenReceiptOwner AOwner) {
  switch (AOwner) {
    case TOpenReceiptOwner::oroCannotTell: return "cannot tell";
    case TOpenReceiptOwner::oroOwn: return "own";
    case TOpenReceiptOwner::oroOther: return "other";
  }
  return "?";
}

inline const char* StageName(TReceiptAttemptStage AStage) {
  switch (AStage) {
    case TReceiptAttemptStage::rasNothing: return "nothing";
    case TReceiptAttemptStage::rasOpenRefused: return "open refused";
    case TReceiptAttemptStage::rasOpenSent: return "open sent";
    case TReceiptAttemptStage::rasOpenAnswered: return "open answered";
    case TReceiptAttemptStage::rasSale: return "sale";
    case TReceiptAttemptStage::rasCloseRefused: return "close refused";
    case TReceiptAttemptStage::rasCloseSent: return "close sent";
    case TReceiptAttemptStage::rasCloseAnswered: return "close answered";
  }
  return "?";
}

}  // namespace testsupport
