// One instance per user: the single-instance step in-process, and the
// built program started while an instance runs.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include <QLocalServer>
#include <QLocalSocket>
#include <QTest>
#include <QWidget>

#include "app/ui/single_instance.h"
#include "app/ui/tray_helper.h"
#include "app/ui/user_runtime_folder.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/ui_child.h"
#include "tests/ui/ui_fixture.h"

namespace uitest {
namespace {
namespace VORNAK_UNITY_ID {

// A listener standing for a running instance's restore endpoint: records
// what arrives.
class TRecordingEndpoint {
 public:
  explicit TRecordingEndpoint(const QString& APath) {
    const QString socket = RestoreSocketPath(APath);
    QLocalServer::removeServer(socket);
    EXPECT_TRUE(FServer.listen(socket)) << socket.toStdString() << ": " << FServer.errorString().toStdString();
    QObject::connect(&FServer, &QLocalServer::newConnection, [this] {
      while (QLocalSocket* socket = FServer.nextPendingConnection())
        QObject::connect(socket, &QLocalSocket::readyRead,
                         [this, socket] { Received += socket->readAll(); });
    });
  }
  QByteArray Received;

 private:
  QLocalServer FServer;
};

class SingleInstanceTest : public ::testing::Test {
 protected:
  QString LockPath() const { return QString::fromStdString((Folder / "instance.lock").string()); }
  QString EndpointPath() const { return QString::fromStdString((Folder / "endpoint").string()); }
  std::unique_ptr<QProcess> StartHolder(int AHoldMs = 0) {
    QList<QPair<QString, QString>> environment{{"VORNAK_UI_TEST_LOCK", LockPath()}};
    if (AHoldMs > 0) environment.append({"VORNAK_UI_TEST_HOLD_MS", QString::number(AHoldMs)});
    auto holder = StartChild("holdlock", environment);
    EXPECT_TRUE(WaitForLine(*holder, "locked"));
    return holder;
  }
  TSingleInstanceOptions Options() const {
    TSingleInstanceOptions options;
    options.LockPath = LockPath();
    options.RestoreEndpoint = EndpointPath();
    options.RestoreWaitMs = 100;
    // This folder's lock and endpoint alone.
    options.OtherLockPaths.clear();
    options.OtherRestoreEndpoints.clear();
    return options;
  }

