#define FUSE_USE_VERSION 35
#include "tests/support/plain_rename_mount.h"

#include <fuse3/fuse.h>

#include "tests/support/fuse_pass_through.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace testsupport {
namespace {

struct TServed {
  std::string Backing;
  int LinkError;
  std::atomic<int> RenameError{0};
  std::atomic<int> RemoveError{0};
};

TServed& Served() { return *static_cast<TServed*>(fuse_get_context()->private_data); }

std::string Real(const char* APath) { return Served().Backing + APath; }

using fusepass::Fail;

uid_t CallerUid() { return fuse_get_context()->uid; }
gid_t CallerGid() { return fuse_get_context()->gid; }

void* Init(fuse_conn_info*, fuse_config* AConfig) {
  AConfig->use_ino = 1;
  AConfig->hard_remove = 1;
  AConfig->entry_timeout = 0;
  AConfig->attr_timeout = 0;
  AConfig->negative_timeout = 0;
  return fuse_get_context()->private_data;
}

int GetAttr(const char* APath, struct stat* AStat, fuse_file_info* AFile) {
  if (AFile) return ::fstat(static_cast<int>(AFile->fh), AStat) == 0 ? 0 : Fail();
  return ::lstat(Real(APath).c_str(), AStat) == 0 ? 0 : Fail();
}

int ReadLink(const char* APath, char* ABuffer, size_t ASize) { return fusepass::ReadLink(Real(APath), ABuffer, ASize); }

int MakeNode(const char* APath, mode_t AMode, dev_t ADevice) {
  return fusepass::MakeNode(Real(APath), AMode, ADevice, CallerUid(), CallerGid());
}

int MakeFolder(const char* APath, mode_t AMode) {
  return fusepass::MakeFolder(Real(APath), AMode, CallerUid(), CallerGid());
}

int Unlink(const char* APath) {
  if (const int refused = Served().RemoveError.load(); refused != 0) return -refused;
  return ::unlink(Real(APath).c_str()) == 0 ? 0 : Fail();
}
int RemoveFolder(const char* APath) { return ::rmdir(Real(APath).c_str()) == 0 ? 0 : Fail(); }

int SymLink(const char* ATarget, const char* APath) {
  return fusepass::SymLink(ATarget, Real(APath), CallerUid(), CallerGid());
}

int Rename(const char* AFrom, const char* ATo, unsigned AFlags) {
  if (AFlags != 0) return -EINVAL;
  if (const int refused = Served().RenameError.load(); refused != 0) return -refused;
  return ::rename(Real(AFrom).c_str(), Real(ATo).c_str()) == 0 ? 0 : Fail();
}

int Link(const char*, const char*) { return -Served().LinkError; }

int ChangeMode(const char* APath, mode_t AMode, fuse_file_info* AFile) {
  if (AFile) return ::fchmod(static_cast<int>(AFile->fh), AMode) == 0 ? 0 : Fail();
  return ::chmod(Real(APath).c_str(), AMode) == 0 ? 0 : Fail();
}

int ChangeOwner(const char* APath, uid_t AUid, gid_t AGid, fuse_file_info*) {
  return ::lchown(Real(APath).c_str(), AUid, AGid) == 0 ? 0 : Fail();
}

int Truncate(const char* APath, off_t ASize, fuse_file_info* AFile) {
  if (AFile) return ::ftruncate(static_cast<int>(AFile->fh), ASize) == 0 ? 0 : Fail();
  return ::truncate(Real(APath).c_str(), ASize) == 0 ? 0 : Fail();
}

int Times(const char* APath, const struct timespec ATimes[2], fuse_file_info* AFile) {
  if (AFile) return ::futimens(static_cast<int>(AFile->fh), ATimes) == 0 ? 0 : Fail();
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
  return fusepass::Read(static_cast<int>(AFile->fh), ABuffer, ASize, AOffset);
}

int Write(const char*, const char* ABuffer, size_t ASize, off_t AOffset, fuse_file_info* AFile) {
  return fusepass::Write(static_cast<int>(AFile->fh), ABuffer, ASize, AOffset);
}

int StatFs(const char* APath, struct statvfs* AStat) {
  return ::statvfs(Real(APath).c_str(), AStat) == 0 ? 0 : Fail();
}

int Release(const char*, fuse_file_info* AFile) {
  ::close(static_cast<int>(AFile->fh));
  return 0;
}

int FileSync(const char*, int, fuse_file_info* AFile) {
  return ::fsync(static_cast<int>(AFile->fh)) == 0 ? 0 : Fail();
}

int ReadFolder(const char* APath, void* ABuffer, fuse_fill_dir_t AFill, off_t, fuse_file_info*,
               fuse_readdir_flags) {
  return fusepass::ReadFolder(Real(APath), [&](const char* AName, const struct stat& AStat) {
    return AFill(ABuffer, AName, &AStat, 0, static_cast<fuse_fill_dir_flags>(0)) == 0;
  });
}

fuse_operations Operations() {
  fuse_operations ops {};
  ops.init = Init;
  ops.getattr = GetAttr;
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

TPlainRenameMount::TPlainRenameMount(int ALinkError) : FLinkError(ALinkError) {
  if (::access("/dev/fuse", R_OK | W_OK) != 0) {
    FWhy = std::string("this machine has no usable FUSE device (/dev/fuse: ") + std::strerror(errno) + ")";
    return;
  }
  std::string root = (std::filesystem::temp_directory_path() / "vornak-fuse-XXXXXX").string();
  if (!::mkdtemp(root.data())) {
    FWhy = std::string("no temporary folder for the mount: ") + std::strerror(errno);
    return;
  }
  FRoot = root;
  FPoint = FRoot / "montat";
  FBacking = FRoot / "disc";
  // Every account reaches the mount and what is behind it; each case sets
  // the modes of the folders it makes there.
  ::chmod(FRoot.c_str(), 0755);
  ::mkdir(FPoint.c_str(), 0755);
  ::mkdir(FBacking.c_str(), 0755);
  ::chmod(FBacking.c_str(), 0755);
  static const fuse_operations ops = Operations();
  std::vector<std::string> words = {"vornak-plain-rename", "-o",
                                    "default_permissions,allow_other,fsname=vornak-plain-rename"};
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  fuse_args args = FUSE_ARGS_INIT(static_cast<int>(argv.size()), argv.data());
  auto* served = new TServed{FBacking.string(), FLinkError};
  served->RenameError = 0;
  served->RemoveError = 0;
  fuse* made = fuse_new(&args, &ops, sizeof ops, served);
  fuse_opt_free_args(&args);
  if (!made) {
    delete served;
    FWhy = "libfuse could not set up the file system";
    std::filesystem::remove_all(FRoot);
    return;
  }
  if (fuse_mount(made, FPoint.c_str()) != 0) {
    fuse_destroy(made);
    delete served;
    FWhy = "a FUSE file system cannot be mounted here (mounting needs root or CAP_SYS_ADMIN)";
    std::filesystem::remove_all(FRoot);
    return;
  }
  FFuse = made;
  FServed = served;
  FServer = std::thread([made] { fuse_loop(made); });
}

TPlainRenameMount::~TPlainRenameMount() { End(); }

void TPlainRenameMount::RefuseRenames(int AError) {
  if (FServed) static_cast<TServed*>(FServed)->RenameError = AError;
}

void TPlainRenameMount::RefuseDeletes(int AError) {
  if (FServed) static_cast<TServed*>(FServed)->RemoveError = AError;
}

void TPlainRenameMount::End() {
  if (!FFuse) return;
  // The loop looks at its end after each call it serves: one more call
  // ends it. Made on a thread of its own, which the end of the connection
  // (fuse_destroy) sets free should the loop have ended before it.
  fuse_exit(FFuse);
  std::thread poke([point = FPoint] {
    struct stat ignored {};
    ::lstat(point.c_str(), &ignored);
  });
  if (FServer.joinable()) FServer.join();
  fuse_unmount(FFuse);
  fuse_destroy(FFuse);
  FFuse = nullptr;
  poke.join();
  delete static_cast<TServed*>(FServed);
  FServed = nullptr;
  std::error_code error;
  std::filesystem::remove_all(FRoot, error);
}

}  // namespace testsupport
