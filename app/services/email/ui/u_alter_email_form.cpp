#include "app/services/email/ui/u_alter_email_form.h"

#include "app/foundation/u_com_helpers.h"
#include "app/widgets/vornak_style.h"

#include <QCheckBox>
#include <QEvent>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegularExpression>
#include <QToolButton>

namespace {

QString Caption() { return Text("Adresă de email"); }

QLabel* MakeLabel(QWidget* AParent, const char* AName, const QString& AText, int AX, int AY, int AW, int AH) {
  auto* label = new QLabel(AText, AParent);
  label->setObjectName(QLatin1String(AName));
  label->setGeometry(AX, AY, AW, AH);
  return label;
}

QCheckBox* MakeCheck(QWidget* AParent, const char* AName, const QString& AText, int AX, int AY, int AW, int AH) {
  auto* check = new QCheckBox(AText, AParent);
  check->setObjectName(QLatin1String(AName));
  check->setGeometry(AX, AY, AW, AH);
  return check;
}

}  // namespace

TF_Alter_Email::TF_Alter_Email(QWidget* AParent, IDialogBoxesPtr ABoxes)
    : QDialog(AParent), FBoxes(ABoxes ? std::move(ABoxes) : DefaultDialogBoxes()) {
  setObjectName(QStringLiteral("F_Alter_Email"));
  setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
  setFixedSize(DesignWidth, DesignHeight);
  setWindowTitle(Caption());

  // The title bar: the title at the left, the close button at the right.
  TitleText = MakeLabel(this, "TitleText", Text("Editare adresă mail rapoarte"), 15, 5, 340, 30);
  QFont titleFont = TitleText->font();
  titleFont.setPointSize(16);
  TitleText->setFont(titleFont);
  CloseApplicationButton = new QToolButton(this);
  CloseApplicationButton->setObjectName(QStringLiteral("CloseApplicationButton"));
  CloseApplicationButton->setText(Text("✕"));
  CloseApplicationButton->setAutoRaise(true);
  CloseApplicationButton->setGeometry(DesignWidth - 35, 5, 30, 30);
  connect(CloseApplicationButton, &QToolButton::clicked, this, &TF_Alter_Email::CloseApplicationButtonClick);
  auto* line = new QLabel(this);
  line->setGeometry(0, 40, DesignWidth, 1);
  line->setStyleSheet(QStringLiteral("background: %1;").arg(PaletteCss(kColorLines)));

  EmailLabel = MakeLabel(this, "EmailLabel", Text("Adresa email"), 30, 62, 362, 22);
  EmailAddressEdit = new QLineEdit(this);
  EmailAddressEdit->setObjectName(QStringLiteral("EmailAddressEdit"));
  EmailAddressEdit->setGeometry(30, 86, 362, 36);
  connect(EmailAddressEdit, &QLineEdit::textChanged, this, &TF_Alter_Email::EmailAddressEditChangeTracking);

  ActiveCheckBox = MakeCheck(this, "ActiveCheckBox", Text("Activă"), 30, 140, 362, 26);
  ZReportCheck = MakeCheck(this, "ZReportCheck", Text("Zilnic raportul Z"), 30, 174, 362, 26);
  // A check box draws its text on one line: the long text is a label
  // beside it that wraps, and a click on it ticks the box.
  const QString xmlText = Text("Lunar raport XML după primul raport Z din luna următoare");
  XMLCheck = MakeCheck(this, "XMLCheck", QString(), 30, 208, 24, 26);
  XMLCheck->setAccessibleName(xmlText);
  XMLCheckText = MakeLabel(this, "XMLCheckText", xmlText, 52, 208, 340, 48);
  XMLCheckText->setWordWrap(true);
  XMLCheckText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  XMLCheckText->setContentsMargins(0, 4, 0, 0);
  XMLCheckText->installEventFilter(this);

  SaveButton = new QPushButton(Text("Salvează"), this);
  SaveButton->setObjectName(QStringLiteral("SaveButton"));
  SaveButton->setGeometry(30, 296, 362, 44);
  SaveButton->setAutoDefault(false);
  connect(SaveButton, &QPushButton::clicked, this, &TF_Alter_Email::SaveButtonClick);
}

