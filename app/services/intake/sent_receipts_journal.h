#pragma once
// The sent-receipts journal: the folder-scan thread's durable memory of the
// receipt files it has handed to the device (or a card payment to the
// terminal). Each entry ties a file key (size, file times, content digest)
// to the furthest step its processing reached. An entry is saved to disk
// before the device is called, so after a crash, a power cut or a restart a
// file still lying in the scan folder is recognised and never sent again.
//
// File "bonuri_trimise.txt" in the program's folder: UTF-8 with a byte-order
// mark, one line per entry, oldest first, each line ended by CR LF (the last
// too): state word, TAB, key, TAB, stamp ("yyyy-mm-dd hh:nn:ss", local
// time), TAB, file name (without folder), and, when there is something to
// keep, TAB and the entry's numbers: pairs key=value joined by ";", each
// value a whole number ("BNR=41;BDOC=117;BZ=7"):
//   BNR, BDOC, BZ  the device's counters read just before the receipt was
//                  sent: last receipt number, document counter, last Z;
//   NR, DOC, Z     the printed receipt's numbers as answered (NRBON,
//                  NRDOC, NRZ); FP=1 when a fiscal receipt was printed,
//                  FP=0 for a document without one (empty NRBON);
//   NI=1           the attempt issued nothing (refused before any command
//                  of the receipt reached the device, or cancelled by the
//                  program before its close, confirmed): it is sent again;
//   ANS=1          the first answer for the receipt has been written
//                  (under its staged name: the answers and their folders
//                  on disk, none shown yet, their staged names in STG): a
//                  file of the same name and content is a new receipt;
//   SN=<text>      the serial number of the register the receipt was sent
//                  to, percent-encoded (every byte of its UTF-8 other than
//                  a letter, a digit, "-", ".", "_" and "~" as "%XX"), so
//                  that no serial can break the field;
//   NANS=1         its outcome (OK with its numbers, or EROARE) is known
//                  but no answer was written: its file was gone and its
//                  name held another receipt's file (or, found at a start,
//                  an answer; then on TRIMIS and REPARABIL too). It is
//                  never answered under the name at a start; the same
//                  receipt back under the name is answered then;
//   NT=1           a held-back receipt (TRIMIS, REPARABIL) whose name
//                  held another receipt's file while it waited: its
//                  outcome is never answered under the name, after a
//                  start too (it is recorded NANS=1 once known);
//   ST=<n>, SS=<n> how far a held-back receipt's attempt got, as the
//                  register answered it (0 nothing, 1 the open sent with
//                  no answer known, 2 a sale, 3 the close sent with no
//                  answer, 4 the close answered, 5 the open answered, 6
//                  the open refused, 7 the close refused; an older
//                  program wrote 0 to 4 only, its 1 for any open sent) and
//                  how many of the file's sales it sent;
//   ONR, ODOC, OZ  the attempt's own receipt as the register told it right
//                  after the open: the receipt number it takes, its
//                  document number and the last Z (nothing lower is the
//                  attempt's);
//   OC=1           the program's own cancel of the attempt's receipt: the
//                  register answered it and a status then showed no
//                  receipt open; saved before anything else went to the
//                  register. Only with it is a void of the attempt's
//                  receipt the program's own (the file may go again); a
//                  void without it, an older program's entry included, is
//                  the cashier's decision or of unknown author: never sent
//                  again;
//   GT=1           the attempt's own receipt was seen no longer open at
//                  the till before the program closed or cancelled it
//                  (someone there closed or voided it);
//   CP=1           the attempt's close answered with numbers past its own
//                  receipt's place: never answered printed on the
//                  counters alone;
//   OS=1           a look at the register saw a receipt open at the
//                  attempt's place, no receipt closed since, holding sales
//                  the attempt did not send (the cashier sold into its
//                  receipt, or voided it and rang her own there): the file
//                  is never sent again;
//   SA=1           the attempt's own receipt held a sale the register
//                  answered (kept as it happened, at the first such
//                  sale): an empty receipt at its place later, no receipt
//                  closed since, is not the attempt's;
//   FC=1           the file's own cancel (60), its last command after its
//                  first sale, went out to the register: the attempt's
//                  receipt found gone later, no receipt closed since its
//                  place, was voided as the file asked (answered not
//                  printed, never sent again);
//   NA=<n>         how many of its attempts ended with nothing issued, each
//                  confirmed: the program's own cancel of its receipt
//                  answered, with no receipt closed since that attempt's
//                  place (a cancel after a refusal for the register's
//                  state, paper out say, does not count). Kept across its
//                  sends until it is answered; at two it is answered not
//                  printed, never sent a third time;
//   NAR=<texts>    why each of those attempts ended, percent-encoded as SN,
//                  joined by ",", for that answer's reason;
//   PL=1           its answers are placed: saved after ANS=1 and before
//                  the first answer takes its own name (an older journal:
//                  saved after they took their names, and only for a file
//                  no longer in the scan folder). From then on no answer of
//                  it is ever written again, only one still under its
//                  staged name renamed;
//   STG=<names>    the hidden names its answers wait under where their
//                  usual staged name was taken by another file again and
//                  again (see StageAnswerFile): each percent-encoded as SN,
//                  joined by ",", so that a start still puts them in place;
//   JV=2           the entry was written by a program that keeps the marks
//                  above as they are described here (ANS=1 without PL=1:
//                  no answer shown yet; TRIMIS, REPARABIL or OK with its
//                  numbers and without ANS=1: none written). Every entry
//                  it records sent, held back, printed or answered carries
//                  it; MUTAT needs none. Older programs never wrote the
//                  key: an entry without it (theirs, a restored backup of
//                  one, whatever its state) cannot tell whether its answers
//                  were shown, and a start writes none for it, it only gets
//                  a history line;
//   SF=<dev>:<ino> the folder the receipt was taken from, by its identity
//                  (device and inode): its answers and its move go
//                  there, never to another folder the scan folder's path
//                  has come to lead to; kept through every later state;
//   SFP=<path>     that folder's path when the receipt was taken,
//                  percent-encoded as SN, to name it;
//   RP=1           answered in the program's own "Raspuns", its folder
//                  away too long: that folder counts no more.
// A reader ignores keys it does not know and pairs it cannot read (older
// programs skip JV); a build that knows only the first four fields ignores
// the fifth.
//
// Used by one thread only; no locking.
#include "app/foundation/fiscal_types.h"
#include "app/services/intake/program_own_files.h"

