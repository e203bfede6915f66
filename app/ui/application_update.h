#pragma once
// The self-update: the program learns of a newer version from the update
// server, downloads the program file next to itself, checks it, swaps the
// files and starts the new program with "AUTO_START_REZIDENT
// UPDATE_RESTART", then ends in the orderly way of the main window.
//
// Versions. The build compiles the text "VORNAK_FILE_VERSION=" + the four
// numbers "major.minor.release.build" + a NUL byte into the program file (an
// ELF file has no version resource); TryGetFileVersion reads the first such
// marker of a file. The short version is the major number, "." and the build
// number (2.0.0.57 → 2.57); the update server speaks short versions.
//
// The update server is the setting "UpdateServerUrl" ("https://" + host and
// an optional port, nothing else); empty, or anything but that, means no
// version check. Both requests run on THttpQueryThread, HTTPS only, with the
// server's certificate and host name checked. The version answer is the
// short version on its first line and a line "sha256=" + the 64
// hexadecimal digits of the program file's SHA-256; the download is refused
// unless its digest is that one.
//
// Files: the program path + ".new" (the download) and + ".old" (the program
// replaced by the last update, deleted by the next one). A failed download
// or check deletes the ".new" file and leaves the running program alone; a
// failed swap puts the old program back when it can and says so when it
// cannot. Every failure reaches ReportUpdateFailure once.
//
// Everything here runs on the main thread.
#include "app/services/online/http_download_progress.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>

class THttpQueryThread;

// What the update works with besides the files; the main window sets the
// two window hooks, tests replace the rest.
struct TApplicationUpdateEnvironment {
  // The running program's full version (default: the compiled-in one).
  std::function<QString()> RunningVersion;
  // The running program's file (default: the program's folder joined with
  // the name of /proc/self/exe, or "vornak" when the folder is another).
  std::function<QString()> ProgramPath;
  // Renames a file; false with errno set (default: rename and a flush of the
  // folder).
  std::function<bool(const QString& AFrom, const QString& ATo)> RenameFile;
  // Gives the file a second name; false with errno set (default: link).
  std::function<bool(const QString& AFrom, const QString& ATo)> LinkFile;
  // The largest download accepted (default 512 MiB); a server that sends
  // more, or never ends, fails the download.
  qint64 MaxDownloadBytes = 512LL * 1024 * 1024;
  // The bytes the download leaves free on the program's disk, for the
  // sent-receipts journal, the answer files and the logs written meanwhile:
  // a download that would leave fewer fails. FreeBytes tells the bytes free
  // in a folder, -1 when unknown (default: the file system's count).
  qint64 DiskReserveBytes = 64LL * 1024 * 1024;
  std::function<std::int64_t(const QString& AFolder)> FreeBytes;
  // The time-outs of the version check and of the download (ms): the
  // server reached (TLS included), and the longest time with nothing
  // coming; both also end by a total time-out, however slowly the answer
  // keeps coming. Each ends the request as failed.
  int ConnectTimeoutMs = 15000;
  int VersionCheckReadTimeoutMs = 20000;
  int VersionCheckTotalTimeoutMs = 20000;
  int DownloadReadTimeoutMs = 60000;
  // The download's total time-out is the time a slow line takes to carry
  // MaxDownloadBytes (1 Mibit/s: 512 MiB in 68 minutes), and never less
  // than the floor (see DownloadTotalTimeoutMs).
  qint64 DownloadSlowLineBytesPerSecond = 128 * 1024;
  int DownloadTotalTimeoutFloorMs = 300000;
  // Starts the program detached with the arguments in the folder; 0, or the
  // errno of the failed start (default: QProcess::startDetached).
  std::function<int(const QString& AProgram, const QStringList& AArguments,
                    const QString& AFolder)>
      StartProgram;
  // The main window's orderly end (ExitApplication); none: nothing.
  std::function<void()> ExitApplication;
  // The main window's part of a failure: the message shown, the progress
  // bar hidden and the button shown again; none: nothing.
  std::function<void(const QString& AMessage)> ShowFailure;
};

// Which file was checked: the swap installs only that one.
struct TDownloadedFileIdentity {
  quint64 Device = 0;
  quint64 Inode = 0;
  qint64 Size = 0;
  qint64 ModifiedSeconds = 0;
  qint64 ModifiedNanoseconds = 0;
  bool operator==(const TDownloadedFileIdentity&) const = default;
};

