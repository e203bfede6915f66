#include "app/ui/u_toast_notifier.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <cmath>

#include "app/foundation/u_main_thread.h"
#include "app/widgets/vornak_palette.h"
#include "app/ui/tray_helper.h"

namespace {

constexpr std::uint32_t kSeverityInfo = 0xFF17A2B8;
constexpr std::uint32_t kSeverityWarning = 0xFFFFC107;
constexpr std::uint32_t kSeverityError = 0xFFDC3545;
constexpr std::uint32_t kCardFill = 0xF2FFFFFF;
constexpr std::uint32_t kCardBorder = 0xFFD0D0D0;
constexpr std::uint32_t kCloseMarkColor = 0xFF808080;
constexpr int kCornerRadius = 12;
constexpr int kStripeWidth = 6;
constexpr double kMinHeight = 44;
constexpr double kMaxHeight = 110;
// Separates the parts of a toast's key.
const QChar kKeySeparator(1);

TTextHeightMeasure& MeasureHook() {
  static TTextHeightMeasure hook;
  return hook;
}

int MeasureText(const QString& AText, const QFont& AFont, int AWidth) {
  if (MeasureHook()) return MeasureHook()(AText, AFont, AWidth);
  return MeasureWrappedTextHeight(AText, AFont, AWidth);
}

QFont PixelFont(float ASize, bool ABold = false, bool AItalic = false) {
  QFont font = QApplication::font();
  font.setPixelSize(std::max(1, static_cast<int>(std::lround(ASize))));
  font.setBold(ABold);
  font.setItalic(AItalic);
  return font;
}

std::unique_ptr<TInFormToastHost>& HostSlot() {
  static std::unique_ptr<TInFormToastHost> host;
  return host;
}

QString& RestoreEndpointSlot() {
  static QString path;
  return path;
}

// Stops a card's countdown so that its end can no longer remove the card.
void StopCountdown(QPropertyAnimation* AAnim) {
  if (!AAnim) return;
  QObject::disconnect(AAnim, nullptr, nullptr, nullptr);
  AAnim->stop();
}

}  // namespace

std::uint32_t SeverityColor(int ASeverity) {
  switch (ASeverity) {
    case 1:
      return kSeverityWarning;
    case 2:
      return kSeverityError;
    default:
      return kSeverityInfo;
  }
}

// ---------------------------------------------------------------------------
// TElidedLabel
// ---------------------------------------------------------------------------

namespace {

// One line: the breaks of a text of several lines become spaces.
QString OneLine(QString AText) {
  AText.replace(QLatin1String("\r\n"), QLatin1String(" "));
  AText.replace(QLatin1Char('\n'), QLatin1Char(' '));
  AText.replace(QLatin1Char('\r'), QLatin1Char(' '));
  return AText;
}

}  // namespace

QString TElidedLabel::ShownText() const {
  return fontMetrics().elidedText(OneLine(text()), Qt::ElideRight, contentsRect().width());
}

bool TElidedLabel::IsElided() const { return ShownText() != OneLine(text()); }

void TElidedLabel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setFont(font());
  p.setPen(palette().color(QPalette::WindowText));
  p.drawText(contentsRect(), static_cast<int>(alignment()), ShownText());
}

// ---------------------------------------------------------------------------
// TToastCard
// ---------------------------------------------------------------------------

TToastCard::TToastCard(QWidget* AOwner, const TToastMetrics& AMetrics, int ASeverity, int AWidth)
    : QWidget(AOwner), FMetrics(AMetrics), FAccent(SeverityColor(ASeverity)) {
  setObjectName(QStringLiteral("ToastCard"));
  setAttribute(Qt::WA_TranslucentBackground);
  setCursor(Qt::PointingHandCursor);
  resize(AWidth, 100);
}

QRect TToastCard::StripeRect() const {
  // On the card's square side: the right one in the window, the left one on
  // a toast window.
  return FMetrics.Compact ? QRect(width() - kStripeWidth, 0, kStripeWidth, height())
                          : QRect(0, 0, kStripeWidth, height());
}

void TToastCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  const double k = kCornerRadius;
  // Rounded on the left (in the window) or on the right (toast window).
  const bool left = FMetrics.Compact;
  QPainterPath path;
  if (left) {
    path.moveTo(r.right(), r.top());
    path.lineTo(r.left() + k, r.top());
    path.arcTo(QRectF(r.left(), r.top(), 2 * k, 2 * k), 90, 90);
    path.lineTo(r.left(), r.bottom() - k);
    path.arcTo(QRectF(r.left(), r.bottom() - 2 * k, 2 * k, 2 * k), 180, 90);
    path.lineTo(r.right(), r.bottom());
  } else {
    path.moveTo(r.left(), r.top());
    path.lineTo(r.right() - k, r.top());
    path.arcTo(QRectF(r.right() - 2 * k, r.top(), 2 * k, 2 * k), 90, -90);
    path.lineTo(r.right(), r.bottom() - k);
    path.arcTo(QRectF(r.right() - 2 * k, r.bottom() - 2 * k, 2 * k, 2 * k), 0, -90);
    path.lineTo(r.left(), r.bottom());
  }
  path.closeSubpath();
  p.fillPath(path, QColor::fromRgba(kCardFill));
  p.setPen(QPen(QColor::fromRgba(kCardBorder), 1));
  p.drawPath(path);
  p.setRenderHint(QPainter::Antialiasing, false);
  p.fillRect(StripeRect(), QColor::fromRgba(FAccent));
}

void TToastCard::LayOutContent() {
  const int padX = static_cast<int>(std::lround(FMetrics.PadX));
  const int padY = static_cast<int>(std::lround(FMetrics.PadY));
  const int left = padX;
  const int right = width() - (padX + 16);
  const int contentWidth = std::max(0, right - left);
  int y = padY;
  if (FileLabel) {
    const int h = static_cast<int>(std::lround(FMetrics.FileLabelHeight));
    FileLabel->setGeometry(left, y, contentWidth, h);
    y += h;
  }
  const int titleHeight = static_cast<int>(std::lround(FMetrics.TitleHeight));
  TitleLabel->setGeometry(left, y, contentWidth, titleHeight);
  y += titleHeight;
  BodyLabel->setGeometry(left, y, contentWidth, std::max(0, height() - padY - y));
  // The labels let the mouse through to the card: the card carries whole
  // what a label had to cut.
  QStringList cut;
  if (FileLabel && FileLabel->IsElided()) cut << FileLabel->text().trimmed();
  if (TitleLabel->IsElided()) cut << TitleLabel->text().trimmed();
  if (BodyLabel->IsElided()) cut << BodyLabel->text().trimmed();
  setToolTip(cut.join(QLatin1Char('\n')));
  const int closeX = FMetrics.Compact ? width() - 30 : width() - 24;
  CloseMark->setGeometry(closeX, 2, 22, 22);
  CloseMark->raise();
}

void TToastCard::resizeEvent(QResizeEvent* AEvent) {
  LayOutContent();
  QWidget::resizeEvent(AEvent);
}

void TToastCard::mouseReleaseEvent(QMouseEvent* AEvent) {
  if (AEvent->button() == Qt::LeftButton && rect().contains(AEvent->position().toPoint()) && OnClick)
    OnClick();
}

bool TToastCard::eventFilter(QObject* AWatched, QEvent* AEvent) {
  if (AWatched == CloseMark && AEvent->type() == QEvent::MouseButtonRelease) {
    const auto* mouse = static_cast<QMouseEvent*>(AEvent);
    if (mouse->button() == Qt::LeftButton && CloseMark->rect().contains(mouse->position().toPoint()) &&
        OnClose)
      OnClose();
    return true;
  }
  if (AWatched == CloseMark && AEvent->type() == QEvent::MouseButtonPress) return true;
  return QWidget::eventFilter(AWatched, AEvent);
}

