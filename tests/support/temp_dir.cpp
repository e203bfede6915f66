#include "tests/support/temp_dir.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <mutex>
#include <utility>
#include <vector>

#include <unistd.h>

#include "platform/program_folder.h"

namespace testsupport {

TempDir::TempDir() {
  auto base = std::filesystem::temp_directory_path() / "vornak-test-XXXXXX";
  std::string pattern = base.string();
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data()))
    throw std::runtime_error("mkdtemp failed");
  path_ = buf.data();
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

namespace {

std::mutex g_exitLock;
std::vector<std::pair<pid_t, std::filesystem::path>>* g_exitFolders = nullptr;

void RemoveExitFolders() {
  std::lock_guard guard(g_exitLock);
  for (const auto& [pid, folder] : *g_exitFolders) {
    if (pid != ::getpid()) continue;
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
}

}  // namespace

void RemoveAtExit(const std::filesystem::path& folder) {
  std::lock_guard guard(g_exitLock);
  if (!g_exitFolders) {
    g_exitFolders = new std::vector<std::pair<pid_t, std::filesystem::path>>;
    std::atexit(RemoveExitFolders);
  }
  g_exitFolders->emplace_back(::getpid(), folder);
}

std::string ReadFileBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in)
    throw std::runtime_error("cannot read " + file.string());
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WriteFileBytes(const std::filesystem::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (!out)
    throw std::runtime_error("cannot write " + file.string());
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

ScopedProgramFolder::ScopedProgramFolder() { platform::SetProgramFolder(dir_.path()); }
ScopedProgramFolder::~ScopedProgramFolder() { platform::SetProgramFolder({}); }

}  // namespace testsupport
