#include "app/ui/u_form_event_log.h"

#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "app/foundation/u_com_helpers.h"
#include "app/widgets/u_form_helpers.h"
#include "app/widgets/vornak_palette.h"

namespace {

struct TSourceItem {
  const char* Text;
  const char* Key;
};
const TSourceItem kSources[] = {{"Toate sursele", ""},   {"Ecran principal", "istoric"},
                                {"General", "general"},  {"Email", "email"},
                                {"Vornak Online", "online"}, {"POS bancar", "bankpos"}};

// The level column draws a bar in the level's colour at the cell's left.
class TLevelMarkDelegate final : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* APainter, const QStyleOptionViewItem& AOption,
             const QModelIndex& AIndex) const override {
    QStyledItemDelegate::paint(APainter, AOption, AIndex);
    const QVariant color = AIndex.data(Qt::UserRole);
    if (!color.isValid()) return;
    const QRect r = AOption.rect;
    APainter->fillRect(QRect(r.left(), r.top() + 3, 4, qMax(0, r.height() - 6)),
                       QColor::fromRgba(color.toUInt()));
  }
};

}  // namespace

TF_EventLog::TF_EventLog(TEventLogServices AServices, QWidget* AParent)
    : TVornakDialog(AParent), FServices(std::move(AServices)) {
  setObjectName(QStringLiteral("F_EventLog"));
  setWindowTitle(QStringLiteral("Istoric"));
  TitleText->setText(QStringLiteral("Istoric – jurnalul aplicației"));
  FillDialogBackground = true;
  SetClientSize(FormWidth, FormHeight);
}

QDateTime TF_EventLog::Now() const {
  return FServices.Now ? FServices.Now() : QDateTime::currentDateTime();
}

void TF_EventLog::showEvent(QShowEvent* AEvent) {
  TVornakDialog::showEvent(AEvent);
  if (!FGrid) BuildControls();
  LoadEvents();
}

