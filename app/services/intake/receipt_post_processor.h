#pragma once
// The post-processing of a receipt or card-payment file, over real folders:
// - "BonANSWER" in the scan folder: the answer in the program's ini format;
// - every "Raspuns" folder: the FiscalNet-compatible answer;
// - "BonOK" / "BonERR" in the scan folder: the file itself, its old "#"
//   lines dropped and, on failure, the error appended as "#" lines;
// - "Istoric" in the program's folder: a copy under a time-stamped name;
// - a history line and, on failure, an "Eroare" toast.
// Both answers are in place before the file leaves the scan folder, each
// written under a staged name and renamed into place only once the journal
// marks the receipt answered, in 7-bit ASCII.
//
// The "Raspuns" folders: "Raspuns" in the program's folder, "Raspuns" beside
// the scan folder, and the folder of the setting "FiscalNetRaspunsFolder"
// while it exists (see RaspunsFolders).
#include "app/foundation/fiscal_device_intf.h"
#include "app/services/intake/receipt_post_processing.h"
#include "app/services/intake/scan_sinks.h"

#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <utility>

#include <sys/types.h>
#include <memory>
#include <set>
#include <stdexcept>
#include <vector>

struct TRaspunsFolder;
struct TAnswerAccess;

class TReceiptPostProcessor final : public IReceiptPostProcessor {
 public:
  // AScanFolder and AProgramFolder are absolute. ADevice may be null (no
  // serial number then); AHistory and AToasts may be null (nothing shown).
  TReceiptPostProcessor(QString AScanFolder, QString AProgramFolder, IFiscalDevicePtr ADevice,
                        IHistorySinkPtr AHistory, IToastSinkPtr AToasts);

  // The clock of the Istoric names (default: the current local time).
  void SetClock(std::function<QDateTime()> AClock) { FClock = std::move(AClock); }
  // Where the third "Raspuns" folder comes from (default: the setting
  // "FiscalNetRaspunsFolder", read each time the list is built).
  void SetFiscalNetFolderSource(std::function<QString()> ASource) {
    FFiscalNetFolder = std::move(ASource);
  }

  void EnsureFolders() override;
  void EnsureStartFolders() override;
  void PostProcess(const TTakenFileRef& AFile, const QString& AKey, const TReceiptOutcome& AOutcome,
                   TSentReceiptsJournal& AJournal, QString& ALastMoveRetryKey) override;
  bool DeleteOldAnswers(const QString& AName) override;
  std::shared_ptr<TSharedAnswerFolder> SharedAnswers() override;
  // A failed move is logged ("Move failed ..."), but the same failure of the
  // same file only once while it lasts: the scan retries it on every pass.
  bool MoveToResultFolder(const TTakenFileRef& AFile, bool AToOk, QString& ADest) override;
  QString LastMoveUnmovable() const override { return FLastMoveUnmovable; }
  void CopyToIstoric(const QString& APath) override;
  void CopyToIstoricAs(const QString& APath, const QString& AName) override;
  bool RefuseUnreadFile(const QString& APath, const QString& AReason) override;
  bool RefuseUndecodableFile(const QByteArray& ANativeName, const QString& AReason) override;
  bool AnswersMissing(const QString& AName) override;
  bool AnswerWritten(const QString& AName, const TSentReceiptPrinted& APrinted) override;
  bool PlaceAnswersLeftByStop(const QString& AName, const QStringList& AStagedAs) override;
  void DropAnswersLeftByStop(const QString& AName, const QStringList& AStagedAs) override;
  bool OwnAnswerStaged(const QString& AName, const QStringList& AStagedAs) override;
  void AnswerInOwnRaspuns(const TTakenFileRef& AFile, const QString& AKey,
                          const std::optional<TReceiptOutcome>& AOutcome, TSentReceiptsJournal& AJournal) override;
  bool AnswerUnderName(const QString& AName) override;
  void HoldAnswerFolders(bool AHold) override;

  // The "Raspuns" folders as they are now (as they were at the first need
  // while they are held).
  std::vector<TRaspunsFolder> AnswerFolders() const;
  // Every folder a receipt's answers go to: "BonANSWER" first, then the
  // "Raspuns" folders as they are now.
  QStringList AllAnswerFolders() const;

