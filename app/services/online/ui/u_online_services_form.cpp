#include "app/services/online/ui/u_online_services_form.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "app/foundation/u_com_helpers.h"
#include "app/foundation/u_settings.h"
#include "app/widgets/u_form_helpers.h"
#include "app/widgets/vornak_palette.h"

namespace {

const char kTitle[] = "Vornak Online";
const char kGenerating[] = "Se generează cod ...";
const char kConnectedTo[] = "Conectată la: ";
const char kConnected[] = "Conectată";
const char kUnlinking[] = "Se deconectează...";
const char kExpired[] = "Expirat. Se regenerează...";
const char kErrorTitle[] = "Nu se poate conecta la Vornak Online";

constexpr std::uint32_t kColorMutedText = 0xFF6B6B6B;

QLabel* MakeSizedLabel(QWidget* AParent, const char* AName, const QString& AText, int APixelSize,
                  Qt::Alignment AAlignment = Qt::AlignCenter) {
  auto* label = new QLabel(AText, AParent);
  label->setObjectName(QLatin1String(AName));
  QFont font = label->font();
  font.setPixelSize(APixelSize);
  label->setFont(font);
  label->setAlignment(AAlignment);
  label->setTextFormat(Qt::PlainText);
  return label;
}

}  // namespace

TF_Online_Services::TF_Online_Services(QWidget* AParent) : TVornakDialog(AParent) {
  setObjectName(QStringLiteral("F_Online_Services"));
  SetTitle(Text(kTitle));
  FillDialogBackground = true;
  MainLayout->hide();
  BuildPages();

  TimerCountdown = new QTimer(this);
  TimerCountdown->setObjectName(QStringLiteral("TimerCountdown"));
  TimerCountdown->setInterval(CountdownIntervalMs);
  connect(TimerCountdown, &QTimer::timeout, this, &TF_Online_Services::TimerCountdownTimer);

  // A light grey frame round the whole window; clicks pass through it.
  FOutline = new QFrame(this);
  FOutline->setObjectName(QStringLiteral("Outline"));
  FOutline->setAttribute(Qt::WA_TransparentForMouseEvents);
  FOutline->setStyleSheet(QStringLiteral("#Outline { background: transparent; border: 1px solid %1; }")
                              .arg(PaletteCss(0xFFC8C8C8)));

  SetClientSize(DesignWidth, DesignHeight);
}

TF_Online_Services::~TF_Online_Services() {
  // Whatever the link raises from here on finds the window inert.
  FDestroying = true;
  Leave();
}