#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

enum class TSentReceiptState {
  srsSent,       // "TRIMIS": written just before the device (terminal) call
  srsFixable,    // "REPARABIL": refused with an error the user can fix
  srsDoneOk,     // "OK": processed, answers written
  srsDoneError,  // "EROARE": failed, answers written
  srsMoved,      // "MUTAT": the file has left the scan folder
};

// The word of a state in the file ("TRIMIS", ...).
QString SentReceiptStateWord(TSentReceiptState AState);
// The state of an exact (case-sensitive) word; false for any other text.
bool SentReceiptStateFromWord(const QString& AWord, TSentReceiptState& AState);

// The numbers of a printed receipt, as its answers give them.
struct TSentReceiptPrinted {
  int LastBill = 0;
  int BillCount = 0;
  int Z = 0;
  bool FiscalPrinted = true;
  bool operator==(const TSentReceiptPrinted&) const = default;
};

// What an entry keeps besides its state (the fifth field).
struct TSentReceiptData {
  // The counters read just before the receipt was sent.
  std::optional<TFiscalLastReceiptInfo> Before;
  // The receipt was printed with these numbers (state srsDoneOk).
  std::optional<TSentReceiptPrinted> Printed;
  // The attempt issued nothing: the receipt is sent again.
  bool NotIssued = false;
  // Its first answer has been written.
  bool Answered = false;
  // Its outcome is known, but it was never answered (its name held another
  // file's receipt).
  bool Unanswered = false;
  // How far a held-back receipt's attempt got and how many of the file's
  // sales it sent (-1: not known), so that a restart judges it alike.
  std::optional<TReceiptAttemptStage> Reach;
  int SalesSent = -1;
  // The attempt's own receipt, as the register told it at the open.
  std::optional<TFiscalLastReceiptInfo> Opened;
  // The program's own cancel of the attempt's receipt, confirmed ("OC=1").
  bool OwnCancel = false;
  // The attempt's receipt seen gone at the till ("GT=1").
  bool GoneAtTill = false;
  // The attempt's close answered with numbers past its place ("CP=1").
  bool ClosedPastPlace = false;
  // A look saw the attempt's receipt, at its place, holding sales the
  // attempt did not send ("OS=1").
  bool SeenOtherSales = false;
  // The attempt's own receipt held a sale the register answered ("SA=1").
  bool SaleAnswered = false;
  // The file's own cancel, its last command, went out ("FC=1").
  bool FileCancelSent = false;
  // A receipt left open at the till that readying the register was about
  // to void or close for it, kept before the command went out ("RV": 1
  // voided, 2 closed with cash, 3 non-fiscal closed; "RVN" its sales, "RVA"
  // its amount in ten-thousandths, where read); "RVT=1" once said.
  std::optional<TReadiedReceipt> ReadyingVoid;
  bool ReadyingVoidTold = false;
  // Its attempts that ended with nothing issued, confirmed by the program's
  // own cancel ("NA"), and why each ended ("NAR"), oldest first.
  int EmptyAttempts = 0;
  QStringList EmptyAttemptReasons;
  // Its answers took their names, its file gone from the scan folder.
  bool Placed = false;
  // Held back, its name held another receipt's file since it was sent: its
  // outcome is never put under that name.
  bool NameTaken = false;
  // The serial number of the register it was sent to (empty: not known,
  // or written by a build that did not record it).
  QString Serial;
  // The random names its staged answers took (their usual staged name kept
  // being taken); empty almost always.
  QStringList StagedAs;
  // The journal version the entry was written with ("JV"; 0: an older
  // program's entry, whose marks cannot be trusted to tell what was shown).
  int Version = 0;
  // The folder the receipt was taken from (not Valid: not known), and its
  // path then.
  TFolderIdentity Folder{};
  QString FolderPath;
  // Answered in the program's own "Raspuns", its folder away too long.
  bool InOwnRaspuns = false;
  // Since when (wall clock, ms since the epoch) the scan folder's path has
  // led away from that folder while the receipt waited for it: the wait
  // counts across a start.
  std::optional<std::int64_t> AwaySinceMs;
  bool IsEmpty() const {
    return !Before && !Printed && !NotIssued && !Answered && !Unanswered && !Reach &&
           SalesSent < 0 && !Opened && !OwnCancel && !GoneAtTill && !ClosedPastPlace && !SeenOtherSales &&
           !SaleAnswered && !FileCancelSent && !ReadyingVoid && !ReadyingVoidTold &&
           EmptyAttempts == 0 && EmptyAttemptReasons.isEmpty() && !Placed && !NameTaken &&
           Serial.isEmpty() && StagedAs.isEmpty() && Version == 0 && !Folder.Valid && FolderPath.isEmpty() &&
           !InOwnRaspuns && !AwaySinceMs;
  }
  // Written by a program that keeps its answer marks exact (JV=2 or later).
  bool HasExactMarks() const;
};

