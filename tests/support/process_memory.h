#pragma once
// The test process's own memory as the kernel counts it: the resident set
// now and its peak (VmRSS, VmHWM in /proc/self/status), and a reset of the
// peak to the resident set, so a test measures the peak of what it runs
// rather than of the tests before it.
#include <fstream>
#include <string>

namespace testsupport {

// The value in KiB of a "Name:   1234 kB" line of /proc/self/status; -1
// when missing.
inline long ProcessStatusKiB(const std::string& AName) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string key = AName + ":";
  while (std::getline(status, line))
    if (line.rfind(key, 0) == 0) return std::stol(line.substr(key.size()));
  return -1;
}

inline long ResidentKiB() { return ProcessStatusKiB("VmRSS"); }
inline long PeakResidentKiB() { return ProcessStatusKiB("VmHWM"); }

// Sets the peak back to the resident set; false when the kernel refused.
inline bool ResetPeakResident() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.flush();
  return static_cast<bool>(clear);
}

}  // namespace testsupport
