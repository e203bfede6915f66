#pragma once
// What the receipt-intake suites share, whichever device stands behind the
// scan thread: the post-processing's fixed clock, the answer of a receipt
// whose processing was cut short, a history sink with a hook, and the look
// at the folders and the sent-receipts journal as they are on disk; and the
// folders, lock and scan thread of a case, the device left to the fixture.
#include "app/services/intake/folder_scan_thread.h"
#include "app/services/intake/receipt_post_processor.h"
#include "app/services/intake/sent_receipts_journal.h"
#include "tests/services/intake/scan_test_doubles.h"
#include "tests/support/temp_dir.h"
#include "tests/services/intake/fork_quiet.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QString>

#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace intaketest {

inline const QDateTime kNow(QDate(2026, 3, 5), QTime(7, 8, 9, 12));
// The answer of a receipt a stop of the program cut, whose outcome the
// register cannot tell.
inline const std::string kInterrupted =
    "Bonul a fost trimis la casa de marcat, dar procesarea a fost intrerupta (posibila cadere de "
    "tensiune, crash sau oprire driver). Bonul NU a fost retrimis. Verificati pe casa de marcat "
    "daca a fost emis.";
// The answer of a receipt answered "interrupted" for what the program saw
// (AWhat: the reason, as the answer names it).
inline std::string InterruptedFor(const std::string& AWhat) {
  return "Bonul a fost trimis la casa de marcat, dar procesarea a fost intrerupta: " + AWhat +
         ". Bonul NU a fost retrimis. Verificati pe casa de marcat daca a fost emis.";
}
// The reasons the answers name, as the shop reads them.
inline const std::string kWhyVoidAtTill =
    "casa arata bonul acestui fisier anulat, iar anularea nu este a programului (decizia casierului)";
inline const std::string kWhyGoneAtTill =
    "bonul deschis de program a fost inchis sau anulat pe casa inainte ca programul sa-l inchida";
inline const std::string kWhySeenGone =
    "bonul deschis de program nu mai este deschis pe casa si niciun bon nu a fost emis de la locul lui, fara "
    "anularea programului (decizia casierului)";
inline const std::string kWhySeenOtherSales =
    "casa a aratat bonul programului, pe locul lui, cu vanzari pe care programul nu le-a trimis (decizia "
    "casierului)";
inline const std::string kWhyNotTheFiles = "primul bon emis dupa trimitere nu pare al acestui fisier";
inline const std::string kWhyReadFailedTwice = "jurnalul casei de marcat nu a putut fi citit de doua ori";
inline const std::string kWhyCountersCannotTell = "contoarele nu arata care bon este al fisierului";
inline const std::string kWhyFirstSalesOnly =
    "primul bon emis dupa trimitere are doar primele vanzari ale fisierului (inchis pe casa)";
inline const std::string kWhyOtherRegister = "bonul a fost trimis la alta casa de marcat decat cea conectata acum";
inline const std::string kWhyNoReceiptCounter =
    "fisierul nu este un bon fiscal, iar contoarele casei nu arata daca a fost executat";
inline const std::string kWhyCancelFailed =
    "bonul programului ramas deschis pe casa nu a putut fi anulat; nu se stie cine il inchide sau il anuleaza";
// The compatible answer of a receipt answered "interrupted" for AWhat.
inline std::string InterruptedAnswer(const std::string& AWhat) {
  return "BONOK=0\r\nERRCODE=\r\nERRINFO=" + InterruptedFor(AWhat);
}
// Whether an error text is an "interrupted" answer: the one of a receipt a
// stop cut, or one naming what the program saw.
inline bool IsInterruptedText(const std::string& AInfo) {
  if (AInfo == kInterrupted) return true;
  const std::string lead = "Bonul a fost trimis la casa de marcat, dar procesarea a fost intrerupta: ";
  const std::string tail = ". Bonul NU a fost retrimis. Verificati pe casa de marcat daca a fost emis.";
  return AInfo.size() > lead.size() + tail.size() && AInfo.compare(0, lead.size(), lead) == 0 &&
         AInfo.compare(AInfo.size() - tail.size(), tail.size(), tail) == 0;
}
// The same of a compatible answer ("BONOK=0", "ERRCODE=", "ERRINFO=...").
inline bool IsInterruptedAnswer(const std::string& ACompatible) {
  const std::string head = "BONOK=0\r\nERRCODE=\r\nERRINFO=";
  return ACompatible.compare(0, head.size(), head) == 0 && IsInterruptedText(ACompatible.substr(head.size()));
}
// A held-back receipt never issued, answered in the program's own "Raspuns"
// once the scan folder's path has led away from its folder for 60 s; the
// title of the notice that says so.
inline const std::string kNotIssuedAway =
    "BONOK=0\r\nERRCODE=\r\nERRINFO=Bonul nu a fost emis, iar folderul de scanat nu mai duce la folderul din care a "
    "fost preluat, deci nu a putut fi trimis din nou de acolo. Bonul NU a fost retrimis.";
