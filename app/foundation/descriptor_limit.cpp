#include "app/foundation/descriptor_limit.h"

#include <QProcess>

#include <atomic>

namespace {

// RLIM_INFINITY while never raised. Read in a child between fork and exec,
// so a lock-free atomic and nothing else.
std::atomic<rlim_t> GInherited{RLIM_INFINITY};
static_assert(std::atomic<rlim_t>::is_always_lock_free);

}  // namespace

rlim_t CurrentDescriptorLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  return limit.rlim_cur;
}

rlim_t RaiseDescriptorLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  GInherited = limit.rlim_cur;
  if (limit.rlim_cur == limit.rlim_max) return limit.rlim_cur;
  const rlim_t found = limit.rlim_cur;
  limit.rlim_cur = limit.rlim_max;
  return ::setrlimit(RLIMIT_NOFILE, &limit) == 0 ? limit.rlim_cur : found;
}

rlim_t InheritedDescriptorLimit() {
  const rlim_t inherited = GInherited;
  return inherited == RLIM_INFINITY ? CurrentDescriptorLimit() : inherited;
}

void StartWithInheritedDescriptorLimit(QProcess& AProcess) {
  // Runs in the child after fork: system calls only.
  AProcess.setChildProcessModifier([] {
    const rlim_t inherited = GInherited.load();
    if (inherited == RLIM_INFINITY) return;
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur <= inherited) return;
    limit.rlim_cur = inherited;
    ::setrlimit(RLIMIT_NOFILE, &limit);
  });
}
