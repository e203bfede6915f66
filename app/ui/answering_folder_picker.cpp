#include "app/ui/answering_folder_picker.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPromise>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <cerrno>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

void SortNames(QStringList& ANames) {
  std::sort(ANames.begin(), ANames.end(), [](const QString& A, const QString& B) {
    const int byCase = A.compare(B, Qt::CaseInsensitive);
    return byCase != 0 ? byCase < 0 : A < B;
  });
}

}  // namespace

TFolderListing ListFolderForPicker(const QString& AFolder, const std::function<void()>& AAnswered) {
  TFolderListing listing;
  listing.Folder = AFolder;
  const QByteArray path = QFile::encodeName(AFolder);
  struct stat st {};
  if (::stat(path.constData(), &st) != 0) {
    listing.Error = errno;
    listing.Kind = TFolderListing::TKind::fkMissing;
    return listing;
  }
  AAnswered();
  if (!S_ISDIR(st.st_mode)) {
    listing.Kind = TFolderListing::TKind::fkNotFolder;
    return listing;
  }
  DIR* dir = ::opendir(path.constData());
  if (!dir) {
    listing.Error = errno;
    listing.Kind = TFolderListing::TKind::fkUnreadable;
    return listing;
  }
  AAnswered();
  listing.Kind = TFolderListing::TKind::fkFolder;
  while (const dirent* entry = ::readdir(dir)) {
    AAnswered();
    if (entry->d_name[0] == '.') continue;
    unsigned char type = entry->d_type;
    // Where the folder does not tell an entry's kind, the entry itself is
    // looked at (never where a link leads: that may be a share that hangs).
    if (type == DT_UNKNOWN) {
      struct stat entrySt {};
      if (::fstatat(::dirfd(dir), entry->d_name, &entrySt, AT_SYMLINK_NOFOLLOW) == 0)
        type = S_ISDIR(entrySt.st_mode) ? DT_DIR : S_ISLNK(entrySt.st_mode) ? DT_LNK : DT_REG;
      AAnswered();
    }
    if (type == DT_DIR)
      listing.Folders << QFile::decodeName(entry->d_name);
    else if (type == DT_LNK)
      listing.Links << QFile::decodeName(entry->d_name);
  }
  ::closedir(dir);
  SortNames(listing.Folders);
  SortNames(listing.Links);
  return listing;
}

TAnsweringFolderDialog::TAnsweringFolderDialog(QWidget* AParent, const QString& ATitle,
                                               const QString& AStartFolder, int ANotAnsweringMs)
    : QDialog(AParent), FNotAnsweringMs(ANotAnsweringMs) {
  // A look thread of the picker's own: a path that does not answer here
  // never holds the looks at the scan folder (the main page, the API).
  FLook = WindowFolderLook(ANotAnsweringMs);

  if (!ATitle.isEmpty()) setWindowTitle(ATitle);
  auto* layout = new QVBoxLayout(this);
  auto* top = new QHBoxLayout();
  top->addWidget(new QLabel(QStringLiteral("Caută în:"), this));
  CurrentLabel = new QLabel(this);
  CurrentLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
  CurrentLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  top->addWidget(CurrentLabel, 1);
  UpButton = new QPushButton(style()->standardIcon(QStyle::SP_FileDialogToParent), QStringLiteral("Sus"), this);
  HomeButton =
      new QPushButton(style()->standardIcon(QStyle::SP_DirHomeIcon), QStringLiteral("Folderul personal"), this);
  top->addWidget(UpButton);
  top->addWidget(HomeButton);
  layout->addLayout(top);

  FolderList = new QListWidget(this);
  FolderList->setSelectionMode(QAbstractItemView::SingleSelection);
  FolderList->setIconSize(QSize(16, 16));
  layout->addWidget(FolderList, 1);

  auto* pathRow = new QHBoxLayout();
  pathRow->addWidget(new QLabel(QStringLiteral("Folder:"), this));
  PathEdit = new QLineEdit(this);
  PathEdit->setToolTip(QStringLiteral("Scrieți calea unui folder și apăsați Enter pentru a-l deschide."));
  pathRow->addWidget(PathEdit, 1);
  layout->addLayout(pathRow);

  MessageLabel = new QLabel(this);
  MessageLabel->setWordWrap(true);
  MessageLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(MessageLabel);

  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  ChooseButton = new QPushButton(QStringLiteral("&Alege"), this);
  CancelButton = new QPushButton(QStringLiteral("Anulează"), this);
  buttons->addWidget(ChooseButton);
  buttons->addWidget(CancelButton);
  layout->addLayout(buttons);
  // Enter in the path opens it; no button takes it.
  for (QPushButton* button : {UpButton, HomeButton, ChooseButton, CancelButton}) {
    button->setAutoDefault(false);
    button->setDefault(false);
  }

  connect(PathEdit, &QLineEdit::returnPressed, this, [this] { Look(PathOf(PathEdit->text()), TPurpose::lpOpen); });
  connect(ChooseButton, &QPushButton::clicked, this,
          [this] { Look(PathOf(PathEdit->text()), TPurpose::lpChoose); });
  connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
  connect(UpButton, &QPushButton::clicked, this, [this] {
    if (!FCurrent.isEmpty() && FCurrent != QStringLiteral("/"))
      Look(QDir::cleanPath(FCurrent + QStringLiteral("/..")), TPurpose::lpOpen);
  });
  connect(HomeButton, &QPushButton::clicked, this, [this] { Look(QDir::homePath(), TPurpose::lpOpen); });
  connect(FolderList, &QListWidget::itemSelectionChanged, this, &TAnsweringFolderDialog::ItemSelected);
  connect(FolderList, &QListWidget::itemActivated, this, &TAnsweringFolderDialog::ItemOpened);
  connect(&FWatcher, &QFutureWatcherBase::finished, this, [this] {
    if (FWatcher.future().resultCount() > 0) Looked(FWatcher.result());
  });

  resize(660, 440);
  const QString start = AStartFolder.isEmpty() ? QDir::homePath() : QDir::cleanPath(AStartFolder);
  FHomeTried = start == QDir::homePath();
  FParentTried = FHomeTried;
  Look(start, TPurpose::lpStart);
}

