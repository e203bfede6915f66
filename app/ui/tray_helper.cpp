#include "app/ui/tray_helper.h"

#include "app/ui/single_instance.h"

#include "app/ui/user_runtime_folder.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMenu>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace {

constexpr char kEndpointName[] = "MyApp.TrayMsg.{D7B6B2F1-7B2C-4C5A-9B0E-0D7B3E7ED111}";
// Longest path the endpoint's server listens at: QLocalServer refuses a
// path of sizeof(sun_path) - 1 bytes ("Name error"), though the address
// itself would hold it.
constexpr qsizetype kSocketPathLimit = sizeof(sockaddr_un::sun_path) - 2;
// Hex digits of the path's digest in the shorter name.
constexpr qsizetype kShortNameDigits = 32;

}  // namespace

QString RestoreEndpointPathIn(const QString& AFolder) {
  if (AFolder.isEmpty()) return QString();
  return QDir(AFolder).filePath(QLatin1String(kEndpointName));
}

QString RestoreEndpointPath() {
  // No private folder: no endpoint, rather than one anyone could take.
  return RestoreEndpointPathIn(UserRuntimeFolder());
}

QString RestoreSocketPath(const QString& AEndpointPath, const QString& AShortFolderBase) {
  if (AEndpointPath.isEmpty()) return QString();
  const QByteArray encoded = QFile::encodeName(AEndpointPath);
  if (encoded.size() <= kSocketPathLimit) return AEndpointPath;
  const QString folder = QDir(AShortFolderBase).filePath(QStringLiteral("vornak-%1").arg(::geteuid()));
  if (!IsPrivateFolder(QFile::encodeName(folder), ::geteuid(), true)) {
    qWarning("Restore endpoint %s: no private folder %s for its shorter name", encoded.constData(),
             qPrintable(folder));
    return QString();
  }
  const QByteArray digest = QCryptographicHash::hash(encoded, QCryptographicHash::Sha256).toHex();
  const QString path =
      QDir(folder).filePath(QStringLiteral("TrayMsg.") + QString::fromLatin1(digest.left(kShortNameDigits)));
  return QFile::encodeName(path).size() <= kSocketPathLimit ? path : QString();
}

bool SendRestoreRequest(const QString& APath, int AWaitMs) {
  const QByteArray path = QFile::encodeName(RestoreSocketPath(APath));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.isEmpty() || path.size() > kSocketPathLimit) return false;
  std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    ::close(fd);
    return false;
  }
  const std::string line = std::string(kRestoreRequestLine) + "\n";
  size_t sent = 0;
  while (sent < line.size()) {
    const ssize_t n = ::send(fd, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  ::shutdown(fd, SHUT_WR);
  // Wait for the listener to close its side; whatever it might send is
  // thrown away.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(AWaitMs);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd, POLLIN, 0};
    const int r = ::poll(&p, 1, static_cast<int>(left.count()));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    char discard[256];
    const ssize_t n = ::recv(fd, discard, sizeof(discard), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
  }
  ::close(fd);
  return sent == line.size();
}

QIcon VornakProgramIcon() {
  QIcon icon(QStringLiteral(":/vornak/vornak.png"));
  if (icon.isNull() && qApp) icon = qApp->style()->standardIcon(QStyle::SP_ComputerIcon);
  return icon;
}

TTrayHelper::TTrayHelper(QObject* AOwner) : QObject(AOwner) {}

TTrayHelper::~TTrayHelper() { Uninstall(); }

void TTrayHelper::SetTrayAvailability(std::function<bool()> AAvailable) {
  FTrayAvailable = std::move(AAvailable);
}

bool TTrayHelper::TrayAvailable() const {
  return FTrayAvailable ? FTrayAvailable() : QSystemTrayIcon::isSystemTrayAvailable();
}

void TTrayHelper::Install(QWidget* AForm, const QString& ATip, const QIcon& AIcon) {
  if (FForm && FForm != AForm) FForm->removeEventFilter(this);
  FForm = AForm;
  // A window that ToTray minimised and that the user brings back himself is
  // no longer put away.
  if (FForm) FForm->installEventFilter(this);
  FPutAway = TPutAway::None;
  FTip = ATip;
  FIconImage = AIcon.isNull() ? VornakProgramIcon() : AIcon;
  FInstalled = true;
  StartEndpoint();
  if (!FIcon) {
    FIcon = std::make_unique<QSystemTrayIcon>();
    FMenu = std::make_unique<QMenu>();
    FMenu->setObjectName(QStringLiteral("TrayMenu"));
    connect(FMenu.get(), &QMenu::aboutToShow, this, &TTrayHelper::RebuildMenu);
    connect(FMenu.get(), &QMenu::triggered, this,
            [this](QAction* AAction) { MenuCommand(AAction->data().toInt()); });
    FIcon->setContextMenu(FMenu.get());
    connect(FIcon.get(), &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason AReason) {
              if (AReason == QSystemTrayIcon::Trigger || AReason == QSystemTrayIcon::DoubleClick)
                FromTray();
            });
    RebuildMenu();
  }
  ShowIcon();
  FTrayWasAvailable = TrayAvailable();
  if (!FTrayWatch) {
    FTrayWatch = new QTimer(this);
    FTrayWatch->setObjectName(QStringLiteral("TrayWatch"));
    FTrayWatch->setInterval(kTrayWatchIntervalMs);
    connect(FTrayWatch, &QTimer::timeout, this, &TTrayHelper::CheckTrayAvailability);
  }
  FTrayWatch->start();
}

