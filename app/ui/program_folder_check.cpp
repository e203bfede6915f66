#include "app/ui/program_folder_check.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "app/foundation/u_com_helpers.h"
#include "app/foundation/u_settings.h"

namespace {

// The account's name, or its number when it has none.
QString UserName(uid_t AUid) {
  if (const passwd* entry = ::getpwuid(AUid); entry && entry->pw_name && *entry->pw_name)
    return QString::fromLocal8Bit(entry->pw_name);
  return QString::number(AUid);
}

QString HomeFolder(uid_t AUid) {
  if (const passwd* entry = ::getpwuid(AUid); entry && entry->pw_dir && *entry->pw_dir)
    return QFile::decodeName(entry->pw_dir);
  return QStringLiteral("/home/") + UserName(AUid);
}

// The owner of the folder, or of the nearest folder above it that exists.
QString OwnerName(const QString& AFolder) {
  QString path = QDir::cleanPath(AFolder);
  for (;;) {
    struct stat st{};
    if (::stat(QFile::encodeName(path).constData(), &st) == 0) return UserName(st.st_uid);
    const QString up = QFileInfo(path).path();
    if (up == path) return QString();
    path = up;
  }
}

// The program file itself, as the shop would start it.
QString ProgramFile() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? QStringLiteral("vornak") : QFile::decodeName(exe.c_str());
}

QString Quoted(const QString& AName) { return QStringLiteral("„") + AName + QStringLiteral("”"); }

}  // namespace

QString ProgramFolderWriteReason(const QString& AFolder, int AError) {
  const QString user = UserName(::geteuid());
  switch (AError) {
    case EACCES:
    case EPERM: {
      const QString owner = OwnerName(AFolder);
      if (owner.isEmpty() || owner == user)
        return QStringLiteral("utilizatorul %1 nu are drept de scriere în el").arg(Quoted(user));
      return QStringLiteral("utilizatorul %1 nu are drept de scriere în el; folderul este al utilizatorului %2")
          .arg(Quoted(user), Quoted(owner));
    }
    case EROFS:
      return QStringLiteral("discul lui este montat doar pentru citire");
    case ENOSPC:
    case EDQUOT:
      return QStringLiteral("discul este plin");
    case ENOENT:
      return QStringLiteral("folderul nu există");
    case ENOTDIR:
      return QStringLiteral("o parte a căii nu este un folder");
    default:
      return QString::fromLocal8Bit(std::strerror(AError));
  }
}

QString ProgramFolderWayOut(const QString& AFolder, int AError) {
  const uid_t uid = ::geteuid();
  const QString user = UserName(uid);
  const QString owner = OwnerName(AFolder);
  QString text = QStringLiteral(
                     "Ce puteți face:\n"
                     "• porniți Vornak cu variabila VORNAK_PROGRAM_DIR îndreptată spre un folder în care "
                     "utilizatorul %1 poate scrie")
                     .arg(Quoted(user));
  // An example in the user's home, where there is one.
  if (const QString home = HomeFolder(uid); QFileInfo(home).isDir()) {
    const QString mine = QDir(home).filePath(QStringLiteral("vornak"));
    text += QStringLiteral(", de exemplu:\n    mkdir -p %1\n    VORNAK_PROGRAM_DIR=%1 %2\n").arg(mine, ProgramFile());
  } else {
    text += QStringLiteral(" (VORNAK_PROGRAM_DIR=/folderul/ales %1)\n").arg(ProgramFile());
  }
  // The folder's owner can help only where rights are what is missing.
  if (AError != EACCES && AError != EPERM) return text.chopped(1);
  text += owner.isEmpty() || owner == user
              ? QStringLiteral("• sau dați-i utilizatorului %1 drept de scriere în folder:\n"
                               "    chmod -R u+w %2")
                    .arg(Quoted(user), AFolder)
              : QStringLiteral("• sau cereți proprietarului folderului (%1) să i-l dea utilizatorului %2:\n"
                               "    sudo chown -R %3 %4")
                    .arg(Quoted(owner), Quoted(user), user, AFolder);
  return text;
}

QString ProgramFolderNotWritableStartText(const QString& AFolder, int AError) {
  return QStringLiteral(
             "Vornak nu poate porni: nu poate scrie în folderul programului\n%1\n(%2).\n"
             "Acolo își păstrează setările, lista bonurilor trimise, jurnalele și biblioteca casei de "
             "marcat.\n\n")
             .arg(AFolder, ProgramFolderWriteReason(AFolder, AError)) +
         ProgramFolderWayOut(AFolder, AError);
}

std::unique_ptr<QMessageBox> ProgramFolderNotWritableBox(const QString& AFolder, int AError, QWidget* AParent) {
  auto box = std::make_unique<QMessageBox>(AParent);
  box->setIcon(QMessageBox::Critical);
  box->setWindowTitle(QStringLiteral("Vornak"));
  box->setText(QStringLiteral("Vornak nu poate porni: nu poate scrie în folderul programului\n%1\n(%2).")
                   .arg(AFolder, ProgramFolderWriteReason(AFolder, AError)));
  box->setInformativeText(QStringLiteral("Acolo își păstrează setările, lista bonurilor trimise, jurnalele și "
                                         "biblioteca casei de marcat.\n\n") +
                          ProgramFolderWayOut(AFolder, AError));
  box->setStandardButtons(QMessageBox::Ok);
  box->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // Wide enough for a path and a command on one line.
  box->setStyleSheet(QStringLiteral(
      "QLabel#qt_msgbox_label, QLabel#qt_msgbox_informativelabel { min-width: 620px; }"));
  return box;
}

QString SettingsNotSavedText(const std::exception& AError) {
  const auto* os = dynamic_cast<const EOSError*>(&AError);
  const QString folder = QDir::cleanPath(ProgramFolderText());
  if (!os || QDir::cleanPath(QFileInfo(os->FileName()).absolutePath()) != folder)
    return QString::fromUtf8(AError.what());
  return QStringLiteral("Setarea nu a fost salvată: Vornak nu mai poate scrie în folderul programului %1 (%2).\n\n")
             .arg(folder, ProgramFolderWriteReason(folder, os->ErrorCode())) +
         ProgramFolderWayOut(folder, os->ErrorCode());
}
