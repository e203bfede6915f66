#pragma once
// A path whose lookup never returns, as on a dead network share: a FUSE
// file system mounted over the /dev/fuse descriptor of this process, which
// never answers the kernel (not even its first message). Every call that
// looks up a name under it, or at it, waits; a link to it in a folder is
// what a program that follows links would wait on. Ending it (End, or the
// object's end) takes the mount away and breaks the connection: every call
// still waiting then fails (ENOTCONN) and returns.
//
// Mounting needs /dev/fuse and the right to mount (root, as in CI); where
// either is missing, Available() is false and Why() says why, for a test
// to skip with.
#include <filesystem>
#include <string>

namespace testsupport {

class TUnansweringMount {
 public:
  TUnansweringMount();
  ~TUnansweringMount();
  TUnansweringMount(const TUnansweringMount&) = delete;
  TUnansweringMount& operator=(const TUnansweringMount&) = delete;

  bool Available() const { return FFd >= 0; }
  const std::string& Why() const { return FWhy; }
  // A path under the mount: its lookup never returns while the mount lasts.
  std::filesystem::path Unanswering() const { return FPoint / "nu-raspunde"; }
  // How many threads of the process APid (0: this one) wait in a FUSE call
  // now (as their wait channel in /proc tells): those waiting on this mount.
  static int WaitingThreads(int APid = 0);
  // Takes the mount away; the calls waiting on it return. Idempotent.
  void End();

 private:
  std::filesystem::path FPoint;
  int FFd = -1;
  std::string FWhy;
};

}  // namespace testsupport
