#include "app/devices/celdra/driver_library.h"

#include <dlfcn.h>

#include <QStringDecoder>
#include <QStringEncoder>

#include <cstring>
#include <mutex>

#include "platform/program_folder.h"

namespace {

std::mutex& PathLock() {
  static std::mutex lock;
  return lock;
}

std::filesystem::path& LoadedPath() {
  static std::filesystem::path path;
  return path;
}

// dlerror()'s text, or AFallback when it has none.
std::string LoaderError(const char* AFallback) {
  const char* text = dlerror();
  return text ? std::string(text) : std::string(AFallback);
}

}  // namespace

EDriverLibraryStartupFailed::EDriverLibraryStartupFailed(std::string AReason)
    : EDriverLibraryError("Error loading libCeldra.so"), FReason(std::move(AReason)) {}

std::filesystem::path DefaultDriverLibraryPath() {
  return platform::ProgramFolder() / kDriverLibraryFileName;
}

void EnsureDriverLibraryLoaded(const std::filesystem::path& APath) {
  const std::filesystem::path path = std::filesystem::absolute(APath);
  dlerror();
  // Already loaded: this takes one more reference, kept for the process.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (!handle) {
    dlerror();
    handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) throw EDriverLibraryLoadFailed(LoaderError("cannot load the library"));
  }
  std::lock_guard guard(PathLock());
  LoadedPath() = path;
}

void LoadDriverLibraryAtStartup() {
  try {
    EnsureDriverLibraryLoaded();
  } catch (const std::exception& e) {
    throw EDriverLibraryStartupFailed(e.what());
  } catch (...) {
    throw EDriverLibraryStartupFailed("unknown failure");
  }
}

bool DriverExportOnlyReads(const char* AName) {
  static const char* const kReads[] = {"IFD51", "IFD81", "IFD83", "IFD84", "IRP9", "IRP10", "IRP11", "IRP12"};
  for (const char* name : kReads)
    if (std::strcmp(name, AName) == 0) return true;
  return false;
}

namespace {
std::atomic<std::uint64_t>& CallsThatMayChange() {
  static std::atomic<std::uint64_t> calls{0};
  return calls;
}
}  // namespace

std::uint64_t DriverCallsThatMayChange() { return CallsThatMayChange().load(std::memory_order_acquire); }

void CountDriverCallThatMayChange() { CallsThatMayChange().fetch_add(1, std::memory_order_acq_rel); }

std::filesystem::path DriverLibraryPath() {
  {
    std::lock_guard guard(PathLock());
    if (!LoadedPath().empty()) return LoadedPath();
  }
  return DefaultDriverLibraryPath();
}

void* TDriverExportGroup::Lookup(const char* AName) {
  void* module = FModule.load(std::memory_order_acquire);
  if (!module) {
    dlerror();
    module = dlopen(DriverLibraryPath().c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module)
      throw EDriverExportNotFound(std::string(AName) + ": " +
                                  LoaderError("cannot load the library"));
    void* expected = nullptr;
    if (!FModule.compare_exchange_strong(expected, module, std::memory_order_acq_rel)) {
      // Another thread opened it first; give our extra reference back.
      dlclose(module);
      module = expected;
    }
  }
  dlerror();
  void* address = dlsym(module, AName);
  if (!address) throw EDriverExportNotFound(std::string(AName) + ": " + LoaderError("no such export"));
  return address;
}

namespace DriverText {

QByteArray Ansi(const QString& AText) {
  QStringEncoder encoder("windows-1250");
  if (!encoder.isValid())
    throw std::runtime_error("The Windows-1250 text encoder is not available");
  // The encoder writes SUB (0x1A) for a character the code page lacks; the
  // library and the device expect "?" there, as the system's conversion
  // gives. Each character (a surrogate pair counts as one) is encoded alone
  // so that a SUB in the text itself stays.
  QByteArray out;
  out.reserve(AText.size());
  const qsizetype size = AText.size();
  for (qsizetype i = 0; i < size;) {
    // ASCII is its own code in the code page: a receipt of many lines is
    // not encoded a character at a time.
    if (AText[i].unicode() < 0x80) {
      out += static_cast<char>(AText[i].unicode());
      ++i;
      continue;
    }
    qsizetype length = 1;
    if (AText[i].isHighSurrogate() && i + 1 < size && AText[i + 1].isLowSurrogate()) length = 2;
    const QStringView character = QStringView(AText).mid(i, length);
    const QByteArray bytes = encoder.encode(character);
    if (bytes.size() == 1 && bytes[0] == '\x1A' && character != QChar(0x1A))
      out += '?';
    else
      out += bytes;
    i += length;
  }
  return out;
}

QString FromAnsiBytes(const unsigned char* AData, unsigned ALength) {
  if (!AData || ALength == 0) return QString();
  QStringDecoder decoder("windows-1250");
  if (!decoder.isValid())
    throw std::runtime_error("The Windows-1250 text decoder is not available");
  return decoder.decode(
      QByteArrayView(reinterpret_cast<const char*>(AData), static_cast<qsizetype>(ALength)));
}

QString FromAnsi(const char* AText) {
  if (!AText) return QString();
  return FromAnsiBytes(reinterpret_cast<const unsigned char*>(AText),
                       static_cast<unsigned>(std::strlen(AText)));
}

QString FromUtf8(const char* AText) {
  if (!AText) return QString();
  return QString::fromUtf8(AText);
}

QString FromUtf8ElseAnsi(const char* AText) {
  if (!AText) return QString();
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = decoder.decode(QByteArrayView(AText));
  if (!decoder.hasError()) return text;
  return FromAnsi(AText);
}

QString FromUtf16(const char16_t* AText) {
  if (!AText) return QString();
  return QString::fromUtf16(AText);
}

}  // namespace DriverText
