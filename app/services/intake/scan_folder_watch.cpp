#include "app/services/intake/scan_folder_watch.h"

#include "app/services/intake/receipt_file_taking.h"

#include <QFile>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <map>
#include <linux/magic.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace {

// Arrivals and closes wake the thread. Each event of a name sets its
// history (TNameHistory); removals and renames away forget it.
constexpr std::uint32_t kWatchMask = IN_MOVED_TO | IN_CLOSE_WRITE | IN_CREATE | IN_MODIFY |
                                     IN_MOVED_FROM | IN_DELETE | IN_MOVE_SELF | IN_ONLYDIR |
                                     IN_EXCL_UNLINK;
// Names remembered at most; beyond that the memory starts over (the names
// then have no history until their next event).
constexpr std::size_t kMaxNames = 10000;

class TInotifyScanFolderWatch final : public IScanFolderWatch {
 public:
  explicit TInotifyScanFolderWatch(int AInitError) : FInitError(AInitError) {
    FWakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  }
  ~TInotifyScanFolderWatch() override {
    if (FInotifyFd >= 0) ::close(FInotifyFd);
    if (FWakeFd >= 0) ::close(FWakeFd);
  }
  TInotifyScanFolderWatch(const TInotifyScanFolderWatch&) = delete;
  TInotifyScanFolderWatch& operator=(const TInotifyScanFolderWatch&) = delete;

  bool Watch(const QString& AFolder, const QStringList& AMasks) override {
    if (AMasks != FMaskList) {
      FMaskList = AMasks;
      FMasks = TCompiledMasks(AMasks);
    }
    if (FWakeFd < 0) return false;
    if (FInotifyFd < 0) {
      if (FInitError != 0) return false;
      FInotifyFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
      if (FInotifyFd < 0) return false;
    }
    // The path may lead to another folder since (a link re-pointed, a
    // mount): a watch stays on the folder it was added to.
    const QByteArray path = QFile::encodeName(AFolder);
    struct stat st {};
    const bool there = ::stat(path.constData(), &st) == 0;
    if (FWatchFd >= 0 && AFolder == FFolder && (!there || (st.st_dev == FDevice && st.st_ino == FInode)))
      return true;
    if (FWatchFd >= 0) ::inotify_rm_watch(FInotifyFd, FWatchFd);
    Reset();
    FWatchFd = ::inotify_add_watch(FInotifyFd, path.constData(), kWatchMask);
    if (FWatchFd < 0) return false;
    FFolder = AFolder;
    FDevice = there ? st.st_dev : 0;
    FInode = there ? st.st_ino : 0;
    // A file may have arrived before the watch began: the listing that
    // follows finds it.
    return true;
  }

  void BeginListing() override {
    Drain();
    FWakePending = false;
  }

  TNameEvents Events(const QString& AName) override {
    Drain();
    if (FWatchFd < 0) return TNameEvents{TNameHistory::nhNone, FResetMark};
    const auto it = FNames.find(AName);
    if (it == FNames.end()) return TNameEvents{TNameHistory::nhNone, FResetMark};
    return it->second;
  }

  void Doubt(const QString& AName) override {
    const auto it = FNames.find(AName);
    if (it != FNames.end() && it->second.History == TNameHistory::nhRenamedIn)
      it->second.History = TNameHistory::nhClosed;
  }

  bool Wait(std::uint32_t AMs) override {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(AMs);
    for (;;) {
      Drain();
      if (FWakePending) {
        FWakePending = false;
        return true;
      }
      if (FWoken) return true;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd fds[2] = {{FWakeFd, POLLIN, 0}, {FInotifyFd, POLLIN, 0}};
      const nfds_t count = (FInotifyFd >= 0 && FWatchFd >= 0) ? 2 : 1;
      // Rounded up, so that the pause is never cut short by the rounding.
      const int timeout = static_cast<int>(left.count()) + 1;
      if (::poll(fds, count, timeout) < 0 && errno != EINTR) {
        // Cannot wait on the descriptors: the clock's own sleep.
        Sleep(end);
        return false;
      }
    }
  }

  void Wake() override {
    FWoken = true;
    if (FWakeFd >= 0) {
      const std::uint64_t one = 1;
      [[maybe_unused]] const ssize_t n = ::write(FWakeFd, &one, sizeof one);
    }
  }

