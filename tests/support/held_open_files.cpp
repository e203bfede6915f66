#include "tests/support/held_open_files.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <initializer_list>
#include <iterator>

namespace testsupport {

namespace {

// Files one child holds at most.
constexpr std::size_t kFilesPerChild = 400;

bool WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

char ReadByte(int fd) {
  char c = 0;
  ssize_t n;
  do {
    n = ::read(fd, &c, 1);
  } while (n < 0 && errno == EINTR);
  return n == 1 ? c : 0;
}

void WaitForChild(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

// In a child: closes every descriptor above stderr but AKeep (ascending),
// so that no other child's pipe end stays open in it.
void CloseAllBut(std::initializer_list<int> AKeep) {
  unsigned from = 3;
  for (const int fd : AKeep) {
    if (static_cast<unsigned>(fd) > from) ::close_range(from, static_cast<unsigned>(fd) - 1, 0);
    from = static_cast<unsigned>(fd) + 1;
  }
  ::close_range(from, ~0U, 0);
}

// In a child: as many descriptors as the hard limit allows.
void RaiseDescriptorLimit() {
  rlimit limit {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
}

}  // namespace

HeldOpenFiles::HeldOpenFiles(const std::vector<std::filesystem::path>& files, const std::string& text) {
  std::vector<std::string> paths;
  paths.reserve(files.size());
  for (const auto& file : files) paths.push_back(file.string());
  std::fflush(stdout);
  std::fflush(stderr);
  for (std::size_t from = 0; from < paths.size(); from += kFilesPerChild) {
    const std::size_t to = std::min(paths.size(), from + kFilesPerChild);
    int ready[2], release[2];
    if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(release, O_CLOEXEC) != 0) {
      ok_ = false;
      return;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
      CloseAllBut({std::min(ready[1], release[0]), std::max(ready[1], release[0])});
      RaiseDescriptorLimit();
      bool written = true;
      for (std::size_t i = from; i < to && written; ++i) {
        const int fd = ::open(paths[i].c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        written = fd >= 0 && WriteAll(fd, text);
      }
      const char c = written ? 'r' : 'x';
      (void)!::write(ready[1], &c, 1);
      ReadByte(release[0]);  // the parent's close ends the wait
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    if (pid < 0) {
      ::close(ready[0]);
      ::close(release[1]);
      ok_ = false;
      return;
    }
    holders_.push_back({pid, release[1]});
    ok_ = ReadByte(ready[0]) == 'r' && ok_;
    ::close(ready[0]);
  }
}

HeldOpenFiles::~HeldOpenFiles() { closeAll(); }

void HeldOpenFiles::closeAll() {
  for (Holder& holder : holders_) {
    if (holder.release >= 0) ::close(holder.release);
    holder.release = -1;
  }
  for (Holder& holder : holders_)
    if (holder.pid > 0) WaitForChild(holder.pid);
  holders_.clear();
}

HeldOpenWriter::HeldOpenWriter(const std::filesystem::path& file, const std::string& first,
                               const std::string& rest, const std::filesystem::path& staging) {
  const std::string target = file.string();
  const std::string written = staging.empty() ? target : staging.string();
  int ready[2], release[2], done[2];
  if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(release, O_CLOEXEC) != 0 || ::pipe2(done, O_CLOEXEC) != 0)
    return;
  std::fflush(stdout);
  std::fflush(stderr);
  pid_ = ::fork();
  if (pid_ == 0) {
    int keep[] = {ready[1], release[0], done[1]};
    std::sort(std::begin(keep), std::end(keep));
    CloseAllBut({keep[0], keep[1], keep[2]});
    const int fd = ::open(written.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    bool good = fd >= 0 && WriteAll(fd, first) && (written == target || ::rename(written.c_str(), target.c_str()) == 0);
    char c = good ? 'r' : 'x';
    (void)!::write(ready[1], &c, 1);
    if (ReadByte(release[0]) == 'c') {
      good = good && WriteAll(fd, rest) && ::close(fd) == 0;
      c = good ? 'd' : 'x';
      (void)!::write(done[1], &c, 1);
    }
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(release[0]);
  ::close(done[1]);
  if (pid_ < 0) {
    ::close(ready[0]);
    ::close(release[1]);
    ::close(done[0]);
    return;
  }
  release_ = release[1];
  done_ = done[0];
  ok_ = ReadByte(ready[0]) == 'r';
  ::close(ready[0]);
}

HeldOpenWriter::~HeldOpenWriter() {
  if (release_ >= 0) ::close(release_);
  if (done_ >= 0) ::close(done_);
  if (pid_ > 0) WaitForChild(pid_);
}

bool HeldOpenWriter::finish() {
  if (pid_ <= 0 || release_ < 0) return false;
  const char c = 'c';
  const bool asked = ::write(release_, &c, 1) == 1;
  ::close(release_);
  release_ = -1;
  const bool finished = asked && ReadByte(done_) == 'd';
  ::close(done_);
  done_ = -1;
  WaitForChild(pid_);
  pid_ = -1;
  return finished;
}

}  // namespace testsupport
