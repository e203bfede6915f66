#pragma once
// The folder picker of the scan folder's choice. The folder may lie on a
// share that stops answering, and a call that looks up a path there waits
// until it answers again, maybe for good: Qt's own dialog makes such calls
// on the window's thread for every path typed, completed or shown, and the
// window then freezes. This picker makes none there: each path it opens or
// is given as the choice is looked at on a look thread of its own
// (TScanFolderLook's Run, with its "does not answer" limit), the window
// waiting for nothing meanwhile. A path that does not answer is said in the
// dialog and is neither opened nor chosen; what was open stays open.
//
// What it shows of a folder: its folders, and the links in it (where a
// link leads is looked at only when it is opened or chosen); names that
// begin with a dot are left out (typed, they open like any other).
#include "app/foundation/utils_ex.h"
#include "app/services/intake/scan_folder_look.h"

#include <QDialog>
#include <QFutureWatcher>
#include <QString>
#include <QStringList>

#include <memory>

class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;

// What one look at a folder found.
struct TFolderListing {
  enum class TKind {
    fkFolder,        // a folder; Folders and Links list it
    fkUnreadable,    // a folder whose names cannot be read (it may be chosen)
    fkMissing,       // nothing there, or a path the account may not follow
    fkNotFolder,     // something other than a folder
    fkNotAnswering,  // the look waits on a path that does not answer
  };
  TKind Kind = TKind::fkMissing;
  QString Folder;
  QStringList Folders;  // sorted, as shown
  QStringList Links;    // sorted, as shown
  int Error = 0;        // the call's errno where one failed
  QString Waiting;      // where the look waits, for fkNotAnswering

  bool Opens() const { return Kind == TKind::fkFolder || Kind == TKind::fkUnreadable; }
};

// Looks at AFolder (absolute, clean) and lists it, on the calling thread;
// AAnswered is called after each call that answered (a look thread's
// ScanFolderLookAnswered, so that a long folder is never taken for one that
// does not answer).
TFolderListing ListFolderForPicker(const QString& AFolder, const std::function<void()>& AAnswered);

class TAnsweringFolderDialog : public QDialog {
  Q_OBJECT

 public:
  // Opens AStartFolder (the home folder when it is empty; its parent when
  // it does not exist, one level up only; the home folder when neither
  // opens: the dialog then says why). ANotAnsweringMs: how long a call may
  // wait before its path is said not to answer.
  TAnsweringFolderDialog(QWidget* AParent, const QString& ATitle, const QString& AStartFolder,
                         int ANotAnsweringMs = TScanFolderLook::kNotAnsweringMs);
  ~TAnsweringFolderDialog() override;

  // The folder open now (empty before the first look has answered).
  QString CurrentFolder() const { return FCurrent; }
  // The folder chosen, once the dialog is accepted.
  QString ChosenFolder() const { return FChosen; }
  // A look runs now (the controls but "Anulează" wait for it).
  bool Looking() const { return FLooking; }

  QLabel* CurrentLabel = nullptr;   // "Caută în:" the folder open
  QPushButton* UpButton = nullptr;
  QPushButton* HomeButton = nullptr;
  QListWidget* FolderList = nullptr;
  QLineEdit* PathEdit = nullptr;    // "Folder:" typed or selected
  QLabel* MessageLabel = nullptr;
  QPushButton* ChooseButton = nullptr;
  QPushButton* CancelButton = nullptr;

  // What the dialog says of a path that did not open or cannot be chosen.
  static QString NotAnsweringText(const QString& APath);
  static QString ListingText(const TFolderListing& AListing);

 private:
  enum class TPurpose { lpStart, lpOpen, lpChoose };
  // A path as the user wrote it: "~" for the home folder, a relative path
  // inside the folder open.
  QString PathOf(const QString& ATyped) const;
  void Look(const QString& APath, TPurpose APurpose);
  void Looked(const TFolderListing& AListing);
  void ShowFolder(const TFolderListing& AListing);
  void Say(const QString& AText, bool AError);
  void SetLooking(bool ALooking);
  void ItemSelected();
  void ItemOpened(QListWidgetItem* AItem);

  std::shared_ptr<TScanFolderLook> FLook;
  int FNotAnsweringMs;
  QFutureWatcher<TFolderListing> FWatcher;
  TPurpose FPurpose = TPurpose::lpStart;
  bool FLooking = false;
  bool FHomeTried = false;
  bool FParentTried = false;
  QString FCurrent;
  QString FChosen;
  QString FStartProblem;
};

// The picker of the windows that choose a folder which may not answer.
std::shared_ptr<IFolderPicker> AnsweringFolderPicker(int ANotAnsweringMs = TScanFolderLook::kNotAnsweringMs);