// The journal version of the entries this program writes ("JV=2").
inline constexpr int kSentReceiptsJournalVersion = 2;

inline bool TSentReceiptData::HasExactMarks() const { return Version >= kSentReceiptsJournalVersion; }

// The text of the fifth field ("" when there is nothing to keep), and back.
QString FormatSentReceiptData(const TSentReceiptData& AData);
TSentReceiptData ParseSentReceiptData(const QString& AText);

struct TSentReceipt {
  QString Key;
  TSentReceiptState State = TSentReceiptState::srsSent;
  QString Stamp;     // "yyyy-mm-dd hh:nn:ss", local time of the last change
  QString FileName;  // without folder
  TSentReceiptData Data;
};

// The SHA-256 digest of a file key (its last "|" part).
QString FileKeyDigest(const QString& AKey);

// Raised by Load when the file exists but cannot be read.
class ESentReceiptsJournalError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The journal's file name.
inline constexpr const char* kSentReceiptsFileName = "bonuri_trimise.txt";
// The steps file beside it (its name + this): the marks a receipt's
// attempt keeps as it goes (jwStep, jwMark), until the next save of the
// journal carries them. Lines as the journal's (each ended by CR LF),
// appended, no byte-order mark; the file is removed once a save of the
// journal holds them, and a send's save (jwSend) makes it afresh, empty,
// before that save's flush of the folder, so that its name is on the disk
// with the send. A line of an entry that is not "TRIMIS" in the journal,
// or of another send of it (other counters before, another count of empty
// attempts, another serial), is skipped, and so is a last line without its
// end (cut by a power cut); from a line the journal takes only the
// attempt's place (ONR, ODOC, OZ) where it has none, SA=1, FC=1, its
// counters before raised on the same Z (read again once the register was
// readied for the send: none lower), and, where the journal's entry has no
// stage (ST), the stage of the last line that has one (the close sent, or
// the stage it went back to when the close was not sent after all).
inline constexpr const char* kSentReceiptsStepsSuffix = ".pasi";

