#pragma once
// The tax authority's validator (DUKIntegrator, a Java program): a private
// copy kept up to date from the validator mirror, and the run that turns an
// export's period summary into the A4200 declaration.
//
// Files, all in the program's folder:
// - "DUK": the validator; every package is unpacked into it;
// - "DUK/temp": downloaded package archives, each deleted once unpacked,
//   and "<package>.unpack", the folder a package is unpacked into before
//   its entries are moved into "DUK";
// - "DUK/duk.ini": the installed version of each package (section "DUK"),
//   and for a package whose unpacking ran out of room, the room it needs
//   (section "NeededRoom", see UpdateDUK).
//
// Settings: "DukMirrorUrl", the mirror's HTTPS base address, under which
// "/services/DUK/DUK.versions" lists the packages and "/services/DUK/" +
// name + ".rar" holds each; "DukJavaPath", the Java program (when empty,
// "DUK/jre6/bin/java" if it is there and executable, else "java" on the
// PATH); "HttpsCaFile", a CA trusted besides the system's.
//
// Both routines block (up to minutes) and belong on background threads.
// They share one process-wide re-entrant lock, so an update and a run, or
// two runs, never overlap. Neither raises for the failures they report in
// their message; an unexpected error (a file that cannot be deleted, an ini
// that cannot be written) propagates.
#include "app/services/native_path.h"

#include <QString>

#include <cstdint>
#include <functional>

// Time-outs of the mirror requests and of the validator run, in ms.
struct TDukTimeouts {
  int ConnectMs = 15000;
  int IndexResponseMs = 30000;
  int PackageResponseMs = 120000;
  int RunMs = 120000;
};

// What a package download may take of the disk. The list of versions is a
// few lines and is taken up to kShortTextAnswerMaxBytes.
struct TDukLimits {
  // The largest package archive taken (the real ones are some tens of MiB);
  // a longer answer, or one that never ends, fails the download.
  std::int64_t MaxPackageBytes = 128LL * 1024 * 1024;
  // Kept free beside the largest package, for the sent-receipts journal,
  // the answer files and the logs written while the download runs; the
  // unpacked files never eat into it either.
  std::int64_t DiskReserveBytes = 64LL * 1024 * 1024;
  // Files and folders kept free likewise: as many as the byte reserve holds
  // files of one 4 KiB block, enough for the answer files of thousands of
  // receipts.
  std::int64_t InodeReserve = 16384;
  // What the folder's file system has left (default: statvfs); FreeBytes
  // -1 with errno set when unknown.
  std::function<TDiskSpace(const QString& AFolder)> DiskSpace;
  // Called before each entry of an unpacked package is moved into "DUK",
  // with its path inside the package (a test stops the update there).
  std::function<void(const QString& AEntry)> BeforeMove;
};

// Installs or updates the validator. True when the index was read, every
// changed package installed and the validator is installed afterwards;
// AMessage is then empty when nothing changed, else "DUK actualizat (n
// componente).". False with a message beginning "DUK: " otherwise.
//
// A package is downloaded only when the disk of "DUK/temp" holds the
// largest package plus the reserve ("DUK: Spațiu insuficient pe disc în
// <folder>: liber N MiB, necesar M MiB."), and one more inode than the
// inode reserve ("DUK: Prea puține inoduri libere pe disc în <folder>:
// libere N, necesare M."); a failed download or unpack leaves no archive
// behind.
//
// A package is unpacked into "DUK/temp/<package>.unpack/files". Each entry
// counts as the blocks it takes (a file's size rounded up to the file
// system's block, a block for a folder, folders on its way that do not
// exist yet included) and an inode for each file or folder; before each
// entry the disk (statvfs) must keep both reserves beside it. Only when the
// whole package unpacked are its entries moved into "DUK" (a file replaces
// the installed one; an entry whose place holds an installed entry of the
// other kind, file or folder, or a link, fails the package); a failed
// unpacking removes the package's folder and leaves the installed files as
// they were. An update or run that finds a package folder left by a
// stopped program finishes the move when the package had unpacked whole,
// and removes the folder otherwise; an archive left there goes too.
//
// A package whose unpacking ran out of room has what it needs recorded
// (its archive and all its entries, in bytes and inodes); while the index
// names the same version, it is fetched again only when the disk holds
// that beside the reserves.
bool UpdateDUK(QString& AMessage, const TDukTimeouts& ATimeouts = {}, const TDukLimits& ALimits = {});

// Runs the validator on "Perioada_raportare.p7b" of the export folder (the
// validator is updated first when it is not installed). True with APdfPath
// the full path of "A4200_De_Semnat.p7b.pdf"; false with APdfPath empty
// and AErrorMessage set. A declaration the validator refused is also
// logged (general log, "Declaratia A4200").
bool GenerateA4200(const QString& AExportFolder, QString& APdfPath, QString& AErrorMessage,
                   const TDukTimeouts& ATimeouts = {});

// "DUK" in the program's folder.
QString DukFolderPath();
// The validator counts as installed: "DUKIntegrator.jar" is in "DUK" and
// the Java program is found.
bool IsDukInstalled();