namespace {

// A text label of the card: it passes its clicks to the card.
template <class TLabel>
TLabel* CardLabel(QWidget* ACard, const QString& AObjectName, const QFont& AFont,
                  Qt::Alignment AAlignment, const QString& AText) {
  auto* label = new TLabel(ACard);
  label->setObjectName(AObjectName);
  label->setAttribute(Qt::WA_TransparentForMouseEvents);
  label->setStyleSheet(QStringLiteral("color: #202020; background: transparent;"));
  label->setFont(AFont);
  label->setAlignment(AAlignment);
  label->setText(AText);
  return label;
}

}  // namespace

TToastCard* BuildToastCard(QWidget* AOwner, const QString& AFileName, const QString& ATitle,
                           QLabel*& ATitleLabel, const TToastMetrics& AMetrics,
                           std::function<void()> AOnClose, std::function<void()> AOnClick,
                           int ASeverity, const QString& ABody, int AWidth) {
  auto* card = new TToastCard(AOwner, AMetrics, ASeverity, AWidth);
  card->OnClose = std::move(AOnClose);
  card->OnClick = std::move(AOnClick);

  if (!AFileName.isEmpty())
    card->FileLabel = CardLabel<TElidedLabel>(card, QStringLiteral("ToastFileName"),
                                              PixelFont(AMetrics.FileFontSize, false, true),
                                              Qt::AlignLeft | Qt::AlignVCenter, AFileName);
  card->TitleLabel = CardLabel<TElidedLabel>(card, QStringLiteral("ToastTitle"),
                                             PixelFont(AMetrics.TitleFontSize, true),
                                             Qt::AlignLeft | Qt::AlignVCenter, ATitle);
  card->BodyLabel = CardLabel<TElidedWrapLabel>(card, QStringLiteral("ToastBody"),
                                                PixelFont(AMetrics.BodyFontSize),
                                                Qt::AlignLeft | Qt::AlignTop, ABody);

  card->CloseMark = new QLabel(QStringLiteral("✕"), card);
  card->CloseMark->setObjectName(QStringLiteral("ToastClose"));
  card->CloseMark->setFont(PixelFont(14));
  card->CloseMark->setAlignment(Qt::AlignCenter);
  card->CloseMark->setCursor(Qt::PointingHandCursor);
  card->CloseMark->setStyleSheet(QStringLiteral("color: %1; background: transparent;")
                                     .arg(PaletteCss(kCloseMarkColor)));
  card->CloseMark->installEventFilter(card);

  card->LayOutContent();
  ATitleLabel = card->TitleLabel;
  return card;
}

double MeasureToastHeight(const QString& AFileName, const QString& ABody, int AWidth) {
  const TToastMetrics& m = kInFormToastMetrics;
  const int box = static_cast<int>(std::lround(AWidth - kStripeWidth - m.PadX - (m.PadX + 16)));
  const int text = MeasureText(ABody, PixelFont(m.BodyFontSize), box);
  double height = m.PadY + m.TitleHeight + text + m.PadY + 2;
  if (!AFileName.isEmpty()) height += m.FileLabelHeight;
  return std::clamp(height, kMinHeight, kMaxHeight);
}

void SetToastTextMeasure(TTextHeightMeasure AMeasure) { MeasureHook() = std::move(AMeasure); }

// ---------------------------------------------------------------------------
// TCountdownBar
// ---------------------------------------------------------------------------

TCountdownBar::TCountdownBar(QWidget* AParent, std::uint32_t AColor)
    : QWidget(AParent), FColor(AColor) {
  setObjectName(QStringLiteral("ToastCountdown"));
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TCountdownBar::SetBarWidth(int AWidth) {
  FBarWidth = AWidth;
  update();
}

void TCountdownBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(QRect(width() - FBarWidth, 0, FBarWidth, height()), QColor::fromRgba(FColor));
}