// How a change of the journal reaches the disk.
enum class TJournalWrite {
  // Saved, flushed and renamed over the journal, its folder flushed: on
  // the disk when SetState returns.
  jwDurable,
  // Saved and flushed, renamed over the journal, its folder not flushed:
  // for a change that a durable one follows at once. A stop before that
  // leaves on the disk the journal before this change or the one with it,
  // whole.
  jwOrdered,
  // While the journal is told that another save follows soon
  // (SetLaterChangesWait), kept in memory only and saved with the next
  // save: for a change whose loss in a stop is safe (the entry stays in the
  // state it had on the disk). Otherwise saved as jwDurable.
  jwLater,
  // A mark of the attempt in progress (its place, its first sale
  // answered): kept in memory and its entry's line appended to the steps
  // file, with no flush, and saved with the next save of the journal. A
  // stop of the program keeps it (the kernel holds the written line; Load
  // reads it back); a power cut before the next save may lose it, and the
  // entry is then as it was on the disk: the receipt sent, as a stop in
  // the device call before that mark leaves it.
  jwStep,
  // The save of a new send (state srsSent), as jwDurable, the steps file
  // made afresh beside the journal (empty; whatever lay under its name
  // removed) before the folder's flush: the name of the file of the
  // attempt's marks is on the disk with the send.
  jwSend,
  // A mark of the attempt that must be on the disk before its next frame
  // (its close sent, or the close not sent after all): its entry's line
  // appended to the steps file and that file flushed, one flush, where the
  // steps file is the one the send's save made (its name on the disk);
  // otherwise saved as jwDurable.
  jwMark,
};

class TSentReceiptsJournal {
 public:
  // Number of entries kept when older ones protect nothing.
  static constexpr int kKeptEntries = 50;

  // Tells whether a file of that name (without folder) still lies in the
  // scan folder. The folder-scan thread hands one to the journal.
  using TStillInFolder = std::function<bool(const QString& AFileName)>;

  // An empty journal on APath; nothing is read.
  explicit TSentReceiptsJournal(QString APath);

