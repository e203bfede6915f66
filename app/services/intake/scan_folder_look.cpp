#include "app/services/intake/scan_folder_look.h"

#include "app/foundation/u_com_helpers.h"
#include "app/foundation/u_settings.h"
#include "app/services/intake/program_own_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include <pthread.h>
#include <sys/stat.h>

namespace {

const QStringList& AnswerFolderNames() {
  static const QStringList names = {QStringLiteral("BonOK"), QStringLiteral("BonERR"), QStringLiteral("BonANSWER")};
  return names;
}

// Look threads of every object still running, those left waiting on a
// path included.
std::atomic<int> LookThreads{0};

std::int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

QString ScanFolderPathOf(const QString& ASetting) {
  const QString setting = TrimLow(ASetting);
  if (setting.isEmpty()) return QString();
  return QDir::cleanPath(QDir(ProgramFolderText()).absoluteFilePath(setting));
}

TScanFolderAnswer ExamineScanFolder(const QString& AFolder,
                                    const std::function<void(const QString&)>& ALookingAt) {
  TScanFolderAnswer answer;
  answer.Folder = AFolder;
  if (AFolder.isEmpty()) {
    answer.Condition = TScanFolderCondition::sfcMissing;
    answer.Reason = QStringLiteral("Folderul de scanat nu este ales: alegeți folderul de unde se citesc bonurile.");
    answer.ApiMessage = QStringLiteral("ScanFolder setting is empty");
    return answer;
  }
  ALookingAt(AFolder);
  struct stat st {};
  if (::stat(QFile::encodeName(AFolder).constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    answer.Condition = TScanFolderCondition::sfcMissing;
    answer.Reason = QStringLiteral(
                        "Folderul de scanat %1 nu există sau nu poate fi deschis: nu se preia niciun fișier "
                        "din el până când apare din nou.")
                        .arg(AFolder);
    answer.ApiMessage = QStringLiteral("ScanFolder does not exist: ") + AFolder;
    return answer;
  }
  // Where the answers go: the shop's own links followed (a folder on a
  // share), never another user's. Looked at first: the refusal's check
  // compares them too, and a wait there is told as theirs.
  for (const QString& name : AnswerFolderNames()) {
    ALookingAt(QDir(AFolder).filePath(name));
    SubFolderIdentityOf(AFolder, name);
  }
  ALookingAt(AFolder);
  if (const QString refusal = ScanFolderRefusal(AFolder); !refusal.isEmpty()) {
    answer.Condition = TScanFolderCondition::sfcRefused;
    answer.Reason = refusal;
    answer.ApiMessage = refusal;
    return answer;
  }
  answer.Condition = TScanFolderCondition::sfcReady;
  return answer;
}

TScanFolderAnswer NotAnsweringAnswer(const QString& AFolder, const QString& AWaiting, std::int64_t) {
  TScanFolderAnswer answer;
  answer.Condition = TScanFolderCondition::sfcNotAnswering;
  answer.Folder = AFolder;
  answer.Waiting = AWaiting.isEmpty() ? AFolder : AWaiting;
  const QString name = QFileInfo(answer.Waiting).fileName();
  const bool answers = !AFolder.isEmpty() && QFileInfo(answer.Waiting).path() == AFolder &&
                       AnswerFolderNames().contains(name);
  if (answers)
    answer.Reason = QStringLiteral(
                        "Folderul %1 al folderului de scanat (%2) nu răspunde: discul sau partajarea de rețea "
                        "la care duce nu mai răspunde. Răspunsurile bonurilor nu pot fi scrise acolo, așa că "
                        "bonul în curs și bonurile noi așteaptă până când răspunde din nou.")
                        .arg(name, answer.Waiting);
  else
    answer.Reason = QStringLiteral(
                        "Folderul de scanat %1 nu răspunde: discul sau partajarea de rețea pe care se află nu "
                        "mai răspunde. Nu se preia niciun fișier din el până când răspunde din nou.")
                        .arg(answer.Waiting);
  answer.ApiMessage = QStringLiteral("ScanFolder does not answer: ") + answer.Waiting;
  return answer;
}

// ---------------------------------------------------------------------------
// TScanFolderLook
// ---------------------------------------------------------------------------

struct TScanFolderLook::TShared {
  // One look or one piece of work.
  struct TLookTask {
    enum class TState { tsQueued, tsRunning, tsDone, tsDropped };
    QString Folder;
    std::function<void()> Work;  // empty: a look at Folder
    bool SettingsFolder = false;  // a look of the setting's folder: the last answer
    TScanFolderAnswer Answer;
    TState State = TState::tsQueued;
  };
  using TLookTaskPtr = std::shared_ptr<TLookTask>;

  // One thread and what it has to do.
  struct TLookWorker {
    std::deque<TLookTaskPtr> Tasks;
    bool Stopping = false;  // the object has gone, or another thread took over
    bool Ended = false;
    std::optional<std::int64_t> BusySince;  // the call running now began (BusyNow)
    QString BusyFolder;                      // the folder of the call running now
    QString BusyPath;                        // the path it looks at now
    bool LookWanted = true;
    std::int64_t NextLookMs = 0;
  };
  using TLookWorkerPtr = std::shared_ptr<TLookWorker>;

  std::mutex Lock;
  std::condition_variable Changed;
  TOptions Options;
  TLookWorkerPtr Current;
  // Threads another has taken over from, each waiting on a path.
  std::vector<TLookWorkerPtr> Retired;
  TScanFolderAnswer LastAnswer;
  // The folder the setting named at the last look (or skipped look).
  QString SettingFolder;

  // The call running on this thread, while a look's thread runs one.
  struct TRunning {
    TShared* Shared;
    TLookWorker* Worker;
  };
  inline static thread_local TRunning Running{nullptr, nullptr};
  struct TAnsweredMark {
    TAnsweredMark(TShared* AShared, TLookWorker* AWorker) {
      Running.Shared = AShared;
      Running.Worker = AWorker;
    }
    ~TAnsweredMark() {
      Running.Shared = nullptr;
      Running.Worker = nullptr;
    }
    TAnsweredMark(const TAnsweredMark&) = delete;
    TAnsweredMark& operator=(const TAnsweredMark&) = delete;
  };
  // The call running on AWorker has answered: it waits from now on.
  void Answered(TLookWorker& AWorker) {
    const std::lock_guard guard(Lock);
    if (AWorker.BusySince) AWorker.BusySince = BusyNow();
  }

  // The clock of calls' waits.
  std::int64_t BusyNow() const { return Options.NowMs ? Options.NowMs() : SteadyMs(); }

  // Whether AWorker's call has waited long enough to count as not
  // answering. Under Lock.
  bool IsStuck(const TLookWorker& AWorker, std::int64_t ANow) const {
    return AWorker.BusySince && ANow - *AWorker.BusySince >= Options.NotAnsweringMs;
  }
  // A thread that waits on AFolder and does not answer (null: none).
  const TLookWorker* StuckOn(const QString& AFolder, std::int64_t ANow) const {
    if (IsStuck(*Current, ANow) && Current->BusyFolder == AFolder) return Current.get();
    for (const TLookWorkerPtr& worker : Retired)
      if (worker->BusySince && worker->BusyFolder == AFolder) return worker.get();
    return nullptr;
  }
  static TScanFolderAnswer StuckAnswer(const TLookWorker& AWorker, const QString& AFolder, std::int64_t ANow) {
    return NotAnsweringAnswer(AFolder, AWorker.BusyPath,
                              AWorker.BusySince ? (ANow - *AWorker.BusySince) / 1000 : 0);
  }

  // A new thread for the work from now on. Under Lock.
  void StartWorker(const std::shared_ptr<TShared>& ASelf) {
    auto worker = std::make_shared<TLookWorker>();
    Current = worker;
    LookThreads.fetch_add(1);
    std::thread([self = ASelf, worker]() mutable {
      self->Loop(worker);
      // Counted out only once it holds nothing of the object.
      worker.reset();
      self.reset();
      LookThreads.fetch_sub(1);
    }).detach();
  }

  // The thread waits on a path that does not answer while work for another
  // folder (AFolder) is asked: another thread takes over, as long as no
  // more than kMaxStuckThreads wait. Under Lock.
  bool TakeOver(const std::shared_ptr<TShared>& ASelf, const QString& AFolder) {
    TLookWorker& worker = *Current;
    if (worker.BusyFolder == AFolder || static_cast<int>(Retired.size()) >= kMaxStuckThreads) return false;
    worker.Stopping = true;
    for (const TLookTaskPtr& task : worker.Tasks) task->State = TLookTask::TState::tsDropped;
    worker.Tasks.clear();
    Retired.push_back(Current);
    StartWorker(ASelf);
    Changed.notify_all();
    return true;
  }

  // Runs ATask (taken off the queue) with Lock held on entry and on return.
  void RunTask(std::unique_lock<std::mutex>& ALock, TLookWorker& AWorker, TLookTask& ATask) {
    ATask.State = TLookTask::TState::tsRunning;
    AWorker.BusySince = BusyNow();
    AWorker.BusyFolder = ATask.Folder;
    AWorker.BusyPath = ATask.Folder;
    const TExamine examine = Options.Examine;
    ALock.unlock();
    TScanFolderAnswer answer;
    const TAnsweredMark mark(this, &AWorker);
    if (ATask.Work) {
      try {
        ATask.Work();
      } catch (...) {
        // The work keeps its own outcome; nothing escapes the thread.
      }
    } else {
      try {
        // Each path looked at next: the call before it has answered.
        answer = examine(ATask.Folder, [this, &AWorker](const QString& APath) {
          const std::lock_guard guard(Lock);
          AWorker.BusyPath = APath;
          AWorker.BusySince = BusyNow();
        });
      } catch (...) {
        answer.Condition = TScanFolderCondition::sfcMissing;
        answer.Folder = ATask.Folder;
        answer.Reason = QStringLiteral("Folderul de scanat %1 nu poate fi examinat.").arg(ATask.Folder);
        answer.ApiMessage = QStringLiteral("ScanFolder does not exist: ") + ATask.Folder;
      }
    }
    ALock.lock();
    if (!ATask.Work) ATask.Answer = std::move(answer);
    AWorker.BusySince.reset();
    // A thread another has taken over from no longer speaks for the folder.
    if (!ATask.Work && ATask.SettingsFolder && Current.get() == &AWorker) LastAnswer = ATask.Answer;
    ATask.State = TLookTask::TState::tsDone;
    Changed.notify_all();
  }

  void Loop(const TLookWorkerPtr& AWorker) {
    pthread_setname_np(pthread_self(), "ScanFolderLook");
    std::unique_lock lock(Lock);
    while (!AWorker->Stopping) {
      if (!AWorker->Tasks.empty()) {
        const TLookTaskPtr task = AWorker->Tasks.front();
        AWorker->Tasks.pop_front();
        if (task->State == TLookTask::TState::tsQueued) RunTask(lock, *AWorker, *task);
        continue;
      }
      const std::int64_t now = SteadyMs();
      if (AWorker->LookWanted || now >= AWorker->NextLookMs) {
        AWorker->LookWanted = false;
        TLookTask look;
        look.Folder = ScanFolderPathOf(Options.FolderSetting());
        look.SettingsFolder = true;
        SettingFolder = look.Folder;
        // Not where another thread already waits: it tells the answer.
        if (!StuckOn(look.Folder, BusyNow())) RunTask(lock, *AWorker, look);
        AWorker->NextLookMs = SteadyMs() + Options.IntervalMs;
        continue;
      }
      Changed.wait_for(lock, std::chrono::milliseconds(AWorker->NextLookMs - now));
    }
    std::erase(Retired, AWorker);
    AWorker->Ended = true;
    Changed.notify_all();
  }

  // Queues ATask and waits for it at most AWaitMs; false when it has not
  // ended (dropped when it has not begun), AStuck then telling why.
  bool Submit(const std::shared_ptr<TShared>& ASelf, const TLookTaskPtr& ATask, int AWaitMs,
              TScanFolderAnswer* AStuck) {
    std::unique_lock lock(Lock);
    const std::int64_t now = BusyNow();
    const TLookWorker* stuck = StuckOn(ATask->Folder, now);
    if (!stuck && IsStuck(*Current, now) && !TakeOver(ASelf, ATask->Folder)) stuck = Current.get();
    if (stuck) {
      if (AStuck) *AStuck = StuckAnswer(*stuck, ATask->Folder, now);
      return false;
    }
    Current->Tasks.push_back(ATask);
    Changed.notify_all();
    // Work queued behind calls that answer waits its turn; once the call
    // running has waited NotAnsweringMs, or at AWaitMs, no longer.
    const TLookWorkerPtr worker = Current;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(0, AWaitMs));
    const auto done = [&] { return ATask->State == TLookTask::TState::tsDone; };
    while (!done() && !worker->Stopping && !IsStuck(*worker, BusyNow()) && std::chrono::steady_clock::now() < until)
      Changed.wait_until(lock, std::min(until, std::chrono::steady_clock::now() + std::chrono::milliseconds(20)), done);
    if (done()) return true;
    if (ATask->State == TLookTask::TState::tsQueued) ATask->State = TLookTask::TState::tsDropped;
    if (AStuck) {
      *AStuck = NotAnsweringAnswer(ATask->Folder, worker->BusySince ? worker->BusyPath : ATask->Folder,
                                   worker->BusySince ? (BusyNow() - *worker->BusySince) / 1000 : 0);
    }
    return false;
  }
};

int ScanFolderLookThreads() { return LookThreads.load(); }

void ScanFolderLookAnswered() {
  const TScanFolderLook::TShared::TRunning running = TScanFolderLook::TShared::Running;
  if (running.Shared) running.Shared->Answered(*running.Worker);
}

TScanFolderLook::TScanFolderLook() : TScanFolderLook(TOptions()) {}

TScanFolderLook::TScanFolderLook(TOptions AOptions) : FShared(std::make_shared<TShared>()) {
  if (!AOptions.FolderSetting) AOptions.FolderSetting = [] { return GetSetting(QStringLiteral("ScanFolder")); };
  if (!AOptions.Examine) AOptions.Examine = ExamineScanFolder;
  FShared->Options = std::move(AOptions);
  const std::lock_guard guard(FShared->Lock);
  FShared->StartWorker(FShared);
}

TScanFolderLook::~TScanFolderLook() {
  std::unique_lock lock(FShared->Lock);
  const TShared::TLookWorkerPtr worker = FShared->Current;
  worker->Stopping = true;
  for (const TShared::TLookTaskPtr& task : worker->Tasks) task->State = TShared::TLookTask::TState::tsDropped;
  worker->Tasks.clear();
  FShared->Changed.notify_all();
  // A thread waiting on a path that does not answer is left to it.
  FShared->Changed.wait_for(lock, std::chrono::milliseconds(200), [&] { return worker->Ended; });
}

TScanFolderAnswer TScanFolderLook::Last() const {
  const std::lock_guard guard(FShared->Lock);
  const std::int64_t now = FShared->BusyNow();
  const TShared::TLookWorker& worker = *FShared->Current;
  // The setting's folder first: a thread taken over from may wait on it.
  if (const TShared::TLookWorker* stuck = FShared->StuckOn(FShared->SettingFolder, now))
    return TShared::StuckAnswer(*stuck, stuck->BusyFolder, now);
  if (FShared->IsStuck(worker, now)) return TShared::StuckAnswer(worker, worker.BusyFolder, now);
  return FShared->LastAnswer;
}

void TScanFolderLook::LookNow() {
  const QString folder = ScanFolderPathOf(FShared->Options.FolderSetting());
  const std::lock_guard guard(FShared->Lock);
  // Another folder now: not left behind a look that waits on the old one.
  if (FShared->IsStuck(*FShared->Current, FShared->BusyNow())) FShared->TakeOver(FShared, folder);
  FShared->Current->LookWanted = true;
  FShared->Changed.notify_all();
}

TScanFolderAnswer TScanFolderLook::Examine(const QString& AFolder, int AWaitMs) {
  auto task = std::make_shared<TShared::TLookTask>();
  task->Folder = ScanFolderPathOf(AFolder);
  task->SettingsFolder = task->Folder == ScanFolderPathOf(FShared->Options.FolderSetting());
  TScanFolderAnswer stuck;
  if (!FShared->Submit(FShared, task, AWaitMs, &stuck)) return stuck;
  const std::lock_guard guard(FShared->Lock);
  return task->Answer;
}

bool TScanFolderLook::Run(const QString& AFolder, std::function<void()> AWork, int AWaitMs,
                          TScanFolderAnswer* AWhy) {
  auto task = std::make_shared<TShared::TLookTask>();
  task->Folder = ScanFolderPathOf(AFolder);
  task->Work = std::move(AWork);
  return FShared->Submit(FShared, task, AWaitMs, AWhy);
}

// ---------------------------------------------------------------------------
// A window's folders
// ---------------------------------------------------------------------------

TScanFolderLookPtr WindowFolderLook(int ANotAnsweringMs) {
  TScanFolderLook::TOptions options;
  options.FolderSetting = [] { return QString(); };
  options.IntervalMs = 3600 * 1000;
  options.NotAnsweringMs = ANotAnsweringMs;
  return std::make_shared<TScanFolderLook>(options);
}

void RunWithoutWaiting(TScanFolderLookPtr ALook, const QString& AFolder, std::function<void()> AWork,
                       int AWaitMs, std::function<void(bool AEnded, const TScanFolderAnswer& AWhy)> AEnded) {
  // A thread waits for the look's answer, which comes once the work has
  // ended or its folder does not answer.
  std::thread([look = std::move(ALook), folder = AFolder, work = std::move(AWork), AWaitMs,
               ended = std::move(AEnded)]() mutable {
    TScanFolderAnswer why;
    const bool done = look->Run(folder, std::move(work), AWaitMs, &why);
    look.reset();
    if (ended) ended(done, why);
  }).detach();
}

void LetGoOfWindowFolderLook(TScanFolderLookPtr ALook) {
  if (ALook) std::thread([look = std::move(ALook)]() mutable { look.reset(); }).detach();
}

QString FolderNotAnsweringText(const QString& APath) {
  return QStringLiteral("Folderul %1 nu răspunde: discul sau partajarea de rețea pe care se află nu mai răspunde")
      .arg(APath);
}
