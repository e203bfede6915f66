#pragma once
// Toasts: the program's short, non-modal messages (title, body, an optional
// file name and a severity), which any thread may raise.
//
// A toast appears as a card at the top right of the main window when the
// main window is visible, active and not minimised (the in-window host);
// otherwise as a small frameless window at the bottom right of the screen
// that stays on top and, when clicked, asks for the main window through the
// restore endpoint of the notification-area icon.
//
// In the window one card stands at a time: the same toast raised again
// while its card stands only counts ("Title (x3)") and restarts the card's
// 4-second countdown; another toast replaces the card.
//
// Everything visual is made, changed and freed on the main thread; a toast
// raised on another thread is queued to it without waiting, in order.
#include "app/services/intake/scan_sinks.h"
#include "app/widgets/elided_wrap_label.h"
#include "app/widgets/u_form_helpers.h"

#include <QColor>
#include <QLabel>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QPropertyAnimation;
class QTimer;

// Accent colour of a severity (ARGB): 0 information 0xFF17A2B8, 1 warning
// 0xFFFFC107, 2 error 0xFFDC3545; any other value as information.
std::uint32_t SeverityColor(int ASeverity);

// The layout metrics of a toast.
struct TToastMetrics {
  float PadX;             // horizontal inner padding
  float PadY;             // vertical inner padding
  float FileLabelHeight;
  float TitleHeight;
  float FileFontSize;
  float TitleFontSize;
  float BodyFontSize;
  bool Compact;           // the in-window card
};

inline constexpr TToastMetrics kToastWindowMetrics{12, 8, 18, 24, 12, 14, 13, false};
inline constexpr TToastMetrics kInFormToastMetrics{10, 6, 16, 20, 11, 13, 12, true};

// A label that shows its text on one line (line breaks drawn as spaces),
// cut with "…" when it does not fit; text() keeps the whole text.
class TElidedLabel : public QLabel {
  Q_OBJECT

 public:
  using QLabel::QLabel;
  // The text as drawn.
  QString ShownText() const;
  // Whether the text had to be cut to fit.
  bool IsElided() const;

 protected:
  void paintEvent(QPaintEvent* AEvent) override;
};

// One toast's visual: a rounded card with an accent stripe, the file-name
// line (when there is a file name), the title line, the body and the close
// mark "✕". Clicking the close mark runs OnClose; clicking anywhere else on
// the card runs OnClick.
class TToastCard : public QWidget {
  Q_OBJECT

 public:
  TToastCard(QWidget* AOwner, const TToastMetrics& AMetrics, int ASeverity, int AWidth);

  const TToastMetrics& Metrics() const { return FMetrics; }
  std::uint32_t AccentColor() const { return FAccent; }
  // The accent stripe's place on the card.
  QRect StripeRect() const;

  // One line each, cut with "…" when too long. Null without a file name.
  TElidedLabel* FileLabel = nullptr;
  TElidedLabel* TitleLabel = nullptr;
  // Wrapped; a body longer than the card ends in "…".
  TElidedWrapLabel* BodyLabel = nullptr;
  // The card's tooltip holds whole every one of the three that was cut, a
  // line each, in their order; none was cut: no tooltip.
  QLabel* CloseMark = nullptr;
  std::function<void()> OnClose;
  std::function<void()> OnClick;

 protected:
  void paintEvent(QPaintEvent* AEvent) override;
  void resizeEvent(QResizeEvent* AEvent) override;
  void mouseReleaseEvent(QMouseEvent* AEvent) override;
  bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

 private:
  friend TToastCard* BuildToastCard(QWidget*, const QString&, const QString&, QLabel*&,
                                    const TToastMetrics&, std::function<void()>,
                                    std::function<void()>, int, const QString&, int);
  friend class TToastForm;
  void LayOutContent();

  TToastMetrics FMetrics;
  std::uint32_t FAccent;
};

// Builds one toast card on AOwner, AWidth wide; ATitleLabel is its title
// line.
TToastCard* BuildToastCard(QWidget* AOwner, const QString& AFileName, const QString& ATitle,
                           QLabel*& ATitleLabel, const TToastMetrics& AMetrics,
                           std::function<void()> AOnClose, std::function<void()> AOnClick,
                           int ASeverity, const QString& ABody, int AWidth);

// The height of an in-window card's content for that body in a card AWidth
// wide: padding, title, the body's height word-wrapped at the body's font
// size, the file-name line when there is a file name; at least 44, at most
// 110.
double MeasureToastHeight(const QString& AFileName, const QString& ABody, int AWidth);
// Replaces the text measurement (tests fix a text's height); an empty one
// restores the real measurement.
void SetToastTextMeasure(TTextHeightMeasure AMeasure);

// The countdown bar of an in-window card: BarWidth pixels wide, drawn
// against the right edge of its area.
class TCountdownBar : public QWidget {
  Q_OBJECT
  Q_PROPERTY(int BarWidth READ BarWidth WRITE SetBarWidth)

 public:
  TCountdownBar(QWidget* AParent, std::uint32_t AColor);
  int BarWidth() const { return FBarWidth; }
  void SetBarWidth(int AWidth);
  std::uint32_t Color() const { return FColor; }

