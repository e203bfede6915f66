#include "app/ui/u_form_footer.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>

#include <algorithm>

#include "app/widgets/main_form.h"
#include "app/widgets/u_form_helpers.h"
#include "app/widgets/vornak_palette.h"

namespace {

constexpr std::uint32_t kColorStatus = 0xFF6B6B6B;

QString FirstInfoText() { return QStringLiteral("Rândurile tipărite la sfârșitul fiecărui bon."); }

// What one reading brings back from the device.
struct TFooterRead {
  QStringList Lines;
  int Width = 0;
  bool DayBusy = false;
};

}  // namespace

TF_Footer::TF_Footer(TDeviceDialogServices AServices, QWidget* AParent)
    : TVornakDialog(AParent), FServices(std::move(AServices)) {
  setObjectName(QStringLiteral("F_Footer"));
  TitleText->setText(QStringLiteral("Text la sfârșitul bonului"));
  setWindowTitle(QStringLiteral("Text subsol"));
  Draggable = true;
  FillDialogBackground = true;
  SetClientSize(FormWidth, FormHeight);
}

TF_Footer::~TF_Footer() = default;

std::shared_ptr<IFiscalFooter> TF_Footer::FooterCapability() const {
  return std::dynamic_pointer_cast<IFiscalFooter>(FDevice);
}

void TF_Footer::showEvent(QShowEvent* AEvent) {
  TVornakDialog::showEvent(AEvent);
  if (FLabelInfo) return;
  BuildControls();
  BuildEdits({}, 0);
  ReadAsync();
}

void TF_Footer::BuildControls() {
  FLabelInfo = new QLabel(FirstInfoText(), MainLayout);
  FLabelInfo->setObjectName(QStringLiteral("LabelInfo"));
  FLabelInfo->setWordWrap(true);
  FLabelInfo->setGeometry(0, 0, LayoutWidth, 36);
  FLabelInfo->show();
  FLabelStatus = new QLabel(MainLayout);
  FLabelStatus->setObjectName(QStringLiteral("LabelStatus"));
  FLabelStatus->setWordWrap(true);
  FLabelStatus->setStyleSheet(QStringLiteral("color: %1;").arg(PaletteCss(kColorStatus)));
  FLabelStatus->show();
  FButtonSave = new QPushButton(QStringLiteral("Salvează în casa de marcat"), MainLayout);
  FButtonSave->setObjectName(QStringLiteral("ButtonSave"));
  ApplyButtonColor(FButtonSave, kColorGreen);
  // Enter in an edit must not write to the device.
  FButtonSave->setAutoDefault(false);
  FButtonSave->show();
  connect(FButtonSave, &QPushButton::clicked, this, &TF_Footer::SaveClick);
}

void TF_Footer::BuildEdits(const QStringList& ALines, int AWidth) {
  if (!FLabelInfo) BuildControls();
  for (QLineEdit* edit : FEdits) delete edit;
  FEdits.clear();
  for (int i = 0; i < ALines.size(); ++i) {
    auto* edit = new QLineEdit(MainLayout);
    edit->setObjectName(QStringLiteral("EditLine%1").arg(i + 1));
    edit->setGeometry(0, FirstEditTop + i * EditStep, LayoutWidth, 30);
    // A width the device does not give leaves the line unlimited.
    edit->setMaxLength(AWidth > 0 ? AWidth : 32767);
    edit->setText(ALines[i]);
    edit->setPlaceholderText(QStringLiteral("Rândul %1 (max. %2 caractere)").arg(i + 1).arg(AWidth));
    edit->setEnabled(!FBusy);
    edit->show();
    FEdits.push_back(edit);
  }
  if (!ALines.isEmpty())
    FLabelInfo->setText(QStringLiteral("Rândurile tipărite la sfârșitul fiecărui bon: %1 rânduri, cel "
                                       "mult %2 caractere fiecare. Diacriticele se tipăresc fără semne.")
                            .arg(ALines.size())
                            .arg(AWidth));
  const int y = FirstEditTop + static_cast<int>(ALines.size()) * EditStep;
  FLabelStatus->setGeometry(0, y + 4, LayoutWidth, 36);
  FButtonSave->setGeometry(0, y + 46, LayoutWidth, 38);
  SetClientSize(FormWidth, y + HeightBelowEdits);
  CentreOverMainForm();
}

