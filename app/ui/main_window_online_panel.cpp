// The online panel of the status column ("Rapoarte online"): how the device
// stands with the maker's online service. It follows the online link
// through four listener handlers and the journal queue through its
// progress; the page shown is always worked out again from the link's
// state. The status line OnlineStatusText in the history header is kept up
// to date even while it is hidden.
//
// Main thread only, except HandleLocalEJSyncProgress, which the queue calls
// from its worker thread and which only queues its update.
#include "app/ui/main_window.h"

#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>

#include <algorithm>

#include "app/foundation/u_main_thread.h"
#include "app/widgets/vornak_palette.h"

namespace {

const QString kOnlineErrorText = QStringLiteral("Eroare Vornak Online.");
const QString kUploadErrorText = QStringLiteral("Eroare sincronizare Vornak Online.");
const QString kNoLinkText = QStringLiteral("Vezi live vânzările și rapoarte de oriunde prin Vornak Online");
// The page's short form of the link's own hint (which the button's tooltip
// carries whole).
const QString kNotConfiguredText = QStringLiteral(
    "Vornak Online nu este configurat: completați VornakOnlineUrl și VornakOnlineKey în settings.ini.");

constexpr int kOnlinePanelHeight = 124;
constexpr int kOnlineTitleHeight = 28;

QLabel* PanelLabel(QWidget* AParent, const char* AName, const QString& AText, const QRect& AGeometry,
                   bool AWrap = true) {
  auto* label = Named(new QLabel(AText, AParent), AName);
  label->setGeometry(AGeometry);
  label->setWordWrap(AWrap);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  return label;
}

QWidget* PanelPage(QStackedWidget* AControl, const char* AName) {
  auto* page = Named(new QWidget(AControl), AName);
  AControl->addWidget(page);
  return page;
}

}  // namespace

// ---------------------------------------------------------------------------
// Structure and creation
// ---------------------------------------------------------------------------

