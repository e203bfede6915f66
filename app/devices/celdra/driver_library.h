#pragma once
// The program's side of the Celdra driver library's boundary, common to the
// three binding units: loading the library once, looking its exports up by
// name on first use, and the text conventions of every call.
//
// The program never links against library code. It loads "libCeldra.so"
// (the library's TCP build, written next to the program by the deployer) by
// its absolute path in the program's folder, with RTLD_NOW | RTLD_LOCAL. A
// bare file name is never used: the dynamic loader would then search the
// system's library folders, and another file of that name could stand in
// for ours.
#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

// The library's file name next to the program.
inline constexpr char kDriverLibraryFileName[] = "libCeldra.so";

// Base of the binding's own failures.
class EDriverLibraryError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The library could not be loaded; the text is the dynamic loader's.
class EDriverLibraryLoadFailed : public EDriverLibraryError {
 public:
  using EDriverLibraryError::EDriverLibraryError;
};

// An export could not be bound: the text is "<export>: " and the dynamic
// loader's reason. Raised in the thread of the call that needed the export,
// at every such call; other exports are not affected. Its class name is the
// error code that the device reports for it.
class EDriverExportNotFound : public EDriverLibraryError {
 public:
  static constexpr char kClassName[] = "EDriverExportNotFound";
  using EDriverLibraryError::EDriverLibraryError;
};

// The start-up step's failure: the text is always "Error loading
// libCeldra.so"; Reason() keeps the loader's own text for the log.
class EDriverLibraryStartupFailed : public EDriverLibraryError {
 public:
  explicit EDriverLibraryStartupFailed(std::string AReason);
  const std::string& Reason() const { return FReason; }

 private:
  std::string FReason;
};

// ProgramFolder() / "libCeldra.so".
std::filesystem::path DefaultDriverLibraryPath();

// Loads the library at APath unless it is loaded already (dlopen with
// RTLD_NOLOAD finds it); the path then becomes the one the exports are bound
// from. A failure raises EDriverLibraryLoadFailed with dlerror()'s text.
void EnsureDriverLibraryLoaded(const std::filesystem::path& APath = DefaultDriverLibraryPath());

// The start-up step: EnsureDriverLibraryLoaded for the program's folder;
// any failure becomes EDriverLibraryStartupFailed, which ends start-up.
void LoadDriverLibraryAtStartup();

// The path the exports are bound from: the last one loaded by
// EnsureDriverLibraryLoaded, else DefaultDriverLibraryPath().
std::filesystem::path DriverLibraryPath();

// One group of exports (one binding unit). It takes its own reference on the
// library module at its first lookup, loading it if need be.
class TDriverExportGroup {
 public:
  TDriverExportGroup() = default;
  TDriverExportGroup(const TDriverExportGroup&) = delete;
  TDriverExportGroup& operator=(const TDriverExportGroup&) = delete;

  // The address of the export AName; raises EDriverExportNotFound when the
  // module cannot be opened or has no such export. Nothing is remembered for
  // a failed lookup.
  void* Lookup(const char* AName);

 private:
  std::atomic<void*> FModule{nullptr};
};

// Whether the export AName only reads the register (its status, its
// counters, its open receipt, its last Z) or what the library kept of its
// last receipt: a call of it changes nothing on the register.
bool DriverExportOnlyReads(const char* AName);

// How many calls of exports that may change the register (print, report,
// set, connect, anything but DriverExportOnlyReads) the process has begun so
// far, counted as each call begins: while it stands still, nothing but
// reads went out through the library.
std::uint64_t DriverCallsThatMayChange();
void CountDriverCallThatMayChange();

// One export of a group, bound on its first successful use and remembered
// for every later call. Safe to use from any thread.
template <class TProc>
class TDriverExport {
 public:
  TDriverExport(TDriverExportGroup& AGroup, const char* AName)
      : FGroup(AGroup), FName(AName), FOnlyReads(DriverExportOnlyReads(AName)) {}

  TProc Get() {
    void* address = FAddress.load(std::memory_order_acquire);
    if (!address) {
      address = FGroup.Lookup(FName);
      FAddress.store(address, std::memory_order_release);
    }
    // Get() is called right before the export itself.
    if (!FOnlyReads) CountDriverCallThatMayChange();
    return reinterpret_cast<TProc>(address);
  }

 private:
  TDriverExportGroup& FGroup;
  const char* FName;
  const bool FOnlyReads;
  std::atomic<void*> FAddress{nullptr};
};

// Text conventions at the boundary. Texts going in are built by the caller
// and live for the call; texts coming out are library-owned and are copied
// at once by these helpers.
namespace DriverText {

// UTF-16 text for a `const char16_t*` parameter; valid while AText lives and
// is not changed.
inline const char16_t* Utf16(const QString& AText) {
  return reinterpret_cast<const char16_t*>(AText.utf16());
}
// The Windows-1250 bytes of a text for a `const char*` parameter (a
// character the code page lacks becomes "?").
QByteArray Ansi(const QString& AText);

// A library text in Windows-1250; empty for null.
QString FromAnsi(const char* AText);
// A library byte block in Windows-1250 (exactly ALength bytes; empty for
// null).
QString FromAnsiBytes(const unsigned char* AData, unsigned ALength);
// A library text in UTF-8; empty for null. Invalid sequences become U+FFFD.
QString FromUtf8(const char* AText);
// A library text read as UTF-8 when it is valid UTF-8, else as
// Windows-1250; empty for null.
QString FromUtf8ElseAnsi(const char* AText);
// A library UTF-16 text; empty for null.
QString FromUtf16(const char16_t* AText);

}  // namespace DriverText