void TF_EventLog::BuildControls() {
  auto* layout = new QVBoxLayout(MainLayout);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  // The filters.
  auto* bar = new QWidget(MainLayout);
  bar->setObjectName(QStringLiteral("FilterBar"));
  bar->setFixedHeight(30);
  auto* barLayout = new QHBoxLayout(bar);
  barLayout->setContentsMargins(0, 0, 0, 0);
  barLayout->setSpacing(0);
  const auto combo = [&](const char* AName, int AWidth, const QStringList& AItems, int ASelected) {
    auto* box = new QComboBox(bar);
    box->setObjectName(QLatin1String(AName));
    box->setFixedWidth(AWidth);
    box->addItems(AItems);
    box->setCurrentIndex(ASelected);
    barLayout->addWidget(box);
    barLayout->addSpacing(8);
    return box;
  };
  FComboPeriod = combo("ComboPeriod", 170,
                       {QStringLiteral("Azi"), QStringLiteral("Ultimele 7 zile"),
                        QStringLiteral("Ultimele 30 de zile"), QStringLiteral("Tot (90 de zile)")},
                       1);
  FComboLevel = combo("ComboLevel", 170,
                      {QStringLiteral("Toate nivelurile"), QStringLiteral("Atenționări și erori"),
                       QStringLiteral("Doar erori")},
                      0);
  QStringList sources;
  for (const TSourceItem& source : kSources) sources << QString::fromUtf8(source.Text);
  FComboSource = combo("ComboSource", 150, sources, 0);
  FEditSearch = new QLineEdit(bar);
  FEditSearch->setObjectName(QStringLiteral("EditSearch"));
  FEditSearch->setPlaceholderText(QStringLiteral("Caută în eveniment, bonuri, seria casei"));
  barLayout->addWidget(FEditSearch, 1);
  barLayout->addSpacing(8);
  ButtonReload = new QPushButton(QStringLiteral("Reîncarcă"), bar);
  ButtonReload->setObjectName(QStringLiteral("ButtonReload"));
  ButtonReload->setFixedWidth(100);
  barLayout->addWidget(ButtonReload);
  layout->addWidget(bar);

  // The status line.
  layout->addSpacing(4);
  FLabelStatus = new QLabel(MainLayout);
  FLabelStatus->setObjectName(QStringLiteral("LabelStatus"));
  FLabelStatus->setFixedHeight(24);
  FLabelStatus->setStyleSheet(
      QStringLiteral("color: %1;").arg(PaletteCss(0xFF6B6B6B)));
  layout->addWidget(FLabelStatus);

  // The grid and, under a splitter, the details.
  Splitter = new QSplitter(Qt::Vertical, MainLayout);
  Splitter->setObjectName(QStringLiteral("Splitter"));
  Splitter->setHandleWidth(6);
  Splitter->setChildrenCollapsible(false);
  FGrid = new QTableWidget(0, 5, Splitter);
  FGrid->setObjectName(QStringLiteral("Grid"));
  FGrid->setHorizontalHeaderLabels({QStringLiteral("Ora"), QStringLiteral("Nivel"), QStringLiteral("Sursa"),
                                    QStringLiteral("Casa de marcat"), QStringLiteral("Eveniment")});
  const int widths[] = {135, 80, 105, 160, 380};
  for (int i = 0; i < 5; ++i) FGrid->setColumnWidth(i, widths[i]);
  FGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  FGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
  FGrid->setSelectionMode(QAbstractItemView::SingleSelection);
  FGrid->verticalHeader()->hide();
  FGrid->verticalHeader()->setDefaultSectionSize(24);
  FGrid->horizontalHeader()->setHighlightSections(false);
  FGrid->horizontalHeader()->setStretchLastSection(true);
  FGrid->setWordWrap(false);
  FGrid->setItemDelegateForColumn(1, new TLevelMarkDelegate(FGrid));
  // The selection stays visible when the grid loses the focus.
  QPalette palette = FGrid->palette();
  palette.setColor(QPalette::Inactive, QPalette::Highlight, palette.color(QPalette::Active, QPalette::Highlight));
  palette.setColor(QPalette::Inactive, QPalette::HighlightedText,
                   palette.color(QPalette::Active, QPalette::HighlightedText));
  FGrid->setPalette(palette);

  auto* details = new QWidget(Splitter);
  details->setObjectName(QStringLiteral("DetailsArea"));
  details->setMinimumHeight(100);
  auto* detailsLayout = new QVBoxLayout(details);
  detailsLayout->setContentsMargins(0, 0, 0, 0);
  detailsLayout->setSpacing(0);
  FMemo = new QPlainTextEdit(details);
  FMemo->setObjectName(QStringLiteral("Memo"));
  FMemo->setReadOnly(true);
  FMemo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  detailsLayout->addWidget(FMemo, 1);
  detailsLayout->addSpacing(8);
  auto* strip = new QWidget(details);
  strip->setFixedHeight(34);
  auto* stripLayout = new QHBoxLayout(strip);
  stripLayout->setContentsMargins(0, 0, 0, 0);
  stripLayout->addStretch(1);
  ButtonCopy = new QPushButton(QStringLiteral("Copiază detaliile"), strip);
  ButtonCopy->setObjectName(QStringLiteral("ButtonCopy"));
  ButtonCopy->setFixedWidth(160);
  stripLayout->addWidget(ButtonCopy);
  detailsLayout->addWidget(strip);
  Splitter->addWidget(FGrid);
  Splitter->addWidget(details);
  Splitter->setStretchFactor(0, 1);
  Splitter->setStretchFactor(1, 0);
  const int total = MainLayout->height() - 30 - 4 - 24;
  Splitter->setSizes({qMax(100, total - 220 - 6), 220});
  layout->addWidget(Splitter, 1);

  FSearchTimer = new QTimer(this);
  FSearchTimer->setObjectName(QStringLiteral("SearchTimer"));
  FSearchTimer->setSingleShot(true);
  FSearchTimer->setInterval(SearchDelayMs);

  connect(FComboPeriod, &QComboBox::currentIndexChanged, this, &TF_EventLog::LoadEvents);
  connect(FComboLevel, &QComboBox::currentIndexChanged, this, &TF_EventLog::LoadEvents);
  connect(FComboSource, &QComboBox::currentIndexChanged, this, &TF_EventLog::LoadEvents);
  connect(ButtonReload, &QPushButton::clicked, this, &TF_EventLog::LoadEvents);
  connect(FSearchTimer, &QTimer::timeout, this, &TF_EventLog::LoadEvents);
  connect(FEditSearch, &QLineEdit::textChanged, this, [this] { FSearchTimer->start(); });
  connect(FGrid, &QTableWidget::itemSelectionChanged, this, &TF_EventLog::ShowDetails);
  connect(ButtonCopy, &QPushButton::clicked, this, &TF_EventLog::CopyDetails);
}

