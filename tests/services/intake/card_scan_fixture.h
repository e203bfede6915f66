#pragma once
// The world of a card-payment case from the scan folder: the scan-folder
// world with its recording fiscal device, whose post-processing writes the
// payment answers beside the receipt answers and in "Raspuns".
#include "tests/services/intake/fake_scan_fixture.h"

#include <string>

namespace cardtest {

// The payment request's file name.
inline const std::string kFileName = "plata.txt";

class CardScanFixture : public intaketest::FakeDeviceScanFixture {
 protected:
  // The answer beside the receipt answers.
  std::string Answer(const std::string& AName = kFileName) const {
    return testsupport::ReadFileBytes(scan / "BonANSWER" / AName);
  }
};

}  // namespace cardtest
