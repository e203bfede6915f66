#pragma once
// What benchmarks of the receipt intake share: the scan thread running as
// the program runs it (its own waits and folder watch, the interval the
// main window passes) with the real post-processing, over a scan folder
// into which files are dropped as a sales program drops them.
#include "app/foundation/u_criticals.h"
#include "app/services/intake/folder_scan_thread.h"
#include "app/services/intake/receipt_post_processor.h"

#include <QString>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <utility>

namespace benchintake {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

inline constexpr std::uint32_t kIntervalMs = 500;  // as the main window passes it

inline QString PathText(const fs::path& APath) { return QString::fromStdString(APath.string()); }

inline double Seconds(Clock::duration ADuration) { return std::chrono::duration<double>(ADuration).count(); }

// The AIndex-th receipt's name, APrefix and three digits ("r001.txt").
inline std::string NameOf(const char* APrefix, int AIndex) {
  char name[32];
  std::snprintf(name, sizeof name, "%s%03d.txt", APrefix, AIndex);
  return name;
}

// A receipt of one sale, its article named by AIndex.
inline std::string ReceiptOf(int AIndex) {
  return "S^Articol " + std::to_string(AIndex) + "^100^1000^buc^1^1\r\n";
}

inline void WriteFile(const fs::path& APath, const std::string& AText) {
  std::ofstream out(APath, std::ios::binary | std::ios::trunc);
  out << AText;
}

// Polls every millisecond until ADone holds; false after 60 s.
template <class Fn>
bool PollUntil(Fn&& ADone) {
  const auto end = Clock::now() + std::chrono::seconds(60);
  while (!ADone()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Removes from the program's folder what a run of the intake leaves there.
inline void ResetProgramFolder(const fs::path& AProgram) {
  for (const char* name : {"bonuri_trimise.txt", "bonuri_trimise.txt.tmp", "bonuri_trimise.txt.lock", "Raspuns",
                           "Istoric", "BonuriPreluate", "settings.ini"})
    fs::remove_all(AProgram / name);
}

// The scan folder "Bonuri" in ARoot, the post-processing (answers in the
// program's folder AProgram) and the scan thread, running.
struct TIntake {
  fs::path scan;
  // Where its answered files are looked for: the scan folder, or the local
  // folder behind it on a share, so that looking costs the share's server
  // nothing while the scan thread works through it.
  fs::path seen;
  TCashRegisterLock lock;
  std::unique_ptr<TFolderScanThread> thread;
  // When the scan thread was started (everything before it made).
  Clock::time_point started;

  // ASeenRoot: the local folder behind ARoot, when ARoot is a share.
  TIntake(const fs::path& AProgram, const fs::path& ARoot, IFiscalDevicePtr ADevice, IHistorySinkPtr AHistory,
          IToastSinkPtr AToasts, const fs::path& ASeenRoot = {})
      : scan(ARoot / "Bonuri"), seen((ASeenRoot.empty() ? ARoot : ASeenRoot) / "Bonuri") {
    fs::create_directories(scan);
    auto post = std::make_shared<TReceiptPostProcessor>(PathText(scan), PathText(AProgram), ADevice, AHistory, AToasts);
    post->SetFiscalNetFolderSource([] { return QString(); });
    thread = std::make_unique<TFolderScanThread>(&lock, std::move(ADevice), kIntervalMs, PathText(scan), AHistory,
                                                 TFolderScanServices{post, AToasts, nullptr, nullptr});
    started = Clock::now();
    thread->Start();
  }
  ~TIntake() { thread.reset(); }
  TIntake(const TIntake&) = delete;
  TIntake& operator=(const TIntake&) = delete;

  // Writes the file under its name and ".tmp", which no mask matches.
  void Write(const std::string& AName, const std::string& AText) { WriteFile(scan / (AName + ".tmp"), AText); }
  // Renames the written file into place; the moment of the rename.
  Clock::time_point Rename(const std::string& AName) {
    const Clock::time_point at = Clock::now();
    fs::rename(scan / (AName + ".tmp"), scan / AName);
    return at;
  }
  Clock::time_point Drop(const std::string& AName, const std::string& AText) {
    Write(AName, AText);
    return Rename(AName);
  }
  // Waits until the file has been answered and moved; true when it went
  // to "BonOK".
  bool Done(const std::string& AName) {
    PollUntil([&] { return fs::exists(seen / "BonOK" / AName) || fs::exists(seen / "BonERR" / AName); });
    return fs::exists(seen / "BonOK" / AName);
  }
};

}  // namespace benchintake
