// The e-mail page: the addresses that receive the daily Z report and the
// monthly export, with add, edit (double click) and delete. The grid keeps
// no state of its own: every change is saved at once and the grid is filled
// again from the saved list.
#include "app/ui/main_window.h"

#include "app/ui/program_folder_check.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/services/email/u_email_outbox_thread.h"
#include "app/services/email/ui/u_alter_email_form.h"
#include "app/widgets/vornak_palette.h"

namespace {

constexpr int kPageMargin = 16;
constexpr int kBoxPadding = 12;
constexpr int kTitleHeight = 32;
constexpr int kItemButtonSize = 32;
constexpr int kFlagColumnWidth = 96;

class TAlterEmailDialog final : public IRecipientDialog {
 public:
  bool CreateNew(QWidget* AOwner, TEmailReportItem& ANewItem) override {
    return TF_Alter_Email::CreateNew(AOwner, ANewItem);
  }
  bool EditExisting(QWidget* AOwner, TEmailReportItem* AItem) override {
    return TF_Alter_Email::EditExisting(AOwner, AItem);
  }
};

QToolButton* NewItemButton(QWidget* AParent, const char* AName, bool APlus, const QString& AHint) {
  auto* button = Named(new QToolButton(AParent), AName);
  button->setIcon(ItemGlyph(APlus));
  button->setIconSize(QSize(20, 20));
  button->setToolTip(AHint);
  button->setCursor(Qt::PointingHandCursor);
  // The look of the add and delete buttons of the program's lists.
  button->setProperty("styleLookup", APlus ? QStringLiteral("additembutton") : QStringLiteral("deleteitembutton"));
  return button;
}

QString Mark(bool AValue) { return AValue ? QStringLiteral("✓") : QStringLiteral("x"); }

}  // namespace

std::shared_ptr<IRecipientDialog> DefaultRecipientDialog() { return std::make_shared<TAlterEmailDialog>(); }

void TForm1::BuildEmailPage() {
  // The box fills the page; its title row carries the add and delete
  // buttons, the grid takes the rest.
  auto* page = new QVBoxLayout(TabEmail);
  page->setContentsMargins(kPageMargin, kPageMargin, kPageMargin, kPageMargin);
  RectangleRecipients = Named(new QFrame(TabEmail), "RectangleRecipients");
  RectangleRecipients->setAttribute(Qt::WA_StyledBackground);
  RectangleRecipients->setStyleSheet(
      QStringLiteral(
          "#RectangleRecipients { background: %1; border: none; border-radius: 5px; }"
          " #SpeedButton1, #SpeedButton2 { background: white; border: 1px solid %2; border-radius: 6px; }"
          " #SpeedButton1:hover, #SpeedButton2:hover { background: %2; }"
          " #StringGridEmails { background: white; border: 1px solid %2; outline: none; }"
          " #StringGridEmails::item { border-bottom: 1px solid %2; padding-left: 4px; }"
          " #StringGridEmails::item:selected { background: #DCEFE4; color: black; }")
          .arg(PaletteCss(kColorPageBackground), PaletteCss(kColorLines)));
  page->addWidget(RectangleRecipients);
  auto* box = new QVBoxLayout(RectangleRecipients);
  box->setContentsMargins(kBoxPadding, kBoxPadding, kBoxPadding, kBoxPadding);
  box->setSpacing(kBoxPadding);

  auto* titleRow = new QHBoxLayout();
  titleRow->setSpacing(8);
  auto* title = Named(new QLabel(QStringLiteral("Adrese email care primesc rapoarte"), RectangleRecipients),
                      "LabelRecipientsTitle");
  title->setFixedHeight(kTitleHeight);
  QFont titleFont = title->font();
  titleFont.setBold(true);
  title->setFont(titleFont);
  title->setStyleSheet(QStringLiteral("color: #515151;"));
  SpeedButton1 = NewItemButton(RectangleRecipients, "SpeedButton1", true, QStringLiteral("Adaugă o adresă"));
  SpeedButton2 = NewItemButton(RectangleRecipients, "SpeedButton2", false,
                               QStringLiteral("Șterge adresa selectată"));
  for (QToolButton* button : {SpeedButton1, SpeedButton2}) button->setFixedSize(kItemButtonSize, kItemButtonSize);
  titleRow->addWidget(title, 1);
  titleRow->addWidget(SpeedButton1);
  titleRow->addWidget(SpeedButton2);
  box->addLayout(titleRow);

  LabelMailNotConfigured = Named(new QLabel(ReportMailNotConfiguredText(), RectangleRecipients),
                                 "LabelMailNotConfigured");
  LabelMailNotConfigured->setWordWrap(true);
  LabelMailNotConfigured->setStyleSheet(QStringLiteral("color: %1;").arg(PaletteCss(kColorRed)));
  LabelMailNotConfigured->hide();
  box->addWidget(LabelMailNotConfigured);

  StringGridEmails = Named(new QTableWidget(0, 4, RectangleRecipients), "StringGridEmails");
  StringGridEmails->setHorizontalHeaderLabels({QStringLiteral("Activa"), QStringLiteral("Adresa email"),
                                               QStringLiteral("Zilnic raport Z"), QStringLiteral("Lunar XML")});
  QHeaderView* header = StringGridEmails->horizontalHeader();
  header->setHighlightSections(false);
  header->setStyleSheet(
      QStringLiteral("QHeaderView { background: white; border: none; }"
                     " QHeaderView::section { background: white; border: none; border-bottom: 1px solid %1;"
                     " padding: 4px; font-weight: bold; color: #515151; }")
          .arg(PaletteCss(kColorLines)));
  header->setSectionResizeMode(QHeaderView::Fixed);
  header->setSectionResizeMode(1, QHeaderView::Stretch);
  StringGridEmails->setColumnWidth(0, 70);
  StringGridEmails->setColumnWidth(2, kFlagColumnWidth);
  StringGridEmails->setColumnWidth(3, kFlagColumnWidth);
  StringGridEmails->setEditTriggers(QAbstractItemView::NoEditTriggers);
  StringGridEmails->setSelectionBehavior(QAbstractItemView::SelectRows);
  StringGridEmails->setSelectionMode(QAbstractItemView::SingleSelection);
  StringGridEmails->setShowGrid(false);
  StringGridEmails->setWordWrap(false);
  StringGridEmails->verticalHeader()->hide();
  StringGridEmails->verticalHeader()->setDefaultSectionSize(30);
  // Two lines of header, so that the word-wrapped column titles show whole.
  ApplyGridHeaderHeight(StringGridEmails);
  box->addWidget(StringGridEmails, 1);

  // The sending settings box stays hidden.
  Rectangle16 = Named(new QFrame(TabEmail), "Rectangle16");
  Named(new QLabel(QStringLiteral("Setări trimitere rapoarte"), Rectangle16), "LabelSendSettingsTitle")
      ->setGeometry(kBoxPadding, kBoxPadding, 300, kTitleHeight);
  Rectangle16->hide();

  connect(SpeedButton1, &QToolButton::clicked, this, &TForm1::SpeedButton1Click);
  connect(SpeedButton2, &QToolButton::clicked, this, &TForm1::SpeedButton2Click);
  connect(StringGridEmails, &QTableWidget::cellDoubleClicked, this, &TForm1::StringGridEmailsCellDblClick);
}