void TF_Online_Services::BuildPages() {
  TabControl1 = new QTabWidget(ContentArea);
  TabControl1->setObjectName(QStringLiteral("TabControl1"));
  TabControl1->setDocumentMode(true);
  TabControl1->setStyleSheet(QStringLiteral("QTabWidget::pane { border: none; }"));

  const QString link = QStringLiteral("color: %1;").arg(PaletteCss(kColorGreen));
  const QString muted = QStringLiteral("color: %1;").arg(PaletteCss(kColorMutedText));
  const auto clickable = [this](QLabel* ALabel) {
    ALabel->setCursor(Qt::PointingHandCursor);
    ALabel->installEventFilter(this);
  };
  const auto page = [this](const char* AName) {
    auto* w = new QWidget;
    w->setObjectName(QLatin1String(AName));
    w->setAttribute(Qt::WA_StyledBackground);
    w->setStyleSheet(QStringLiteral("#%1 { background: %2; }")
                         .arg(QLatin1String(AName), PaletteCss(kColorMainPanel)));
    TabControl1->addTab(w, QLatin1String(AName));
    return w;
  };

  // The linking page.
  TabNotConnected = page("TabNotConnected");
  lblTitle = MakeSizedLabel(TabNotConnected, "lblTitle", ExplanationText(), 16);
  lblTitle->setWordWrap(true);
  LabelLinkVornak = MakeSizedLabel(TabNotConnected, "LabelLinkVornak", QString(), 16);
  LabelLinkVornak->setStyleSheet(link);
  clickable(LabelLinkVornak);
  lblCode = MakeSizedLabel(TabNotConnected, "lblCode", QString(), 48);
  QFont codeFont = lblCode->font();
  codeFont.setBold(true);
  codeFont.setLetterSpacing(QFont::AbsoluteSpacing, 4);
  lblCode->setFont(codeFont);
  clickable(lblCode);
  Label1 = MakeSizedLabel(TabNotConnected, "Label1", Text("Copiază în clipboard"), 13);
  Label1->setStyleSheet(link);
  clickable(Label1);
  Label1->hide();
  lblExpires = MakeSizedLabel(TabNotConnected, "lblExpires", QString(), 16);
  lblStatus = MakeSizedLabel(TabNotConnected, "lblStatus", QString(), 13);
  lblStatus->setStyleSheet(muted);
  auto* linking = new QVBoxLayout(TabNotConnected);
  linking->setContentsMargins(20, 18, 20, 14);
  linking->setSpacing(4);
  linking->addWidget(lblTitle);
  linking->addWidget(LabelLinkVornak);
  linking->addStretch(1);
  linking->addWidget(lblCode);
  linking->addWidget(Label1);
  linking->addSpacing(14);
  linking->addWidget(lblExpires);
  linking->addStretch(1);
  linking->addWidget(lblStatus);

  // The linked page.
  TabConnected = page("TabConnected");
  lblStatusConnected = MakeSizedLabel(TabConnected, "lblStatusConnected", QString(), 16);
  lblStatusConnected->setWordWrap(true);
  Label2 = MakeSizedLabel(TabConnected, "Label2", Text("Deconecteza casa de la Vornak Online"), 14);
  Label2->setStyleSheet(QStringLiteral("color: %1;").arg(PaletteCss(kColorRed)));
  clickable(Label2);
  auto* linked = new QVBoxLayout(TabConnected);
  linked->setContentsMargins(20, 18, 20, 24);
  linked->addStretch(2);
  linked->addWidget(lblStatusConnected);
  linked->addStretch(3);
  linked->addWidget(Label2);

  // The error page.
  TabError = page("TabError");
  lblErrorTitle = MakeSizedLabel(TabError, "lblErrorTitle", Text(kErrorTitle), 16);
  lblErrorTitle->setStyleSheet(QStringLiteral("color: %1;").arg(PaletteCss(kColorRed)));
  lblErrorMessage = MakeSizedLabel(TabError, "lblErrorMessage", QString(), 14);
  lblErrorMessage->setWordWrap(true);
  lblErrorMessage->setTextInteractionFlags(Qt::TextSelectableByMouse);
  LabelRetryOnline = MakeSizedLabel(TabError, "LabelRetryOnline", Text("Incearca din nou"), 14);
  LabelRetryOnline->setStyleSheet(link);
  clickable(LabelRetryOnline);
  LabelErrorClose = MakeSizedLabel(TabError, "LabelErrorClose", Text("Inchide"), 14);
  LabelErrorClose->setStyleSheet(muted);
  clickable(LabelErrorClose);
  auto* error = new QVBoxLayout(TabError);
  error->setContentsMargins(20, 30, 20, 24);
  error->setSpacing(12);
  error->addWidget(lblErrorTitle);
  error->addWidget(lblErrorMessage);
  error->addStretch(1);
  error->addWidget(LabelRetryOnline);
  error->addWidget(LabelErrorClose);

  TabControl1->tabBar()->hide();
  TabControl1->setCurrentWidget(TabNotConnected);
}

void TF_Online_Services::resizeEvent(QResizeEvent* AEvent) {
  TVornakDialog::resizeEvent(AEvent);
  if (TabControl1) TabControl1->setGeometry(ContentArea->rect());
  if (FOutline) {
    FOutline->setGeometry(rect());
    FOutline->raise();
  }
}

// ---- Texts ------------------------------------------------------------------

QString TF_Online_Services::ExplanationText() {
  return Text("Casa nu este conectată la un cont.") + QStringLiteral("\r\n\r\n") +
         Text("Pentru a vedea live vânzările si rapoartele introdu codul de link pe");
}

