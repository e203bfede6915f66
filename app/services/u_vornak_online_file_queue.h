#pragma once
// Journal-reading suspension: a process-wide switch that makes the
// background reading of the device's electronic journal give way to
// printing. The folder-scan thread suspends reading around each receipt,
// the local HTTP API around each direct device call; the journal reader
// checks EJReadingSuspended and registers itself while a range read runs,
// so that a new suspension asks it to yield at once.
//
// Every SuspendEJReading is paired with one ResumeEJReading, also on
// failure paths (TEJReadingSuspension does that).
#include "app/foundation/fiscal_device_intf.h"

#include <memory>

class TVornakOnlineFileQueue {
 public:
  // Adds 1 to the counter; then asks the registered reader, if any, to yield.
  static void SuspendEJReading();
  // Takes 1 away; the counter never goes below 0.
  static void ResumeEJReading();
  // True while the counter is above 0.
  static bool EJReadingSuspended();
  // The counter's value.
  static int EJReadingSuspendCount();

  // The journal reader registers the device's background-read capability
  // before a range read and clears it afterwards.
  static void SetBackgroundReader(std::shared_ptr<IFiscalBackgroundEJRead> AReader);
  static void ClearBackgroundReader();
};

// Suspends journal reading for its lifetime.
class TEJReadingSuspension {
 public:
  TEJReadingSuspension() { TVornakOnlineFileQueue::SuspendEJReading(); }
  ~TEJReadingSuspension() { TVornakOnlineFileQueue::ResumeEJReading(); }
  TEJReadingSuspension(const TEJReadingSuspension&) = delete;
  TEJReadingSuspension& operator=(const TEJReadingSuspension&) = delete;
};