 protected:
  void paintEvent(QPaintEvent* AEvent) override;

 private:
  std::uint32_t FColor;
  int FBarWidth = 0;
};

// One card in the main window.
struct TInFormCard {
  int Id = 0;
  QPointer<TToastCard> Card;
  QPointer<QLabel> TitleLabel;
  QPointer<TCountdownBar> Progress;
  QPointer<QPropertyAnimation> Anim;
  QString Key;    // file name, #1, title, #1, body
  QString Title;  // as first given
  int Count = 1;
  double Height = 0;
};

// The cards of the main window.
class TInFormToastHost {
 public:
  static constexpr int CardWidth = 300;
  static constexpr int BarWidth = 282;
  static constexpr int CountdownMs = 4000;

  explicit TInFormToastHost(QWidget* AForm);
  // Detaches every countdown; the visuals belong to the form.
  ~TInFormToastHost();
  TInFormToastHost(const TInFormToastHost&) = delete;
  TInFormToastHost& operator=(const TInFormToastHost&) = delete;

  QWidget* Form() const { return FForm.data(); }
  // The form exists, is visible, is the active window and is not minimised.
  bool CanShow() const;
  // Shows a card, or counts the one that stands for the same toast.
  // AAutoCloseMs is not used: every card counts down 4 seconds.
  void Show(const QString& AFileName, const QString& ATitle, const QString& ABody, int ASeverity,
            int AAutoCloseMs);
  void RemoveCard(int ACardId);

  // Index 0 is the top card.
  const std::vector<std::unique_ptr<TInFormCard>>& Cards() const { return FCards; }
  QWidget* Stack() const { return FStack.data(); }

 private:
  void EnsureStack();
  void LayoutCards();
  void RestartCountdown(TInFormCard& ACard);
  void CardClick(int ACardId);

  QPointer<QWidget> FForm;
  QPointer<QWidget> FStack;
  std::vector<std::unique_ptr<TInFormCard>> FCards;
  int FNextId = 1;
};

// The toast window at the bottom right of the screen. It is never the
// active window, yet shows its card's tooltip (the whole of what was cut
// short) when the pointer rests on it, and stays while it does.
class TToastForm : public QWidget {
  Q_OBJECT

 public:
  static constexpr int FormWidth = 420;
  static constexpr int FormHeight = 140;

  // A new toast window (deleted when it closes); AWithRestore: a click on it
  // asks for the main window.
  static TToastForm* CreateToast(const QString& AFileName, const QString& ATitle,
                                 const QString& ABody, int ASeverity, bool AWithRestore);
  // Whether a toast window shows these whole, nothing cut (laid out as
  // CreateToast lays them out, without a window). Main thread.
  static bool ShowsWhole(const QString& AFileName, const QString& ATitle, const QString& ABody);
  // Arms the auto-close timer; 0 leaves the window open until it is clicked.
  void AutoCloseAfter(int AMs);
  // Asks for the main window (when this toast restores it), then closes.
  void RestoreAndClose();
  void CloseToast();
  void AutoCloseTimerFired();

  TToastCard* Card() const { return FCard; }
  QTimer* AutoCloseTimer() const { return FAutoCloseTimer; }
  bool WithRestore() const { return FWithRestore; }

 protected:
  void mouseReleaseEvent(QMouseEvent* AEvent) override;
  // While the pointer rests on the window (its tooltip may be read), the
  // auto-close waits; it starts over when the pointer leaves.
  void enterEvent(QEnterEvent* AEvent) override;
  void leaveEvent(QEvent* AEvent) override;

 private:
  TToastForm();

  TToastCard* FCard = nullptr;
  QTimer* FAutoCloseTimer = nullptr;
  bool FWithRestore = false;
};

// The toast entry points; any thread.
class TToastNotifier {
 public:
  static void DoShow(const QString& AFileName, const QString& ATitle, const QString& ABody,
                     int ASeverity, int AAutoCloseMs, bool AWithRestore);
  // DoShow with the restore.
  static void Show(const QString& AFileName, const QString& ATitle, const QString& ABody,
                   int ASeverity, int AAutoCloseMs);
  // Show without a file name.
  static void ShowText(const QString& ATitle, const QString& ABody, int ASeverity, int AAutoCloseMs);
  // Replaces the in-window host: a new one on AForm, none for null. Main
  // thread.
  static void SetHostForm(QWidget* AForm);
  static TInFormToastHost* Host();
  // Where a clicked toast window sends its restore request (default: the
  // notification-area icon's endpoint); empty restores the default.
  static void SetRestoreEndpoint(const QString& APath);
  static QString RestoreEndpoint();
  // The toast windows open now.
  static std::vector<TToastForm*> OpenToastWindows();
};

// The toast sink of the program: every toast through TToastNotifier::Show.
class TToastNotifierSink final : public IToastSink {
 public:
  void Show(const QString& AFileName, const QString& ATitle, const QString& AText, int ASeverity,
            int ADisplayTimeMs) override;
};