TAnsweringFolderDialog::~TAnsweringFolderDialog() {
  FWatcher.disconnect(this);
  LetGoOfWindowFolderLook(std::move(FLook));
}

QString TAnsweringFolderDialog::NotAnsweringText(const QString& APath) {
  return FolderNotAnsweringText(APath) +
         QStringLiteral(", așa că nu poate fi deschis sau ales. Alegeți alt folder sau reveniți după ce "
                        "răspunde din nou.");
}

QString TAnsweringFolderDialog::ListingText(const TFolderListing& AListing) {
  const QString& path = AListing.Folder;
  switch (AListing.Kind) {
    case TFolderListing::TKind::fkNotAnswering:
      return NotAnsweringText(AListing.Waiting.isEmpty() ? path : AListing.Waiting);
    case TFolderListing::TKind::fkMissing:
      if (AListing.Error == ENOENT || AListing.Error == ENOTDIR)
        return QStringLiteral("Folderul %1 nu există.").arg(path);
      if (AListing.Error == EACCES)
        return QStringLiteral("Folderul %1 nu poate fi deschis: contul acesta nu are drept de acces acolo.")
            .arg(path);
      return QStringLiteral("Folderul %1 nu poate fi deschis (cod de eroare %2).").arg(path).arg(AListing.Error);
    case TFolderListing::TKind::fkNotFolder:
      return QStringLiteral("%1 nu este un folder.").arg(path);
    case TFolderListing::TKind::fkUnreadable:
      if (AListing.Error == EACCES)
        return QStringLiteral(
                   "Conținutul folderului %1 nu poate fi citit: contul acesta nu are drept de citire acolo. "
                   "Folderul poate fi ales totuși.")
            .arg(path);
      return QStringLiteral("Conținutul folderului %1 nu poate fi citit (cod de eroare %2). Folderul poate fi "
                            "ales totuși.")
          .arg(path)
          .arg(AListing.Error);
    case TFolderListing::TKind::fkFolder:
      break;
  }
  return QString();
}

QString TAnsweringFolderDialog::PathOf(const QString& ATyped) const {
  if (ATyped.isEmpty()) return FCurrent.isEmpty() ? QDir::homePath() : FCurrent;
  QString typed = ATyped;
  if (typed == QStringLiteral("~") || typed.startsWith(QStringLiteral("~/")))
    typed = QDir::homePath() + typed.mid(1);
  const QString base = FCurrent.isEmpty() ? QDir::homePath() : FCurrent;
  return QDir::cleanPath(QDir::isAbsolutePath(typed) ? typed : base + QLatin1Char('/') + typed);
}

void TAnsweringFolderDialog::Look(const QString& APath, TPurpose APurpose) {
  if (FLooking) return;
  FPurpose = APurpose;
  SetLooking(true);
  Say((APurpose == TPurpose::lpChoose ? QStringLiteral("Se verifică folderul %1…")
                                      : QStringLiteral("Se deschide folderul %1…"))
          .arg(APath),
      false);
  auto promise = std::make_shared<QPromise<TFolderListing>>();
  FWatcher.setFuture(promise->future());
  promise->start();
  // The window waits for nothing: the answer comes once the look has ended
  // or its path does not answer.
  auto found = std::make_shared<TFolderListing>();
  RunWithoutWaiting(
      FLook, APath, [found, path = APath] { *found = ListFolderForPicker(path, [] { ScanFolderLookAnswered(); }); },
      kWindowFolderWaitMs, [promise, found, path = APath](bool AEnded, const TScanFolderAnswer& AWhy) {
        TFolderListing listing;
        if (AEnded) {
          listing = *found;
        } else {
          listing.Kind = TFolderListing::TKind::fkNotAnswering;
          listing.Folder = path;
          listing.Waiting = AWhy.Waiting.isEmpty() ? path : AWhy.Waiting;
        }
        promise->addResult(listing);
        promise->finish();
      });
}

