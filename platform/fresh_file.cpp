#include "platform/fresh_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <mutex>

namespace platform {

namespace {

// Random names tried once the asked-for name keeps being taken.
constexpr int kRandomNameTries = 8;

struct THook {
  std::atomic<bool> Set{false};
  std::mutex Lock;
  std::function<void(const std::string&)> Call;
};
THook& Hook() {
  static THook hook;
  return hook;
}

void RunHook(const std::string& APath) {
  THook& hook = Hook();
  if (!hook.Set.load(std::memory_order_acquire)) return;
  std::function<void(const std::string&)> call;
  {
    std::lock_guard lock(hook.Lock);
    call = hook.Call;
  }
  if (call) call(APath);
}

struct TSyncHook {
  std::atomic<bool> Set{false};
  std::mutex Lock;
  std::function<void()> Call;
};
TSyncHook& SyncHook() {
  static TSyncHook hook;
  return hook;
}

void RunSyncHook() {
  TSyncHook& hook = SyncHook();
  if (!hook.Set.load(std::memory_order_acquire)) return;
  std::function<void()> call;
  {
    std::lock_guard lock(hook.Lock);
    call = hook.Call;
  }
  if (call) call();
}

std::string InFolder(const std::string& AFolder, const std::string& AName) {
  return AFolder.empty() || AFolder.back() == '/' ? AFolder + AName : AFolder + '/' + AName;
}

// "." + 16 hexadecimal digits + ".tmp".
std::string RandomHiddenName() {
  std::uint64_t bits = 0;
  if (::getrandom(&bits, sizeof bits, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bits)) {
    // No entropy to be had at once: the time and a counter still give a
    // name nobody can know before it is tried.
    static std::atomic<std::uint64_t> counter{0};
    bits = static_cast<std::uint64_t>(
               std::chrono::steady_clock::now().time_since_epoch().count()) *
               0x9E3779B97F4A7C15ULL ^
           (static_cast<std::uint64_t>(::getpid()) << 32) ^ counter.fetch_add(1);
  }
  static const char kDigits[] = "0123456789abcdef";
  std::string name = ".";
  for (int shift = 60; shift >= 0; shift -= 4) name += kDigits[(bits >> shift) & 0xF];
  return name + ".tmp";
}

// One create of APath. The descriptor, or -1 with errno set; EEXIST also
// when the name held something else by the time it was checked.
int CreateOnce(const std::string& APath, mode_t AMode) {
  RunHook(APath);
  const int fd = ::open(APath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                        AMode);
  if (fd < 0) {
    // A link in the way of O_NOFOLLOW is a name taken like any other.
    if (errno == ELOOP) errno = EEXIST;
    return -1;
  }
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1) return fd;
  // Linked elsewhere the moment it was made: not a private file.
  ::close(fd);
  ::unlink(APath.c_str());
  errno = EEXIST;
  return -1;
}

}  // namespace

TFreshFile CreateFreshFile(const std::string& AFolder, const std::string& AName, mode_t AMode) {
  TFreshFile file;
  file.Name = AName;
  const std::string path = InFolder(AFolder, AName);
  for (int attempt = 0; attempt < kFreshFileNameTries; ++attempt) {
    // The entry itself goes: a link, not what it points at; a FIFO unopened.
    ::unlink(path.c_str());
    file.Fd = CreateOnce(path, AMode);
    if (file.Fd >= 0) return file;
    if (errno != EEXIST) {
      file.Error = errno;
      return file;
    }
  }
  file.NameReplaced = true;
  for (int attempt = 0; attempt < kRandomNameTries; ++attempt) {
    file.Name = RandomHiddenName();
    file.Fd = CreateOnce(InFolder(AFolder, file.Name), AMode);
    if (file.Fd >= 0) return file;
    if (errno != EEXIST) break;
  }
  file.Error = errno;
  file.Name = AName;
  return file;
}

TFreshWrite WriteThroughFreshFile(const std::string& AFolder, const std::string& ATemporaryName,
                                  const std::string& AFinalName, const void* AData, std::size_t ASize,
                                  mode_t AMode, unsigned AFlags,
                                  const std::function<void(int)>& AOnCreated) {
  const bool durable = (AFlags & fwDurable) != 0;
  const bool durableFile = (AFlags & (fwDurable | fwDurableFile)) != 0;
  TFreshWrite result;
  const TFreshFile file = CreateFreshFile(AFolder, ATemporaryName, AMode);
  result.NameReplaced = file.NameReplaced;
  const std::string temporary = InFolder(AFolder, file.Name);
  auto fail = [&](TFreshStep AStep, int AError, const std::string& APath) {
    result.Error = AError;
    result.FailedStep = AStep;
    result.FailedPath = APath;
    return result;
  };
  if (file.Fd < 0) return fail(TFreshStep::Create, file.Error, temporary);
  result.Temporary = file.Name;
  // A file system without permissions (exFAT) may refuse: it shows every
  // file alike.
  if ((AFlags & fwModeAsGiven) != 0) (void)::fchmod(file.Fd, AMode);
  if (AOnCreated) AOnCreated(file.Fd);
  TFreshStep step = TFreshStep::Write;
  int error = 0;
  if (!WriteAllBytes(file.Fd, AData, ASize)) {
    error = errno;
  } else if (durableFile && !SyncFile(file.Fd)) {
    step = TFreshStep::Flush;
    error = errno;
  }
  if (::close(file.Fd) != 0 && error == 0) {
    step = TFreshStep::Close;
    error = errno;
  }
  if (error != 0) {
    ::unlink(temporary.c_str());
    result.Temporary.clear();
    return fail(step, error, temporary);
  }
  if (AFinalName.empty()) return result;
  const std::string target = InFolder(AFolder, AFinalName);
  if (::rename(temporary.c_str(), target.c_str()) != 0) {
    const int renameError = errno;
    if ((AFlags & fwRemoveOnFailure) != 0) {
      ::unlink(temporary.c_str());
      result.Temporary.clear();
    }
    return fail(TFreshStep::Rename, renameError, target);
  }
  if (durable && !SyncFolder(AFolder)) return fail(TFreshStep::FlushFolder, errno, AFolder);
  return result;
}

bool SyncFolder(const std::string& AFolder) {
  const int fd = ::open(AFolder.empty() ? "." : AFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  RunSyncHook();
  const bool synced = ::fsync(fd) == 0 || errno == EINVAL;
  const int error = errno;
  ::close(fd);
  errno = error;
  return synced;
}

bool SyncFile(int AFd) {
  RunSyncHook();
  return ::fsync(AFd) == 0;
}

bool WriteAllBytes(int AFd, const void* AData, std::size_t ASize) {
  const char* data = static_cast<const char*>(AData);
  while (ASize > 0) {
    const ssize_t done = ::write(AFd, data, ASize);
    if (done < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += done;
    ASize -= static_cast<std::size_t>(done);
  }
  return true;
}

void SetFreshFileHookForTests(std::function<void(const std::string& APath)> AHook) {
  THook& hook = Hook();
  std::lock_guard lock(hook.Lock);
  hook.Set.store(static_cast<bool>(AHook), std::memory_order_release);
  hook.Call = std::move(AHook);
}

void SetSyncHookForBenchmarks(std::function<void()> AHook) {
  TSyncHook& hook = SyncHook();
  std::lock_guard lock(hook.Lock);
  hook.Set.store(static_cast<bool>(AHook), std::memory_order_release);
  hook.Call = std::move(AHook);
}

}  // namespace platform
