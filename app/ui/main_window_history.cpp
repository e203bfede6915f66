// The history panel "Istoric": the program's running diary for the user.
// Each line is stored as an event first (source "istoric") and then shown
// with its time, a coloured level word and the message; the panel keeps the
// latest lines, the event store keeps them all.
#include "app/ui/main_window.h"

#include <QDateTime>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QScrollBar>

#include <algorithm>

#include "app/foundation/u_event_store.h"
#include "app/foundation/u_main_thread.h"
#include "app/widgets/vornak_palette.h"

namespace {

constexpr int kFontSize = 11;
constexpr std::uint32_t kTimeColor = 0xFF000080;

struct TLevelLook {
  QString Word;
  std::uint32_t Color;
  const char* EventLevel;
};

TLevelLook LevelLook(TLogLevel ALevel) {
  switch (ALevel) {
    case TLogLevel::llOK:
      return {QStringLiteral("OK"), 0xFF008000, "info"};
    case TLogLevel::llInfo:
      return {QStringLiteral("Info "), 0xFFFFA500, "info"};
    case TLogLevel::llError:
      return {QStringLiteral("Eroare "), 0xFFFF0000, "error"};
  }
  // A level outside the three shows no word.
  return {QString(), 0xFF000000, "info"};
}

QFont HistoryFont(const QFont& ABase, bool ABold = false) {
  QFont font = ABase;
  font.setPixelSize(kFontSize);
  font.setBold(ABold);
  return font;
}

// One line of the panel: three labels.
class THistoryLine final : public QWidget {
 public:
  THistoryLine(const QString& ATime, const TLevelLook& ALook, const QString& AMessage) {
    setObjectName(QStringLiteral("HistoryLine"));
    Time = MakeLabel("HistoryTime", ATime, kTimeColor, false);
    Level = MakeLabel("HistoryLevel", ALook.Word, ALook.Color, true);
    // "Eroare" fits the level's column in the narrower face.
    QFont levelFont = Level->font();
    levelFont.setStretch(QFont::Condensed);
    Level->setFont(levelFont);
    Message = MakeLabel("HistoryMessage", AMessage, 0xFF000000, false);
    Message->setWordWrap(true);
    Message->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Time->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    Level->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  }

  QLabel* Time;
  QLabel* Level;
  QLabel* Message;

  void LayOut() {
    Time->setGeometry(5, 0, 60, height());
    Level->setGeometry(70, 0, 38, height());
    // Down to the line's bottom: the text is drawn from the top, and the
    // font's own measure may ask a pixel more than the line's measure gave.
    Message->setGeometry(110, 5, std::max(0, width() - 115), std::max(0, height() - 5));
  }

 protected:
  void resizeEvent(QResizeEvent*) override { LayOut(); }

 private:
  QLabel* MakeLabel(const char* AName, const QString& AText, std::uint32_t AColor, bool ABold) {
    auto* label = new QLabel(AText, this);
    label->setObjectName(QLatin1String(AName));
    label->setFont(HistoryFont(font(), ABold));
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(PaletteCss(AColor)));
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
  }
};

}  // namespace

int TForm1::HistoryLineWidth() const {
  // The room of the scroll bar is kept from the first line on: a line laid
  // out before the list scrolls keeps its width once the bar appears, and
  // its end must not go under the bar.
  const int bar = ListBoxMainLog->verticalScrollBar()->sizeHint().width();
  return std::max(0, ListBoxMainLog->contentsRect().width() - bar);
}

int TForm1::HistoryLineHeight(const QString& AMessage) const {
  const int width = std::max(40, HistoryLineWidth() - 115);
  const QFont font = HistoryFont(ListBoxMainLog->font());
  const int text = FServices.MeasureText(AMessage, font, width);
  return std::max(24, std::min(text, 10000) + 10);
}

void TForm1::AddHistoryLine(const QString& AMessage, TLogLevel ALevel, const QString& AAttachment) {
  const TLevelLook look = LevelLook(ALevel);
  // The event first, whatever becomes of the line.
  StoreEvent(QLatin1String(look.EventLevel), QStringLiteral("istoric"), QString(), AMessage,
             AAttachment);

  auto* line = new THistoryLine(QTime::currentTime().toString(QStringLiteral("[hh:mm:ss]")), look,
                                AMessage);
  auto* item = new QListWidgetItem(ListBoxMainLog);
  item->setSizeHint(QSize(HistoryLineWidth(), HistoryLineHeight(AMessage)));
  // Laid out now, also while the main page is not shown.
  line->resize(item->sizeHint());
  line->LayOut();
  ListBoxMainLog->setItemWidget(item, line);

  ListBoxMainLog->setCurrentItem(item);
  ListBoxMainLog->scrollToItem(item);
  while (ListBoxMainLog->count() > HistoryMaxLines) delete ListBoxMainLog->takeItem(0);
}

TLogProc TForm1::HistoryLogProc() {
  QPointer<TForm1> self(this);
  return [self](const QString& AMessage, TLogLevel ALevel, const QString& AAttachment) {
    QueueToMainThread([self, AMessage, ALevel, AAttachment] {
      if (self) self->AddHistoryLine(AMessage, ALevel, AAttachment);
    });
  };
}

void TForm1::HistoryLog(const QString& AMessage, TLogLevel ALevel, const QString& AAttachment) {
  HistoryLogProc()(AMessage, ALevel, AAttachment);
}

IHistorySinkPtr TForm1::HistorySink() { return MakeHistorySink(HistoryLogProc()); }

void TForm1::OpenEventLog() {
  auto* log = new TF_EventLog(FServices.EventLog);
  const QPointer<TF_EventLog> guard(log);
  ShowModalDimmed(log);
  delete guard.data();
}

void TForm1::HistoryLabelMouseEnter() {
  QFont font = Label20->font();
  font.setUnderline(true);
  Label20->setFont(font);
}

void TForm1::HistoryLabelMouseLeave() {
  QFont font = Label20->font();
  font.setUnderline(false);
  Label20->setFont(font);
}

std::function<void(const QString&, bool)> TForm1::DatecsBusyProc() {
  TLogProc log = HistoryLogProc();
  return [log](const QString& AText, bool ABlocked) {
    if (ABlocked)
      log(QStringLiteral("Casa de marcat nu răspunde (blocată): ") + AText, TLogLevel::llError, QString());
    else
      log(AText, TLogLevel::llInfo, QString());
  };
}

void TForm1::DatecsBusyNotify(const QString& AText, bool ABlocked) { DatecsBusyProc()(AText, ABlocked); }