inline const QString kOwnRaspunsTitle = QStringLiteral("Raspuns scris in folderul programului");

// A history sink that can run a hook on every line (in a child process, the
// hook can kill it at a chosen line).
class THookedHistory final : public scantest::TRecordingHistory {
 public:
  std::function<void(const QString&)> OnLine;
  void Log(const QString& S, TLogLevel ALevel, const QString& AAttachment) override {
    scantest::TRecordingHistory::Log(S, ALevel, AAttachment);
    if (OnLine) OnLine(S);
  }
};

inline QString PathText(const std::filesystem::path& APath) {
  return QString::fromStdString(APath.string());
}

// The text of the AIndex-th fenced block (from 0) of the README's section
// for sales-program developers, with its line breaks as written there;
// empty when there is no such block.
inline std::string ReadmeSalesBlock(const std::filesystem::path& AReadme, int AIndex) {
  const std::string text = testsupport::ReadFileBytes(AReadme);
  std::size_t at = text.find("\n## For sales-program developers\n");
  const std::size_t end = at == std::string::npos ? at : text.find("\n## ", at + 1);
  for (int i = 0; at != std::string::npos; ++i) {
    const std::size_t open = text.find("\n```", at + 1);
    if (open == std::string::npos || open > end) return std::string();
    const std::size_t body = text.find('\n', open + 1);
    const std::size_t close = body == std::string::npos ? body : text.find("\n```", body);
    if (close == std::string::npos || close > end) return std::string();
    if (i == AIndex) return text.substr(body + 1, close + 1 - (body + 1));
    at = text.find('\n', close + 1);
  }
  return std::string();
}

// The key the scan thread gives the file as it is now.
inline QString FileKey(const std::filesystem::path& AFile) {
  QString key, reason;
  EXPECT_EQ(ComputeFileKey(PathText(AFile), EntryFileStamp(PathText(AFile)), false, key, reason),
            TFileKeyStatus::fksOk);
  return key;
}

// The pairs a journal entry ends with for the folder its receipt was taken
// from: its identity and its path then (links resolved, percent-encoded),
// ";SF=<device>:<inode>;SFP=<path>".
inline std::string FolderMarks(const std::filesystem::path& AFolder) {
  struct stat st {};
  if (::stat(AFolder.c_str(), &st) != 0) return "(no folder)";
  const std::string path = std::filesystem::canonical(AFolder).string();
  return ";SF=" + std::to_string(static_cast<unsigned long long>(st.st_dev)) + ":" +
         std::to_string(static_cast<unsigned long long>(st.st_ino)) + ";SFP=" +
         QByteArray::fromStdString(path).toPercentEncoding().toStdString();
}

// The journal in the program folder as another run of the program left it.
inline void SeedJournal(const std::filesystem::path& AProgramFolder,
                        const std::filesystem::path& AFile, TSentReceiptState AState) {
  TSentReceiptsJournal journal(PathText(AProgramFolder / "bonuri_trimise.txt"));
  journal.Load();
  ASSERT_TRUE(journal.SetState(FileKey(AFile), PathText(AFile.filename()), AState));
}

// The state word the journal on disk holds for the key, "none" without one.
inline QString JournalStateOnDisk(const std::filesystem::path& AProgramFolder,
                                  const QString& AKey) {
  TSentReceiptsJournal journal(PathText(AProgramFolder / "bonuri_trimise.txt"));
  journal.Load();
  TSentReceipt entry;
  if (!journal.TryFind(AKey, entry)) return "none";
  return SentReceiptStateWord(entry.State);
}

