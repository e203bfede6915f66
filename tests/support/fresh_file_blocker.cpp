#include "tests/support/fresh_file_blocker.h"

#include "platform/fresh_file.h"

#include <sys/stat.h>

#include <cctype>

namespace testsupport {

namespace {

// "." + 16 hexadecimal digits + ".tmp", as platform::CreateFreshFile makes
// them.
bool IsRandomName(const std::string& AName) {
  if (AName.size() != 21 || AName.front() != '.' || AName.compare(17, 4, ".tmp") != 0) return false;
  for (std::size_t i = 1; i < 17; ++i)
    if (!std::isxdigit(static_cast<unsigned char>(AName[i]))) return false;
  return true;
}

}  // namespace

TFreshFileBlocker::TFreshFileBlocker(std::filesystem::path AFolder, std::string AName)
    : FFolder(std::filesystem::absolute(AFolder).lexically_normal()), FName(std::move(AName)) {
  if (!FFolder.has_filename()) FFolder = FFolder.parent_path();
  platform::SetFreshFileHookForTests([this](const std::string& APath) {
    const std::filesystem::path path = std::filesystem::absolute(APath).lexically_normal();
    if (path.parent_path() != FFolder) return;
    std::lock_guard lock(FLock);
    if (!FName.empty()) {
      const std::string name = path.filename().string();
      if (name == FName)
        FArmed = true;
      else if (!FArmed || !IsRandomName(name)) {
        FArmed = false;
        return;
      }
    }
    if (::mkdir(path.c_str(), 0755) == 0) FPut.push_back(path);
  });
}

TFreshFileBlocker::~TFreshFileBlocker() {
  platform::SetFreshFileHookForTests(nullptr);
  std::error_code ignored;
  for (const auto& path : FPut) std::filesystem::remove(path, ignored);
}

}  // namespace testsupport
