// The notification-area icon: its menu, its texts and the restore endpoint.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QLocalSocket>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <vector>
#include <cstring>
#include <thread>

#include "app/ui/tray_helper.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/ui_fixture.h"

namespace uitest {
namespace {
namespace VORNAK_UNITY_ID {

struct TExpectedItem {
  int Id;
  const char* Text;
  bool Default;
  bool SeparatorBefore;
};

void ExpectItems(const std::vector<TTrayMenuItem>& AItems, std::vector<TExpectedItem> AExpected) {
  ASSERT_EQ(AItems.size(), AExpected.size());
  for (size_t i = 0; i < AItems.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(AItems[i].Id, AExpected[i].Id);
    EXPECT_EQ(AItems[i].Text, QString::fromUtf8(AExpected[i].Text));
    EXPECT_EQ(AItems[i].Default, AExpected[i].Default);
    EXPECT_EQ(AItems[i].SeparatorBefore, AExpected[i].SeparatorBefore);
  }
}

// A hidden window with the helper installed over it.
class TrayHelperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Form.setWindowTitle(QStringLiteral("Vornak - Driver Fiscal"));
    Helper.SetTrayAvailability([this] { return Available; });
  }
  void Install() {
    Helper.Install(&Form, QStringLiteral("Vornak - Driver Fiscal"));
    ASSERT_TRUE(Helper.EndpointListening());
  }
  // Connects to the endpoint, sends ABytes and waits until they are
  // written.
  std::unique_ptr<QLocalSocket> Send(const QByteArray& ABytes) {
    auto socket = std::make_unique<QLocalSocket>();
    socket->connectToServer(Helper.SocketPath());
    EXPECT_TRUE(socket->waitForConnected(5000));
    socket->write(ABytes);
    EXPECT_TRUE(socket->waitForBytesWritten(5000));
    return socket;
  }

  // A second instance's request to APath, sent from a worker so that this
  // thread serves the endpoint meanwhile; whether it went out.
  bool SendFromAnotherThread(const QString& APath) {
    std::atomic<bool> done{false};
    std::atomic<bool> sent{false};
    std::thread sender([&] {
      sent = SendRestoreRequest(APath, 5000);
      done = true;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 10000));
    sender.join();
    return sent;
  }

