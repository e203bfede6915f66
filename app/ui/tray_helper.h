#pragma once
// The notification-area icon: puts the program's icon into the desktop's
// notification area, hides the main window there and brings it back,
// offers the icon's menu (open, start or stop receipt processing, exit) and
// runs the restore endpoint through which a second copy of the program and
// a clicked toast window ask for the main window.
//
// The restore endpoint is a local socket "MyApp.TrayMsg.{GUID}" in the
// user's runtime folder (UserRuntimeFolder: the same whatever the session's
// environment), private to the user (mode 0700). A runtime folder
// whose path leaves no room for that name in a Unix socket address gets a
// shorter one in a private folder of its own (RestoreSocketPath). Each line
// "32769" brings the main window back; other lines are ignored; a
// connection that sends 64 bytes without a line feed is dropped.
//
// Without a notification area (QSystemTrayIcon::isSystemTrayAvailable()
// false) hiding the window would leave the program out of reach, so ToTray
// minimises it instead. Qt tells no change of that answer, so the helper
// asks again every few seconds: when a notification area appears later (a
// panel that starts after the program), the icon is added again and a
// window that ToTray minimised goes there; when it goes away, a window
// hidden there comes back minimised.
//
// Main thread only. The program creates exactly one helper.
#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QLocalServer;
class QLocalSocket;
class QMenu;
class QSystemTrayIcon;
class QTimer;

// The restore request: the line a second instance or a toast sends.
inline constexpr char kRestoreRequestLine[] = "32769";
// Longest restore request line accepted, line feed excluded; a connection
// that sends this many bytes without a line feed is dropped.
inline constexpr int kRestoreLineLimit = 64;
// Longest tooltip, balloon title and balloon text, in characters.
inline constexpr int kTrayTipLength = 127;
inline constexpr int kBalloonTitleLength = 63;
inline constexpr int kBalloonTextLength = 255;
// How often the helper asks whether the desktop has a notification area.
inline constexpr int kTrayWatchIntervalMs = 2000;

// Menu command ids.
enum TTrayCommand : int {
  tcOpen = 1001,
  tcExit = 1002,
  tcStartProcessing = 1003,
  tcStopProcessing = 1004,
};

// One entry of the icon's menu.
struct TTrayMenuItem {
  int Id = 0;
  QString Text;
  bool Default = false;
  bool SeparatorBefore = false;
};

// "<runtime folder>/MyApp.TrayMsg.{D7B6B2F1-7B2C-4C5A-9B0E-0D7B3E7ED111}".
QString RestoreEndpointPath();
// "<AFolder>/MyApp.TrayMsg.{D7B6B2F1-7B2C-4C5A-9B0E-0D7B3E7ED111}".
QString RestoreEndpointPathIn(const QString& AFolder);

// Where the socket of the restore endpoint AEndpointPath is bound: the path
// itself when the endpoint's server can listen there (106 bytes: one less
// than a Unix socket address holds, as QLocalServer wants). A longer one
// (only a runtime folder set with VORNAK_RUNTIME_DIR can be that long)
// stands for one shorter name that every instance derives alike from it:
// "<AShortFolderBase>/vornak-<uid>/TrayMsg." and 32 hex digits of its
// SHA-256. The base is "/tmp" rather than the temporary folder of the
// environment, which differs between sessions. The folder "vornak-<uid>"
// is created with mode 0700; a link, a folder of another user or one
// others may enter gives no name. Empty when there is none.
QString RestoreSocketPath(const QString& AEndpointPath,
                          const QString& AShortFolderBase = QStringLiteral("/tmp"));

// Sends "32769\n" to the restore endpoint at APath (through its socket at
// RestoreSocketPath), then waits at most
// AWaitMs for the listener to close the connection; reads nothing back.
// False when nobody listens there.
bool SendRestoreRequest(const QString& APath = RestoreEndpointPath(), int AWaitMs = 1000);

class TTrayHelper : public QObject {
  Q_OBJECT