QString TF_EventLog::LevelName(const QString& ALevel) {
  if (ALevel == QLatin1String("error")) return QStringLiteral("Eroare");
  if (ALevel == QLatin1String("warning")) return QStringLiteral("Atenție");
  return QStringLiteral("Info");
}

std::uint32_t TF_EventLog::LevelColor(const QString& ALevel) {
  if (ALevel == QLatin1String("error")) return 0xFFFF0000;
  if (ALevel == QLatin1String("warning")) return 0xFFFFA500;
  return 0xFF008000;
}

QString TF_EventLog::SourceName(const QString& ASource) {
  for (const TSourceItem& source : kSources)
    if (*source.Key && ASource == QLatin1String(source.Key)) return QString::fromUtf8(source.Text);
  return ASource;
}

QString TF_EventLog::EventText(const TStoredEvent& AEvent) {
  QString text;
  if (!AEvent.Subject.isEmpty() && !AEvent.Msg.isEmpty())
    text = AEvent.Subject + QStringLiteral(": ") + AEvent.Msg;
  else
    text = AEvent.Subject.isEmpty() ? AEvent.Msg : AEvent.Subject;
  text.replace(QStringLiteral("\r\n"), QStringLiteral(" | "));
  text.replace(QLatin1Char('\n'), QStringLiteral(" | "));
  text.replace(QLatin1Char('\r'), QStringLiteral(" | "));
  if (text.size() > CutAfter) text = text.left(CutAfter) + QChar(0x2026);
  if (!AEvent.Attachment.isEmpty()) text.prepend(QStringLiteral("[bon] "));
  return text;
}

QString TF_EventLog::DetailsOf(const TStoredEvent& AEvent) {
  QString text = QStringLiteral("Ora: ") + AEvent.Ts + kCrLf;
  text += QStringLiteral("Nivel: ") + LevelName(AEvent.Level) + kCrLf;
  text += QStringLiteral("Sursa: ") + SourceName(AEvent.Source) + kCrLf;
  if (!AEvent.DeviceModel.isEmpty() || !AEvent.DeviceSerial.isEmpty())
    text += QStringLiteral("Casa de marcat: ") + AEvent.DeviceModel + QStringLiteral(", seria ") +
            AEvent.DeviceSerial + kCrLf;
  if (!AEvent.Subject.isEmpty()) text += QStringLiteral("Subiect: ") + AEvent.Subject + kCrLf;
  text += kCrLf + AEvent.Msg;
  if (!AEvent.Attachment.isEmpty())
    text += kCrLf + kCrLf + QStringLiteral("--- Bonul ---") + kCrLf + AEvent.Attachment;
  return text;
}

