// A share as a file system on libfuse 2 serves it (bindfs, exfat-fuse and
// the like): every call passes through to a backing folder. Mounted the way
// those are, by libfuse 2 itself, which refuses a mount point that holds
// anything ("mountpoint is not empty") unless told "nonempty", never told
// here. The kernel checks permissions itself (default_permissions); what a
// caller makes is the caller's, a folder's setgid bit giving its group.
//
//   fuse2_share BACKING MOUNTPOINT
//
// Runs in the foreground until the mount is taken away (fusermount -u,
// umount), it is told to end (SIGTERM, SIGINT) or the process that started
// it ends; then unmounts and ends.
// What libfuse says goes to standard error.
#define FUSE_USE_VERSION 26
#include <fuse.h>

#include "tests/support/fuse_pass_through.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

std::string& Backing() {
  static std::string backing;
  return backing;
}

std::string Real(const char* APath) { return Backing() + APath; }

using fusepass::Fail;

int Handle(const fuse_file_info* AFile) { return static_cast<int>(AFile->fh); }
uid_t CallerUid() { return fuse_get_context()->uid; }
gid_t CallerGid() { return fuse_get_context()->gid; }

int GetAttr(const char* APath, struct stat* AStat) { return ::lstat(Real(APath).c_str(), AStat) == 0 ? 0 : Fail(); }

int GetOpenAttr(const char*, struct stat* AStat, fuse_file_info* AFile) {
  return ::fstat(Handle(AFile), AStat) == 0 ? 0 : Fail();
}

int ReadLink(const char* APath, char* ABuffer, size_t ASize) { return fusepass::ReadLink(Real(APath), ABuffer, ASize); }

int MakeNode(const char* APath, mode_t AMode, dev_t ADevice) {
  return fusepass::MakeNode(Real(APath), AMode, ADevice, CallerUid(), CallerGid());
}

int MakeFolder(const char* APath, mode_t AMode) {
  return fusepass::MakeFolder(Real(APath), AMode, CallerUid(), CallerGid());
}

int Unlink(const char* APath) { return ::unlink(Real(APath).c_str()) == 0 ? 0 : Fail(); }
int RemoveFolder(const char* APath) { return ::rmdir(Real(APath).c_str()) == 0 ? 0 : Fail(); }

int SymLink(const char* ATarget, const char* APath) {
  return fusepass::SymLink(ATarget, Real(APath), CallerUid(), CallerGid());
}

int Rename(const char* AFrom, const char* ATo) {
  return ::rename(Real(AFrom).c_str(), Real(ATo).c_str()) == 0 ? 0 : Fail();
}

int Link(const char* AFrom, const char* ATo) {
  return ::link(Real(AFrom).c_str(), Real(ATo).c_str()) == 0 ? 0 : Fail();
}

int ChangeMode(const char* APath, mode_t AMode) { return ::chmod(Real(APath).c_str(), AMode) == 0 ? 0 : Fail(); }

int ChangeOwner(const char* APath, uid_t AUid, gid_t AGid) {
  return ::lchown(Real(APath).c_str(), AUid, AGid) == 0 ? 0 : Fail();
}

int Truncate(const char* APath, off_t ASize) { return ::truncate(Real(APath).c_str(), ASize) == 0 ? 0 : Fail(); }

int OpenTruncate(const char*, off_t ASize, fuse_file_info* AFile) {
  return ::ftruncate(Handle(AFile), ASize) == 0 ? 0 : Fail();
}

int Times(const char* APath, const struct timespec ATimes[2]) {
  return ::utimensat(AT_FDCWD, Real(APath).c_str(), ATimes, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : Fail();
}

int Create(const char* APath, mode_t AMode, fuse_file_info* AFile) {
  int fd = -1;
  const int result = fusepass::Create(Real(APath), AFile->flags, AMode, CallerUid(), CallerGid(), fd);
  if (result == 0) AFile->fh = static_cast<uint64_t>(fd);
  return result;
}

int Open(const char* APath, fuse_file_info* AFile) {
  int fd = -1;
  const int result = fusepass::Open(Real(APath), AFile->flags, fd);
  if (result == 0) AFile->fh = static_cast<uint64_t>(fd);
  return result;
}

int Read(const char*, char* ABuffer, size_t ASize, off_t AOffset, fuse_file_info* AFile) {
  return fusepass::Read(Handle(AFile), ABuffer, ASize, AOffset);
}

int Write(const char*, const char* ABuffer, size_t ASize, off_t AOffset, fuse_file_info* AFile) {
  return fusepass::Write(Handle(AFile), ABuffer, ASize, AOffset);
}

int StatFs(const char* APath, struct statvfs* AStat) {
  return ::statvfs(Real(APath).c_str(), AStat) == 0 ? 0 : Fail();
}

int Release(const char*, fuse_file_info* AFile) {
  ::close(Handle(AFile));
  return 0;
}

int FileSync(const char*, int, fuse_file_info* AFile) { return ::fsync(Handle(AFile)) == 0 ? 0 : Fail(); }

int ReadFolder(const char* APath, void* ABuffer, fuse_fill_dir_t AFill, off_t, fuse_file_info*) {
  return fusepass::ReadFolder(Real(APath), [&](const char* AName, const struct stat& AStat) {
    return AFill(ABuffer, AName, &AStat, 0) == 0;
  });
}

fuse_operations Operations() {
  fuse_operations ops {};
  ops.getattr = GetAttr;
  ops.fgetattr = GetOpenAttr;
  ops.readlink = ReadLink;
  ops.mknod = MakeNode;
  ops.mkdir = MakeFolder;
  ops.unlink = Unlink;
  ops.rmdir = RemoveFolder;
  ops.symlink = SymLink;
  ops.rename = Rename;
  ops.link = Link;
  ops.chmod = ChangeMode;
  ops.chown = ChangeOwner;
  ops.truncate = Truncate;
  ops.ftruncate = OpenTruncate;
  ops.utimens = Times;
  ops.create = Create;
  ops.open = Open;
  ops.read = Read;
  ops.write = Write;
  ops.statfs = StatFs;
  ops.release = Release;
  ops.fsync = FileSync;
  ops.readdir = ReadFolder;
  return ops;
}

}  // namespace

int main(int AArgc, char** AArgv) {
  if (AArgc != 3) {
    std::fprintf(stderr, "usage: %s BACKING MOUNTPOINT\n", AArgv[0]);
    return 2;
  }
  // The tests that run it ending anyhow end it too, and with it the mount.
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  char* backing = ::realpath(AArgv[1], nullptr);
  if (!backing) {
    std::perror(AArgv[1]);
    return 2;
  }
  Backing() = backing;
  std::free(backing);
  // Other accounts reach it too, where the mount is root's to give.
  std::string options = "default_permissions,use_ino,hard_remove,attr_timeout=0,entry_timeout=0,"
                        "negative_timeout=0,fsname=vornak-fuse2";
  if (::geteuid() == 0) options += ",allow_other";
  std::vector<std::string> words = {AArgv[0], "-f", "-s", "-o", options, AArgv[2]};
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  const fuse_operations ops = Operations();
  return fuse_main(static_cast<int>(argv.size()), argv.data(), &ops, nullptr);
}