void TForm1::FillRecipientsGrid() {
  // The recipients are kept either way; without a mail server the page says
  // what to fill in.
  LabelMailNotConfigured->setVisible(!ReportMailConfigured());
  StringGridEmails->setUpdatesEnabled(false);
  try {
    TEmailReportManager::Reload();
  } catch (const std::exception& e) {
    // The list stays as it was; the grid shows it.
    AddHistoryLine(QStringLiteral("Email system: ") + QString::fromUtf8(e.what()), TLogLevel::llError);
  }
  {
    TEmailReportItemsAccess items = EmailReportItems();
    StringGridEmails->setRowCount(static_cast<int>(items->size()));
    int row = 0;
    for (const auto& item : *items) {
      const QString cells[] = {Mark(item->Active), item->Address, Mark(item->DailyZReport),
                               Mark(item->XMLEndOfMonth)};
      for (int column = 0; column < 4; ++column) {
        auto* cell = new QTableWidgetItem(cells[column]);
        cell->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        if (column != 1) cell->setTextAlignment(Qt::AlignCenter);
        StringGridEmails->setItem(row, column, cell);
      }
      ++row;
    }
  }
  StringGridEmails->setUpdatesEnabled(true);
}

void TForm1::RecipientsNotSaved(const std::exception& AError) {
  // The grid is filled again from what the file holds.
  const QString text = SettingsNotSavedText(AError);
  AddHistoryLine(QStringLiteral("Email system: ") + text.simplified(), TLogLevel::llError);
  InformBox(QStringLiteral("Destinatari rapoarte"), text, 13);
}

void TForm1::SpeedButton1Click() {
  TEmailReportItem item;
  if (!FServices.RecipientDialog->CreateNew(this, item)) return;
  try {
    {
      TEmailReportItemsAccess items = EmailReportItems();
      items->push_back(std::make_unique<TEmailReportItem>(item));
    }
    TEmailReportManager::Persist();
  } catch (const std::exception& e) {
    RecipientsNotSaved(e);
  }
  FillRecipientsGrid();
}

void TForm1::StringGridEmailsCellDblClick(int ARow, int) {
  if (StringGridEmails->rowCount() == 0) return;
  // The dialog edits a copy, so that the list is not held while it is open.
  TEmailReportItem copy;
  {
    TEmailReportItemsAccess items = EmailReportItems();
    if (ARow < 0 || ARow >= static_cast<int>(items->size())) return;
    copy = *(*items)[static_cast<size_t>(ARow)];
  }
  if (!FServices.RecipientDialog->EditExisting(this, &copy)) return;
  try {
    {
      TEmailReportItemsAccess items = EmailReportItems();
      if (ARow < static_cast<int>(items->size())) *(*items)[static_cast<size_t>(ARow)] = copy;
    }
    TEmailReportManager::Persist();
  } catch (const std::exception& e) {
    RecipientsNotSaved(e);
  }
  FillRecipientsGrid();
}

void TForm1::SpeedButton2Click() {
  if (StringGridEmails->rowCount() == 0) return;
  const int row = StringGridEmails->currentRow();
  {
    TEmailReportItemsAccess items = EmailReportItems();
    if (row < 0 || row >= static_cast<int>(items->size())) return;
  }
  if (FServices.Ask(QStringLiteral("Ștergere email"), QStringLiteral("Ștergeți această adresă de email?")) != 6)
    return;
  try {
    {
      TEmailReportItemsAccess items = EmailReportItems();
      if (row < static_cast<int>(items->size())) items->erase(items->begin() + row);
    }
    TEmailReportManager::Persist();
  } catch (const std::exception& e) {
    RecipientsNotSaved(e);
  }
  FillRecipientsGrid();
}
