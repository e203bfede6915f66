#pragma once
// The "Raspuns" beside the scan folder may be shared: two tills whose scan
// folders sit side by side on one share ("casa1", "casa2") both write their
// compatible answers into the one "Raspuns" of their parent. A sales
// program reading "Raspuns/bon.txt" must never read the other till's
// answer as its own.
//
// Each program keeps a hidden mark of its own in that folder
// (".vornak-casa-" and sixteen hex digits of its computer, account and scan
// folder), renewed while it runs, naming it and listing the names of the
// files it has in hand or took in the last ten minutes, the names that wait
// in its scan folder not taken, and the answers it wrote there (name and
// inode). The mark is written before a file is
// taken. While another program's mark is fresh, a name that program has in
// hand or took lately is not taken, and an answer in the folder that this
// program did not write is neither deleted nor replaced; an answer of a
// name another program has waiting or in hand is not put there (its sales
// program would read it). A mark that has
// not changed for two minutes (its program stopped or gone) holds nothing.
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <vector>

class TSharedAnswerFolder {
 public:
  // How long a taken name stays in the mark.
  static constexpr std::int64_t kTakenMs = 10 * 60 * 1000;
  // A mark unchanged this long (by this program's clock) holds nothing.
  static constexpr std::int64_t kStaleMs = 2 * 60 * 1000;
  // How often a running program writes its mark again.
  static constexpr std::int64_t kRenewMs = 30 * 1000;
  // The most answers a mark keeps (the oldest let go).
  static constexpr std::size_t kMaxAnswers = 2000;
  static constexpr char kMarkPrefix[] = ".vornak-casa-";

  // AFolder: the "Raspuns" beside the scan folder (never made here).
  // AScanFolder names this program's mark; AClockMs: milliseconds of a
  // steady clock (by default the system's).
  TSharedAnswerFolder(QString AFolder, const QString& AScanFolder,
                      std::function<std::int64_t()> AClockMs = {});

  const QString& Folder() const { return FFolder; }
  const QString& MarkName() const { return FMarkName; }
  // What this program is called in its mark and in another's words.
  const QString& Program() const { return FProgram; }

  // Reads the other programs' marks (a folder that is not there has none)
  // and writes this program's when it is due. Once a pass.
  void Look();
  // Another program's fresh mark was there at the last look.
  bool Shared() const { return !FOthers.empty(); }
  // What the other programs with a fresh mark are called.
  QStringList OtherPrograms() const;
  // The other program that has AName in hand or took it lately (as its
  // mark names it), or empty.
  QString HeldByOther(const QString& AName) const;
  // AName in hand from now on, written into the mark before the file is
  // taken. False when the folder's other program has it (also when it
  // claimed it at the same moment) or the mark cannot be written while
  // another program shares the folder.
  bool Claim(const QString& AName);
  // Writes the mark now when a name in hand is not in it yet (claimed
  // while the folder was not there): once the folder is made.
  void Publish();
  // Only the names AListed still lists are in hand (taken ones stay for
  // their ten minutes).
  void KeepInHand(const std::function<bool(const QString&)>& AListed);
  // The names waiting in this program's scan folder that it has seen and
  // not taken (whatever holds them: the register, the other program, a
  // receipt before them): another program about to answer a receipt of
  // such a name leaves its answer out of the folder. Written with the mark
  // the next claim writes, or by PublishWaiting.
  void SetWaiting(std::set<QString> ANames);
  // Writes the mark now when a waiting name is not in it at all, alone or
  // not (once a pass, and before anything is sent).
  void PublishWaiting();
  // The other program that has a file AName waiting or in hand, read from
  // the marks now (an answer of this program's under AName would be read
  // by its sales program), or empty.
  QString WaitingAtOther(const QString& AName);
  // This program's answer under AName was left out of the folder because
  // AOther has a file of that name: the name counts as taken from now on
  // for its ten minutes (the other program does not answer it either
  // meanwhile: this one's sales program may still wait for the name).
  void Withhold(const QString& AName, const QString& AOther);
  struct TWithheld {
    QString Other;
    std::int64_t AtMs = 0;
  };
  // The answers left out of the folder in the last ten minutes, by name.
  std::map<QString, TWithheld> Withheld();
  // An answer of this program's was put in place under AName.
  void NoteAnswer(const QString& AName);
  // Whether the answer under AName is one this program wrote (none there
  // counts as its own: nothing to keep).
  bool AnswerIsOurs(const QString& AName) const;
  // The program whose mark names the answer under AName (that very file)
  // as its own, running or stopped within the last ten minutes; or empty.
  QString AnswerOfOther(const QString& AName) const;
  // The answer under AName is not this program's to delete or replace:
  // another program shares the folder, or one that wrote it stopped
  // lately (its sales program may read it late).
  bool OthersAnswerStands(const QString& AName) const;
  // Processing stopped: the names in hand or taken are let go; the mark
  // stays with the answers this program wrote (a mark with none goes).
  void Leave();

 private:
  struct TOther {
    QString Program;
    std::set<QString> Names;    // in hand or taken lately
    std::set<QString> InHand;
    std::set<QString> Waiting;  // in its scan folder, not taken
    std::map<QString, std::uint64_t> Answers;  // name: inode
    bool Stopped = false;
    // When it was last written, by this program's clock (at first sight,
    // from its age by the wall clock).
    std::int64_t ChangedMs = 0;
    std::int64_t SeenChangedMs = 0;
    std::int64_t MTimeNs = 0;
    std::int64_t Size = -1;
  };
  std::int64_t Now() const;
  // The folder is there, and not another user's link.
  bool FolderThere() const;
  QString Path(const QString& AName) const;
  void ReadOwnMark();
  // A waiting name the written mark does not name.
  bool WaitingUnwritten() const;
  // AStopped: the mark of a program that stopped (its answers only).
  bool WriteMark(bool AStopped = false);
  void ReadOthers();

  QString FFolder;
  QString FMarkName;
  QString FProgram;
  std::function<std::int64_t()> FClockMs;
  std::set<QString> FInHand;
  std::map<QString, std::int64_t> FTaken;            // name -> when
  std::map<QString, std::uint64_t> FAnswers;         // name -> inode
  std::vector<QString> FAnswerOrder;                 // oldest first
  std::map<QString, TOther> FKnown;                  // mark name -> what was read
  std::map<QString, const TOther*> FOthers;          // the fresh ones
  std::set<QString> FWrittenNames;                   // in hand or taken, as last written
  std::set<QString> FWaiting;                        // seen in the scan folder, not taken
  std::set<QString> FWrittenWaiting;                 // as last written
  std::map<QString, TWithheld> FWithheld;
  std::int64_t FWrittenMs = -1;
  bool FOwnRead = false;
  bool FDirty = true;
};