void TForm1::BuildOnlinePanel() {
  constexpr int width = StatusColumnWidth - 20;
  LayoutOnline = Named(new QFrame(TabComActiva), "LayoutOnline");
  LayoutOnline->setGeometry(10, TabStatus->height() - kOnlinePanelHeight - 8, width, kOnlinePanelHeight);
  LayoutOnline->setStyleSheet(
      QStringLiteral("#LayoutOnline { background: %1; border: 1px solid %2; border-radius: 6px; }")
          .arg(PaletteCss(kColorMainPanel), PaletteCss(kColorLines)));
  auto* title = PanelLabel(LayoutOnline, "LabelOnlineTitle", QStringLiteral("Rapoarte online"),
                           QRect(10, 6, width - 20, 20), false);
  title->setStyleSheet(QStringLiteral("font-weight: bold;"));

  TabOnlineStaus = Named(new QStackedWidget(LayoutOnline), "TabOnlineStaus");
  TabOnlineStaus->setGeometry(1, kOnlineTitleHeight, width - 2, kOnlinePanelHeight - kOnlineTitleHeight - 1);
  const int inner = width - 22;
  const int pageHeight = TabOnlineStaus->height();
  const auto settingsLink = [this, inner, pageHeight](QWidget* APage, const char* AName) {
    auto* link = Named(new QPushButton(QStringLiteral("Setări Vornak Online"), APage), AName);
    link->setFlat(true);
    link->setCursor(Qt::PointingHandCursor);
    link->setGeometry(10, pageHeight - 26, inner, 22);
    link->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; color: %1;"
                                       " text-decoration: underline; text-align: left; padding: 0; }")
                            .arg(PaletteCss(kColorGreen)));
    connect(link, &QPushButton::clicked, this, &TForm1::OnlineReportsButtonClick);
    return link;
  };

  TNoLink = PanelPage(TabOnlineStaus, "TNoLink");
  LabelNoLink = PanelLabel(TNoLink, "LabelNoLink", kNoLinkText, QRect(10, 0, inner, 34));
  ButtonActivateVornakOnline = Named(new QPushButton(QStringLiteral("Activează Vornak Online"), TNoLink),
                                     "ButtonActivateVornakOnline");
  ButtonActivateVornakOnline->setGeometry(10, 36, inner, 30);
  ButtonActivateVornakOnline->setCursor(Qt::PointingHandCursor);
  connect(ButtonActivateVornakOnline, &QPushButton::clicked, this, &TForm1::OnlineReportsButtonClick);
  LabelAflaMaiMulte = PanelLabel(TNoLink, "LabelAflaMaiMulte", QStringLiteral("Află mai multe"),
                                 QRect(10, 70, inner, 20), false);
  LabelAflaMaiMulte->setAlignment(Qt::AlignVCenter | Qt::AlignHCenter);
  LabelAflaMaiMulte->setStyleSheet(QStringLiteral("color: #6B6B6B; text-decoration: underline;"));

  TChecking = PanelPage(TabOnlineStaus, "TChecking");
  PanelLabel(TChecking, "LabelChecking", QStringLiteral("Se verifică documentele..."), QRect(10, 4, inner, 40));
  settingsLink(TChecking, "LinkSetariChecking");

  TSyncing = PanelPage(TabOnlineStaus, "TSyncing");
  PanelLabel(TSyncing, "LabelSyncing", QStringLiteral("Se sincronizează..."), QRect(10, 0, inner, 20), false);
  LabelUploadProgress = PanelLabel(TSyncing, "LabelUploadProgress", QString(), QRect(10, 22, inner, 18), false);
  LabelUploadProgress->setStyleSheet(QStringLiteral("color: #6B6B6B;"));
  ProgressBarVornakOnline = Named(new QProgressBar(TSyncing), "ProgressBarVornakOnline");
  ProgressBarVornakOnline->setGeometry(10, 44, inner, 12);
  ProgressBarVornakOnline->setTextVisible(false);
  ProgressBarVornakOnline->setRange(0, 1);
  ProgressBarVornakOnline->setValue(0);
  settingsLink(TSyncing, "LinkSetariSyncing");

  TSynced = PanelPage(TabOnlineStaus, "TSynced");
  auto* synced = PanelLabel(TSynced, "LabelSynced", QStringLiteral("Sincronizat"), QRect(10, 0, inner, 20), false);
  synced->setStyleSheet(QStringLiteral("color: %1; font-weight: bold;").arg(PaletteCss(kOnlineGreen)));
  PanelLabel(TSynced, "LabelSyncedDetails", QStringLiteral("Toate documentele sunt disponibile în Vornak Online."),
             QRect(10, 22, inner, 36));
  settingsLink(TSynced, "LinkSetariSynced");

  TErrorLink = PanelPage(TabOnlineStaus, "TErrorLink");
  LabelEroareLink = PanelLabel(TErrorLink, "LabelEroareLink", QString(), QRect(10, 0, inner, pageHeight - 30));
  LabelEroareLink->setStyleSheet(QStringLiteral("color: %1;").arg(PaletteCss(kColorRed)));
  settingsLink(TErrorLink, "LinkSetariError");

  // The status line in the history header; it stays hidden.
  OnlineStatusText = PanelLabel(TabMain, "OnlineStatusText", QString(),
                                QRect(MainPageLeft + 130, HistoryTop, MainPageWidth - 130, 24), false);
  OnlineStatusText->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

  BuildAnafPanel();
  FAlertTop = RectangleAlert->y();
}

void TForm1::InitOnlinePanel() {
  FOnlineHidden = false;
  LayoutOnline->setVisible(CurrentProfile().CanUseVornakOnline);
  ButtonSyncLocalEJ->hide();
  SetOnlineStatusLine(QStringLiteral("Se verifica..."), kOnlineNavy);
  OnlineStatusText->hide();
  // The address and key come from the settings just read and stay until the
  // next start: a link that cannot work says so from the first look.
  UpdateOnlineActivation();
}

void TForm1::ArrangeStatusColumnPanels() {
  if (!RectangleAlert || RectangleAlert->isHidden()) return;
  // The lowest place the alert may end: above the first panel shown.
  int limit = TabStatus->height();
  if (LayoutAnaf && !LayoutAnaf->isHidden()) limit = LayoutAnaf->y();
  else if (LayoutOnline && !LayoutOnline->isHidden()) limit = LayoutOnline->y();
  limit -= 6;
  // The highest: just below the header's text.
  const int headerBottom = Label9->y() + std::min(Label9->height(), Label9->heightForWidth(Label9->width()));
  const int top = std::max(headerBottom + 6, std::min(FAlertTop, limit - RectangleAlert->height()));
  RectangleAlert->move(RectangleAlert->x(), top);
  // Never hidden behind a panel when the column is too short for both.
  RectangleAlert->raise();
}

