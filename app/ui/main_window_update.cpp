// The main window's version check and update strip: at every showing the
// update server is asked for the current version; a newer one shows the
// strip with "Instalează update", whose download, check and swap are
// TApplicationUpdate's.
#include "app/ui/main_window.h"

#include <QFont>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>

#include "app/services/online/http_answer_limit.h"
#include "app/services/online/u_thread_interogare_http.h"
#include "app/ui/application_update.h"
#include "app/widgets/u_form_helpers.h"
#include "app/widgets/vornak_palette.h"

namespace {

// The strip sits in the title strip, between the title and the close
// button, so it shows whatever page is open.
constexpr int kStripLeft = 250;
constexpr int kStripTop = 4;
constexpr int kStripHeight = TForm1::TitleHeight - 2 * kStripTop;
constexpr int kStripWidth = TForm1::ClientWidth - 48 - kStripLeft;
constexpr int kButtonWidth = 150;

}  // namespace

void TForm1::PlaceUpdateStrip() {
  // The window's menu button, when shown, stands left of the close button.
  const bool menu = WindowMenuButton && !WindowMenuButton->isHidden();
  const int right = menu ? WindowMenuButton->x() - 4 : kStripLeft + kStripWidth;
  UpdateRectangle->move(right - kStripWidth, kStripTop);
}

void TForm1::BuildUpdateStrip() {
  UpdateRectangle = new QFrame(TitleRectangle);
  UpdateRectangle->setObjectName(QStringLiteral("UpdateRectangle"));
  UpdateRectangle->setGeometry(kStripLeft, kStripTop, kStripWidth, kStripHeight);
  UpdateRectangle->setAttribute(Qt::WA_StyledBackground);
  UpdateRectangle->setStyleSheet(QStringLiteral("#UpdateRectangle { background: %1; border-radius: 6px; }")
                                     .arg(PaletteCss(kColorGreen)));

  LabelUpdate = new QLabel(UpdateRectangle);
  LabelUpdate->setObjectName(QStringLiteral("LabelUpdate"));
  LabelUpdate->setGeometry(10, 0, kStripWidth - 10 - kButtonWidth - 12, kStripHeight);
  LabelUpdate->setWordWrap(true);
  LabelUpdate->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
  QFont font = LabelUpdate->font();
  font.setPointSizeF(font.pointSizeF() * 0.9);
  font.setBold(true);
  LabelUpdate->setFont(font);
  LabelUpdate->setStyleSheet(QStringLiteral("color: %1;").arg(PaletteCss(kColorWhite)));

  ButtonUpdate = new QPushButton(QStringLiteral("Instalează update"), UpdateRectangle);
  ButtonUpdate->setObjectName(QStringLiteral("ButtonUpdate"));
  ButtonUpdate->setGeometry(kStripWidth - kButtonWidth - 4, 3, kButtonWidth, kStripHeight - 6);
  ButtonUpdate->setCursor(Qt::PointingHandCursor);
  ApplyButtonColor(ButtonUpdate, kColorMainPanel);
  connect(ButtonUpdate, &QPushButton::clicked, this, &TForm1::ButtonUpdateClick);

  UpdateProgressBar = new QProgressBar(UpdateRectangle);
  UpdateProgressBar->setObjectName(QStringLiteral("UpdateProgressBar"));
  UpdateProgressBar->setGeometry(kStripWidth - kButtonWidth - 4, 9, kButtonWidth, kStripHeight - 18);
  UpdateProgressBar->setTextVisible(false);
  // White on the green strip: an outline, and the part done filled.
  UpdateProgressBar->setStyleSheet(
      QStringLiteral("#UpdateProgressBar { border: 1px solid %1; border-radius: 4px; background: transparent; }"
                     "#UpdateProgressBar::chunk { background: %1; border-radius: 3px; }")
          .arg(PaletteCss(kColorWhite)));
  UpdateProgressBar->hide();

  UpdateRectangle->hide();

  // The download reports its progress through this model.
  FUpdateProgress = std::make_shared<THttpDownloadProgress>();
  FUpdateProgress->OnChanged = [bar = QPointer<QProgressBar>(UpdateProgressBar)](
                                   const THttpDownloadProgress& AProgress) {
    if (!bar) return;
    // A progress bar holds ints; large sizes are shown in KiB.
    const bool kib = AProgress.Maximum() > 0x7FFFFFFF;
    const auto scaled = [kib](qint64 AValue) { return static_cast<int>(kib ? AValue / 1024 : AValue); };
    bar->setRange(scaled(AProgress.Minimum()), scaled(AProgress.Maximum()));
    bar->setValue(scaled(AProgress.Value()));
  };

  // The update's failures and its restart reach this window.
  TApplicationUpdateEnvironment& update = TApplicationUpdate::Environment();
  const QPointer<TForm1> self(this);
  update.ShowFailure = [self](const QString& AMessage) {
    if (self) self->ShowUpdateFailure(AMessage);
  };
  update.ExitApplication = [self] {
    if (self) self->ExitApplication();
  };
}