bool TF_Alter_Email::IsValidAddress(const QString& AText) {
  static const QRegularExpression pattern(
      QStringLiteral("^[A-Za-z0-9._%+\\-]+@[A-Za-z0-9.\\-]+\\.[A-Za-z]{2,}$"));
  return pattern.match(AText.trimmed()).hasMatch();
}

void TF_Alter_Email::showEvent(QShowEvent* AEvent) {
  QDialog::showEvent(AEvent);
  FormShow();
}

bool TF_Alter_Email::eventFilter(QObject* AWatched, QEvent* AEvent) {
  if (AWatched == XMLCheckText && AEvent->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(AEvent)->button() == Qt::LeftButton) {
    XMLCheck->toggle();
    return true;
  }
  return QDialog::eventFilter(AWatched, AEvent);
}

void TF_Alter_Email::FormShow() {
  // The window has no frame of its own: a one-pixel border outlines it.
  setStyleSheet(QStringLiteral("TF_Alter_Email { background: %1; border: 1px solid %2; }")
                    .arg(PaletteCss(kColorMainPanel), PaletteCss(kColorLines)));
  SaveButton->setStyleSheet(
      QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 4px; font-weight: bold; }"
                     "QPushButton:disabled { background: %2; color: #f0f0f0; }")
          .arg(PaletteCss(kColorGreen), PaletteCss(0xFF8CCBA8)));
  EmailAddressEditChangeTracking();
}

void TF_Alter_Email::EmailAddressEditChangeTracking() {
  const QString text = EmailAddressEdit->text().trimmed();
  SaveButton->setEnabled(!text.isEmpty() && IsValidAddress(text));
}

void TF_Alter_Email::CloseApplicationButtonClick() { done(kModalCancel); }

void TF_Alter_Email::SaveButtonClick() {
  const QString text = EmailAddressEdit->text().trimmed();
  QString problem;
  if (text.isEmpty())
    problem = Text("Introduceți o adresă de email.");
  else if (!IsValidAddress(text))
    problem = Text("Adresa de email nu este validă.");
  if (problem.isEmpty()) {
    done(kModalOk);
    return;
  }
  // The dialog stays open.
  setResult(kModalNone);
  FBoxes->Inform(Caption(), problem, BoxFontSize);
  EmailAddressEdit->setFocus();
}

void TF_Alter_Email::FillFrom(const TEmailReportItem& AItem) {
  EmailAddressEdit->setText(AItem.Address);
  ActiveCheckBox->setChecked(AItem.Active);
  ZReportCheck->setChecked(AItem.DailyZReport);
  XMLCheck->setChecked(AItem.XMLEndOfMonth);
}

void TF_Alter_Email::WriteTo(TEmailReportItem& AItem) const {
  AItem.Address = EmailAddressEdit->text().trimmed();
  AItem.Active = ActiveCheckBox->isChecked();
  AItem.DailyZReport = ZReportCheck->isChecked();
  AItem.XMLEndOfMonth = XMLCheck->isChecked();
}

int TF_Alter_Email::Run(TF_Alter_Email& ADialog, const TServices& AServices) {
  const TModalRunner run = AServices.RunModal ? AServices.RunModal : DefaultModalRunner();
  return run(ADialog);
}

bool TF_Alter_Email::CreateNew(QWidget* AOwner, TEmailReportItem& ANewItem, const TServices& AServices) {
  TF_Alter_Email dialog(AOwner, AServices.Boxes);
  dialog.TitleText->setText(Text("Adaugă adresa de email"));
  dialog.SaveButton->setText(Text("Adaugă"));
  TEmailReportItem defaults;
  defaults.Active = true;
  defaults.DailyZReport = false;
  defaults.XMLEndOfMonth = true;
  dialog.FillFrom(defaults);
  if (Run(dialog, AServices) != kModalOk) return false;
  TEmailReportItem item;
  dialog.WriteTo(item);
  ANewItem = item;
  return true;
}

bool TF_Alter_Email::EditExisting(QWidget* AOwner, TEmailReportItem* AItem, const TServices& AServices) {
  if (!AItem) return false;
  TF_Alter_Email dialog(AOwner, AServices.Boxes);
  dialog.TitleText->setText(Text("Modifică adresa de email"));
  dialog.SaveButton->setText(Text("Modifică"));
  dialog.FillFrom(*AItem);
  if (Run(dialog, AServices) != kModalOk) return false;
  dialog.WriteTo(*AItem);
  return true;
}
