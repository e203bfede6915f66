#include "platform/program_folder.h"

#include "platform/fresh_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <system_error>

namespace platform {
namespace {

std::mutex g_lock;
std::filesystem::path g_override;
std::filesystem::path g_default;
bool g_defaultKnown = false;

std::filesystem::path LookUpDefault() {
  if (const char* env = std::getenv(kProgramDirVariable); env && *env)
    return std::filesystem::path(env);
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec && exe.has_parent_path())
    return exe.parent_path();
  return std::filesystem::current_path(ec);
}

}  // namespace

std::filesystem::path ProgramFolder() {
  std::lock_guard guard(g_lock);
  if (!g_override.empty())
    return g_override;
  if (!g_defaultKnown) {
    g_default = LookUpDefault();
    g_defaultKnown = true;
  }
  return g_default;
}

void SetProgramFolder(const std::filesystem::path& folder) {
  std::lock_guard guard(g_lock);
  g_override = folder;
}

int FolderWriteError(const std::filesystem::path& AFolder) {
  const TFreshFile probe = CreateFreshFile(AFolder.string(), ".vornak-write-check.tmp", 0600);
  if (probe.Fd < 0) return probe.Error != 0 ? probe.Error : EIO;
  ::close(probe.Fd);
  ::unlink((AFolder / probe.Name).c_str());
  return 0;
}

}  // namespace platform