// ---------------------------------------------------------------------------
// TInFormToastHost
// ---------------------------------------------------------------------------

TInFormToastHost::TInFormToastHost(QWidget* AForm) : FForm(AForm) {}

TInFormToastHost::~TInFormToastHost() {
  // No countdown may fire into a host that is gone.
  for (const auto& card : FCards) StopCountdown(card->Anim);
  FCards.clear();
}

bool TInFormToastHost::CanShow() const {
  QWidget* form = FForm.data();
  // A modal dialog over the window takes its place as the active one, even
  // before the window system has moved the activation.
  const QWidget* modal = QApplication::activeModalWidget();
  return form && form->isVisible() && QApplication::activeWindow() == form &&
         !form->isMinimized() && (!modal || modal == form);
}

void TInFormToastHost::EnsureStack() {
  if (FStack || !FForm) return;
  FStack = new QWidget(FForm);
  FStack->setObjectName(QStringLiteral("ToastStack"));
  FStack->resize(CardWidth, 0);
  FStack->show();
}

void TInFormToastHost::Show(const QString& AFileName, const QString& ATitle, const QString& ABody,
                            int ASeverity, int) {
  if (!FForm) return;
  const QString key = AFileName + kKeySeparator + ATitle + kKeySeparator + ABody;
  for (size_t i = 0; i < FCards.size(); ++i) {
    TInFormCard& card = *FCards[i];
    if (card.Key != key) continue;
    ++card.Count;
    if (card.TitleLabel) card.TitleLabel->setText(QStringLiteral("%1 (x%2)").arg(card.Title).arg(card.Count));
    RestartCountdown(card);
    std::unique_ptr<TInFormCard> moved = std::move(FCards[i]);
    FCards.erase(FCards.begin() + static_cast<std::ptrdiff_t>(i));
    FCards.insert(FCards.begin(), std::move(moved));
    LayoutCards();
    return;
  }
  // One card at a time.
  while (!FCards.empty()) RemoveCard(FCards.back()->Id);

  EnsureStack();
  auto card = std::make_unique<TInFormCard>();
  card->Id = FNextId++;
  card->Key = key;
  card->Title = ATitle;
  card->Count = 1;
  const double measured = MeasureToastHeight(AFileName, ABody, CardWidth);
  card->Height = std::round(measured * 4.0 / 3.0);

  // The extra height centres the content.
  TToastMetrics metrics = kInFormToastMetrics;
  metrics.PadY += static_cast<float>((card->Height - measured) / 2);
  const int id = card->Id;
  QLabel* title = nullptr;
  TToastCard* visual =
      BuildToastCard(FStack, AFileName, ATitle, title, metrics, [this, id] { CardClick(id); },
                     [this, id] { CardClick(id); }, ASeverity, ABody, CardWidth);
  visual->resize(CardWidth, static_cast<int>(card->Height));
  card->Card = visual;
  card->TitleLabel = title;

  auto* area = new QWidget(visual);
  area->setObjectName(QStringLiteral("ToastCountdownArea"));
  area->setAttribute(Qt::WA_TransparentForMouseEvents);
  area->setGeometry(12, static_cast<int>(card->Height) - 3, BarWidth, 3);
  card->Progress = new TCountdownBar(area, SeverityColor(ASeverity));
  card->Progress->setGeometry(0, 0, BarWidth, 3);
  card->Progress->SetBarWidth(BarWidth);
  visual->show();

  TInFormCard& stored = *card;
  FCards.insert(FCards.begin(), std::move(card));
  LayoutCards();
  RestartCountdown(stored);
}

void TInFormToastHost::LayoutCards() {
  EnsureStack();
  if (!FStack || !FForm) return;
  int total = 0;
  QRegion region;
  for (const auto& card : FCards) {
    if (!card->Card) continue;
    const int h = static_cast<int>(card->Height);
    card->Card->setGeometry(0, total, CardWidth, h);
    region += QRect(0, total, CardWidth, h);
    total += h + 8;
  }
  FStack->setGeometry(FForm->width() - 312, 48, CardWidth, std::max(total, 1));
  // Clicks between and below the cards reach the window.
  if (region.isEmpty())
    FStack->setMask(QRegion(0, 0, 1, 1));
  else
    FStack->setMask(region);
  FStack->raise();
}

