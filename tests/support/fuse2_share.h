#pragma once
// A share mounted the way a file system on libfuse 2 mounts it (bindfs,
// exfat-fuse and the like), as a logon script does: the program
// "fuse2_share", in a process of its own, passes every call through to a
// backing folder. Like those, it mounts only over an empty folder: over one
// that holds anything, libfuse 2 refuses ("mountpoint is not empty") and
// the process ends.
//
// Mounting needs /dev/fuse and the right to mount (root, as in CI). Made,
// the object tries a mount over an empty folder of its own; where that
// fails, Available() is false and Why() says why (what the mount said), for
// a test to skip with.
#include <filesystem>
#include <string>

#include <sys/types.h>

namespace testsupport {

class TFuse2Share {
 public:
  TFuse2Share();
  ~TFuse2Share();
  TFuse2Share(const TFuse2Share&) = delete;
  TFuse2Share& operator=(const TFuse2Share&) = delete;

  bool Available() const { return FAvailable; }
  const std::string& Why() const { return FWhy; }
  // The folder behind the share: what is written in the mounted folder
  // lands here.
  const std::filesystem::path& Backing() const { return FBacking; }
  // Mounts the share over APoint (a folder that is there): true once it is
  // mounted and answers; false when the mount refused or did not come,
  // Said() then giving what the mount said. One mount at a time.
  bool MountOver(const std::filesystem::path& APoint);
  const std::string& Said() const { return FSaid; }
  // Takes the mount away (lazily: a call still on it ends as it may) and
  // ends its process. Idempotent.
  void Unmount();

 private:
  bool Spawn(const std::filesystem::path& APoint);
  std::filesystem::path FRoot, FBacking, FPoint;
  pid_t FServer = -1;
  bool FAvailable = false;
  std::string FWhy, FSaid;
};

}  // namespace testsupport