  // Test seam: called at each step of PostProcess, outside its own error
  // handling (an exception from it leaves PostProcess there, as a stop of
  // the program would).
  enum class TPostStep {
    psJournalPrinted,    // OK with the numbers saved (printed receipts only)
    psAnswerWritten,     // the "BonANSWER" answer written under its staged name
    psCompatibleWritten, // the "Raspuns" answers written under their staged names
    psJournalDone,       // OK or EROARE saved, with the mark that it is answered (staged)
    psJournalPlaced,     // the mark that its answers are placed saved, none yet under its name
    psAnswersPlaced,     // every answer under its own name
    psMoved,             // out of the scan folder, MUTAT saved
  };
  void SetStepHookForTests(std::function<void(TPostStep)> AHook) { FStepHook = std::move(AHook); }

  const QString& ScanFolder() const { return FScanFolder; }

 private:
  // Calls AAct for each answer folder holding an answer of AName left by a
  // stop under a staged name (AStagedAs, or the usual one); true when one
  // did.
  bool EachAnswerLeftByStop(const QString& AName, const QStringList& AStagedAs,
                            const std::function<void(const QString& AFolder, const QString& AStaged)>& AAct);
  // Whether the scan folder's path leads to the folder AFile was taken from
  // (true when that is not known).
  bool InTakenFolder(const TTakenFileRef& AFile) const;
  // What the history is told while it does not: nothing of the receipt is
  // written or moved until it does again.
  QString NotInTakenFolderText(const QString& AName) const;
  // MoveToResultFolder under AFileName in the result folder.
  bool MoveToResultFolderAs(const TTakenFileRef& AFile, bool AToOk, const QString& AFileName,
                            QString& ADest);
  // RefuseUnreadFile of the entry ANativeName (its bytes) of the scan
  // folder, shown as AShownName.
  bool RefuseEntry(const QByteArray& ANativeName, const QString& AShownName, const QString& AReason);
  // The folders of EnsureFolders, without a look for hidden results.
  void CreateFolders();
  // "Raspuns" beside the scan folder (empty for a scan folder "/").
  QString BesideRaspuns() const;
  // A folder in or beside the scan folder, made when missing with
  // SharedFolderMode of the scan folder's mode and the scan folder's group
  // (one made by an earlier run widened to them, once per run); where a
  // writer of the scan folder still cannot delete in it, one history line
  // says so and what to do.
  void EnsureSharedFolder(const QString& APath);
  // Makes the "Raspuns" folder AFolder where it is missing (one beside the
  // scan folder as a shared one, unless AForAnswer): true when it is there.
  // One that cannot be made (its parent not the program's to write) is
  // said once, until it is made, when the folders are made, and once as an
  // answer's failure (AForAnswer: raised to the caller then, false
  // after); its answers are not written meanwhile.
  bool MakeAnswerFolder(const TRaspunsFolder& AFolder, bool AForAnswer);
  // Gives the result files a stop left under their hidden names their own
  // names, unless a file already holds that name.
  void NameStagedResults();
  void Log(const QString& AText, TLogLevel ALevel, const QString& AAttachment = QString());
  // The device's serial number as one line (DeviceValueLine); empty when
  // it cannot be had.
  QString SerialNumber();
  // An answer written under its staged name: the folder and the name it
  // waits under there.
  struct TStagedAnswer {
    QString Folder;
    QString StagedName;
  };
  // StageAnswerFile, adding the answer to AStaged; a name other than the
  // usual staged one is logged and kept in ARandomNames.
  // AAccess: who may read it (its receipt's readers).
  void StageAnswer(const QString& AFolder, const QString& AName, const QByteArray& ABytes,
                   std::vector<TStagedAnswer>& AStaged, QStringList& ARandomNames, TAnswerAccess& AAccess);
  // Writes the compatible answer under its staged name in every answer
  // folder but those AHad says need none, adding each answer written to
  // AStaged; each failure is logged, and the folder added to AUnwritten
  // unless it is not there at all.
  void StageCompatibleAnswers(const QString& AName, const QString& AText,
                              const std::function<bool(const QString& AFolder)>& AHad,
                              std::vector<TStagedAnswer>& AStaged, QStringList& ARandomNames,
                              QStringList& AUnwritten, TAnswerAccess& AAccess);
  // Says once per receipt owner (a history line) that the answers of its
  // receipt AName were left readable by every account (AAccess's
  // OwnerLeftOut): the owner could not have read them otherwise.
  void TellAnswersLeftReadable(const QString& AName, const TAnswerAccess& AAccess);
  // The staged name under which an answer for AName waits in AFolder: one
  // of AStagedAs (random names an entry keeps), else the usual one; empty
  // when none waits.
  QString WaitingAnswer(const QString& AFolder, const QString& AName, const QStringList& AStagedAs) const;
  // False only when AName is surely not in AFolder: while the folders are
  // held, by the folder's listing (one look per folder, not per name).
  bool MayBeInFolder(const QString& AFolder, const QString& AName) const;
  // A history line (an error) for a temporary file that had to take a
  // random name; nothing for an empty line.
  void Notice(const QString& ALine);
  void SaveState(TSentReceiptsJournal& AJournal, const QString& AKey, const QString& AName,
                 TSentReceiptState AState, const TSentReceiptData& AData = {},
                 TJournalWrite AWrite = TJournalWrite::jwDurable);
  QString SubFolder(const QString& AName) const;

