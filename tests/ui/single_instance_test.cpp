// One instance per user: the single-instance step in-process, and the
// built program started while an instance runs.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <QLocalServer>
#include <QLocalSocket>
#include <QTest>
#include <QWidget>

#include "app/ui/single_instance.h"
#include "app/ui/tray_helper.h"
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

}  // namespace VORNAK_UNITY_ID
}  // namespace
}  // namespace uitest