void TInFormToastHost::RestartCountdown(TInFormCard& ACard) {
  StopCountdown(ACard.Anim);
  delete ACard.Anim.data();
  if (!ACard.Progress) return;
  ACard.Progress->SetBarWidth(BarWidth);
  auto* anim = new QPropertyAnimation(ACard.Progress, "BarWidth", ACard.Card);
  anim->setObjectName(QStringLiteral("ToastCountdownAnimation"));
  anim->setStartValue(BarWidth);
  anim->setEndValue(0);
  anim->setDuration(CountdownMs);
  anim->setEasingCurve(QEasingCurve::Linear);
  const int id = ACard.Id;
  QObject::connect(anim, &QPropertyAnimation::finished, anim, [this, id] { RemoveCard(id); });
  ACard.Anim = anim;
  anim->start();
}

void TInFormToastHost::CardClick(int ACardId) { RemoveCard(ACardId); }

void TInFormToastHost::RemoveCard(int ACardId) {
  const auto it = std::find_if(FCards.begin(), FCards.end(),
                               [ACardId](const auto& card) { return card->Id == ACardId; });
  if (it == FCards.end()) return;
  TInFormCard& card = **it;
  StopCountdown(card.Anim);
  // Hidden at once, freed on a later turn of the event loop: the removal
  // may run inside the card's own click or countdown.
  if (card.Card) {
    card.Card->hide();
    card.Card->deleteLater();
  }
  FCards.erase(it);
  LayoutCards();
}

// ---------------------------------------------------------------------------
// TToastForm
// ---------------------------------------------------------------------------

TToastForm::TToastForm()
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  setObjectName(QStringLiteral("ToastForm"));
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_DeleteOnClose);
  setAttribute(Qt::WA_ShowWithoutActivating);
  // Never the active window (shown without activation, the main window in
  // the notification area): the card's tooltip, the whole of a body cut
  // short, must show all the same.
  setAttribute(Qt::WA_AlwaysShowToolTips);
  setFixedSize(FormWidth, FormHeight);
}

TToastForm* TToastForm::CreateToast(const QString& AFileName, const QString& ATitle,
                                    const QString& ABody, int ASeverity, bool AWithRestore) {
  static int serial = 0;
  auto* form = new TToastForm();
  form->FWithRestore = AWithRestore;
  // The order the windows were made in (diagnostics and tests).
  form->setProperty("ToastSerial", ++serial);
  QLabel* title = nullptr;
  form->FCard = BuildToastCard(form, AFileName, ATitle, title, kToastWindowMetrics,
                               [form] { form->CloseToast(); }, [form] { form->RestoreAndClose(); },
                               ASeverity, ABody, FormWidth);
  form->FCard->setGeometry(form->rect());
  // The screen's full size, not its work area.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect g = screen->geometry();
    form->move(g.left() + g.width() - FormWidth - 20, g.top() + g.height() - FormHeight - 60);
  }
  return form;
}

bool TToastForm::ShowsWhole(const QString& AFileName, const QString& ATitle, const QString& ABody) {
  QWidget owner;
  owner.resize(FormWidth, FormHeight);
  QLabel* title = nullptr;
  TToastCard* card =
      BuildToastCard(&owner, AFileName, ATitle, title, kToastWindowMetrics, nullptr, nullptr, 0, ABody, FormWidth);
  card->setGeometry(owner.rect());
  // Hidden, the card is neither styled nor sent its resize: both done here.
  owner.ensurePolished();
  card->LayOutContent();
  return card->toolTip().isEmpty();
}

