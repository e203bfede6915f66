#include "tests/ui/ui_child.h"

#include <QApplication>
#include <QFile>
#include <QLocale>
#include <QLockFile>
#include <QMessageBox>
#include <QTest>
#include <QThread>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include <unistd.h>

#include "app/ui/main_window.h"
#include "app/ui/program_folder_check.h"
#include "app/ui/single_instance.h"
#include "app/ui/tray_helper.h"
#include "app/ui/user_runtime_folder.h"
#include "app/widgets/qt_translation.h"
#include "platform/program_folder.h"
#include "tests/ui/ui_fixture.h"

namespace uitest {
namespace {

// Under LC_ALL=ro_RO.UTF-8: the environment's decimal comma reaches the C
// library once the QApplication exists, and creating the main window turns
// numbers back to a decimal point. Exit codes: 0 good, 1 wrong after
// creation, 3 no Romanian locale on the machine, 4 the comma never came.
int RunLocaleChild(int argc, char** argv) {
  locale_t romanian = newlocale(LC_ALL_MASK, "ro_RO.UTF-8", static_cast<locale_t>(nullptr));
  if (!romanian) {
    std::fprintf(stderr, "the ro_RO.UTF-8 locale is not installed\n");
    return 3;
  }
  freelocale(romanian);
  SetUpUiWorld();
  QApplication app(argc, argv);
  char before[32];
  std::snprintf(before, sizeof before, "%.2f", 12.5);
  const QString qtBefore = QLocale().toString(12.5);
  std::printf("before: snprintf %s, QLocale %s\n", before, qPrintable(qtBefore));
  if (std::strcmp(before, "12,50") != 0 || qtBefore != QStringLiteral("12,5")) return 4;

  TMainWindowServices services;
  services.TrayAvailable = [] { return false; };
  services.Arguments = QStringList();
  TForm1 form(std::move(services));
  char after[32];
  std::snprintf(after, sizeof after, "%.2f", 12.5);
  const QString qtAfter = QLocale().toString(12.5);
  std::printf("after: snprintf %s, QLocale %s\n", after, qPrintable(qtAfter));
  return std::strcmp(after, "12.50") == 0 && qtAfter == QStringLiteral("12.5") ? 0 : 1;
}

// Holds the single-instance lock at VORNAK_UI_TEST_LOCK: prints "locked",
// then keeps it until its standard input closes, or for
// VORNAK_UI_TEST_HOLD_MS milliseconds when that is set.
int RunLockHolder() {
  QLockFile lock(qEnvironmentVariable("VORNAK_UI_TEST_LOCK"));
  lock.setStaleLockTime(0);
  if (!lock.tryLock(0)) {
    std::printf("not locked: %d\n", static_cast<int>(lock.error()));
    return 1;
  }
  std::printf("locked\n");
  std::fflush(stdout);
  const int holdMs = qEnvironmentVariableIntValue("VORNAK_UI_TEST_HOLD_MS");
  if (holdMs > 0) {
    QThread::msleep(static_cast<unsigned long>(holdMs));
  } else {
    char buffer[64];
    while (std::fread(buffer, 1, sizeof buffer, stdin) > 0) {
    }
  }
  return 0;
}

// A program's one-instance step over the runtime folders of this user
// under the bases VORNAK_UI_TEST_RUN_BASE ("/run/user") and
// VORNAK_UI_TEST_TMP_BASE ("/tmp") as they are now: prints its role
// ("only", "second", "unprotected") and, when it is the only one, holds
// its locks until stdin closes.
int RunFirstStart() {
  const QStringList folders =
      UserRuntimeFoldersOf(::geteuid(), qEnvironmentVariable("VORNAK_UI_TEST_RUN_BASE"),
                           qEnvironmentVariable("VORNAK_UI_TEST_TMP_BASE"));
  TSingleInstanceOptions options;
  const QStringList locks = SingleInstanceLockPaths(folders);
  options.LockPath = locks.value(0);
  options.OtherLockPaths = locks.mid(1);
  options.RestoreEndpoint = RestoreEndpointPathIn(folders.value(0));
  options.OtherRestoreEndpoints.clear();
  for (const QString& folder : folders.mid(1)) options.OtherRestoreEndpoints.append(RestoreEndpointPathIn(folder));
  options.RestoreWaitMs = 100;
  const TSingleInstance instance = AcquireSingleInstance(options);
  const char* role = instance.Role == TInstanceRole::OnlyInstance     ? "only"
                     : instance.Role == TInstanceRole::SecondInstance ? "second"
                                                                      : "unprotected";
  std::printf("%s\n", role);
  std::fflush(stdout);
  if (instance.Role != TInstanceRole::OnlyInstance) return 0;
  char buffer[64];
  while (std::fread(buffer, 1, sizeof buffer, stdin) > 0) {
  }
  return 0;
}

// Shows the box of a start over a program folder this user cannot write:
// the folder VORNAK_UI_TEST_FOLDER is checked as the program checks it,
// the box's texts go to stdout and its picture to VORNAK_UI_TEST_PICTURE.
// Exit codes: 0 shown, 1 the folder could be written, 2 no picture saved.
int RunProgramFolderBoxChild(int argc, char** argv) {
  // As the program shows it: Qt's own texts in Romanian, nothing else.
  QApplication app(argc, argv);
  InstallQtTranslation();
  const QString folder = qEnvironmentVariable("VORNAK_UI_TEST_FOLDER");
  const int error = platform::FolderWriteError(QFile::encodeName(folder).toStdString());
  if (error == 0) return 1;
  const std::unique_ptr<QMessageBox> box = ProgramFolderNotWritableBox(folder, error);
  box->show();
  if (!QTest::qWaitForWindowExposed(box.get())) return 2;
  QTest::qWait(50);
  std::printf("%s\n%s\n%s\n", qPrintable(box->windowTitle()), qPrintable(box->text()),
              qPrintable(box->informativeText()));
  std::fflush(stdout);
  return box->grab().save(qEnvironmentVariable("VORNAK_UI_TEST_PICTURE"), "PNG") ? 0 : 2;
}

}  // namespace

int RunChild(const char* AMode, int argc, char** argv) {
  if (std::strcmp(AMode, "locale") == 0) return RunLocaleChild(argc, argv);
  if (std::strcmp(AMode, "programfolderbox") == 0) return RunProgramFolderBoxChild(argc, argv);
  if (std::strcmp(AMode, "holdlock") == 0) return RunLockHolder();
  if (std::strcmp(AMode, "firststart") == 0) return RunFirstStart();
  std::fprintf(stderr, "unknown child mode %s\n", AMode);
  return 100;
}

QProcessEnvironment ChildEnvironment(const char* AMode) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QLatin1String(kChildVariable), QLatin1String(AMode));
  return environment;
}