QString TF_Online_Services::CountdownText(qint64 ASecondsLeft) {
  return Text("Expiră în %1:%2")
      .arg(ASecondsLeft / 60)
      .arg(ASecondsLeft % 60, 2, 10, QLatin1Char('0'));
}

qint64 TF_Online_Services::SecondsLeft(const QDateTime& ANow, const QDateTime& AExpires) {
  const qint64 ms = ANow.msecsTo(AExpires);
  // Floor division, then the rest decides: above half up, exactly half to
  // the even second.
  qint64 whole = ms / 1000;
  qint64 rest = ms % 1000;
  if (rest < 0) {
    rest += 1000;
    --whole;
  }
  if (rest > 500 || (rest == 500 && (whole % 2) != 0)) ++whole;
  return whole;
}

QUrl TF_Online_Services::SiteUrl(const QString& ASetting) {
  QString text = ASetting.trimmed();
  if (text.isEmpty()) return {};
  if (!text.contains(QLatin1String("://"))) text.prepend(QLatin1String("https://"));
  QUrl url(text, QUrl::StrictMode);
  if (!url.isValid() || url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0 ||
      url.host().isEmpty())
    return {};
  return url;
}

// ---- Showing and leaving ----------------------------------------------------

QDateTime TF_Online_Services::Now() const {
  return UtcNow ? UtcNow() : QDateTime::currentDateTimeUtc();
}

void TF_Online_Services::showEvent(QShowEvent* AEvent) {
  TVornakDialog::showEvent(AEvent);
  // A window restored by the window manager is not a new opening.
  if (!AEvent->spontaneous()) FormShow();
}

void TF_Online_Services::RegisterLinkListener() {
  TVornakOnlineLinkListener listener;
  listener.Owner = this;
  listener.OnStateChanged = [this](TVornakOnlineLinkState s) { HandleStateChanged(s); };
  listener.OnCodeChanged = [this](const QString& c, const QDateTime& e) { HandleCodeChanged(c, e); };
  listener.OnLinked = [this](const QString& m, const QDateTime& t) { HandleLinked(m, t); };
  listener.OnError = [this](const TVornakOnlineLinkError& e) { HandleError(e); };
  listener.OnStatusChanged = [this](const TVornakCloudStatus& s) { HandleStatusChanged(s); };
  TVornakOnlineLink::RegisterListener(listener);
  FListening = true;
}

void TF_Online_Services::FormShow() {
  if (FDestroying) return;
  // The shadow and the dialog background come with the frame's own show.
  TabControl1->tabBar()->hide();
  // The site's address as the setting holds it; nothing when it is empty
  // or no HTTPS address.
  const QString site = GetSetting(QLatin1String(SiteSettingKey));
  LabelLinkVornak->setText(SiteUrl(site).isValid() ? site.trimmed() : QString());
  RegisterLinkListener();
  // The account as the link knows it now: the window lives from start-up,
  // and the device or its link may have changed while it was closed.
  FLinkedEmail = TVornakOnlineLink::LinkedEmailMasked();
  if (FFiscalDevice) {
    QString serial;
    if (FFiscalDevice->GetSerialNumber(serial).Success)
      TVornakOnlineLink::SetDevice(serial, FFiscalDevice->GetDeviceKind());
  }
  TimerCountdown->stop();
  TimerCountdown->setInterval(CountdownIntervalMs);
  const TVornakCloudStatus status = TVornakOnlineLink::GetCloudStatus();
  if (status.WeAreInError)
    ShowError(status.ErrorMessage);
  else if (status.Link || TVornakOnlineLink::LinkState() == olLinked)
    ShowConnected();
  else
    RefreshView();
}