 private:
  static void Sleep(std::chrono::steady_clock::time_point AEnd) {
    const auto left = AEnd - std::chrono::steady_clock::now();
    if (left.count() > 0) ::usleep(static_cast<useconds_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(left).count()));
  }

  // Reads every event queued so far.
  void Drain() {
    if (FInotifyFd < 0) return;
    alignas(inotify_event) char buffer[8192];
    for (;;) {
      const ssize_t n = ::read(FInotifyFd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      for (ssize_t offset = 0; offset + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
        offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        Handle(*event);
      }
    }
  }

  // Forgets every name: none has a history until its next event.
  void Reset() {
    FNames.clear();
    FResetMark = ++FLastMark;
  }

  void Set(const QString& AName, TNameHistory AHistory) {
    if (FNames.size() >= kMaxNames && !FNames.count(AName)) Reset();
    FNames[AName] = TNameEvents{AHistory, ++FLastMark};
  }

  void Handle(const inotify_event& AEvent) {
    if (AEvent.mask & IN_Q_OVERFLOW) {
      // Events were lost: no name has a history, and a pass looks.
      Reset();
      FWakePending = true;
      return;
    }
    if (AEvent.wd != FWatchFd) return;
    if (AEvent.mask & (IN_IGNORED | IN_MOVE_SELF)) {
      // The folder went away or was renamed: watched again (if it is
      // there) at the next pass.
      if (AEvent.mask & IN_MOVE_SELF) ::inotify_rm_watch(FInotifyFd, FWatchFd);
      FWatchFd = -1;
      Reset();
      return;
    }
    if ((AEvent.mask & IN_ISDIR) || AEvent.len == 0) return;
    // The masks first: a name they do not match (another program's log
    // written line by line) costs nothing more.
    if (!FMasks.Matches(AEvent.name, std::strlen(AEvent.name))) return;
    const QString name = QFile::decodeName(QByteArray(AEvent.name));
    if (AEvent.mask & (IN_MOVED_FROM | IN_DELETE)) {
      // Gone from the name: its mark moves on all the same.
      if (FNames.erase(name) > 0) FResetMark = ++FLastMark;
    } else if (AEvent.mask & IN_MOVED_TO) {
      Set(name, TNameHistory::nhRenamedIn);
      FWakePending = true;
    } else if (AEvent.mask & IN_CLOSE_WRITE) {
      // Written in place: the writer may open it again to write the rest
      // (a line at a time, say), so its close proves nothing. The pass
      // comes at once and looks at it twice.
      Set(name, TNameHistory::nhClosed);
      FWakePending = true;
    } else if (AEvent.mask & IN_MODIFY) {
      // Written or truncated: its writer has it open (a close follows).
      Set(name, TNameHistory::nhWritten);
    } else if (AEvent.mask & IN_CREATE) {
      // Opened to be written, or a hard link (no close follows).
      Set(name, TNameHistory::nhCreated);
    }
  }

  const int FInitError;
  int FInotifyFd = -1;
  int FWatchFd = -1;
  int FWakeFd = -1;
  QString FFolder;
  dev_t FDevice = 0;  // the folder watched
  ino_t FInode = 0;
  QStringList FMaskList;
  TCompiledMasks FMasks;
  std::map<QString, TNameEvents> FNames;  // the names with a history
  std::uint64_t FLastMark = 0;
  std::uint64_t FResetMark = 0;  // the mark of every name without a history
  bool FWakePending = false;
  std::atomic<bool> FWoken{false};
};

}  // namespace

bool UnseenWritersPossible(std::uint64_t AType) {
  // Types not in <linux/magic.h>: GFS2, OrangeFS, Lustre, GPFS, BeeGFS,
  // PanFS, VirtualBox and Parallels shared folders, VMware's old vmhgfs.
  static constexpr std::uint64_t kTypes[] = {
      NFS_SUPER_MAGIC, SMB_SUPER_MAGIC, CIFS_SUPER_MAGIC, SMB2_SUPER_MAGIC, FUSE_SUPER_MAGIC,
      V9FS_MAGIC,      CEPH_SUPER_MAGIC, AFS_SUPER_MAGIC, AFS_FS_MAGIC,     CODA_SUPER_MAGIC,
      NCP_SUPER_MAGIC, OCFS2_SUPER_MAGIC, 0x01161970,     0x19980122,       0x0BD00BD0,
      0x47504653,      0x19830326,       0xAAD7AAEA,      0x786F4256,       0x7C7C6673,
      0xBACBACBC,
  };
  // f_type is signed on some ABIs: only its low 32 bits are the type.
  const std::uint64_t type = AType & 0xFFFFFFFFu;
  for (const std::uint64_t known : kTypes)
    if (type == known) return true;
  return false;
}

bool FolderMayHaveUnseenWriters(const QString& AFolder) {
  struct statfs st {};
  if (::statfs(QFile::encodeName(AFolder).constData(), &st) != 0) return true;
  return UnseenWritersPossible(static_cast<std::uint64_t>(st.f_type));
}

IScanFolderWatchPtr MakeInotifyScanFolderWatch(int AInitErrorForTests) {
  return std::make_shared<TInotifyScanFolderWatch>(AInitErrorForTests);
}
