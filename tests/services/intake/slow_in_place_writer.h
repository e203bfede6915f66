#pragma once
// A sales program that writes a receipt file in place, slowly, under
// another Unix account (nobody, 65534): it keeps the file open and writes
// one line at a time, paced by the program's clock (the scan's waits), and
// closes it after the last line. And a thread of this process without the
// right to a lease on another user's file (CAP_LEASE), as the program has
// when it runs as an ordinary user: there the kernel answers the scan's
// lease on such a file with EACCES.
#include "tests/services/intake/fork_quiet.h"
#include "tests/services/intake/scan_test_doubles.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace intaketest {

// The account the sales program writes under.
inline constexpr uid_t kOtherAccount = 65534;

// Drops CAP_LEASE from the effective capabilities of the calling thread
// (capabilities are per thread in Linux; nothing else of the process
// changes) and gives it back when destroyed. Dropped() is false when it
// could not be dropped.
class TWithoutLeaseRight {
 public:
  TWithoutLeaseRight() {
    if (!Read(FSaved)) return;
    __user_cap_data_struct data[2] = {FSaved[0], FSaved[1]};
    data[CAP_TO_INDEX(CAP_LEASE)].effective &= ~CAP_TO_MASK(CAP_LEASE);
    FDropped = Write(data);
  }
  ~TWithoutLeaseRight() {
    if (FDropped) Write(FSaved);
  }
  TWithoutLeaseRight(const TWithoutLeaseRight&) = delete;
  TWithoutLeaseRight& operator=(const TWithoutLeaseRight&) = delete;
  bool Dropped() const { return FDropped; }

 private:
  static bool Read(__user_cap_data_struct (&AData)[2]) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return ::syscall(SYS_capget, &header, AData) == 0;
  }
  static bool Write(__user_cap_data_struct (&AData)[2]) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return ::syscall(SYS_capset, &header, AData) == 0;
  }
  __user_cap_data_struct FSaved[2] = {};
  bool FDropped = false;
};

// Runs AWork on a thread of its own without CAP_LEASE; false when the
// right could not be dropped (AWork then does not run).
inline bool RunWithoutLeaseRight(const std::function<void()>& AWork) {
  bool dropped = false;
  std::thread([&] {
    TWithoutLeaseRight noLease;
    dropped = noLease.Dropped();
    if (dropped) AWork();
  }).join();
  return dropped;
}

// The receipt's lines, each with its line ending.
inline std::vector<std::string> LinesOf(const std::string& AText) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < AText.size()) {
    std::size_t end = AText.find('\n', at);
    end = end == std::string::npos ? AText.size() : end + 1;
    lines.push_back(AText.substr(at, end - at));
    at = end;
  }
  return lines;
}