void TF_Online_Services::Leave() {
  TimerCountdown->stop();
  if (!FListening) return;
  if (!TVornakOnlineLink::GetCloudStatus().Link) {
    const TVornakOnlineLinkState state = TVornakOnlineLink::LinkState();
    // The window's own olCancelled handling asks for a fresh code here,
    // while the listener is still registered; the caller cancels again once
    // the dialog has closed.
    if (state != olLinked && state != olUnlinking) TVornakOnlineLink::Cancel();
  }
  TVornakOnlineLink::UnregisterListener(this);
  FListening = false;
}

void TF_Online_Services::done(int AResult) {
  Leave();
  TVornakDialog::done(AResult);
}

void TF_Online_Services::reject() { done(CloseResult); }

void TF_Online_Services::LabelErrorCloseClick() {
  if (FDestroying) return;
  done(CloseResult);
}

// ---- Pages ------------------------------------------------------------------

void TF_Online_Services::ShowPage(QWidget* APage) { TabControl1->setCurrentWidget(APage); }

void TF_Online_Services::SetCode(const QString& ACode) {
  lblCode->setText(ACode);
  // No copy link while there is no code to copy.
  Label1->setVisible(!ACode.isEmpty());
}

void TF_Online_Services::ShowConnected() {
  if (FDestroying) return;
  TimerCountdown->stop();
  ShowPage(TabConnected);
  lblStatusConnected->setText(FLinkedEmail.isEmpty() ? Text(kConnected)
                                                     : Text(kConnectedTo) + FLinkedEmail);
  SetCode(QString());
  lblExpires->clear();
  lblStatus->clear();
}

void TF_Online_Services::ShowError(const QString& AText) {
  if (FDestroying) return;
  TimerCountdown->stop();
  ShowPage(TabError);
  lblErrorTitle->setText(Text(kErrorTitle));
  lblErrorMessage->setText(AText);
}

void TF_Online_Services::RefreshView() {
  if (FDestroying) return;
  const TVornakCloudStatus status = TVornakOnlineLink::GetCloudStatus();
  if (status.WeAreInError) {
    ShowError(status.ErrorMessage);
    return;
  }
  if (status.Link) {
    ShowConnected();
    return;
  }
  switch (const TVornakOnlineLinkState state = TVornakOnlineLink::LinkState()) {
    case olRequestingStart:
    case olAwaitingUser:
    case olPolling:
    case olUnlinking:
      HandleStateChanged(state);
      break;
    case olLinked:
      ShowConnected();
      break;
    default:
      TVornakOnlineLink::StartOrRefresh();
      break;
  }
}

// ---- The link's events ------------------------------------------------------

void TF_Online_Services::HandleStateChanged(TVornakOnlineLinkState ANewState) {
  if (FDestroying) return;
  // A state the link has already left (a later listener of an event raised
  // inside an earlier one) or does not know.
  if (ANewState != TVornakOnlineLink::LinkState() || ANewState > olUnlinking) return;
  switch (ANewState) {
    case olRequestingStart:
      ShowPage(TabNotConnected);
      lblTitle->clear();
      lblStatus->setText(Text(kGenerating));
      lblExpires->clear();
      break;
    case olAwaitingUser:
    case olPolling:
      ShowPage(TabNotConnected);
      lblTitle->setText(ExplanationText());
      lblStatus->clear();
      lblExpires->clear();
      break;
    case olLinked:
      ShowConnected();
      break;
    case olExpired:
      TVornakOnlineLink::StartOrRefresh();
      break;
    case olError:
      TimerCountdown->stop();
      ShowError(TVornakOnlineLink::LastLinkError().MessageText);
      break;
    case olUnlinking:
      TimerCountdown->stop();
      ShowPage(TabConnected);
      lblStatusConnected->setText(Text(kUnlinking));
      break;
    case olIdle:
    case olCancelled:
      TimerCountdown->stop();
      FExpiresAtUtc = QDateTime();
      FLinkedEmail.clear();
      ShowPage(TabNotConnected);
      lblTitle->setText(ExplanationText());
      SetCode(QString());
      lblExpires->clear();
      lblStatus->clear();
      lblStatusConnected->clear();
      RefreshView();
      break;
  }
}

