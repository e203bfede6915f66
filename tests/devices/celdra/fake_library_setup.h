#pragma once
// Puts the recording stand-in of the driver library in place of the real
// one: copied as libCeldra.so into a program folder that lasts for the
// process, then loaded by the start-up step. FAKE_CELDRA_MODULE is the
// built stand-in's path.
#include <filesystem>

#include "app/devices/celdra/driver_library.h"
#include "platform/program_folder.h"
#include "tests/support/fake_celdra/fake_celdra_control.h"
#include "tests/support/temp_dir.h"

namespace testsupport {

inline const std::filesystem::path& FakeLibraryFolder() {
  static TempDir folder;
  return folder.path();
}

// Loads the stand-in once per process and returns its control.
inline const FakeCeldra& LoadFakeDriverLibrary() {
  static const FakeCeldra* const fake = [] {
    const std::filesystem::path folder = FakeLibraryFolder();
    std::filesystem::copy_file(FAKE_CELDRA_MODULE, folder / kDriverLibraryFileName,
                               std::filesystem::copy_options::overwrite_existing);
    platform::SetProgramFolder(folder);
    LoadDriverLibraryAtStartup();
    return new FakeCeldra(folder / kDriverLibraryFileName);
  }();
  return *fake;
}

}  // namespace testsupport

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace testsupport {

// The calls the stand-in recorded, one per element.
inline std::vector<std::string> CallLines(const std::string& ALog) {
  std::vector<std::string> lines;
  std::istringstream in(ALog);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Each case starts with the stand-in loaded and emptied.
class FakeLibraryTest : public testing::Test {
 protected:
  void SetUp() override {
    fake_ = &LoadFakeDriverLibrary();
    fake_->Reset();
  }
  const FakeCeldra& Fake() const { return *fake_; }
  std::vector<std::string> Calls() const { return CallLines(fake_->Log()); }

 private:
  const FakeCeldra* fake_ = nullptr;
};

}  // namespace testsupport
