#include "app/bankpos/ui/u_bank_pos_tab.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <exception>

#include "app/bankpos/bankpos_manager.h"
#include "app/foundation/u_com_helpers.h"
#include "app/widgets/u_form_helpers.h"
#include "app/widgets/vornak_palette.h"

namespace {

const char* const kDeleteTitle = "Ștergere POS bancar";

// The add and delete buttons' glyphs, drawn so that no image file is
// needed: a plus, and a minus.
QToolButton* NewBarButton(QWidget* AParent, const char* AName, bool APlus, const char* AHint) {
  auto* button = new QToolButton(AParent);
  button->setObjectName(QLatin1String(AName));
  button->setIcon(ItemGlyph(APlus));
  button->setIconSize(QSize(20, 20));
  button->setFixedSize(TBankPosTabView::ButtonBarHeight, TBankPosTabView::ButtonBarHeight);
  button->setToolTip(Text(AHint));
  button->setCursor(Qt::PointingHandCursor);
  return button;
}

}  // namespace

TBankPosTabView::TBankPosTabView(QWidget* AOwner, QWidget* AParent, TBankPosWindowServices AServices)
    : FOwner(AOwner), FServices(WithDefaults(std::move(AServices))) {
  auto* outer = new QVBoxLayout(AParent);
  outer->setContentsMargins(Padding, Padding, Padding, Padding);
  outer->setSpacing(0);

  Panel = new QFrame(AParent);
  Panel->setObjectName(QStringLiteral("BankPosPanel"));
  Panel->setAttribute(Qt::WA_StyledBackground);
  Panel->setStyleSheet(
      QStringLiteral(
          "#BankPosPanel { background: %1; border: none; border-radius: 5px; }"
          " #BankPosAddButton, #BankPosDeleteButton { background: white; border: 1px solid %2;"
          " border-radius: 6px; }"
          " #BankPosAddButton:hover, #BankPosDeleteButton:hover { background: %2; }"
          " #BankPosGrid { background: white; border: 1px solid %2; outline: none; }"
          " #BankPosGrid::item { border-bottom: 1px solid %2; padding-left: 4px; }"
          " #BankPosGrid::item:selected { background: #DCEFE4; color: black; }")
          .arg(PaletteCss(kColorPageBackground), PaletteCss(kColorLines)));
  outer->addWidget(Panel);

  auto* panel = new QVBoxLayout(Panel);
  panel->setContentsMargins(Padding, Padding, Padding, Padding);
  panel->setSpacing(Padding);

  Title = new QLabel(Text("POS-uri bancare conectate"), Panel);
  Title->setObjectName(QStringLiteral("BankPosTitle"));
  Title->setFixedHeight(TitleHeight);
  QFont titleFont = Title->font();
  titleFont.setBold(true);
  Title->setFont(titleFont);
  Title->setStyleSheet(QStringLiteral("color: #515151;"));
  panel->addWidget(Title);

  FGrid = new QTableWidget(0, 4, Panel);
  FGrid->setObjectName(QStringLiteral("BankPosGrid"));
  FGrid->setHorizontalHeaderLabels({QStringLiteral("Nr."), QStringLiteral("Banca"),
                                    QStringLiteral("Terminal / protocol"), Text("Setări")});
  for (int i = 0; i < 4; ++i) FGrid->setColumnWidth(i, ColumnWidths[i]);
  FGrid->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  FGrid->horizontalHeader()->setHighlightSections(false);
  FGrid->horizontalHeader()->setStyleSheet(
      QStringLiteral("QHeaderView { background: white; border: none; }"
                     " QHeaderView::section { background: white; border: none; border-bottom: 1px solid %1;"
                     " padding: 4px 4px 4px 5px; font-weight: bold; color: #515151; }")
          .arg(PaletteCss(kColorLines)));
  FGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  FGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
  FGrid->setSelectionMode(QAbstractItemView::SingleSelection);
  // Lines between the rows only.
  FGrid->setShowGrid(false);
  FGrid->setWordWrap(false);
  FGrid->verticalHeader()->hide();
  FGrid->verticalHeader()->setDefaultSectionSize(28);
  panel->addWidget(FGrid, 1);

  auto* bar = new QWidget(Panel);
  bar->setObjectName(QStringLiteral("BankPosButtonBar"));
  bar->setFixedHeight(ButtonBarHeight);
  auto* barLayout = new QHBoxLayout(bar);
  barLayout->setContentsMargins(0, 0, 0, 0);
  barLayout->setSpacing(8);
  ButtonAdd = NewBarButton(bar, "BankPosAddButton", true, "Adaugă POS bancar");
  ButtonDelete = NewBarButton(bar, "BankPosDeleteButton", false, "Șterge POS-ul bancar selectat");
  FButtonEdit = new QPushButton(Text("Modifică"), bar);
  FButtonEdit->setObjectName(QStringLiteral("BankPosEditButton"));
  FButtonEdit->setFixedHeight(ButtonBarHeight);
  FButtonEdit->setMinimumWidth(110);
  FButtonEdit->setCursor(Qt::PointingHandCursor);
  FButtonEdit->setEnabled(false);
  barLayout->addWidget(ButtonAdd);
  barLayout->addWidget(ButtonDelete);
  barLayout->addWidget(FButtonEdit);
  barLayout->addStretch(1);
  panel->addWidget(bar);

  Explanation = new QLabel(
      Text("Plata se pornește din programul de vânzare prin API: POST /api/v1/card/sale cu numărul "
           "terminalului din coloana Nr. Jurnalul tranzacțiilor: POSBancar.txt."),
      Panel);
  Explanation->setObjectName(QStringLiteral("BankPosExplanation"));
  Explanation->setFixedHeight(ExplanationHeight);
  Explanation->setWordWrap(true);
  Explanation->setStyleSheet(QStringLiteral("color: #6B6B6B;"));
  panel->addWidget(Explanation);

  connect(ButtonAdd, &QToolButton::clicked, this, &TBankPosTabView::AddClick);
  connect(ButtonDelete, &QToolButton::clicked, this, &TBankPosTabView::DeleteClick);
  connect(FButtonEdit, &QPushButton::clicked, this, &TBankPosTabView::EditClick);
  connect(FGrid, &QTableWidget::cellDoubleClicked, this, [this](int, int) { EditClick(); });
}