void TForm1::ShowUpdateStrip(bool AVisible) {
  UpdateRectangle->setVisible(AVisible);
  if (AVisible) UpdateRectangle->raise();
}

void TForm1::SetUpdateLabelText(const QString& AText) {
  // A long text (a failure with its details) gets a smaller font; what still
  // does not fit shows from its beginning, the whole text in the tooltip.
  QFont font = LabelUpdate->font();
  const qreal normal = FUpdateLabelPointSize > 0 ? FUpdateLabelPointSize : font.pointSizeF();
  FUpdateLabelPointSize = normal;
  const QRect room(0, 0, LabelUpdate->width(), 10000);
  const auto fits = [&](const QFont& AFont) {
    return QFontMetrics(AFont).boundingRect(room, Qt::TextWordWrap, AText).height() <= LabelUpdate->height();
  };
  font.setPointSizeF(normal);
  for (qreal size = normal; !fits(font) && size > 6.5; size -= 0.5) font.setPointSizeF(size - 0.5);
  LabelUpdate->setFont(font);
  LabelUpdate->setAlignment(Qt::AlignLeft | (fits(font) ? Qt::AlignVCenter : Qt::AlignTop));
  LabelUpdate->setText(AText);
}

void TForm1::ShowUpdateFailure(const QString& AMessage) {
  SetUpdateLabelText(AMessage);
  LabelUpdate->setToolTip(AMessage);
  UpdateProgressBar->hide();
  ButtonUpdate->show();
  ShowUpdateStrip(true);
}

void TForm1::StartVersionCheck() {
  const QString address = UpdateVersionQueryUrl();
  if (address.isEmpty()) return;  // no update server configured
  // One check at a time; none while an update is being downloaded.
  if (FWeAreInCheckingNewVersion || TApplicationUpdate::UpdateDownloadRunning()) return;
  FWeAreInCheckingNewVersion = true;
  auto* thread = new THttpQueryThread(true, address, 0, false);
  thread->SetHttpsOnly(true);
  // The answer is two short lines: a server sending more, not reached in
  // time, sending nothing for a while, or not done within the total
  // time-out, ends the check.
  thread->SetMaxDownloadBytes(kShortTextAnswerMaxBytes);
  thread->SetConnectTimeout(TApplicationUpdate::Environment().ConnectTimeoutMs);
  thread->SetReadTimeout(TApplicationUpdate::Environment().VersionCheckReadTimeoutMs);
  thread->SetTotalTimeout(TApplicationUpdate::Environment().VersionCheckTotalTimeoutMs);
  thread->SetFreeOnTerminate(true);
  const QPointer<TForm1> self(this);
  thread->SetOnTerminate([self](THttpQueryThread* ASender) {
    if (self) self->FinishedVersionCheck(ASender);
  });
  thread->Start();
}

void TForm1::FinishedVersionCheck(THttpQueryThread* ASender) {
  TUpdateAnnouncement announcement;
  if (ASender && ASender->Ok() && !TApplicationUpdate::UpdateDownloadRunning() && ParseVersionAnswer(ASender->RawTextResponse(), announcement) &&
      TApplicationUpdate::UpdateIsPossible(announcement.ShortVersion)) {
    FAnnouncedUpdateVersion = announcement.ShortVersion;
    FAnnouncedUpdateSha256 = announcement.Sha256;
    SetUpdateLabelText(QStringLiteral("Update disponibil %1 → %2")
                           .arg(TApplicationUpdate::CurrentExeShortVersion(), FAnnouncedUpdateVersion));
    LabelUpdate->setToolTip(QString());
    ShowUpdateStrip(true);
  }
  FWeAreInCheckingNewVersion = false;
}

void TForm1::ButtonUpdateClick() {
  ButtonUpdate->hide();
  UpdateProgressBar->setRange(0, 100);
  UpdateProgressBar->setValue(0);
  UpdateProgressBar->show();
  TApplicationUpdate::DownloadAndInstallNewVersion(FUpdateProgress, FAnnouncedUpdateVersion,
                                                   FAnnouncedUpdateSha256);
}
