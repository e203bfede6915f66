#pragma once
// The libraries the program carries inside its own file, written next to
// the program at every start before the driver library is loaded. A file is
// written only when it is missing or differs from the carried copy, so an
// unchanged installation is left alone and an update of the program brings
// its libraries along.
//
// One table row: the driver library's TCP build ("DLL_celdra32", carried as
// built from libceldra32.so) becomes "libCeldra.so". The program also
// carries the other build ("DLL_celdra", libceldra.so), which no row names
// and which is never written. OpenSSL and libarchive are system libraries.
//
// A file is written to a private temporary file in the program's folder
// ("<file name>.XXXXXX.tmp", mode 0600), flushed, given mode 0755 and
// renamed over the target (a library already mapped by a running process
// keeps its old pages), then the folder is flushed.
//
// The deployer reports only to stderr, one "[DLLDeploy] " line per event.
// It runs once on the main thread before any other thread of the program.
#include <QString>

#include <cstddef>
#include <functional>
#include <stdexcept>
#include <vector>

struct TDllItem {
  const char* ResourceName;
  const char* FileName;
};

inline constexpr TDllItem kDeployedDlls[] = {
    {"DLL_celdra32", "libCeldra.so"},
};

// One library carried by the program.
struct TEmbeddedResource {
  const char* Name;
  const unsigned char* Data;
  std::size_t Size;
};

// The program's carried libraries (set by the program's main; tests set
// their own).
void SetEmbeddedResources(std::vector<TEmbeddedResource> AResources);
// The resource of that name, compared without regard to case; null when
// there is none.
const TEmbeddedResource* FindEmbeddedResource(const QString& AName);

// A failure the deployer reports as "Deploy error for <path>: <text>".
class EDeployError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Writes every table row into the program's folder. Never raises.
void DeployEmbeddedDlls();
// True when the target is up to date or was put in place; false when the
// move into place failed (the line "Deploy failed: ..." is written). A
// missing resource or a failed write of the temporary file raises
// EDeployError.
bool DeployEmbeddedDll(const QString& AResourceName, const QString& ATargetPath);
// Renames the temporary file over the target and flushes the folder. False
// with errno set when the rename failed.
bool MoveFileIntoPlace(const QString& ATemporaryPath, const QString& ATargetPath);

// SHA-256 as 64 lower-case hexadecimal digits. FileSha256Hex raises
// EDeployError when the file cannot be read.
QString StreamSha256Hex(const unsigned char* AData, std::size_t ASize);
QString FileSha256Hex(const QString& APath);

// The Windows error number shown for a failed move: EACCES, EPERM, EISDIR,
// EROFS and EBUSY give 5, ENOENT gives 2, any other errno stands as it is.
int DeployErrorCode(int AErrno);

// Writes "[DLLDeploy] " + AText to stderr, or to the sink set for tests.
void DeployDebugLog(const QString& AText);
void SetDeployDebugSinkForTests(std::function<void(const QString&)> ASink);