void TForm1::OnlinePanelDestroy() {
  FOnlineDestroying = true;
  OnlineLink().UnregisterListener(this);
}

IOnlinePanelLink& TForm1::OnlineLink() const {
  return FServices.OnlineLink ? *FServices.OnlineLink : *ProgramOnlinePanelLink();
}

// ---------------------------------------------------------------------------
// The link and the device
// ---------------------------------------------------------------------------

void TForm1::RegisterOnlineListener() {
  if (FOnlineDestroying) return;
  QPointer<TForm1> self(this);
  TVornakOnlineLinkListener listener;
  listener.Owner = this;
  listener.OnStateChanged = [self](TVornakOnlineLinkState ANewState) {
    if (self) self->HandleOnlineStateChanged(ANewState);
  };
  listener.OnError = [self](const TVornakOnlineLinkError& AError) {
    if (self) self->HandleOnlineError(AError);
  };
  listener.OnStatusChanged = [self](const TVornakCloudStatus& AStatus) {
    if (self) self->HandleOnlineStatusChanged(AStatus);
  };
  listener.OnUploadChanged = [self](TVornakUploadState AState, const QString& ACurrentFile,
                                    const QString& AMessage, int ASentCount, int ATotalCount) {
    if (self) self->HandleOnlineUploadChanged(AState, ACurrentFile, AMessage, ASentCount, ATotalCount);
  };
  OnlineLink().RegisterListener(listener);
}

void TForm1::UpdateOnlineDevice() {
  if (FOnlineDestroying || FInterfaceReportRunning) return;
  const bool canUse = CurrentProfile().CanUseVornakOnline;
  LayoutOnline->setVisible(!FOnlineHidden && canUse);
  if (!canUse) return;
  RegisterOnlineListener();
  IFiscalDevicePtr device = FiscalDeviceOrNull();
  if (!device) {
    ShowOnlineError(QStringLiteral("Casa nedetectata"));
    return;
  }
  QString serial;
  TFiscalOperationResult result;
  try {
    result = device->GetSerialNumber(serial);
  } catch (...) {
    result = FiscalResultFromTaskError(QStringLiteral("GetSerialNumber"), std::current_exception());
  }
  if (!result.Success) {
    ShowOnlineError(result.ErrorMessage);
    return;
  }
  if (serial.trimmed().isEmpty()) {
    ShowOnlineError(QStringLiteral("Casa nedetectata"));
    return;
  }
  SetOnlineStatusLine(QStringLiteral("Se verifica..."), kOnlineNavy);
  OnlineLink().SetDevice(serial, device->GetDeviceKind());
}

void TForm1::OnlineReportsButtonClick() {
  if (FOnlineDestroying) return;
  IOnlineServicesWindow* window =
      FServices.OnlineServicesWindow ? FServices.OnlineServicesWindow() : ProgramOnlineServicesWindow();
  if (!window) return;
  window->SetFiscalDevice(FiscalDeviceOrNull());
  window->ShowModalDimmed();
  if (FOnlineDestroying) return;
  RegisterOnlineListener();
  IOnlinePanelLink& link = OnlineLink();
  if (!link.GetCloudStatus().Link) {
    switch (link.LinkState()) {
      case olRequestingStart:
      case olAwaitingUser:
      case olPolling:
      case olExpired:
      case olCancelled:
        link.Cancel();
        break;
      default:
        break;
    }
  }
  RefreshOnlineStatus();
  link.RefreshStatus();
}

// ---------------------------------------------------------------------------
// Pages and the status line
// ---------------------------------------------------------------------------

void TForm1::SetOnlineStatusLine(const QString& AText, std::uint32_t AColor) {
  if (FOnlineDestroying || !OnlineStatusText) return;
  OnlineStatusText->setText(AText);
  OnlineStatusText->setStyleSheet(QStringLiteral("color: %1;").arg(PaletteCss(AColor)));
}