void TTrayHelper::Uninstall() {
  if (FIcon) FIcon->hide();
  if (FServer) {
    FServer->close();  // also removes the socket file
    delete FServer;
    FServer = nullptr;
  }
  for (QLocalServer* server : FOtherServers) {
    server->close();
    delete server;
  }
  FOtherServers.clear();
  if (FTrayWatch) FTrayWatch->stop();
  if (FForm) FForm->removeEventFilter(this);
  FInstalled = false;
  FForm = nullptr;
  FPutAway = TPutAway::None;
}

void TTrayHelper::CheckTrayAvailability() {
  if (!FInstalled) return;
  const bool available = TrayAvailable();
  if (available == FTrayWasAvailable) return;
  FTrayWasAvailable = available;
  if (available) {
    // A notification area has appeared (a panel that started after the
    // program, or started again): the icon is added to it afresh, and a
    // window minimised in its stead goes there.
    if (FIcon) FIcon->hide();
    ShowIcon();
    if (FPutAway == TPutAway::Minimised && FForm && FForm->isMinimized()) {
      FForm->hide();
      FPutAway = TPutAway::Hidden;
    }
  } else if (FPutAway == TPutAway::Hidden && FForm && !FForm->isVisible()) {
    // The notification area is gone with the window hidden in it: the
    // window comes back minimised, within reach.
    FForm->showMinimized();
    FPutAway = TPutAway::Minimised;
  }
  emit TrayAvailabilityChanged(available);
}

bool TTrayHelper::eventFilter(QObject* AWatched, QEvent* AEvent) {
  if (AWatched == FForm) {
    if (AEvent->type() == QEvent::WindowStateChange && FPutAway == TPutAway::Minimised &&
        FForm->isVisible() && !FForm->isMinimized())
      FPutAway = TPutAway::None;
    else if (AEvent->type() == QEvent::Show && FPutAway == TPutAway::Hidden)
      FPutAway = TPutAway::None;
  }
  return QObject::eventFilter(AWatched, AEvent);
}

void TTrayHelper::ShowIcon() {
  if (!FInstalled || !FIcon) return;
  FIcon->setIcon(FIconImage);
  FIcon->setToolTip(EffectiveTip());
  FIcon->show();
}

QString TTrayHelper::EffectiveTip() const {
  QString tip = FTip;
  if (tip.isEmpty() && FForm) tip = FForm->windowTitle();
  return tip.left(kTrayTipLength);
}

QLocalServer* TTrayHelper::ListenAt(const QString& ASocketPath) {
  if (ASocketPath.isEmpty()) return nullptr;
  // A socket file left by a program that ended without closing it.
  QLocalServer::removeServer(ASocketPath);
  auto* server = new QLocalServer(this);
  server->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server->listen(ASocketPath)) {
    qWarning("Restore endpoint %s: %s", qPrintable(ASocketPath), qPrintable(server->errorString()));
    delete server;
    return nullptr;
  }
  connect(server, &QLocalServer::newConnection, this, [this, server] { AcceptRestoreConnections(server); });
  return server;
}