  testsupport::TempDir Dir;
  std::filesystem::path Folder = Dir.path();
};

TEST(UpdateRestartArgument, CountsInAnyCase) {
  EXPECT_TRUE(HasUpdateRestartArgument({"UPDATE_RESTART"}));
  EXPECT_TRUE(HasUpdateRestartArgument({"AUTO_START_REZIDENT", "update_restart"}));
  EXPECT_TRUE(HasUpdateRestartArgument({"Update_Restart"}));
  EXPECT_FALSE(HasUpdateRestartArgument({"UPDATE_RESTART2", "UPDATE", ""}));
  EXPECT_FALSE(HasUpdateRestartArgument({}));
}

TEST_F(SingleInstanceTest, FirstInstanceTakesTheLockAtOnceAlsoAfterAnUpdate) {
  for (const bool update : {false, true}) {
    TSingleInstanceOptions options = Options();
    options.UpdateRestart = update;
    TRecordingEndpoint endpoint(EndpointPath());
    const TSingleInstance instance = AcquireSingleInstance(options);
    EXPECT_EQ(instance.Role, TInstanceRole::OnlyInstance);
    ASSERT_TRUE(instance.Lock);
    EXPECT_TRUE(instance.Lock->isLocked());
    QTest::qWait(20);
    EXPECT_TRUE(endpoint.Received.isEmpty());
  }
  EXPECT_EQ(SingleInstanceLockPath(),
            QString::fromStdString((UiWorld().RuntimeFolder /
                                    "MyApp_SingleInstance_{D7B6B2F1-7B2C-4C5A-9B0E-0D7B3E7ED111}.lock")
                                       .string()));
}

TEST_F(SingleInstanceTest, UpdateRestartGivesUpAfterItsLimitAndSendsTheRequest) {
  auto holder = StartHolder();
  TRecordingEndpoint endpoint(EndpointPath());
  TSingleInstanceOptions options = Options();
  options.UpdateRestart = true;
  options.UpdateRestartWaitMs = 300;
  const TSingleInstance instance = AcquireSingleInstance(options);
  EXPECT_EQ(instance.Role, TInstanceRole::SecondInstance);
  EXPECT_FALSE(instance.Lock);
  EXPECT_TRUE(QTest::qWaitFor([&] { return endpoint.Received == "32769\n"; }, 10000))
      << endpoint.Received.toStdString();
  holder->closeWriteChannel();
  EXPECT_TRUE(WaitForEnd(*holder));
}

TEST_F(SingleInstanceTest, UpdateRestartGoesOnWhenTheHolderEnds) {
  auto holder = StartHolder(300);
  TRecordingEndpoint endpoint(EndpointPath());
  TSingleInstanceOptions options = Options();
  options.UpdateRestart = true;
  options.UpdateRestartWaitMs = 60000;
  const TSingleInstance instance = AcquireSingleInstance(options);
  EXPECT_EQ(instance.Role, TInstanceRole::OnlyInstance);
  EXPECT_TRUE(WaitForEnd(*holder));
  EXPECT_TRUE(endpoint.Received.isEmpty());
}

TEST_F(SingleInstanceTest, LockOfAKilledHolderIsTakenAtOnce) {
  auto holder = StartHolder();
  ::kill(static_cast<pid_t>(holder->processId()), SIGKILL);
  ASSERT_TRUE(WaitForEnd(*holder));
  ASSERT_TRUE(std::filesystem::exists(Folder / "instance.lock"));
  const TSingleInstance instance = AcquireSingleInstance(Options());
  EXPECT_EQ(instance.Role, TInstanceRole::OnlyInstance);
}

TEST_F(SingleInstanceTest, OtherLockErrorsStartUnprotected) {
  TRecordingEndpoint endpoint(EndpointPath());
  TSingleInstanceOptions options = Options();
  options.LockPath = QString::fromStdString((Folder / "missing" / "instance.lock").string());
  const TSingleInstance instance = AcquireSingleInstance(options);
  EXPECT_EQ(instance.Role, TInstanceRole::Unprotected);
  EXPECT_FALSE(instance.Lock);
  QTest::qWait(20);
  EXPECT_TRUE(endpoint.Received.isEmpty());
}

// The built program started while this process holds the lock over a
// hidden window with the restore endpoint.
TEST(SecondProgramStart, HandsOverToTheRunningInstance) {
  const TSingleInstance instance = AcquireSingleInstance({});
  ASSERT_EQ(instance.Role, TInstanceRole::OnlyInstance);
  QWidget form;
  TTrayHelper tray;
  tray.SetTrayAvailability([] { return true; });
  tray.Install(&form, QStringLiteral("Vornak"));
  tray.ToTray();
  ASSERT_FALSE(form.isVisible());

  testsupport::TempDir programFolder;
  auto program = StartProgram(programFolder.path(), UiWorld().RuntimeFolder);
  // It ends without starting anything of its own: no libraries deployed,
  // nothing written to its folder.
  ASSERT_TRUE(WaitForEnd(*program, 30000));
  const QByteArray errors = program->readAllStandardError();
  EXPECT_EQ(program->exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program->exitCode(), 0) << errors.toStdString();
  EXPECT_FALSE(errors.contains("[DLLDeploy]")) << errors.toStdString();
  EXPECT_TRUE(QTest::qWaitFor([&] { return form.isVisible(); }, 10000));
  EXPECT_TRUE(std::filesystem::is_empty(programFolder.path()));

  // No listener: the second start ends as quietly.
  tray.Uninstall();
  auto quiet = StartProgram(programFolder.path(), UiWorld().RuntimeFolder);
  ASSERT_TRUE(WaitForEnd(*quiet, 30000));
  EXPECT_EQ(quiet->exitCode(), 0);
  EXPECT_TRUE(std::filesystem::is_empty(programFolder.path()));
}

// The runtime folder is the user's alone: "/run/user/<uid>" where it is the
// user's private folder, else "/tmp/vornak-<uid>" made private, else none.
TEST(UserRuntimeFolder, TheSessionFolderWhereItIsTheUsersElseOneOfItsOwnInTmp) {
  testsupport::TempDir run, tmp;
  const QString runBase = QString::fromStdString(run.path().string());
  const QString tmpBase = QString::fromStdString(tmp.path().string());
  const uid_t uid = ::geteuid();
  const auto session = run.path() / std::to_string(uid);
  const auto own = tmp.path() / ("vornak-" + std::to_string(uid));
  const QString sessionText = QString::fromStdString(session.string());
  const QString ownText = QString::fromStdString(own.string());
  struct TCase {
    const char* Name;
    std::function<void()> Prepare;
    QString Expected;
  };
  const auto folder = [](const std::filesystem::path& APath, mode_t AMode) {
    std::filesystem::create_directory(APath);
    ::chmod(APath.c_str(), AMode);
  };
  const TCase cases[] = {
      {"the session folder", [&] { folder(session, 0700); }, sessionText},
      {"no session folder: one in tmp, made", [] {}, ownText},
      {"a session folder open to others", [&] { folder(session, 0755); }, ownText},
      {"a session folder that is a link",
       [&] {
         folder(run.path() / "elsewhere", 0700);
         std::filesystem::create_directory_symlink(run.path() / "elsewhere", session);
       },
       ownText},
      {"the one in tmp made before", [&] { folder(own, 0700); }, ownText},
      {"the one in tmp open to others", [&] { folder(own, 0777); }, QString()},
      {"the one in tmp a link",
       [&] {
         folder(tmp.path() / "elsewhere", 0700);
         std::filesystem::create_directory_symlink(tmp.path() / "elsewhere", own);
       },
       QString()},
      {"the one in tmp a file", [&] { testsupport::WriteFileBytes(own, "x"); }, QString()},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    for (const auto& base : {run.path(), tmp.path()})
      for (const auto& entry : std::filesystem::directory_iterator(base)) std::filesystem::remove_all(entry.path());
    c.Prepare();
    EXPECT_EQ(UserRuntimeFolderOf(uid, runBase, tmpBase), c.Expected);
    if (c.Expected == ownText) {
      struct stat st{};
      ASSERT_EQ(::lstat(own.c_str(), &st), 0);
      EXPECT_TRUE(S_ISDIR(st.st_mode));
      EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
  }
  // Another user's folder in tmp (this user can hand one over as root).
  if (::geteuid() == 0) {
    std::filesystem::remove_all(own);
    folder(own, 0700);
    ASSERT_EQ(::chown(own.c_str(), 65534, 65534), 0);
    EXPECT_TRUE(UserRuntimeFolderOf(uid, runBase, tmpBase).isEmpty());
  }
}

// One program per user wherever its runtime folder is: a start made while
// "/run/user/<uid>" did not exist (at boot, before the user's first logon)
// and one made after it appeared find each other, and the other way round
// (the folder gone at a logout). The second start is a second instance and
// its restore request reaches the first where that one listens.
TEST(SingleInstanceAcrossRuntimeFolders, ASecondStartFindsTheFirstWhetherTheSessionFolderCameBeforeOrAfterIt) {
  const uid_t uid = ::geteuid();
  for (const bool sessionFolderFirst : {false, true}) {
    SCOPED_TRACE(sessionFolderFirst ? "the session folder there at the first start, gone at the second"
                                    : "the session folder made after the first start");
    testsupport::TempDir run, tmp;
    const QString runBase = QString::fromStdString(run.path().string());
    const QString tmpBase = QString::fromStdString(tmp.path().string());
    const auto session = run.path() / std::to_string(uid);
    const auto makeSession = [&] {
      std::filesystem::create_directory(session);
      ::chmod(session.c_str(), 0700);
    };
    if (sessionFolderFirst) makeSession();
    const QStringList firstFolders = UserRuntimeFoldersOf(uid, runBase, tmpBase);
    ASSERT_EQ(firstFolders.size(), sessionFolderFirst ? 2 : 1);
    // The first start listens in each of its runtime folders (as the
    // program's notification-area helper does).
    std::vector<std::unique_ptr<TRecordingEndpoint>> endpoints;
    for (const QString& folder : firstFolders)
      endpoints.push_back(std::make_unique<TRecordingEndpoint>(RestoreEndpointPathIn(folder)));
    const auto restored = [&] {
      return std::any_of(endpoints.begin(), endpoints.end(),
                         [](const auto& AEndpoint) { return AEndpoint->Received == "32769\n"; });
    };
    auto first = StartChild("firststart", {{"VORNAK_UI_TEST_RUN_BASE", runBase}, {"VORNAK_UI_TEST_TMP_BASE", tmpBase}});
    ASSERT_TRUE(WaitForLine(*first, "only"));
    if (sessionFolderFirst)
      std::filesystem::remove_all(session);
    else
      makeSession();

    const QStringList folders = UserRuntimeFoldersOf(uid, runBase, tmpBase);
    const QStringList locks = SingleInstanceLockPaths(folders);
    TSingleInstanceOptions options;
    options.LockPath = locks.value(0);
    options.OtherLockPaths = locks.mid(1);
    options.RestoreEndpoint = RestoreEndpointPathIn(folders.value(0));
    options.OtherRestoreEndpoints.clear();
    for (const QString& folder : folders.mid(1)) options.OtherRestoreEndpoints.append(RestoreEndpointPathIn(folder));
    options.RestoreWaitMs = 100;
    {
      const TSingleInstance second = AcquireSingleInstance(options);
      EXPECT_EQ(second.Role, TInstanceRole::SecondInstance);
      EXPECT_FALSE(second.Lock);
    }
    EXPECT_TRUE(QTest::qWaitFor(restored, 10000));

    // The first ends: a start then is the only one, holding every lock.
    first->closeWriteChannel();
    ASSERT_TRUE(WaitForEnd(*first, 30000));
    const TSingleInstance next = AcquireSingleInstance(options);
    EXPECT_EQ(next.Role, TInstanceRole::OnlyInstance);
    EXPECT_EQ(next.OtherLocks.size(), static_cast<std::size_t>(folders.size() - 1));
  }
}

// What the session's environment says changes nothing: the lock and the
// endpoint are where they are for the user.
TEST(UserRuntimeFolder, TheEnvironmentOfTheSessionChangesNothing) {
  struct TSaved {
    const char* Name;
    QByteArray Value;
    bool Set;
  };
  std::vector<TSaved> saved;
  for (const char* name : {kRuntimeDirVariable, "XDG_RUNTIME_DIR", "TMPDIR"})
    saved.push_back({name, qgetenv(name), qEnvironmentVariableIsSet(name)});
  struct TRestore {
    std::vector<TSaved>& Saved;
    ~TRestore() {
      for (const TSaved& s : Saved) s.Set ? qputenv(s.Name, s.Value) : qunsetenv(s.Name);
    }
  } restore{saved};
  qunsetenv(kRuntimeDirVariable);
  testsupport::TempDir a, b;
  ::chmod(a.path().c_str(), 0700);
  ::chmod(b.path().c_str(), 0700);

  qputenv("XDG_RUNTIME_DIR", QByteArray(a.path().c_str()));
  qputenv("TMPDIR", QByteArray(a.path().c_str()));
  const QString folder = UserRuntimeFolder();
  ASSERT_FALSE(folder.isEmpty());
  const QString uid = QString::number(::geteuid());
  EXPECT_TRUE(folder == QStringLiteral("/run/user/") + uid || folder == QStringLiteral("/tmp/vornak-") + uid)
      << folder.toStdString();
  const QString lock = SingleInstanceLockPath();
  const QString endpoint = RestoreEndpointPath();
  EXPECT_EQ(lock, folder + QStringLiteral("/MyApp_SingleInstance_{D7B6B2F1-7B2C-4C5A-9B0E-0D7B3E7ED111}.lock"));
  EXPECT_EQ(endpoint, folder + QStringLiteral("/MyApp.TrayMsg.{D7B6B2F1-7B2C-4C5A-9B0E-0D7B3E7ED111}"));
  // su, sudo -u, cron: no XDG_RUNTIME_DIR, another TMPDIR.
  qunsetenv("XDG_RUNTIME_DIR");
  qputenv("TMPDIR", QByteArray(b.path().c_str()));
  EXPECT_EQ(SingleInstanceLockPath(), lock);
  EXPECT_EQ(RestoreEndpointPath(), endpoint);
  qputenv("XDG_RUNTIME_DIR", QByteArray(b.path().c_str()));
  qunsetenv("TMPDIR");
  EXPECT_EQ(SingleInstanceLockPath(), lock);
  EXPECT_EQ(RestoreEndpointPath(), endpoint);
}

// A folder of its own handed over to another user, removed with what it
// holds.
struct TUsersFolder {
  testsupport::TempDir Dir;
  explicit TUsersFolder(uid_t AUid) {
    ::chmod(Dir.path().c_str(), 0700);
    EXPECT_EQ(::chown(Dir.path().c_str(), AUid, AUid), 0);
  }
  QString Text() const { return QString::fromStdString(Dir.path().string()); }
};

// The built program started twice by one user, once from the logon session
// and once from one without XDG_RUNTIME_DIR and with another TMPDIR (su,
// sudo -u, cron): the second start hands over to the first and ends, and
// starts in full once the first has ended. A user of its own (no session
// folder in /run/user, nothing else of it running) stands for the shop's
// account; only root can start a program as another user.
TEST(SecondProgramStart, FromASessionWithAnotherEnvironmentHandsOverToTheRunningProgram) {
  if (!CanStartAsAnotherUser()) GTEST_SKIP() << "starting the program as another user needs root";
  // A user of this run's own: the test runs twice at once in a full run
  // (here and under the long temporary folder), and two runs as one user
  // would meet in that user's folder.
  const uid_t kShop = 200000 + static_cast<uid_t>(::getpid() % 100000);
  const std::filesystem::path runtime = "/tmp/vornak-" + std::to_string(kShop);
  ASSERT_FALSE(std::filesystem::exists("/run/user/" + std::to_string(kShop)));
  std::filesystem::remove_all(runtime);
  struct TRemove {
    std::filesystem::path Path;
    ~TRemove() { std::filesystem::remove_all(Path); }
  } removeRuntime{runtime};
  const TUsersFolder program(kShop), home(kShop), session(kShop), tmpA(kShop), tmpB(kShop);
  // No local API: nothing listens on the machine's port.
  testsupport::WriteFileBytes(program.Dir.path() / "settings.ini", "[General]\r\nHttpApiEnabled=0\r\n");
  ASSERT_EQ(::chown((program.Dir.path() / "settings.ini").c_str(), kShop, kShop), 0);

  QProcessEnvironment base;
  base.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
  base.insert(QStringLiteral("HOME"), home.Text());
  base.insert(QStringLiteral("VORNAK_PROGRAM_DIR"), program.Text());
  QProcessEnvironment logon = base;
  logon.insert(QStringLiteral("XDG_RUNTIME_DIR"), session.Text());
  logon.insert(QStringLiteral("TMPDIR"), tmpA.Text());
  QProcessEnvironment other = base;
  other.insert(QStringLiteral("TMPDIR"), tmpB.Text());

  const auto endpoint = runtime / "MyApp.TrayMsg.{D7B6B2F1-7B2C-4C5A-9B0E-0D7B3E7ED111}";
  const auto lock = runtime / "MyApp_SingleInstance_{D7B6B2F1-7B2C-4C5A-9B0E-0D7B3E7ED111}.lock";
  // Runs until its window listens.
  const auto startInFull = [&](const QProcessEnvironment& AEnvironment) {
    auto started = StartProgramAs(kShop, AEnvironment);
    EXPECT_TRUE(QTest::qWaitFor([&] {
      return started->state() == QProcess::NotRunning ||
             (std::filesystem::exists(endpoint) && CatchesSigterm(started->processId()));
    }, 60000));
    EXPECT_EQ(started->state(), QProcess::Running) << started->readAllStandardError().toStdString();
    return started;
  };
  const auto end = [](QProcess& AProgram) {
    AProgram.terminate();
    ASSERT_TRUE(WaitForEnd(AProgram, 30000));
    EXPECT_EQ(AProgram.exitCode(), 0) << AProgram.readAllStandardError().toStdString();
  };

  auto first = startInFull(logon);
  ASSERT_EQ(first->state(), QProcess::Running);
  EXPECT_TRUE(std::filesystem::exists(lock));
  // Nothing of it went where the environment points.
  EXPECT_TRUE(std::filesystem::is_empty(session.Dir.path()));
  EXPECT_TRUE(std::filesystem::is_empty(tmpA.Dir.path()));

  auto second = StartProgramAs(kShop, other);
  ASSERT_TRUE(WaitForEnd(*second, 30000));
  const QByteArray errors = second->readAllStandardError();
  EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second->exitCode(), 0) << errors.toStdString();
  // Handed over before anything of its own: nothing deployed.
  EXPECT_FALSE(errors.contains("[DLLDeploy]")) << errors.toStdString();
  EXPECT_EQ(first->state(), QProcess::Running);
  // The way back, too: the logon environment's start beside the other one.
  end(*first);

  auto third = startInFull(other);
  ASSERT_EQ(third->state(), QProcess::Running);
  auto fourth = StartProgramAs(kShop, logon);
  ASSERT_TRUE(WaitForEnd(*fourth, 30000));
  EXPECT_EQ(fourth->exitCode(), 0);
  EXPECT_FALSE(fourth->readAllStandardError().contains("[DLLDeploy]"));
  EXPECT_EQ(third->state(), QProcess::Running);
  end(*third);
  // Qt may keep a folder of its own there; the lock and the endpoint are
  // not in it.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(tmpB.Dir.path()))
    EXPECT_EQ(entry.path().filename().string().find("MyApp"), std::string::npos) << entry.path();
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
}  // namespace uitest
