#include "tests/support/other_account.h"

#include <sys/fsuid.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <thread>

namespace testsupport {

bool RunAsAccount(uid_t AUid, gid_t AGid, const std::vector<gid_t>& AGroups, const std::function<void()>& AWork) {
  bool taken = false;
  std::thread([&] {
    // The raw calls change this thread alone (the C library's own change
    // every thread of the process).
    if (::syscall(SYS_setgroups, AGroups.size(), AGroups.data()) != 0) return;
    ::setfsgid(AGid);
    ::setfsuid(AUid);
    taken = ::setfsgid(static_cast<gid_t>(-1)) == static_cast<int>(AGid) &&
            ::setfsuid(static_cast<uid_t>(-1)) == static_cast<int>(AUid);
    if (taken) AWork();
  }).join();
  return taken;
}

}  // namespace testsupport