  QString FScanFolder;
  QString FProgramFolder;
  IFiscalDevicePtr FDevice;
  IHistorySinkPtr FHistory;
  IToastSinkPtr FToasts;
  std::function<QDateTime()> FClock;
  std::function<QString()> FFiscalNetFolder;
  // The folders EnsureSharedFolder settled in this run (by identity: one
  // made again is settled again), and the refusals to delete it told.
  std::map<QString, std::pair<dev_t, ino_t>> FSettledFolders;
  QSet<QString> FDeleteRefusalsTold;
  // The receipt owners whose answers were said to be left readable by all.
  std::set<uid_t> FLeftReadableTold;
  // Old answers and results that could not be deleted, told once each
  // while it lasts: per name, the paths and errors.
  std::map<QString, QSet<QString>> FOldAnswersTold;
  // Source path -> the folder and the error of its last failed move.
  std::map<QString, QString> FMoveFailures;
  // Whether a result file may lie under its hidden name: until the first
  // look, and after a naming failed. Only then does a receipt list the
  // result folders.
  bool FStagedLeft = true;
  // The "Raspuns" folders said not to be makeable (MakeAnswerFolder).
  std::set<QString> FUnmadeAnswerFolders;
  // The last MoveToResultFolderAs kept the receipt from its copy: the file
  // itself was no longer under its name.
  bool FLastMoveArchived = false;
  // Why no move can take away the file the last move failed to (empty: it
  // did not fail so).
  QString FLastMoveUnmovable;
  // HoldAnswerFolders: the folders worked out once while held, and the
  // names in each, listed at the first look and listed again after
  // anything here changed them.
  bool FHoldFolders = false;
  mutable std::shared_ptr<const std::vector<TRaspunsFolder>> FHeldFolders;
  mutable std::map<QString, QSet<QString>> FHeldNames;
  std::shared_ptr<TSharedAnswerFolder> FShared;
  // An answer in AFolder under AName is another program's, which this one
  // neither deletes nor replaces.
  bool OthersAnswer(const QString& AFolder, const QString& AName);
  void NoteOwnAnswer(const QString& AFolder, const QString& AName);
  // Whether the answer under AName is left out of AFolder, the "Raspuns"
  // shared with another program that has a file of that name waiting or in
  // hand (said once, and the name held as taken).
  bool LeftOutOfShared(const QString& AFolder, const QString& AName);
  // An answer a stop left staged as AStaged in AFolder, left out of it as
  // LeftOutOfShared tells: removed (true), never to take the name.
  bool DroppedFromShared(const QString& AFolder, const QString& AName, const QString& AStaged);
  std::function<void(TPostStep)> FStepHook;
  void Step(TPostStep AStep) {
    if (FStepHook) FStepHook(AStep);
  }
};
