#pragma once
// The one look at the scan folder's path. The scan folder may lie on a
// share that stops answering (a network folder, a disk that went away): a
// call that looks up a path there waits until it answers again, maybe for
// good. The main thread and the local API's request threads never make such
// a call themselves: a thread of this object makes them, and they read its
// last answer or wait for its next one a bounded time. A look that has not
// ended within NotAnsweringMs makes the answer "the folder does not answer",
// naming the path it waits on, until it ends. A look waits only while one
// call has not answered: each path it goes on to, and each part of a file
// read there (ScanFolderLookAnswered), tells that the calls before it did,
// so a long read that goes on is never taken for a folder that does not
// answer.
//
// The look runs every IntervalMs on the folder the setting "ScanFolder"
// names (read at each look), and at once when asked. What it finds: the
// folder is there and the scan may read it, or it is missing (or not a
// folder), or it is a folder the scan may never read (ScanFolderRefusal);
// it also looks at the scan folder's "BonOK", "BonERR" and "BonANSWER"
// where the shop's own links lead (never through another user's link), so
// that an answer folder on a share that hangs is told too.
//
// Work on the scan folder's files (the local API's jobs) runs on the same
// thread through Run, its caller waiting a bounded time: such work holds
// only values (it may go on after its caller has stopped waiting), and
// does only the calls on the folder's paths (what it reads is made sense
// of by its caller, never here: a long parse holds no one).
//
// A thread that waits on a path that does not answer keeps waiting; when a
// look of another folder is asked meanwhile (another folder chosen), a new
// thread takes over, up to kMaxStuckThreads left waiting. A thread left
// waiting when the object goes is left to the process, never waited for.
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

enum class TScanFolderCondition {
  sfcNotLooked,     // no look has ended yet
  sfcReady,         // a folder the scan may read, and its answer folders answer
  sfcMissing,       // no setting, or the path leads nowhere or not to a folder
  sfcRefused,       // a folder the scan may never read (the program's own...)
  sfcNotAnswering,  // a look waits on a path that does not answer
};

struct TScanFolderAnswer {
  TScanFolderCondition Condition = TScanFolderCondition::sfcNotLooked;
  // The folder looked at: absolute and clean (empty: no setting).
  QString Folder;
  // What the user is told, in Romanian (empty when ready).
  QString Reason;
  // What the local API answers, in English ("ScanFolder setting is empty",
  // "ScanFolder does not exist: <folder>", "ScanFolder does not answer:
  // <path>"); the refusal's own text for a refused folder.
  QString ApiMessage;
  // Where a look waits, for a folder that does not answer.
  QString Waiting;

  bool Ready() const { return Condition == TScanFolderCondition::sfcReady; }
  bool NotAnswering() const { return Condition == TScanFolderCondition::sfcNotAnswering; }
};

// The scan folder's path as the program takes it: trimmed, a relative path
// inside the program's folder, cleaned; empty for an empty setting.
QString ScanFolderPathOf(const QString& ASetting);

// The real look at AFolder (absolute, clean; empty: no setting), telling
// ALookingAt each path before a call on it may wait.
TScanFolderAnswer ExamineScanFolder(const QString& AFolder,
                                    const std::function<void(const QString&)>& ALookingAt);

// Called by work running on a look's thread (and by reads of files there)
// when a call on the folder has answered, so that the work counts as
// waiting only from then on. Nothing on any other thread.
void ScanFolderLookAnswered();

// How many look threads (of every object) are running now, those left
// waiting on a path included: one that has counted out touches nothing of
// the program any more, so the process may end without it.
int ScanFolderLookThreads();

// The answer for a folder whose look waits on AWaiting since ASeconds.
TScanFolderAnswer NotAnsweringAnswer(const QString& AFolder, const QString& AWaiting, std::int64_t ASeconds);

class TScanFolderLook {
 public:
  static constexpr int kIntervalMs = 1000;
  static constexpr int kNotAnsweringMs = 2000;
  static constexpr int kMaxStuckThreads = 4;

  using TExamine = std::function<TScanFolderAnswer(const QString& AFolder,
                                                   const std::function<void(const QString&)>& ALookingAt)>;
  struct TOptions {
    // The setting "ScanFolder" as it is now (default: the settings store).
    std::function<QString()> FolderSetting;
    // The look itself (default: ExamineScanFolder).
    TExamine Examine;
    int IntervalMs = kIntervalMs;
    int NotAnsweringMs = kNotAnsweringMs;
    // The clock a call's wait is measured on, in milliseconds (default:
    // the steady clock).
    std::function<std::int64_t()> NowMs;
  };

  // Starts the thread; the first look begins at once.
  TScanFolderLook();
  explicit TScanFolderLook(TOptions AOptions);
  // Stops the thread: waits a moment for it, and leaves it to the process
  // when it waits on a path.
  ~TScanFolderLook();
  TScanFolderLook(const TScanFolderLook&) = delete;
  TScanFolderLook& operator=(const TScanFolderLook&) = delete;

  // The answer of the last look, or "does not answer" while the look (or
  // work) running now has waited NotAnsweringMs and more. Never waits.
  TScanFolderAnswer Last() const;
  // A look at once (the setting changed).
  void LookNow();
  // A look at AFolder (a setting's text; relative inside the program's
  // folder), its answer: "does not answer" at once when a thread waits on
  // that folder already, and when the call running before it or the look
  // itself waits NotAnsweringMs; AWaitMs bounds the wait for its turn
  // behind calls that answer. A look of the setting's folder is also the
  // last answer.
  TScanFolderAnswer Examine(const QString& AFolder, int AWaitMs);
  // Runs AWork on the look's thread, on AFolder (named should it not
  // answer), waiting as Examine does. True once it has ended; false when
  // it has not (not begun: it never runs), AWhy (when given) then saying
  // where the folder does not answer.
  bool Run(const QString& AFolder, std::function<void()> AWork, int AWaitMs, TScanFolderAnswer* AWhy = nullptr);

  struct TShared;

 private:
  std::shared_ptr<TShared> FShared;
};
using TScanFolderLookPtr = std::shared_ptr<TScanFolderLook>;

// ---- A window's folders --------------------------------------------------
// A folder a window is given (a folder picker's, the tax export's) may lie
// on a share that stops answering too. The window never looks at it on its
// own thread: a look thread of its own does (a path there that does not
// answer never holds the looks at the scan folder), and the window waits
// for nothing meanwhile.

// How long work for a window may wait behind calls that answer (a long
// folder on a slow share).
constexpr int kWindowFolderWaitMs = 30000;

// A look thread for a window's folders: no setting's folder of its own.
TScanFolderLookPtr WindowFolderLook(int ANotAnsweringMs = TScanFolderLook::kNotAnsweringMs);
// Runs AWork on ALook's thread, on AFolder, as Run does, from a thread of
// its own: the caller waits for nothing. AEnded is called on that thread
// with Run's answer and where the folder does not answer.
void RunWithoutWaiting(TScanFolderLookPtr ALook, const QString& AFolder, std::function<void()> AWork,
                       int AWaitMs, std::function<void(bool AEnded, const TScanFolderAnswer& AWhy)> AEnded);
// Lets a window's look go where no one waits for its end (which waits a
// moment for a thread that waits on a path).
void LetGoOfWindowFolderLook(TScanFolderLookPtr ALook);
// The first words a window says of a folder that does not answer:
// "Folderul <path> nu răspunde: discul sau partajarea de rețea pe care se
// află nu mai răspunde" (each window goes on with what this means there).
QString FolderNotAnsweringText(const QString& APath);
