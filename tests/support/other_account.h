#pragma once
// Work done as another Unix account on a thread of its own: its file-system
// identity (setfsuid, setfsgid) and its groups are the account's, the rest
// of the process stays root (tests run as root). Files it makes are the
// account's; the sticky bit, fs.protected_hardlinks and every mode bit hold
// against it as against that account's own program. Threads it starts
// inherit the identity.
#include <sys/types.h>

#include <functional>
#include <vector>

namespace testsupport {

// The accounts of the cases: the program's, the sales program's (nobody),
// and a group both may share.
inline constexpr uid_t kProgramAccount = 4242;
inline constexpr gid_t kProgramGroup = 4242;
inline constexpr uid_t kSalesAccount = 65534;
inline constexpr gid_t kSalesGroup = 65534;
inline constexpr gid_t kSharedGroup = 4343;

// Runs AWork on a new thread as AUid with primary group AGid and the
// supplementary groups AGroups; false (AWork not run) when the identity
// could not be taken.
bool RunAsAccount(uid_t AUid, gid_t AGid, const std::vector<gid_t>& AGroups, const std::function<void()>& AWork);

}  // namespace testsupport