void TF_Online_Services::HandleCodeChanged(const QString& ACode, const QDateTime& AExpiresAtUtc) {
  if (FDestroying) return;
  SetCode(ACode);
  FExpiresAtUtc = AExpiresAtUtc;
  TimerCountdown->start(CountdownIntervalMs);
  ShowPage(TabNotConnected);
}

void TF_Online_Services::HandleLinked(const QString& AEmailMasked, const QDateTime&) {
  if (FDestroying) return;
  FLinkedEmail = AEmailMasked;
  ShowConnected();
}

void TF_Online_Services::HandleError(const TVornakOnlineLinkError& AErr) {
  if (FDestroying) return;
  ShowError(Text("Eroare %1: %2").arg(AErr.ErrorCode).arg(AErr.MessageText));
}

void TF_Online_Services::HandleStatusChanged(const TVornakCloudStatus& AStatus) {
  if (FDestroying) return;
  if (AStatus.WeAreInError)
    ShowError(AStatus.ErrorMessage);
  else if (AStatus.Link)
    ShowConnected();
  else if (TabControl1->currentWidget() == TabConnected)
    // Unlinked elsewhere.
    RefreshView();
}

// ---- The countdown ----------------------------------------------------------

void TF_Online_Services::TimerCountdownTimer() {
  if (FDestroying) return;
  // A code without a known expiry never runs out here, as it never does
  // for the link: no countdown, and no new code every second.
  if (!FExpiresAtUtc.isValid()) {
    lblExpires->clear();
    return;
  }
  const qint64 seconds = SecondsLeft(Now(), FExpiresAtUtc);
  if (seconds > 0) {
    lblExpires->setText(CountdownText(seconds));
    return;
  }
  lblExpires->setText(Text(kExpired));
  TimerCountdown->stop();
  TVornakOnlineLink::StartOrRefresh();
  // The link's state event for the new request clears the line at once;
  // it keeps saying that a new code is on its way until the code comes.
  if (!FDestroying && TVornakOnlineLink::LinkState() == olRequestingStart &&
      TabControl1->currentWidget() == TabNotConnected)
    lblExpires->setText(Text(kExpired));
}

// ---- Clicks -----------------------------------------------------------------

void TF_Online_Services::CopyCode() {
  if (FDestroying) return;
  const QString code = lblCode->text();
  // Nothing to copy while no code is shown: the clipboard keeps what it
  // holds.
  if (code.isEmpty()) return;
  if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(code);
}

void TF_Online_Services::Label1Click() { CopyCode(); }

void TF_Online_Services::lblCodeClick() { CopyCode(); }

void TF_Online_Services::LabelLinkVornakClick() {
  if (FDestroying) return;
  const QUrl url = SiteUrl(GetSetting(QLatin1String(SiteSettingKey)));
  if (url.isValid()) QDesktopServices::openUrl(url);
}

void TF_Online_Services::Label2Click() {
  if (FDestroying) return;
  TVornakOnlineLink::Unlink();
}

void TF_Online_Services::LabelRetryOnlineClick() {
  if (FDestroying) return;
  lblErrorMessage->clear();
  ShowPage(TabNotConnected);
  TVornakOnlineLink::StartOrRefresh();
}

bool TF_Online_Services::eventFilter(QObject* AWatched, QEvent* AEvent) {
  if (AEvent->type() == QEvent::MouseButtonRelease) {
    const auto* mouse = static_cast<QMouseEvent*>(AEvent);
    const auto* label = qobject_cast<QLabel*>(AWatched);
    if (label && mouse->button() == Qt::LeftButton && label->rect().contains(mouse->position().toPoint())) {
      if (label == Label1) Label1Click();
      else if (label == lblCode) lblCodeClick();
      else if (label == LabelLinkVornak) LabelLinkVornakClick();
      else if (label == Label2) Label2Click();
      else if (label == LabelRetryOnline) LabelRetryOnlineClick();
      else if (label == LabelErrorClose) LabelErrorCloseClick();
      else return TVornakDialog::eventFilter(AWatched, AEvent);
      return true;
    }
  }
  return TVornakDialog::eventFilter(AWatched, AEvent);
}