QString TestExecutablePath() {
  return QFile::decodeName(
      QByteArray::fromStdString(std::filesystem::read_symlink("/proc/self/exe").string()));
}

}  // namespace uitest

#include <QTest>

#include <grp.h>
#include <signal.h>
#include <unistd.h>

namespace uitest {

QString ProgramExecutablePath() { return QStringLiteral(VORNAK_PROGRAM_PATH); }

std::unique_ptr<QProcess> StartProgram(const std::filesystem::path& AProgramFolder,
                                       const std::filesystem::path& ARuntimeFolder,
                                       const QStringList& AArguments) {
  auto process = std::make_unique<QProcess>();
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.remove(QLatin1String(kChildVariable));
  environment.insert(QStringLiteral("VORNAK_PROGRAM_DIR"),
                     QString::fromStdString(AProgramFolder.string()));
  environment.insert(QStringLiteral("VORNAK_RUNTIME_DIR"),
                     QString::fromStdString(ARuntimeFolder.string()));
  environment.insert(QStringLiteral("XDG_RUNTIME_DIR"),
                     QString::fromStdString(ARuntimeFolder.string()));
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  process->setProcessEnvironment(environment);
  process->start(ProgramExecutablePath(), AArguments);
  EXPECT_TRUE(process->waitForStarted(30000));
  return process;
}

namespace {

// The process to start runs as AUid (and its group), without other groups.
void RunAsUser(QProcess& AProcess, uid_t AUid) {
  // In the child, between fork and exec.
  AProcess.setChildProcessModifier([AUid] {
    const gid_t gid = static_cast<gid_t>(AUid);
    if (::setgroups(0, nullptr) != 0 || ::setresgid(gid, gid, gid) != 0 || ::setresuid(AUid, AUid, AUid) != 0)
      ::_exit(127);
  });
}

}  // namespace

std::unique_ptr<QProcess> StartProgramAs(uid_t AUid, QProcessEnvironment AEnvironment,
                                         const QStringList& AArguments) {
  auto process = std::make_unique<QProcess>();
  AEnvironment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  process->setProcessEnvironment(AEnvironment);
  RunAsUser(*process, AUid);
  process->start(ProgramExecutablePath(), AArguments);
  EXPECT_TRUE(process->waitForStarted(30000));
  return process;
}

std::unique_ptr<QProcess> StartChildAs(uid_t AUid, const char* AMode,
                                       const QList<QPair<QString, QString>>& AEnvironment) {
  auto process = std::make_unique<QProcess>();
  QProcessEnvironment environment = ChildEnvironment(AMode);
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  for (const auto& [name, value] : AEnvironment) environment.insert(name, value);
  process->setProcessEnvironment(environment);
  RunAsUser(*process, AUid);
  process->start(TestExecutablePath(), {});
  EXPECT_TRUE(process->waitForStarted(30000));
  return process;
}

bool CanStartAsAnotherUser() { return ::geteuid() == 0; }

bool CatchesSigterm(qint64 APid) {
  QFile file(QStringLiteral("/proc/%1/status").arg(APid));
  if (!file.open(QIODevice::ReadOnly)) return false;
  const QByteArray status = file.readAll();
  const qsizetype at = status.indexOf("SigCgt:");
  if (at < 0) return false;
  const QByteArray mask = status.mid(at + 7, status.indexOf('\n', at) - at - 7).trimmed();
  bool ok = false;
  const qulonglong bits = mask.toULongLong(&ok, 16);
  return ok && ((bits >> (SIGTERM - 1)) & 1ULL);
}

std::unique_ptr<QProcess> StartChild(const char* AMode,
                                     const QList<QPair<QString, QString>>& AEnvironment) {
  auto process = std::make_unique<QProcess>();
  QProcessEnvironment environment = ChildEnvironment(AMode);
  for (const auto& [name, value] : AEnvironment) environment.insert(name, value);
  process->setProcessEnvironment(environment);
  process->start(TestExecutablePath(), {});
  EXPECT_TRUE(process->waitForStarted(30000));
  return process;
}

bool WaitForEnd(QProcess& AProcess, int AMs) {
  return QTest::qWaitFor([&] { return AProcess.state() == QProcess::NotRunning; }, AMs);
}

bool WaitForLine(QProcess& AProcess, const QByteArray& ALine, int AMs) {
  bool found = false;
  static_cast<void>(QTest::qWaitFor(
      [&] {
        while (AProcess.canReadLine())
          if (AProcess.readLine().trimmed() == ALine) return found = true;
        return AProcess.state() == QProcess::NotRunning;
      },
      AMs));
  return found;
}

}  // namespace uitest