  // Replaces the list by the file's content. A missing file gives an empty
  // journal. Lines with fewer than four TAB-separated fields, an unknown or
  // differently written state word, an empty key or invalid UTF-8 are
  // skipped; further fields are ignored; the list is neither cut nor freed
  // of repeated keys. The marks of the steps file (see
  // kSentReceiptsStepsSuffix) are added to their entries; a steps file
  // that cannot be read adds nothing. Raises ESentReceiptsJournalError when the file exists
  // but cannot be read; the journal then stays unusable (IsUsable false):
  // SetState and Remove never save over that file until a Load succeeds.
  void Load();
  // False after a failed Load, until a Load succeeds.
  bool IsUsable() const { return FUsable; }

  // The first entry with exactly that key; false and an empty record when
  // there is none.
  bool TryFind(const QString& AKey, TSentReceipt& AItem) const;
  // The newest entry in one of AStates for a file of that name whose key
  // has the same content digest as AKey (the same receipt, its file times
  // changed); false when there is none.
  bool TryFindSameReceipt(const QString& AFileName, const QString& AKey,
                          std::initializer_list<TSentReceiptState> AStates,
                          TSentReceipt& AItem) const;

  // Records a new state for AKey: the first entry with AKey is deleted and a
  // new one with the current time is appended. The register's serial
  // recorded when the receipt was sent stays with it: a state other than
  // srsSent given without a serial keeps the one the entry had (srsSent is
  // a new send, recorded with the serial it is given, or none). So does the
  // folder it was taken from, and its path (given without a folder). While the list holds more
  // than kKeptEntries entries, the oldest entry that protects nothing is
  // deleted: state srsMoved, a file no longer in the scan folder (by the
  // predicate; without one every entry counts as gone), or an entry kept
  // elsewhere (SetKeptElsewhere). Any other entry whose file is still in
  // the folder is never deleted, and the
  // entry just changed is never deleted. Then saves; the result is whether
  // the file was saved (the list keeps the change in memory either way).
  // A key or a file name holding a control character (C0 or DEL: a line
  // feed, a carriage return, a TAB would split its line) is refused: false,
  // and the list is left as it was.
  // AWrite: how the change reaches the disk (see TJournalWrite); a jwLater
  // change kept in memory gives true, a jwStep change whether its line was
  // written.
  bool SetState(const QString& AKey, const QString& AFileName, TSentReceiptState AState,
                const TSentReceiptData& AData = {}, TJournalWrite AWrite = TJournalWrite::jwDurable);
  // Whether jwLater changes wait for the next save: set while the owner
  // knows that one follows soon (the scan thread, while it takes a receipt
  // with others waiting after it). Off by default.
  void SetLaterChangesWait(bool AWait) { FLaterChangesWait = AWait; }
  // Saves (durably) changes kept in memory and not saved since; true when
  // there were none. The scan thread calls it when no other save follows
  // soon: at a pass that takes nothing more, at its stop.
  bool SaveLaterChanges();
  bool HasLaterChanges() const { return FChangedSinceSave; }

  // Puts an entry back exactly as it was (state, stamp, name and data) in
  // place of the first entry with its key, at the end, and saves; the result
  // is whether the file was saved.
  bool PutBack(const TSentReceipt& AEntry);

  // Removes the first entry with AKey and saves when one was removed (the
  // outcome of the save is not reported).
  void Remove(const QString& AKey);

  void SetStillInFolder(TStillInFolder APredicate) { FStillInFolder = std::move(APredicate); }
  // Tells whether an entry is kept on the disk elsewhere, where the owner
  // finds it again (the record of answered files that stay in the scan
  // folder keeps theirs): such an entry protects nothing here, and the
  // journal need not carry it, however long the file stays.
  using TKeptElsewhere = std::function<bool(const TSentReceipt& AEntry)>;
  void SetKeptElsewhere(TKeptElsewhere APredicate) { FKeptElsewhere = std::move(APredicate); }
  // The names in the scan folder, listed at once. When given, a cut of a
  // long journal (a restored backup, an older program's file) lists the
  // folder once instead of asking the predicate for every entry.
  using TNamesInFolder = std::function<QSet<QString>()>;
  void SetNamesInFolder(TNamesInFolder AList) { FNamesInFolder = std::move(AList); }
  // Told (a history line) when the journal had to be written through a
  // random temporary name: its usual one was taken by another file.
  void SetNotice(std::function<void(const QString& AText)> ANotice) { FNotice = std::move(ANotice); }
  // The clock of the stamps (default: the current local time).
  void SetClock(std::function<QDateTime()> AClock) { FClock = std::move(AClock); }