class TApplicationUpdate {
 public:
  TApplicationUpdate() = delete;

  // The arguments of the restart.
  static QStringList RestartArguments();

  // The first version marker of the file. False (and all four 0) when the
  // file has none or cannot be read.
  static bool TryGetFileVersion(const QString& AFile, std::uint16_t& AMajor, std::uint16_t& AMinor,
                                std::uint16_t& ARelease, std::uint16_t& ABuild);
  // "major.build" of the running program; empty when its version is unknown.
  static QString CurrentExeShortVersion();
  // "major.minor.release.build" of the running program (the version the
  // local HTTP API reports).
  static QString CurrentExeVersion();
  // True when the online short version (trimmed) is newer than the running
  // one: a higher major, or the same major and a higher build.
  static bool UpdateIsPossible(const QString& AOnlineShortVersion);

  // The checks of a downloaded program file, in order: it exists, is at
  // least 1 MiB, begins with the ELF magic, can be read, has a version
  // marker, has the expected short version and the announced SHA-256.
  // AIdentity, when given, receives which file was checked. A link is not
  // followed.
  static bool ValidateDownloadedExe(const QString& AFile, const QString& AExpectedShortVersion,
                                    const QString& AExpectedSha256, QString& AErrorMessage,
                                    TDownloadedFileIdentity* AIdentity = nullptr);
  // Gives ANewFile (a plain file, never a link; when AExpected is given, the
  // very file checked, unchanged) mode 0755, deletes a leftover ".old",
  // keeps the running program as ".old" (a second name, or a copy where the
  // folder has no second names) and renames ANewFile over the program path,
  // so the program path always holds a whole program.
  static bool ReplaceRunningExe(const QString& ANewFile, QString& AErrorMessage,
                                const TDownloadedFileIdentity* AExpected = nullptr);
  // Starts the program file with the restart arguments in its folder; on
  // success runs the main window's ExitApplication.
  static bool RestartWithNewExe(QString& AErrorMessage);
  // The download's total time-out (ms): MaxDownloadBytes at
  // DownloadSlowLineBytesPerSecond, at least DownloadTotalTimeoutFloorMs,
  // at most the largest int.
  static int DownloadTotalTimeoutMs();
  // Downloads the program file into NewExePath with its progress shown in
  // AProgressBar; nothing while a download runs.
  static void DownloadAndInstallNewVersion(std::shared_ptr<THttpDownloadProgress> AProgressBar,
                                           const QString& AExpectedShortVersion,
                                           const QString& AExpectedSha256);
  // The end handler of the download thread.
  static void FinishedDownload(THttpQueryThread* ASender);

  // Unit state.
  static bool UpdateDownloadRunning();
  static QString ExpectedUpdateVersion();

  // The environment (tests replace its members; Reset puts the defaults
  // back and clears the unit state).
  static TApplicationUpdateEnvironment& Environment();
  static void ResetForTests();
};

// "2.57": the first "." neither first nor last, digits only on both sides.
bool ParseShortVersion(const QString& AText, int& AMajor, int& AMinor);
// Non-empty and only the digits 0 to 9.
bool IsAllDigits(const QString& AText);
QString NewExePath();
QString OldExePath();
// Logs the message (subject "Update", general, error) and hands it to the
// main window (ShowFailure).
void ReportUpdateFailure(const QString& AMessage);

// A version answer of the update server.
struct TUpdateAnnouncement {
  QString ShortVersion;  // trimmed, as ParseShortVersion accepts it
  QString Sha256;        // 64 lower-case hexadecimal digits
};
// The first line (trimmed) is the short version; exactly one of the further
// lines (trimmed) is "sha256=" + 64 hexadecimal digits. Anything else:
// false.
bool ParseVersionAnswer(const QString& AText, TUpdateAnnouncement& AAnnouncement);

// "https://host[:port]" of the setting "UpdateServerUrl", or empty when it is
// empty or not such an address.
QString UpdateServerAddress();
// The two requests on that server; empty without one.
QString UpdateVersionQueryUrl();
QString UpdateDownloadUrl();