void TAnsweringFolderDialog::Looked(const TFolderListing& AListing) {
  SetLooking(false);
  switch (FPurpose) {
    case TPurpose::lpStart:
      if (AListing.Opens()) {
        ShowFolder(AListing);
        if (!FStartProblem.isEmpty()) Say(FStartProblem, true);
      } else if (!FParentTried && AListing.Kind == TFolderListing::TKind::fkMissing &&
                 (AListing.Error == ENOENT || AListing.Error == ENOTDIR) && AListing.Folder != QStringLiteral("/")) {
        // A folder not made yet (one the window makes when it is used):
        // the folder it would be made in, one level up only.
        FParentTried = true;
        const QString parent = QDir::cleanPath(AListing.Folder + QStringLiteral("/.."));
        FHomeTried = parent == QDir::homePath();
        Look(parent, TPurpose::lpStart);
      } else if (!FHomeTried) {
        // Never left without a folder open: the home folder, and why.
        FHomeTried = true;
        FStartProblem = ListingText(AListing) + QStringLiteral(" Alegerea începe în folderul personal.");
        Look(QDir::homePath(), TPurpose::lpStart);
      } else {
        Say((FStartProblem.isEmpty() ? QString() : FStartProblem + QLatin1Char(' ')) + ListingText(AListing),
            true);
      }
      return;
    case TPurpose::lpOpen:
      if (AListing.Opens())
        ShowFolder(AListing);
      else
        Say(ListingText(AListing), true);
      return;
    case TPurpose::lpChoose:
      if (AListing.Opens()) {
        FChosen = AListing.Folder;
        accept();
      } else {
        Say(ListingText(AListing), true);
      }
      return;
  }
}

void TAnsweringFolderDialog::ShowFolder(const TFolderListing& AListing) {
  FCurrent = AListing.Folder;
  CurrentLabel->setText(FCurrent);
  CurrentLabel->setToolTip(FCurrent);
  FolderList->clear();
  const QIcon folderIcon = style()->standardIcon(QStyle::SP_DirIcon);
  const QIcon linkIcon = style()->standardIcon(QStyle::SP_DirLinkIcon);
  const auto add = [&](const QStringList& ANames, const QIcon& AIcon) {
    for (const QString& name : ANames) {
      auto* item = new QListWidgetItem(AIcon, name, FolderList);
      item->setData(Qt::UserRole, QDir::cleanPath(FCurrent + QLatin1Char('/') + name));
    }
  };
  add(AListing.Folders, folderIcon);
  add(AListing.Links, linkIcon);
  PathEdit->setText(FCurrent);
  Say(ListingText(AListing), true);
}

void TAnsweringFolderDialog::Say(const QString& AText, bool AError) {
  MessageLabel->setText(AText);
  MessageLabel->setStyleSheet(AError ? QStringLiteral("color: #B3261E;") : QStringLiteral("color: #555555;"));
}

void TAnsweringFolderDialog::SetLooking(bool ALooking) {
  FLooking = ALooking;
  for (QWidget* control : std::initializer_list<QWidget*>{UpButton, HomeButton, FolderList, ChooseButton})
    control->setEnabled(!ALooking);
  PathEdit->setReadOnly(ALooking);
}

void TAnsweringFolderDialog::ItemSelected() {
  const QList<QListWidgetItem*> selected = FolderList->selectedItems();
  if (!selected.isEmpty()) PathEdit->setText(selected.first()->data(Qt::UserRole).toString());
}

void TAnsweringFolderDialog::ItemOpened(QListWidgetItem* AItem) {
  if (AItem) Look(AItem->data(Qt::UserRole).toString(), TPurpose::lpOpen);
}

namespace {

class TAnsweringFolderPicker final : public IFolderPicker {
 public:
  explicit TAnsweringFolderPicker(int ANotAnsweringMs) : FNotAnsweringMs(ANotAnsweringMs) {}
  bool LooksAtStartFolder() const override { return true; }
  bool PickFolder(const QString& ATitle, const QString& AStartFolder, QString& APath) override {
    APath.clear();
    // Owned by the active window, in front of it.
    TAnsweringFolderDialog dialog(QApplication::activeWindow(), ATitle, AStartFolder, FNotAnsweringMs);
    if (dialog.exec() != QDialog::Accepted) return false;
    APath = dialog.ChosenFolder();
    return !APath.isEmpty();
  }

 private:
  int FNotAnsweringMs;
};

}  // namespace

std::shared_ptr<IFolderPicker> AnsweringFolderPicker(int ANotAnsweringMs) {
  return std::make_shared<TAnsweringFolderPicker>(ANotAnsweringMs);
}