// The writer: a child process that creates the file (owned by
// kOtherAccount from the start), becomes kOtherAccount and writes a line
// each time it is told to, the file held open throughout; told to close,
// it closes the file and ends.
class TSlowInPlaceWriter {
 public:
  // AEveryMs: the program's clock between two lines (the first is written
  // at once).
  TSlowInPlaceWriter(const std::filesystem::path& AFile, const std::string& AText, std::int64_t AEveryMs)
      : FLines(LinesOf(AText)), FEveryMs(AEveryMs) {
    int command[2], answer[2];
    if (::pipe(command) != 0) return;
    if (::pipe(answer) != 0) {
      ::close(command[0]);
      ::close(command[1]);
      return;
    }
    FPid = ForkQuiet();
    if (FPid == 0) {
      ::close(command[1]);
      ::close(answer[0]);
      const int fd = ::open(AFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      bool ok = fd >= 0 && ::fchown(fd, kOtherAccount, kOtherAccount) == 0 &&
                ::setresgid(kOtherAccount, kOtherAccount, kOtherAccount) == 0 &&
                ::setresuid(kOtherAccount, kOtherAccount, kOtherAccount) == 0;
      std::size_t next = 0;
      for (;;) {
        char c = ok ? 'k' : 'x';
        (void)!::write(answer[1], &c, 1);
        if (::read(command[0], &c, 1) != 1 || c == 'c') break;
        ok = next < FLines.size() && ::write(fd, FLines[next].data(), FLines[next].size()) ==
                                         static_cast<ssize_t>(FLines[next].size());
        ++next;
      }
      ::_exit(fd >= 0 && ::close(fd) == 0 ? 0 : 1);
    }
    ::close(command[0]);
    ::close(answer[1]);
    FCommand = command[1];
    FAnswer = answer[0];
    FOk = FPid > 0 && Answered();
  }
  ~TSlowInPlaceWriter() { Close(); }
  TSlowInPlaceWriter(const TSlowInPlaceWriter&) = delete;
  TSlowInPlaceWriter& operator=(const TSlowInPlaceWriter&) = delete;

  // Whether every line told so far was written (and the file is held open
  // by its writer, until Close).
  bool Ok() const { return FOk; }
  bool AllWritten() const { return FWritten == FLines.size(); }

  // The program's clock is at ANowMs: writes the lines due by then, the
  // first at the first call, then one every AEveryMs.
  void Pace(std::int64_t ANowMs) {
    if (FWritten == 0 && !FLines.empty()) {
      FStartMs = ANowMs;
      WriteNext();
    }
    while (FOk && !AllWritten() && ANowMs - FStartMs >= static_cast<std::int64_t>(FWritten) * FEveryMs)
      WriteNext();
  }
  // Closes the file (whatever is written by then) and ends the writer;
  // false when a line or the close failed.
  bool Close() {
    if (FPid <= 0) return FOk;
    const char c = 'c';
    (void)!::write(FCommand, &c, 1);
    ::close(FCommand);
    ::close(FAnswer);
    int status = 0;
    FOk = FOk && ::waitpid(FPid, &status, 0) == FPid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    FPid = 0;
    return FOk;
  }

 private:
  bool Answered() {
    char c = 0;
    return ::read(FAnswer, &c, 1) == 1 && c == 'k';
  }
  void WriteNext() {
    const char c = 'w';
    FOk = FOk && ::write(FCommand, &c, 1) == 1 && Answered();
    ++FWritten;
  }
  std::vector<std::string> FLines;
  std::int64_t FEveryMs;
  std::int64_t FStartMs = 0;
  std::size_t FWritten = 0;
  pid_t FPid = -1;
  int FCommand = -1;
  int FAnswer = -1;
  bool FOk = false;
};

// The soaks' slow writer: the file AFile written in place by
// TSlowInPlaceWriter, a line every second of the program's clock (AWaits:
// the scan's waits, whose sleeps and waits pace it), APass run (passes of the
// program) until every line is written; then the writer closes the file.
// Run by a thread without the lease right (TWithoutLeaseRight), the scan
// sees neither a lease nor, without a folder watch, any event: only the
// file's stamps standing still tell that it is whole. False (with a test
// failure) when the writer failed.
inline bool WriteSlowlyInPlace(const std::filesystem::path& AFile, const std::string& AText,
                               scantest::TRecordingWaits& AWaits, const std::function<void()>& APass) {
  TSlowInPlaceWriter writer(AFile, AText, 1000);
  const auto previous = AWaits.OnClock;
  AWaits.OnClock = [&] {
    if (previous) previous();
    writer.Pace(AWaits.ClockMs);
  };
  writer.Pace(AWaits.ClockMs);
  // Bounded: a line is due every second and each pass sleeps.
  for (int pass = 0; pass < 1000 && writer.Ok() && !writer.AllWritten(); ++pass) APass();
  AWaits.OnClock = previous;
  const bool ok = writer.Close();
  EXPECT_TRUE(ok) << "the slow writer of " << AFile;
  return ok;
}

}  // namespace intaketest