// The names of the plain files in the folder, sorted.
inline std::vector<std::string> FileListing(const std::filesystem::path& AFolder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(AFolder))
    if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// How many files under AFolder, at any depth, are named AName.
inline int FilesNamed(const std::filesystem::path& AFolder, const std::string& AName) {
  int n = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(AFolder))
    n += entry.path().filename() == AName ? 1 : 0;
  return n;
}

// AFolder renamed to AOld and made again, empty, under its path, as a sync
// tool or a clean-up script does.
inline void RemakeFolder(const std::filesystem::path& AFolder, const std::filesystem::path& AOld) {
  // A relative name would land in whatever folder the test runs in, which
  // other tests share.
  if (AOld.is_relative()) throw std::logic_error("RemakeFolder: " + AOld.string() + " is not a whole path");
  std::filesystem::rename(AFolder, AOld);
  std::filesystem::create_directories(AFolder);
}

// The folders, the lock and the scan thread with the real post-processing
// of an intake case, mixed into its fixture; the fixture sets the folders
// and gives the device.
class TScanWorld {
 protected:
  // A new scan thread over the folders, as after a restart of the program.
  // ARealWaits: the program's own waits and folder watch (waits stays null).
  void StartScan(IFiscalDevicePtr ADevice, bool ARealWaits = false) {
    thread.reset();
    history = std::make_shared<THookedHistory>();
    toasts = std::make_shared<scantest::TRecordingToasts>();
    waits = ARealWaits ? nullptr : std::make_shared<scantest::TRecordingWaits>();
    post = std::make_shared<TReceiptPostProcessor>(PathText(scan), PathText(prog), ADevice, history,
                                                   toasts);
    post->SetClock([] { return kNow; });
    post->SetFiscalNetFolderSource([] { return QString(); });
    thread = std::make_unique<TFolderScanThread>(&lock, std::move(ADevice), 500, PathText(scan),
                                                 history,
                                                 TFolderScanServices{post, toasts, nullptr, waits});
    thread->Initialize();
  }
  void Passes(int ACount) {
    for (int i = 0; i < ACount; ++i) thread->RunPass();
  }

  QString KeyOf(const std::filesystem::path& AFile) { return FileKey(AFile); }
  // The journal on disk as another run of the program left it.
  void SeedJournal(const std::filesystem::path& AFile, TSentReceiptState AState) {
    intaketest::SeedJournal(prog, AFile, AState);
  }
  QString StateOnDisk(const QString& AKey) { return JournalStateOnDisk(prog, AKey); }
  std::vector<std::string> Listing(const std::filesystem::path& AFolder) {
    return FileListing(AFolder);
  }

  std::filesystem::path prog, shop, scan;
  TCashRegisterLock lock;
  std::shared_ptr<THookedHistory> history;
  std::shared_ptr<scantest::TRecordingToasts> toasts;
  std::shared_ptr<scantest::TRecordingWaits> waits;
  std::shared_ptr<TReceiptPostProcessor> post;
  std::unique_ptr<TFolderScanThread> thread;
};

// Runs AChild in a forked process once AArm, here, has set up what is to
// kill it (given the child's pid); AChild ends by ::_exit or is killed, and
// a child that returns from it exits with 3. The child's wait status, or -1
// when no child could be made or waited for.
inline int RunForkedChild(const std::function<void()>& AChild, const std::function<void(pid_t)>& AArm) {
  int startPipe[2];
  if (::pipe(startPipe) != 0) return -1;
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t child = intaketest::ForkQuiet();
  if (child < 0) return -1;
  if (child == 0) {
    ::close(startPipe[1]);
    char go = 0;
    (void)!::read(startPipe[0], &go, 1);
    AChild();
    ::_exit(3);
  }
  ::close(startPipe[0]);
  AArm(child);
  const bool told = ::write(startPipe[1], "g", 1) == 1;
  ::close(startPipe[1]);
  int status = 0;
  if (!WaitChild(child, status)) return -1;
  return told ? status : -1;
}

}  // namespace intaketest