TBankPosTabView::~TBankPosTabView() = default;

void TBankPosTabView::Refresh(int ASelectId) {
  std::vector<TBankPosTerminalConfig> terminals;
  try {
    TBankPosManager::LoadTerminals(terminals);
  } catch (const std::exception& e) {
    // A settings file that cannot be read leaves the list as it was.
    TBankPosManager::Log(Text("Lista POS-urilor bancare nu a putut fi citită: ") + QString::fromUtf8(e.what()), 2);
    return;
  }
  FTerminals = std::move(terminals);

  const int count = static_cast<int>(FTerminals.size());
  int selectRow = 0;
  FGrid->setUpdatesEnabled(false);
  FGrid->setRowCount(count);
  for (int row = 0; row < count; ++row) {
    const TBankPosTerminalConfig& terminal = FTerminals[static_cast<std::size_t>(row)];
    QString settings = terminal.ParamsAsText();
    settings.replace(QStringLiteral("\r\n"), QStringLiteral(", "));
    const QString cells[4] = {QString::number(terminal.Id), BankPosBankName(terminal.BankId),
                              BankPosProtocolName(terminal.Protocol), settings};
    for (int column = 0; column < 4; ++column) {
      auto* item = new QTableWidgetItem(cells[column]);
      item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
      // A summary cut off by the column still shows whole under the mouse.
      if (column == 3) item->setToolTip(cells[column]);
      FGrid->setItem(row, column, item);
    }
    if (terminal.Id == ASelectId) selectRow = row;
  }
  FGrid->setUpdatesEnabled(true);

  if (count > 0 && (FGrid->currentRow() != selectRow || !SelectedTerminal())) {
    FGrid->setCurrentCell(selectRow, 0);
    FGrid->selectRow(selectRow);
    FGrid->scrollToItem(FGrid->item(selectRow, 0));
  }
  FButtonEdit->setEnabled(count > 0);
  if (OnTerminalsChanged) OnTerminalsChanged(count);
}

const TBankPosTerminalConfig* TBankPosTabView::SelectedTerminal() const {
  const QModelIndexList rows = FGrid->selectionModel()->selectedRows();
  if (rows.isEmpty()) return nullptr;
  const int row = rows.first().row();
  if (row < 0 || row >= static_cast<int>(FTerminals.size())) return nullptr;
  return &FTerminals[static_cast<std::size_t>(row)];
}

void TBankPosTabView::AddClick() {
  TBankPosTerminalConfig config;
  if (TF_BankPos::EditTerminal(FOwner, config, FServices)) Refresh(config.Id);
}

void TBankPosTabView::EditClick() {
  const TBankPosTerminalConfig* selected = SelectedTerminal();
  if (!selected) return;
  // The editor works on a copy; the list changes only through Refresh.
  TBankPosTerminalConfig copy;
  copy.Assign(*selected);
  if (TF_BankPos::EditTerminal(FOwner, copy, FServices)) Refresh(copy.Id);
}

void TBankPosTabView::DeleteClick() {
  const TBankPosTerminalConfig* selected = SelectedTerminal();
  if (!selected) return;
  const int id = selected->Id;
  const QString question =
      Text("Ștergeți POS-ul bancar %1 (%2)?\r\nProgramul de vânzare nu va mai putea încasa pe el prin API.")
          .arg(QString::number(id), selected->DisplayName());
  if (FServices.Boxes->Ask(Text(kDeleteTitle), question) != kModalYes) return;
  try {
    TBankPosManager::DeleteTerminal(id);
  } catch (const std::exception& e) {
    FServices.Boxes->Inform(Text(kDeleteTitle), Text("Nu am putut șterge: ") + QString::fromUtf8(e.what()),
                            kBankPosBoxFontSize);
  }
  Refresh(0);
}