  // Whether the desktop has a notification area now.
  bool Available = true;
  QWidget Form;
  TTrayHelper Helper;
};

TEST_F(TrayHelperTest, MenuContentWithAndWithoutProcessingCallbacks) {
  ExpectItems(Helper.MenuItems(), {{1001, "Deschide Vornak", true, false},
                                   {1002, "Ieșire Vornak", false, true}});
  bool processing = false;
  int started = 0, stopped = 0;
  Helper.OnStartProcessing = [&] { ++started; };
  // One callback alone offers nothing.
  ExpectItems(Helper.MenuItems(), {{1001, "Deschide Vornak", true, false},
                                   {1002, "Ieșire Vornak", false, true}});
  Helper.OnStopProcessing = [&] { ++stopped; };
  // IsProcessing unset counts as stopped.
  ExpectItems(Helper.MenuItems(), {{1001, "Deschide Vornak", true, false},
                                   {1003, "Pornește procesarea bonurilor", false, true},
                                   {1002, "Ieșire Vornak", false, true}});
  Helper.IsProcessing = [&] { return processing; };
  processing = true;
  ExpectItems(Helper.MenuItems(), {{1001, "Deschide Vornak", true, false},
                                   {1004, "Oprește procesarea bonurilor", false, true},
                                   {1002, "Ieșire Vornak", false, true}});
  Helper.MenuCommand(1004);
  Helper.MenuCommand(1003);
  EXPECT_EQ(started, 1);
  EXPECT_EQ(stopped, 1);

  // The real menu is built afresh each time it opens.
  Install();
  processing = false;
  emit Helper.Menu()->aboutToShow();
  QStringList texts;
  int separators = 0;
  for (QAction* action : Helper.Menu()->actions()) {
    if (action->isSeparator())
      ++separators;
    else
      texts << action->text();
  }
  EXPECT_EQ(texts, (QStringList{"Deschide Vornak", "Pornește procesarea bonurilor", "Ieșire Vornak"}));
  EXPECT_EQ(separators, 2);
  ASSERT_NE(Helper.Menu()->defaultAction(), nullptr);
  EXPECT_EQ(Helper.Menu()->defaultAction()->data().toInt(), 1001);
}

TEST_F(TrayHelperTest, OpenAndClickBringTheWindowBack) {
  Install();
  Helper.ToTray();
  EXPECT_FALSE(Form.isVisible());
  Helper.MenuCommand(1001);
  EXPECT_TRUE(Form.isVisible());
  Helper.ToTray();
  emit Helper.Icon()->activated(QSystemTrayIcon::DoubleClick);
  EXPECT_TRUE(Form.isVisible());
  Helper.ToTray();
  emit Helper.Icon()->activated(QSystemTrayIcon::Context);
  EXPECT_FALSE(Form.isVisible());
  emit Helper.Icon()->activated(QSystemTrayIcon::Trigger);
  EXPECT_TRUE(Form.isVisible());
}

// Where the window is: hidden, minimised on screen, or open.
enum class TWhere { Hidden, Minimised, Open };

TWhere WhereIs(const QWidget& AForm) {
  if (!AForm.isVisible()) return TWhere::Hidden;
  return AForm.isMinimized() ? TWhere::Minimised : TWhere::Open;
}

const char* Name(TWhere AWhere) {
  switch (AWhere) {
    case TWhere::Hidden: return "hidden";
    case TWhere::Minimised: return "minimised";
    case TWhere::Open: return "open";
  }
  return "?";
}

// The notification area comes and goes while the window is put away, open,
// or minimised by the user: a window put away never ends up out of reach,
// and only a window that the helper put away moves.
TEST_F(TrayHelperTest, WindowFollowsTheNotificationAreaAsItComesAndGoes) {
  struct TCase {
    const char* Name;
    bool AvailableAtFirst;
    std::function<void(QWidget&, TTrayHelper&)> Act;  // on the open window
    TWhere AfterAct;
    TWhere AfterChange;  // after the area came or went
    TWhere AfterReturn;  // after it went or came back
  };
  const TCase cases[] = {
      {"x without an area, then an area appears", false, [](QWidget&, TTrayHelper& h) { h.ToTray(); },
       TWhere::Minimised, TWhere::Hidden, TWhere::Minimised},
      {"x without an area, restored by the user, then an area appears", false,
       [](QWidget& f, TTrayHelper& h) {
         h.ToTray();
         f.showNormal();
       },
       TWhere::Open, TWhere::Open, TWhere::Open},
      {"minimised by the user, then an area appears", false,
       [](QWidget& f, TTrayHelper&) { f.showMinimized(); }, TWhere::Minimised, TWhere::Minimised,
       TWhere::Minimised},
      {"open, then an area appears", false, [](QWidget&, TTrayHelper&) {}, TWhere::Open, TWhere::Open,
       TWhere::Open},
      {"hidden in the area, then it goes away", true, [](QWidget&, TTrayHelper& h) { h.ToTray(); },
       TWhere::Hidden, TWhere::Minimised, TWhere::Hidden},
      {"open, then the area goes away", true, [](QWidget&, TTrayHelper&) {}, TWhere::Open, TWhere::Open,
       TWhere::Open},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Available = c.AvailableAtFirst;
    QWidget form;
    TTrayHelper helper;
    helper.SetTrayAvailability([this] { return Available; });
    helper.Install(&form, QStringLiteral("Vornak - Driver Fiscal"));
    std::vector<bool> told;
    QObject::connect(&helper, &TTrayHelper::TrayAvailabilityChanged,
                     [&](bool AAvailable) { told.push_back(AAvailable); });
    form.show();
    c.Act(form, helper);
    EXPECT_STREQ(Name(WhereIs(form)), Name(c.AfterAct));
    // Asking again without a change does nothing.
    helper.CheckTrayAvailability();
    EXPECT_STREQ(Name(WhereIs(form)), Name(c.AfterAct));
    EXPECT_TRUE(told.empty());

    Available = !c.AvailableAtFirst;
    helper.CheckTrayAvailability();
    EXPECT_STREQ(Name(WhereIs(form)), Name(c.AfterChange));
    EXPECT_EQ(told, std::vector<bool>{Available});
    EXPECT_TRUE(helper.Icon()->isVisible());

    Available = c.AvailableAtFirst;
    helper.CheckTrayAvailability();
    EXPECT_STREQ(Name(WhereIs(form)), Name(c.AfterReturn));
    EXPECT_EQ(told, (std::vector<bool>{!Available, Available}));

    // Wherever it is, "Deschide Vornak" opens it.
    helper.MenuCommand(1001);
    EXPECT_STREQ(Name(WhereIs(form)), Name(TWhere::Open));
  }
}

// The helper asks by itself while installed, and no longer afterwards.
TEST_F(TrayHelperTest, ItAsksAgainByItselfWhileInstalled) {
  Available = false;
  Install();
  Form.show();
  Helper.ToTray();
  ASSERT_TRUE(Form.isMinimized());
  Available = true;
  EXPECT_TRUE(QTest::qWaitFor([&] { return !Form.isVisible(); }, 30000));

  Helper.Uninstall();
  Form.show();
  Available = false;
  bool told = false;
  QObject::connect(&Helper, &TTrayHelper::TrayAvailabilityChanged, [&] { told = true; });
  Helper.CheckTrayAvailability();
  EXPECT_FALSE(told);
  EXPECT_FALSE(Helper.TrayWatch()->isActive());
}

TEST_F(TrayHelperTest, ExitWithoutAFormQuitsWithZero) {
  QTimer::singleShot(0, [this] { Helper.MenuCommand(1002); });
  EXPECT_EQ(ExecApplicationLoop(), 0);
}

TEST_F(TrayHelperTest, TipAndBalloonLengths) {
  Install();
  const QString longTip(130, u'x');
  Helper.SetTooltip(longTip);
  EXPECT_EQ(Helper.Icon()->toolTip(), longTip.left(127));
  Helper.SetTooltip(QString());
  EXPECT_EQ(Helper.Icon()->toolTip(), QStringLiteral("Vornak - Driver Fiscal"));

  Helper.ShowBalloon(QString(70, u't'), QString(300, u'b'));
  EXPECT_EQ(Helper.LastBalloonTitle(), QString(63, u't'));
  EXPECT_EQ(Helper.LastBalloonText(), QString(255, u'b'));
  Helper.ShowBalloon(QStringLiteral("Titlu"), QStringLiteral("Text"));
  EXPECT_EQ(Helper.LastBalloonTitle(), QStringLiteral("Titlu"));
  EXPECT_EQ(Helper.LastBalloonText(), QStringLiteral("Text"));

  Helper.Uninstall();
  EXPECT_FALSE(Helper.Icon()->isVisible());
  Helper.ShowBalloon(QStringLiteral("Dupa"), QStringLiteral("dezinstalare"));
  EXPECT_EQ(Helper.LastBalloonTitle(), QStringLiteral("Titlu"));
}

TEST_F(TrayHelperTest, EndpointBringsTheWindowBackOnItsLineOnly) {
  Install();
  EXPECT_EQ(Helper.EndpointPath(),
            QString::fromStdString((UiWorld().RuntimeFolder /
                                    "MyApp.TrayMsg.{D7B6B2F1-7B2C-4C5A-9B0E-0D7B3E7ED111}")
                                       .string()));
  struct stat st{};
  ASSERT_EQ(::stat(Helper.SocketPath().toLocal8Bit().constData(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  Helper.ToTray();
  auto other = Send("32768\nhello\n");
  QTest::qWait(50);
  EXPECT_FALSE(Form.isVisible());
  auto restore = Send("32769\n");
  EXPECT_TRUE(QTest::qWaitFor([&] { return Form.isVisible(); }, 10000));

  // The same line in two pieces on one connection.
  Helper.ToTray();
  auto pieces = Send("327");
  QTest::qWait(20);
  EXPECT_FALSE(Form.isVisible());
  pieces->write("69\n");
  pieces->waitForBytesWritten(5000);
  EXPECT_TRUE(QTest::qWaitFor([&] { return Form.isVisible(); }, 10000));
}

TEST_F(TrayHelperTest, EndpointDropsALongLine) {
  Install();
  Helper.ToTray();
  auto socket = Send(QByteArray(64, '3'));
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return socket->state() == QLocalSocket::UnconnectedState; }, 10000));
  EXPECT_FALSE(Form.isVisible());
  // 63 bytes stay connected.
  auto shorter = Send(QByteArray(63, '3'));
  QTest::qWait(50);
  EXPECT_EQ(shorter->state(), QLocalSocket::ConnectedState);
}

TEST_F(TrayHelperTest, SecondInstanceRequestAndNoListener) {
  Install();
  Helper.ToTray();
  EXPECT_TRUE(SendFromAnotherThread(Helper.EndpointPath()));
  EXPECT_TRUE(Form.isVisible());

  Helper.Uninstall();
  EXPECT_FALSE(QFile::exists(Helper.SocketPath()));
  EXPECT_FALSE(SendRestoreRequest(Helper.EndpointPath(), 1000));
}

TEST_F(TrayHelperTest, StaleSocketFileDoesNotStopInstall) {
  // A socket file left by a program that ended without removing it.
  const QByteArray path = RestoreSocketPath(RestoreEndpointPath()).toLocal8Bit();
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
  ::unlink(path.constData());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ::close(fd);
  ASSERT_TRUE(QFile::exists(QString::fromLocal8Bit(path)));

  Install();
  Helper.ToTray();
  auto restore = Send("32769\n");
  EXPECT_TRUE(QTest::qWaitFor([&] { return Form.isVisible(); }, 10000));
}

// A runtime folder deep enough that "<folder>/MyApp.TrayMsg.{GUID}" does
// not fit a Unix socket address (107 bytes), nor the 106 that QLocalServer
// listens at: the endpoint is bound at one
// shorter private name, which a second instance derives alike and reaches.
TEST_F(TrayHelperTest, ALongRuntimeFolderKeepsTheEndpointWithinReach) {
  testsupport::TempDir base;
  const std::filesystem::path runtime = base.path() / std::string(120, 'r');
  std::filesystem::create_directories(runtime);
  ::chmod(runtime.c_str(), 0700);
  const QByteArray saved = qgetenv("VORNAK_RUNTIME_DIR");
  qputenv("VORNAK_RUNTIME_DIR", QByteArray(runtime.c_str()));
  struct TRestore {
    QByteArray Value;
    ~TRestore() { qputenv("VORNAK_RUNTIME_DIR", Value); }
  } restore{saved};

  const QString endpoint = QString::fromStdString(
      (runtime / "MyApp.TrayMsg.{D7B6B2F1-7B2C-4C5A-9B0E-0D7B3E7ED111}").string());
  ASSERT_EQ(RestoreEndpointPath(), endpoint);
  Install();
  EXPECT_EQ(Helper.EndpointPath(), endpoint);
  const QString socket = Helper.SocketPath();
  const QString folder = QStringLiteral("/tmp/vornak-%1").arg(::geteuid());
  EXPECT_LE(socket.toLocal8Bit().size(), 106);
  EXPECT_TRUE(socket.startsWith(folder + "/TrayMsg.")) << socket.toStdString();
  // What a second instance finds from the same runtime folder; another
  // folder gives another name.
  EXPECT_EQ(RestoreSocketPath(RestoreEndpointPath()), socket);
  EXPECT_NE(RestoreSocketPath(endpoint + "2"), socket);
  // Private: the folder and the socket are the user's alone.
  struct stat st{};
  ASSERT_EQ(::lstat(folder.toLocal8Bit().constData(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_uid, ::geteuid());
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(socket.toLocal8Bit().constData(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // The second start's request brings the window back.
  Helper.ToTray();
  EXPECT_TRUE(SendFromAnotherThread(RestoreEndpointPath()));
  EXPECT_TRUE(Form.isVisible());
  Helper.Uninstall();
  EXPECT_FALSE(QFile::exists(socket));
}

// A folder of its own under "/tmp", short whatever the temporary folder is,
// removed with all it holds; an empty Path when none could be made.
struct TShortBase {
  std::filesystem::path Path;
  TShortBase() {
    char name[] = "/tmp/vornak-base-XXXXXX";
    if (::mkdtemp(name)) Path = name;
  }
  ~TShortBase() {
    if (!Path.empty()) std::filesystem::remove_all(Path);
  }
};

// A runtime folder whose "<folder>/MyApp.TrayMsg.{GUID}" ends right at the
// length a Unix socket address holds, or one byte either side: the first
// instance listens (at that path or at the shorter name) and the second
// instance's request brings its window back.
TEST_F(TrayHelperTest, ARuntimeFolderAtTheSocketAddressLengthKeepsTheEndpointWithinReach) {
  const TShortBase base;
  ASSERT_FALSE(base.Path.empty());
  const QByteArray saved = qgetenv("VORNAK_RUNTIME_DIR");
  struct TRestore {
    QByteArray Value;
    ~TRestore() { qputenv("VORNAK_RUNTIME_DIR", Value); }
  } restore{saved};
  const std::string name = "MyApp.TrayMsg.{D7B6B2F1-7B2C-4C5A-9B0E-0D7B3E7ED111}";
  for (const std::size_t length : {105u, 106u, 107u, 108u}) {
    SCOPED_TRACE(length);
    // base + "/" + filler + "/" + name is the endpoint, `length` bytes.
    const std::filesystem::path runtime =
        base.Path / std::string(length - base.Path.string().size() - 2 - name.size(), 'r');
    std::filesystem::create_directories(runtime);
    ::chmod(runtime.c_str(), 0700);
    qputenv("VORNAK_RUNTIME_DIR", QByteArray(runtime.c_str()));
    ASSERT_EQ(RestoreEndpointPath().toLocal8Bit().size(), static_cast<qsizetype>(length));

    Install();
    const QString socket = Helper.SocketPath();
    ASSERT_FALSE(socket.isEmpty());
    struct stat st{};
    EXPECT_EQ(::stat(socket.toLocal8Bit().constData(), &st), 0) << socket.toStdString();
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    Helper.ToTray();
    EXPECT_TRUE(SendFromAnotherThread(RestoreEndpointPath()));
    EXPECT_TRUE(Form.isVisible());
    Helper.Uninstall();
    std::filesystem::remove_all(runtime);
  }
}

// The shorter name's folder must be the user's own and closed to others:
// otherwise there is no name, rather than one someone else controls.
TEST(RestoreSocketPath, RefusesAFolderThatIsNotPrivate) {
  const TShortBase base;
  ASSERT_FALSE(base.Path.empty());
  const QString longPath = QString::fromStdString((base.Path / std::string(150, 'x') / "endpoint").string());
  const QString baseText = QString::fromStdString(base.Path.string());
  const std::filesystem::path folder = base.Path / ("vornak-" + std::to_string(::geteuid()));
  // A short path stands as it is.
  EXPECT_EQ(RestoreSocketPath(baseText + "/e", baseText), baseText + "/e");

  struct TCase {
    const char* Name;
    std::function<void()> Prepare;
    bool Refused;
  };
  const TCase cases[] = {
      {"missing: created 0700", [] {}, false},
      {"open to others", [&] { std::filesystem::create_directory(folder); ::chmod(folder.c_str(), 0777); }, true},
      {"open to the group", [&] { std::filesystem::create_directory(folder); ::chmod(folder.c_str(), 0750); }, true},
      {"a link to a private folder",
       [&] {
         std::filesystem::create_directory(base.Path / "elsewhere");
         ::chmod((base.Path / "elsewhere").c_str(), 0700);
         std::filesystem::create_directory_symlink(base.Path / "elsewhere", folder);
       },
       true},
      {"a file", [&] { testsupport::WriteFileBytes(folder, "x"); }, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::filesystem::remove_all(folder);
    c.Prepare();
    const QString path = RestoreSocketPath(longPath, baseText);
    if (c.Refused) {
      EXPECT_TRUE(path.isEmpty()) << path.toStdString();
      continue;
    }
    EXPECT_TRUE(path.startsWith(QString::fromStdString(folder.string()) + "/TrayMsg.")) << path.toStdString();
    struct stat st{};
    ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
  }
  // Another user's folder, where this user can hand it over (root).
  if (::geteuid() == 0) {
    std::filesystem::remove_all(folder);
    std::filesystem::create_directory(folder);
    ::chmod(folder.c_str(), 0700);
    ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
    EXPECT_TRUE(RestoreSocketPath(longPath, baseText).isEmpty());
  }
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
}  // namespace uitest