 public:
  explicit TTrayHelper(QObject* AOwner = nullptr);
  // Uninstalls.
  ~TTrayHelper() override;

  // The processing callbacks the menu offers; the menu shows its start or
  // stop item only when both procedures are set. An unset IsProcessing
  // counts as processing stopped.
  std::function<bool()> IsProcessing;
  std::function<void()> OnStartProcessing;
  std::function<void()> OnStopProcessing;

  // Whether the desktop has a notification area; QSystemTrayIcon's answer
  // unless replaced (tests).
  void SetTrayAvailability(std::function<bool()> AAvailable);
  bool TrayAvailable() const;
  // Asks again whether there is a notification area and acts on a change
  // (the watch timer calls it while the helper is installed).
  void CheckTrayAvailability();

  // Remembers the form and the tip, starts the restore endpoint when it is
  // not running (a stale socket file is removed first) and shows the icon:
  // AIcon, else the program's icon, else the style's standard icon.
  void Install(QWidget* AForm, const QString& ATip, const QIcon& AIcon = QIcon());
  // Removes the icon, closes the restore endpoint, forgets the form.
  void Uninstall();
  bool Installed() const { return FInstalled; }

  // Hides the form into the notification area and shows the icon again.
  // Without a notification area the form is minimised instead; a form not
  // shown yet only takes the minimised state, and its first showing opens
  // it minimised.
  void ToTray();
  // Shows, raises and activates the form.
  void FromTray();

  void SetTooltip(const QString& ATip);
  void SetIcon(const QIcon& AIcon);
  void ShowBalloon(const QString& ATitle, const QString& AText);

  // The menu as it is built now (IsProcessing is asked), and what a chosen
  // command does. The real menu is rebuilt from MenuItems each time it
  // opens.
  std::vector<TTrayMenuItem> MenuItems() const;
  void MenuCommand(int AId);

  // For tests and diagnostics.
  QSystemTrayIcon* Icon() const { return FIcon.get(); }
  QMenu* Menu() const { return FMenu.get(); }
  QWidget* Form() const { return FForm.data(); }
  bool EndpointListening() const;
  QString EndpointPath() const { return FEndpointPath; }
  // Where its socket is bound (RestoreSocketPath of EndpointPath).
  QString SocketPath() const { return FSocketPath; }
  QString LastBalloonTitle() const { return FBalloonTitle; }
  QString LastBalloonText() const { return FBalloonText; }
  QTimer* TrayWatch() const { return FTrayWatch; }

 signals:
  // The notification area appeared (true) or went away (false).
  void TrayAvailabilityChanged(bool AAvailable);

 protected:
  bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

 private:
  // Where ToTray put the form, until it comes back.
  enum class TPutAway { None, Hidden, Minimised };

  void ShowIcon();
  QString EffectiveTip() const;
  void StartEndpoint();
  void AcceptRestoreConnections(QLocalServer* AServer);
  QLocalServer* ListenAt(const QString& ASocketPath);
  void ReadRestoreLines(QLocalSocket* ASocket);
  void RebuildMenu();

  std::function<bool()> FTrayAvailable;
  bool FTrayWasAvailable = false;
  QTimer* FTrayWatch = nullptr;
  TPutAway FPutAway = TPutAway::None;
  bool FInstalled = false;
  QPointer<QWidget> FForm;
  QString FTip;
  QIcon FIconImage;
  std::unique_ptr<QSystemTrayIcon> FIcon;
  std::unique_ptr<QMenu> FMenu;
  QLocalServer* FServer = nullptr;
  // The endpoints in the user's other runtime folders: a start that finds
  // only one of them (the session folder made or gone since) reaches this
  // program too.
  std::vector<QLocalServer*> FOtherServers;
  QString FEndpointPath;
  QString FSocketPath;
  QString FBalloonTitle;
  QString FBalloonText;
};

// The program's icon (a Qt resource).
QIcon VornakProgramIcon();
