#pragma once
// A folder as a FUSE file system shows it where the program cannot move a
// file without replacing another the usual ways: every call passes through
// to a backing folder, but a rename that must not replace (renameat2 with
// RENAME_NOREPLACE) fails with EINVAL, as over bindfs, sshfs or a network
// share, and a hard link fails with the error given: EPERM as a file system
// without hard links (exFAT, FAT) answers, ENOSYS as one that has no link
// call at all. A plain rename works. The kernel checks permissions itself
// (default_permissions), so the sticky bit, fs.protected_hardlinks and
// every mode bit hold as on a local disk; files and folders belong to
// whoever made them, and a folder's setgid bit gives its group on.
//
// The file system is served by a thread of this process (libfuse3). Mounting
// needs /dev/fuse and the right to mount (root, as in CI); where either is
// missing, Available() is false and Why() says why, for a test to skip
// with. A forked child must mount its own: the serving thread does not
// cross a fork.
#include <filesystem>
#include <string>
#include <thread>

struct fuse;

namespace testsupport {

class TPlainRenameMount {
 public:
  // ALinkError: what a hard link fails with (EPERM, ENOSYS).
  explicit TPlainRenameMount(int ALinkError);
  ~TPlainRenameMount();
  TPlainRenameMount(const TPlainRenameMount&) = delete;
  TPlainRenameMount& operator=(const TPlainRenameMount&) = delete;

  bool Available() const { return FFuse != nullptr; }
  const std::string& Why() const { return FWhy; }
  // The mounted folder (mode 0755, root's) and the folder behind it.
  const std::filesystem::path& Point() const { return FPoint; }
  const std::filesystem::path& Backing() const { return FBacking; }
  int LinkError() const { return FLinkError; }
  // From now on every rename (or every removal of a file) fails with
  // AError, as on a share that grants "Write" but not "Modify" or bindfs
  // with renames or deletes denied; 0 allows them again.
  void RefuseRenames(int AError);
  void RefuseDeletes(int AError);
  // Ends the serving thread and takes the mount away. Idempotent.
  void End();

 private:
  std::filesystem::path FRoot, FPoint, FBacking;
  int FLinkError;
  struct fuse* FFuse = nullptr;
  void* FServed = nullptr;  // what the serving thread reads
  std::thread FServer;
  std::string FWhy;
};

}  // namespace testsupport