void TForm1::ShowOnlineError(const QString& AMessage) {
  if (FOnlineDestroying || !TabOnlineStaus) return;
  QString text = AMessage.trimmed();
  if (text.isEmpty()) text = kOnlineErrorText;
  LabelEroareLink->setText(text);
  SetOnlineStatusLine(text, kOnlineRed);
  ShowOnlinePage(TErrorLink);
}

void TForm1::UpdateOnlineActivation() {
  if (FOnlineDestroying || !ButtonActivateVornakOnline) return;
  const bool configured = OnlineLink().IsConfigured();
  const int inner = LabelNoLink->width();
  ButtonActivateVornakOnline->setEnabled(configured);
  ButtonActivateVornakOnline->setToolTip(configured ? QString() : TVornakOnlineLink::NotConfiguredText());
  LabelAflaMaiMulte->setVisible(configured);
  if (configured) {
    LabelNoLink->setText(kNoLinkText);
    LabelNoLink->setToolTip(QString());
    LabelNoLink->setGeometry(10, 0, inner, 34);
    ButtonActivateVornakOnline->setGeometry(10, 36, inner, 30);
  } else {
    // The hint takes the room of the teaser and of "Află mai multe"; the
    // disabled button goes to the bottom of the page.
    LabelNoLink->setText(kNotConfiguredText);
    LabelNoLink->setToolTip(TVornakOnlineLink::NotConfiguredText());
    // The stack gives its pages its own size, but only once it is laid out:
    // before that a page keeps a child widget's default height.
    const int pageHeight = TabOnlineStaus->contentsRect().height();
    LabelNoLink->setGeometry(10, 0, inner, pageHeight - 34);
    ButtonActivateVornakOnline->setGeometry(10, pageHeight - 32, inner, 30);
  }
}

void TForm1::ResetOnlineProgress() {
  if (FOnlineDestroying || !ProgressBarVornakOnline) return;
  ProgressBarVornakOnline->setRange(0, 1);
  ProgressBarVornakOnline->setValue(0);
}

void TForm1::ShowOnlinePage(QWidget* APage) {
  if (FOnlineDestroying || !TabOnlineStaus || !APage) return;
  TabOnlineStaus->setCurrentWidget(APage);
}

void TForm1::RefreshOnlinePanel() {
  if (FOnlineDestroying) return;
  IOnlinePanelLink& link = OnlineLink();
  const TVornakCloudStatus status = link.GetCloudStatus();
  if (status.WeAreInError) {
    ShowOnlineError(status.ErrorMessage);
    return;
  }
  if (link.LinkState() == olError) {
    ShowOnlineError(link.LastLinkError().MessageText);
    return;
  }
  if (link.UploadState() == usError) {
    const QString message = link.UploadMessage();
    ShowOnlineError(message.trimmed().isEmpty() ? kUploadErrorText : message);
    return;
  }
  if (!status.Link) {
    UpdateOnlineActivation();
    ShowOnlinePage(TNoLink);
  } else if (link.UploadAllSynced()) {
    ShowOnlinePage(TSynced);
  } else if (!link.UploadActivityRunning()) {
    ShowOnlinePage(TChecking);
  } else if (link.UploadTotalCount() > 0) {
    ShowOnlinePage(TSyncing);
  } else {
    // A synchronisation without a count keeps its page once shown.
    ShowOnlinePage(TabOnlineStaus->currentWidget() == TSyncing ? TSyncing : TChecking);
  }
}

void TForm1::OnlineStatusLineRefresh() {
  if (FOnlineDestroying) return;
  const TVornakCloudStatus status = OnlineLink().GetCloudStatus();
  if (status.WeAreInError) {
    ShowOnlineError(status.ErrorMessage);
    return;
  }
  if (status.Link)
    SetOnlineStatusLine(QStringLiteral("Conectata la Vornak Online"), kOnlineGreen);
  else
    SetOnlineStatusLine(QStringLiteral("Neactivata"), kOnlineRed);
  RefreshOnlinePanel();
}

void TForm1::RefreshOnlineStatus() {
  if (FOnlineDestroying) return;
  ApplyButtonColor(ButtonActivateVornakOnline, kColorGreen);
  OnlineStatusLineRefresh();
}

// ---------------------------------------------------------------------------
// The link's events
// ---------------------------------------------------------------------------

