#pragma once
// The small dialog in which the user links the fiscal device to the online
// service ("Vornak Online"): the one-time code with the time left until it
// expires, copying the code, the service's site, the account the device is
// linked to, unlinking, and link errors with a retry.
//
// It holds no link logic: it drives TVornakOnlineLink and follows it
// through a listener registered each time the window is shown and removed
// each time it is left. Leaving while the device is not linked cancels the
// linking in progress.
//
// Main thread only; every listener call arrives on the main thread. While
// the window is being destroyed its handlers do nothing.
#include "app/foundation/fiscal_device_intf.h"
#include "app/services/online/u_vornak_online_link.h"
#include "app/widgets/u_dialog_frame.h"

#include <QDateTime>
#include <QString>
#include <QUrl>

#include <functional>

class QFrame;
class QLabel;
class QTabWidget;
class QTimer;

class TF_Online_Services : public TVornakDialog {
  Q_OBJECT

 public:
  static constexpr int DesignWidth = 480;
  static constexpr int DesignHeight = 416;
  static constexpr int CountdownIntervalMs = 1000;

  // The setting that holds the service's web address (empty: no address is
  // shown and a click on it does nothing).
  static constexpr char SiteSettingKey[] = "VornakOnlineSite";

  explicit TF_Online_Services(QWidget* AParent = nullptr);
  ~TF_Online_Services() override;

  // The device whose link is shown; handed over before each showing.
  IFiscalDevicePtr FiscalDevice() const { return FFiscalDevice; }
  void SetFiscalDevice(IFiscalDevicePtr ADevice) { FFiscalDevice = std::move(ADevice); }

  // The current UTC time the countdown reads (default: the system clock).
  std::function<QDateTime()> UtcNow;

  // The explanation shown while a code is requested or shown.
  static QString ExplanationText();
  // The countdown's text for the seconds left (above 0).
  static QString CountdownText(qint64 ASecondsLeft);
  // Whole seconds from ANow to AExpires, rounded to the nearest second,
  // halves to the even one.
  static qint64 SecondsLeft(const QDateTime& ANow, const QDateTime& AExpires);
  // The address a click on the site label opens: the setting's address
  // over HTTPS ("https://" is put in front of an address without a
  // scheme); invalid when the setting is empty or names another scheme.
  static QUrl SiteUrl(const QString& ASetting);

  void FormShow();
  void ShowConnected();
  void ShowError(const QString& AText);
  void RefreshView();

  void HandleStateChanged(TVornakOnlineLinkState ANewState);
  void HandleCodeChanged(const QString& ACode, const QDateTime& AExpiresAtUtc);
  void HandleLinked(const QString& AEmailMasked, const QDateTime& ALinkedAtUtc);
  void HandleError(const TVornakOnlineLinkError& AErr);
  void HandleStatusChanged(const TVornakCloudStatus& AStatus);

  void TimerCountdownTimer();
  void Label1Click();
  void lblCodeClick();
  void LabelLinkVornakClick();
  void Label2Click();
  void LabelRetryOnlineClick();
  void LabelErrorCloseClick();

  // Every way out of the modal show (the close button, "Inchide", Escape,
  // the window manager's close) ends here: leave, then end the dialog.
  void done(int AResult) override;
  void reject() override;

  QTabWidget* TabControl1 = nullptr;
  QWidget* TabNotConnected = nullptr;
  QLabel* lblTitle = nullptr;
  QLabel* LabelLinkVornak = nullptr;
  QLabel* lblCode = nullptr;
  QLabel* Label1 = nullptr;
  QLabel* lblExpires = nullptr;
  QLabel* lblStatus = nullptr;
  QWidget* TabConnected = nullptr;
  QLabel* lblStatusConnected = nullptr;
  QLabel* Label2 = nullptr;
  QWidget* TabError = nullptr;
  QLabel* lblErrorTitle = nullptr;
  QLabel* lblErrorMessage = nullptr;
  QLabel* LabelRetryOnline = nullptr;
  QLabel* LabelErrorClose = nullptr;
  QTimer* TimerCountdown = nullptr;

  // Read-only views of the fields, for tests.
  QDateTime ExpiresAtUtc() const { return FExpiresAtUtc; }
  QString LinkedEmail() const { return FLinkedEmail; }
  bool Listening() const { return FListening; }

 protected:
  void showEvent(QShowEvent* AEvent) override;
  void resizeEvent(QResizeEvent* AEvent) override;
  bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

 private:
  void BuildPages();
  void RegisterLinkListener();
  // Stops the countdown, cancels a linking left unfinished and removes the
  // listener; once per showing.
  void Leave();
  void CopyCode();
  void ShowPage(QWidget* APage);
  void SetCode(const QString& ACode);
  QDateTime Now() const;

  QDateTime FExpiresAtUtc;
  QString FLinkedEmail;
  IFiscalDevicePtr FFiscalDevice;
  QFrame* FOutline = nullptr;
  bool FListening = false;
  bool FDestroying = false;
};