void TF_EventLog::LoadEvents() {
  if (!FGrid) return;
  FSearchTimer->stop();

  const QDateTime now = Now();
  QDateTime since;
  switch (FComboPeriod->currentIndex()) {
    case 0:
      since = QDateTime(now.date(), QTime(0, 0));
      break;
    case 1:
      since = now.addDays(-7);
      break;
    case 2:
      since = now.addDays(-30);
      break;
    default:
      break;  // no bound
  }
  QStringList levels;
  if (FComboLevel->currentIndex() == 1) levels = {QStringLiteral("warning"), QStringLiteral("error")};
  if (FComboLevel->currentIndex() == 2) levels = {QStringLiteral("error")};
  const int sourceIndex = FComboSource->currentIndex();
  const QString source =
      sourceIndex > 0 && sourceIndex < static_cast<int>(std::size(kSources))
          ? QString::fromLatin1(kSources[sourceIndex].Key)
          : QString();
  const QString search = TrimLow(FEditSearch->text());

  std::vector<TStoredEvent> events;
  QString error;
  const bool ok = FServices.Query
                      ? FServices.Query(levels, source, search, since, RowLimit, events, error)
                      : QueryEvents(levels, source, search, since, RowLimit, events, error);
  if (!ok) {
    FEvents.clear();
    FGrid->setRowCount(0);
    FDetailsText.clear();
    FMemo->clear();
    FLabelStatus->setText(QStringLiteral("Jurnalul nu a putut fi citit: ") + error);
    return;
  }
  FEvents = std::move(events);

  const QSignalBlocker blocker(FGrid);
  FGrid->setUpdatesEnabled(false);
  FGrid->clearSelection();
  FGrid->setRowCount(static_cast<int>(FEvents.size()));
  for (int row = 0; row < static_cast<int>(FEvents.size()); ++row) {
    const TStoredEvent& e = FEvents[static_cast<size_t>(row)];
    const auto cell = [&](int AColumn, const QString& AText) {
      auto* item = new QTableWidgetItem(AText);
      item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
      FGrid->setItem(row, AColumn, item);
      return item;
    };
    cell(0, e.Ts.left(19));
    cell(1, QStringLiteral("  ") + LevelName(e.Level))->setData(Qt::UserRole, QVariant::fromValue<uint>(LevelColor(e.Level)));
    cell(2, SourceName(e.Source));
    // The device and event columns cut a long text with "…"; the whole of
    // it shows as the cell's tooltip (and in the details below).
    const QString device = (e.DeviceModel + QLatin1Char(' ') + e.DeviceSerial).trimmed();
    cell(3, device)->setToolTip(device);
    const QString event = EventText(e);
    cell(4, event)->setToolTip(event);
  }
  FGrid->setUpdatesEnabled(true);

  const int count = static_cast<int>(FEvents.size());
  if (count == 0)
    FLabelStatus->setText(QStringLiteral("Niciun eveniment pentru filtrul ales."));
  else if (count < RowLimit)
    FLabelStatus->setText(QStringLiteral("%1 evenimente, cele mai noi sus.").arg(count));
  else
    FLabelStatus->setText(
        QStringLiteral("Cele mai noi %1 evenimente; restrângeți filtrul pentru cele mai vechi.").arg(RowLimit));

  if (count > 0) FGrid->selectRow(0);
  ShowDetails();
}

void TF_EventLog::ShowDetails() {
  const QList<QTableWidgetSelectionRange> ranges = FGrid->selectedRanges();
  const int row = ranges.isEmpty() ? -1 : ranges.first().topRow();
  if (row < 0 || row >= static_cast<int>(FEvents.size())) {
    FDetailsText.clear();
    FMemo->clear();
    return;
  }
  FDetailsText = DetailsOf(FEvents[static_cast<size_t>(row)]);
  FMemo->setPlainText(FDetailsText);
}

void TF_EventLog::CopyDetails() {
  if (FDetailsText.isEmpty()) return;
  QGuiApplication::clipboard()->setText(FDetailsText);
}