void TForm1::HandleOnlineStateChanged(TVornakOnlineLinkState ANewState) {
  if (FOnlineDestroying) return;
  IOnlinePanelLink& link = OnlineLink();
  // An event raised inside another one may carry a state already left.
  if (ANewState != link.LinkState()) return;
  switch (ANewState) {
    case olRequestingStart:
    case olAwaitingUser:
    case olPolling:
      SetOnlineStatusLine(QStringLiteral("Activare in curs..."), kOnlineNavy);
      RefreshOnlinePanel();
      break;
    case olError:
      ShowOnlineError(link.LastLinkError().MessageText);
      break;
    case olUnlinking:
      SetOnlineStatusLine(QStringLiteral("Se deconecteaza..."), kOnlineNavy);
      RefreshOnlinePanel();
      break;
    default:
      RefreshOnlineStatus();
      break;
  }
}

void TForm1::HandleOnlineStatusChanged(const TVornakCloudStatus& /*AStatus*/) {
  if (FOnlineDestroying) return;
  RefreshOnlineStatus();
}

void TForm1::HandleOnlineError(const TVornakOnlineLinkError& AError) {
  if (FOnlineDestroying) return;
  ShowOnlineError(QStringLiteral("Eroare ") + QString::number(AError.ErrorCode) + QStringLiteral(": ") +
                  AError.MessageText);
}

void TForm1::HandleOnlineUploadChanged(TVornakUploadState AState, const QString& ACurrentFile,
                                       const QString& AMessage, int ASentCount, int ATotalCount) {
  if (FOnlineDestroying) return;
  const int sent = std::max(0, ASentCount);
  const int total = std::max(sent, std::max(0, ATotalCount));
  LabelUploadProgress->setText(QStringLiteral("%1 din %2 documente trimise").arg(sent).arg(total));
  ProgressBarVornakOnline->setRange(0, total);
  ProgressBarVornakOnline->setValue(sent);
  IOnlinePanelLink& link = OnlineLink();
  switch (AState) {
    case usIdle:
      ButtonSyncLocalEJ->setEnabled(!link.UploadActivityRunning());
      if (link.UploadAllSynced()) {
        ShowOnlinePage(TSynced);
        SetOnlineStatusLine(QStringLiteral("Sincronizat cu Vornak Online"), kOnlineGreen);
      }
      RefreshOnlinePanel();
      break;
    case usUploading:
      ButtonSyncLocalEJ->setEnabled(false);
      if (!ACurrentFile.isEmpty() || total > 0) {
        ShowOnlinePage(TSyncing);
        SetOnlineStatusLine(QStringLiteral("Se trimit documentele..."), kOnlineNavy);
      } else {
        SetOnlineStatusLine(QStringLiteral("Se verifica documentele..."), kOnlineNavy);
        RefreshOnlinePanel();
      }
      break;
    case usError:
      ButtonSyncLocalEJ->setEnabled(true);
      ShowOnlineError(AMessage);
      break;
  }
}

// ---------------------------------------------------------------------------
// The journal queue's progress
// ---------------------------------------------------------------------------

void TForm1::HandleLocalEJSyncProgress(TVornakOnlineFileQueue* /*ASender*/, int ACurrentDocCount,
                                       int ATotalDocCount, const QString& AMessageText) {
  if (FOnlineDestroying) return;
  QPointer<TForm1> self(this);
  QueueToMainThread([self, ACurrentDocCount, ATotalDocCount, message = QString(AMessageText)] {
    if (!self || self->FOnlineDestroying) return;
    const int current = std::max(0, ACurrentDocCount);
    const int total = std::max(current, std::max(0, ATotalDocCount));
    if (total > 0) {
      self->ShowOnlinePage(self->TSyncing);
      self->LabelUploadProgress->setText(QStringLiteral("%1 din %2 documente pregatite").arg(current).arg(total));
    } else {
      self->LabelUploadProgress->setText(QStringLiteral("0 din 0 documente pregatite"));
    }
    self->ProgressBarVornakOnline->setRange(0, total);
    self->ProgressBarVornakOnline->setValue(current);
    self->SetOnlineStatusLine(message.isEmpty() ? QStringLiteral("Se pregatesc documentele...") : message,
                              kOnlineNavy);
  });
}