void TToastForm::AutoCloseAfter(int AMs) {
  if (AMs <= 0) return;
  if (!FAutoCloseTimer) {
    FAutoCloseTimer = new QTimer(this);
    FAutoCloseTimer->setObjectName(QStringLiteral("AutoCloseTimer"));
    connect(FAutoCloseTimer, &QTimer::timeout, this, &TToastForm::AutoCloseTimerFired);
  }
  FAutoCloseTimer->setInterval(AMs);
  FAutoCloseTimer->start();
}

void TToastForm::RestoreAndClose() {
  // Nobody listening (no notification-area icon): the click only closes.
  // The listener may be this process's own main thread, so nothing waits
  // for it.
  if (FWithRestore) SendRestoreRequest(TToastNotifier::RestoreEndpoint(), 0);
  CloseToast();
}

void TToastForm::CloseToast() {
  if (FAutoCloseTimer) FAutoCloseTimer->stop();
  close();
}

void TToastForm::AutoCloseTimerFired() { CloseToast(); }

void TToastForm::enterEvent(QEnterEvent* AEvent) {
  if (FAutoCloseTimer) FAutoCloseTimer->stop();
  QWidget::enterEvent(AEvent);
}

void TToastForm::leaveEvent(QEvent* AEvent) {
  if (FAutoCloseTimer) FAutoCloseTimer->start();
  QWidget::leaveEvent(AEvent);
}

void TToastForm::mouseReleaseEvent(QMouseEvent* AEvent) {
  if (AEvent->button() == Qt::LeftButton) RestoreAndClose();
}

// ---------------------------------------------------------------------------
// TToastNotifier
// ---------------------------------------------------------------------------

void TToastNotifier::DoShow(const QString& AFileName, const QString& ATitle, const QString& ABody,
                            int ASeverity, int AAutoCloseMs, bool AWithRestore) {
  if (!IsMainThread()) {
    QueueToMainThread([=] { DoShow(AFileName, ATitle, ABody, ASeverity, AAutoCloseMs, AWithRestore); });
    return;
  }
  if (TInFormToastHost* host = Host(); host && host->CanShow()) {
    host->Show(AFileName, ATitle, ABody, ASeverity, AAutoCloseMs);
    return;
  }
  TToastForm* form = TToastForm::CreateToast(AFileName, ATitle, ABody, ASeverity, AWithRestore);
  form->show();
  form->AutoCloseAfter(AAutoCloseMs);
}

void TToastNotifier::Show(const QString& AFileName, const QString& ATitle, const QString& ABody,
                          int ASeverity, int AAutoCloseMs) {
  DoShow(AFileName, ATitle, ABody, ASeverity, AAutoCloseMs, true);
}

void TToastNotifier::ShowText(const QString& ATitle, const QString& ABody, int ASeverity,
                              int AAutoCloseMs) {
  Show(QString(), ATitle, ABody, ASeverity, AAutoCloseMs);
}

void TToastNotifier::SetHostForm(QWidget* AForm) {
  HostSlot().reset();
  if (AForm) HostSlot() = std::make_unique<TInFormToastHost>(AForm);
}

TInFormToastHost* TToastNotifier::Host() { return HostSlot().get(); }

void TToastNotifier::SetRestoreEndpoint(const QString& APath) { RestoreEndpointSlot() = APath; }

QString TToastNotifier::RestoreEndpoint() {
  return RestoreEndpointSlot().isEmpty() ? RestoreEndpointPath() : RestoreEndpointSlot();
}

std::vector<TToastForm*> TToastNotifier::OpenToastWindows() {
  std::vector<TToastForm*> forms;
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (auto* form = qobject_cast<TToastForm*>(widget); form && form->isVisible()) forms.push_back(form);
  return forms;
}

void TToastNotifierSink::Show(const QString& AFileName, const QString& ATitle, const QString& AText,
                              int ASeverity, int ADisplayTimeMs) {
  TToastNotifier::Show(AFileName, ATitle, AText, ASeverity, ADisplayTimeMs);
}