  const std::vector<TSentReceipt>& Items() const { return FItems; }
  const QString& Path() const { return FPath; }
  // The steps file's path (the journal's + kSentReceiptsStepsSuffix).
  QString StepsPath() const { return FPath + QString::fromLatin1(kSentReceiptsStepsSuffix); }

  // The file's content for these entries (byte-order mark, CR LF lines).
  static QByteArray Serialize(const std::vector<TSentReceipt>& AItems);
  // One entry's line, ended by CR LF, and back (a line without its end;
  // false when it is no entry, as Load skips it).
  static QByteArray SerializeLine(const TSentReceipt& AItem);
  static bool ParseLine(QByteArrayView ALine, TSentReceipt& AItem);

 private:
  // Writes a fresh APath + ".tmp" (platform::WriteThroughFreshFile: never
  // through whatever lay under that name), flushes it to disk, renames it
  // over the journal and flushes the folder. False on any failure; the
  // previous journal then stays whole. Never raises.
  // jwSend: the steps file made afresh before the folder's flush.
  bool Save(TJournalWrite AWrite = TJournalWrite::jwDurable);
  int IndexOfKey(const QString& AKey) const;
  // Appends AEntry (the entry of its key already removed), drops the oldest
  // entries that protect nothing while there are too many, all in one pass
  // however long the list, and saves as AWrite says.
  bool Append(TSentReceipt AEntry, TJournalWrite AWrite = TJournalWrite::jwDurable);
  // Appends AEntry's line to the steps file (opened, or created, once);
  // with AFlush, flushes it. False when it cannot be written or flushed.
  bool AppendStep(const TSentReceipt& AEntry, bool AFlush = false);
  // Makes the steps file afresh, empty and open (a send's save, before its
  // flush of the folder AFolder names); false when it cannot.
  bool MakeSteps();
  // Adds the marks of the steps file's lines to their entries (Load).
  void AddStepMarks();
  // Closes and removes the steps file: a save of the journal holds its
  // marks.
  void DropSteps();

  QString FPath;
  std::vector<TSentReceipt> FItems;
  bool FUsable = true;
  bool FChangedSinceSave = false;  // a jwLater change not saved yet
  bool FLaterChangesWait = false;
  // The steps file, open for appending (-1: not open); closed with the
  // journal, handed on with it, never shared.
  struct TStepsFile {
    int Fd = -1;
    TStepsFile() = default;
    TStepsFile(TStepsFile&& AOther) noexcept : Fd(std::exchange(AOther.Fd, -1)) {}
    TStepsFile& operator=(TStepsFile&& AOther) noexcept {
      if (this != &AOther) {
        Close();
        Fd = std::exchange(AOther.Fd, -1);
      }
      return *this;
    }
    ~TStepsFile() { Close(); }
    void Close();
  };
  TStepsFile FSteps;
  bool FStepsMayExist = true;   // not removed since the last Load or save
  // The steps file open in FSteps is the one a send's save made before its
  // flush of the folder: its name is on the disk, and a flush of its bytes
  // puts a line there.
  bool FStepsNamed = false;
  TStillInFolder FStillInFolder;
  TKeptElsewhere FKeptElsewhere;
  TNamesInFolder FNamesInFolder;
  std::function<void(const QString&)> FNotice;
  std::function<QDateTime()> FClock;
};