void TF_Footer::CentreOverMainForm() {
  QRect around;
  if (const QWidget* main = ApplicationMainForm(); main && main != this && main->isVisible())
    around = main->frameGeometry();
  else if (const QScreen* screen = QGuiApplication::primaryScreen())
    around = screen->availableGeometry();
  if (!around.isValid()) return;
  move(std::max(0, around.left() + (around.width() - width()) / 2),
       std::max(0, around.top() + (around.height() - height()) / 2));
}

void TF_Footer::SetBusy(bool ABusy, const QString& AStatusText) {
  FBusy = ABusy;
  for (QLineEdit* edit : FEdits) edit->setEnabled(!ABusy);
  if (FButtonSave) FButtonSave->setEnabled(!ABusy && !FEdits.empty());
  CloseApplicationButton->setEnabled(!ABusy);
  if (FLabelStatus) FLabelStatus->setText(AStatusText);
}

void TF_Footer::ReadAsync() {
  const std::shared_ptr<IFiscalFooter> footer = FooterCapability();
  if (!footer) {
    FLabelStatus->setText(QStringLiteral("Casa de marcat conectată nu permite setarea textului de subsol."));
    FButtonSave->setEnabled(false);
    return;
  }
  SetBusy(true, QStringLiteral("Se citește textul din casa de marcat..."));
  auto read = std::make_shared<TFooterRead>();
  const IFiscalDevicePtr device = FDevice;
  RunDeviceDialogWork(
      FServices, this, QStringLiteral("ReadFooter"),
      [device, footer, read] {
        TFiscalOperationResult result = footer->ReadFooter(read->Lines, read->Width);
        if (result.Success && footer->FooterRequiresEmptyDay()) {
          bool dayBusy = false;
          if (device->HasNonZeroDailyReport(dayBusy).Success) read->DayBusy = dayBusy;
        }
        return result;
      },
      [this, read](const TFiscalOperationResult& AResult) {
        if (AResult.Success) {
          BuildEdits(read->Lines, read->Width);
          SetBusy(false, QString());
          if (read->DayBusy) {
            FLabelStatus->setText(QStringLiteral(
                "Z-ul curent are deja bonuri: casa de marcat permite schimbarea textului de subsol "
                "doar după raportul Z, înainte de primul bon al zilei."));
            FButtonSave->setEnabled(false);
          }
        } else {
          SetBusy(false, QStringLiteral("Citirea a eșuat: ") + AResult.ErrorMessage);
          FButtonSave->setEnabled(false);
        }
      });
}

void TF_Footer::SaveClick() {
  const std::shared_ptr<IFiscalFooter> footer = FooterCapability();
  // Only what the button allows: no lines, a day with receipts on a device
  // that needs an empty one, a failed read or work under way write nothing.
  if (!footer || FBusy || !FButtonSave || !FButtonSave->isEnabled()) return;
  QStringList lines;
  for (const QLineEdit* edit : FEdits) lines << edit->text();
  SetBusy(true, QStringLiteral("Se scrie textul în casa de marcat..."));
  RunDeviceDialogWork(
      FServices, this, QStringLiteral("WriteFooter"),
      [footer, lines] { return footer->WriteFooter(lines); },
      [this](const TFiscalOperationResult& AResult) {
        if (AResult.Success) {
          if (FOnLog) FOnLog(QStringLiteral("Textul de subsol a fost salvat în casa de marcat."), false);
          // The editor shows what the device now holds; busy until then.
          ReadAsync();
        } else {
          SetBusy(false, QStringLiteral("Salvarea a eșuat: ") + AResult.ErrorMessage);
          if (FOnLog)
            FOnLog(QStringLiteral("Textul de subsol nu a putut fi salvat: ") + AResult.ErrorMessage, true);
        }
      });
}

void TF_Footer::done(int AResult) {
  // Every way out (close button, close request, Escape) ends here.
  if (FBusy) return;
  TVornakDialog::done(AResult);
}

void TF_Footer::closeEvent(QCloseEvent* AEvent) {
  if (FBusy) {
    AEvent->ignore();
    return;
  }
  TVornakDialog::closeEvent(AEvent);
}