void TTrayHelper::StartEndpoint() {
  if (FServer) return;
  FEndpointPath = RestoreEndpointPath();
  FSocketPath = RestoreSocketPath(FEndpointPath);
  FServer = ListenAt(FSocketPath);
  if (!FServer) return;
  for (const QString& endpoint : OtherRuntimeFoldersEndpoints())
    if (QLocalServer* server = ListenAt(RestoreSocketPath(endpoint))) FOtherServers.push_back(server);
}

bool TTrayHelper::EndpointListening() const { return FServer && FServer->isListening(); }

void TTrayHelper::AcceptRestoreConnections(QLocalServer* AServer) {
  while (AServer->hasPendingConnections()) {
    QLocalSocket* socket = AServer->nextPendingConnection();
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { ReadRestoreLines(socket); });
    ReadRestoreLines(socket);
  }
}

void TTrayHelper::ReadRestoreLines(QLocalSocket* ASocket) {
  while (ASocket->canReadLine()) {
    QByteArray line = ASocket->readLine();
    line.chop(1);  // the line feed
    if (line.endsWith('\r')) line.chop(1);
    if (line == kRestoreRequestLine) FromTray();
  }
  if (ASocket->bytesAvailable() >= kRestoreLineLimit) {
    ASocket->abort();
    ASocket->deleteLater();
  }
}

void TTrayHelper::ToTray() {
  if (FForm) {
    if (TrayAvailable()) {
      FForm->hide();
      FPutAway = TPutAway::Hidden;
    } else {
      if (FForm->isVisible())
        FForm->showMinimized();
      else
        FForm->setWindowState(FForm->windowState() | Qt::WindowMinimized);
      FPutAway = TPutAway::Minimised;
    }
  }
  ShowIcon();
}

void TTrayHelper::FromTray() {
  if (!FForm) return;
  FPutAway = TPutAway::None;
  FForm->setWindowState(FForm->windowState() & ~Qt::WindowMinimized);
  FForm->show();
  FForm->raise();
  FForm->activateWindow();
}

void TTrayHelper::SetTooltip(const QString& ATip) {
  FTip = ATip;
  if (FInstalled && FIcon) FIcon->setToolTip(EffectiveTip());
}

void TTrayHelper::SetIcon(const QIcon& AIcon) {
  FIconImage = AIcon;
  if (FInstalled && FIcon) FIcon->setIcon(FIconImage);
}

void TTrayHelper::ShowBalloon(const QString& ATitle, const QString& AText) {
  if (!FInstalled || !FIcon) return;
  FBalloonTitle = ATitle.left(kBalloonTitleLength);
  FBalloonText = AText.left(kBalloonTextLength);
  FIcon->showMessage(FBalloonTitle, FBalloonText, QSystemTrayIcon::NoIcon);
}

std::vector<TTrayMenuItem> TTrayHelper::MenuItems() const {
  const bool processing = IsProcessing ? IsProcessing() : false;
  std::vector<TTrayMenuItem> items;
  items.push_back({tcOpen, QStringLiteral("Deschide Vornak"), true, false});
  if (OnStartProcessing && OnStopProcessing) {
    if (processing)
      items.push_back({tcStopProcessing, QStringLiteral("Oprește procesarea bonurilor"), false, true});
    else
      items.push_back({tcStartProcessing, QStringLiteral("Pornește procesarea bonurilor"), false, true});
  }
  items.push_back({tcExit, QStringLiteral("Ieșire Vornak"), false, true});
  return items;
}

void TTrayHelper::RebuildMenu() {
  if (!FMenu) return;
  FMenu->clear();
  for (const TTrayMenuItem& item : MenuItems()) {
    if (item.SeparatorBefore) FMenu->addSeparator();
    QAction* action = FMenu->addAction(item.Text);
    action->setData(item.Id);
    if (item.Default) FMenu->setDefaultAction(action);
  }
}

void TTrayHelper::MenuCommand(int AId) {
  switch (AId) {
    case tcOpen:
      FromTray();
      break;
    case tcStartProcessing:
      if (OnStartProcessing) OnStartProcessing();
      break;
    case tcStopProcessing:
      if (OnStopProcessing) OnStopProcessing();
      break;
    case tcExit:
      if (FForm)
        FForm->close();
      else
        QCoreApplication::exit(0);
      break;
    default:
      break;
  }
}
