#include "tests/support/fuse2_share.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testsupport {
namespace {

using Steady = std::chrono::steady_clock;

// Runs AWords (the first looked up on the PATH) with nothing to read and
// AOutput (when given) as its output and error, no other descriptor open.
// The child's pid, or -1.
pid_t SpawnQuiet(const std::vector<std::string>& AWords, const std::string& AOutput) {
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  const std::string output = AOutput.empty() ? std::string("/dev/null") : AOutput;
  ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ::posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  // Nothing of the tests' own (a register's terminal, a listener) held open
  // in it.
  ::posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  std::vector<std::string> words = AWords;
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t child = -1;
  const int error = ::posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  return error == 0 ? child : -1;
}

// Waits for AChild up to AWait; true once it has ended (reaped).
bool Reaped(pid_t AChild, std::chrono::milliseconds AWait) {
  const auto end = Steady::now() + AWait;
  for (;;) {
    int status = 0;
    const pid_t got = ::waitpid(AChild, &status, WNOHANG);
    if (got == AChild || (got < 0 && errno != EINTR)) return true;
    if (Steady::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

std::string TextOf(const std::filesystem::path& AFile) {
  std::ifstream in(AFile);
  std::stringstream text;
  text << in.rdbuf();
  std::string said = text.str();
  while (!said.empty() && (said.back() == '\n' || said.back() == ' ')) said.pop_back();
  return said;
}

// Whether APoint is the root of a mount now (another device than its
// parent's), the file system there answering.
bool MountedAt(const std::filesystem::path& APoint) {
  struct stat point {}, parent {};
  return ::stat(APoint.c_str(), &point) == 0 && ::stat(APoint.parent_path().c_str(), &parent) == 0 &&
         point.st_dev != parent.st_dev;
}

}  // namespace

TFuse2Share::TFuse2Share() {
  if (::access("/dev/fuse", R_OK | W_OK) != 0) {
    FWhy = std::string("this machine has no usable FUSE device (/dev/fuse: ") + std::strerror(errno) + ")";
    return;
  }
  std::string root = (std::filesystem::temp_directory_path() / "vornak-fuse2-XXXXXX").string();
  if (!::mkdtemp(root.data())) {
    FWhy = std::string("no temporary folder for the share: ") + std::strerror(errno);
    return;
  }
  FRoot = root;
  FBacking = FRoot / "disc";
  ::chmod(FRoot.c_str(), 0755);
  ::mkdir(FBacking.c_str(), 0755);
  ::chmod(FBacking.c_str(), 0755);
  // Whether it mounts here at all: over an empty folder of its own.
  const std::filesystem::path empty = FRoot / "gol";
  ::mkdir(empty.c_str(), 0755);
  if (!MountOver(empty)) {
    FWhy = "a FUSE 2 file system cannot be mounted here (" + FSaid + "; mounting needs root or CAP_SYS_ADMIN)";
    return;
  }
  Unmount();
  FAvailable = true;
}

TFuse2Share::~TFuse2Share() {
  Unmount();
  if (!FRoot.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(FRoot, ignored);
  }
}

bool TFuse2Share::MountOver(const std::filesystem::path& APoint) {
  Unmount();
  FSaid.clear();
  const std::filesystem::path log = FRoot / "montare.txt";
  FServer = SpawnQuiet({FUSE2_SHARE_PATH, FBacking.string(), APoint.string()}, log.string());
  if (FServer < 0) {
    FSaid = std::string("fuse2_share could not be run: ") + std::strerror(errno);
    return false;
  }
  FPoint = APoint;
  // However loaded the machine, a mount comes well within this.
  const auto end = Steady::now() + std::chrono::seconds(20);
  while (Steady::now() < end) {
    int status = 0;
    if (::waitpid(FServer, &status, WNOHANG) == FServer) {
      FServer = -1;
      FPoint.clear();
      FSaid = TextOf(log);
      if (FSaid.empty()) FSaid = "fuse2_share ended without a mount";
      return false;
    }
    if (MountedAt(APoint)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  FSaid = "the mount did not come within 20 s: " + TextOf(log);
  Unmount();
  return false;
}

void TFuse2Share::Unmount() {
  if (FServer < 0) return;
  // Detached from the tree first: nothing new looks it up, and what is
  // still on it ends as it may.
  const auto detach = [this] {
    if (FPoint.empty()) return true;
    if (::umount2(FPoint.c_str(), MNT_DETACH) == 0) return true;
    if (errno != EPERM) return false;
    // Not root: libfuse 2's own helper takes it away.
    const pid_t helper = SpawnQuiet({"fusermount", "-u", "-z", FPoint.string()}, std::string());
    if (helper < 0) return false;
    if (!Reaped(helper, std::chrono::seconds(10))) {
      ::kill(helper, SIGKILL);
      Reaped(helper, std::chrono::seconds(10));
    }
    return true;
  };
  const bool detached = detach();
  ::kill(FServer, SIGTERM);
  if (!Reaped(FServer, std::chrono::seconds(5))) {
    ::kill(FServer, SIGKILL);
    Reaped(FServer, std::chrono::seconds(10));
  }
  // One ended before its mount was taken away may leave it behind,
  // answering nothing.
  if (!detached) detach();
  FServer = -1;
  FPoint.clear();
}

}  // namespace testsupport
