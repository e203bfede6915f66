#include "app/widgets/u_question_form.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>

#include <cmath>

#include "app/widgets/u_form_helpers.h"
#include "app/widgets/vornak_palette.h"

namespace {

constexpr int kDetailsX = 56;
constexpr int kDetailsY = 16;
constexpr int kDetailsWidth = 489;
constexpr int kButtonWidth = 153;
constexpr int kButtonHeight = 49;
constexpr int kYesX = 88;
constexpr int kNoX = 336;
constexpr int kButtonsY = 120;
constexpr int kGap = 20;

}  // namespace

TFQuestionForm::TFQuestionForm(QWidget* AParent) : TVornakDialog(AParent) {
  setObjectName(QStringLiteral("FQuestionForm"));
  setWindowTitle(QStringLiteral("Form2"));
  QFont titleFont(QStringLiteral("Calibri"));
  titleFont.setPixelSize(14);
  TitleText->setFont(titleFont);

  // The content area on a white background.
  ContentArea->setAttribute(Qt::WA_StyledBackground);
  ContentArea->setStyleSheet(QStringLiteral("#ContentArea { background: white; }"));
  MainLayout->hide();

  DetailsText = new QLabel(ContentArea);
  DetailsText->setObjectName(QStringLiteral("DetailsText"));
  DetailsText->setGeometry(kDetailsX, kDetailsY, kDetailsWidth, 84);

  Button1 = new QPushButton(QStringLiteral("Da"), ContentArea);
  Button1->setObjectName(QStringLiteral("Button1"));
  Button1->setGeometry(kYesX, kButtonsY, kButtonWidth, kButtonHeight);
  ApplyButtonColor(Button1, kColorGreen);
  connect(Button1, &QPushButton::clicked, this, [this] { done(ResultYes); });

  Button2 = new QPushButton(QStringLiteral("Nu"), ContentArea);
  Button2->setObjectName(QStringLiteral("Button2"));
  Button2->setGeometry(kNoX, kButtonsY, kButtonWidth, kButtonHeight);
  connect(Button2, &QPushButton::clicked, this, [this] { done(ResultNo); });

  // A light grey frame round the whole window; clicks pass through it.
  Rectangle1 = new QFrame(this);
  Rectangle1->setObjectName(QStringLiteral("Rectangle1"));
  Rectangle1->setAttribute(Qt::WA_TransparentForMouseEvents);
  Rectangle1->setStyleSheet(QStringLiteral("#Rectangle1 { background: transparent; border: 1px solid %1; }")
                                .arg(PaletteCss(0xFFC8C8C8)));

  SetClientSize(DesignWidth, DesignHeight);
}

void TFQuestionForm::PrepareTexts(const QString& ATitle, const QString& ADetails, double AFontSize) {
  SetTitle(ATitle);
  QFont font = DetailsText->font();
  font.setPixelSize(qMax(1, static_cast<int>(std::lround(AFontSize))));
  font.setBold(false);
  font.setItalic(false);
  DetailsText->setFont(font);
  DetailsText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  DetailsText->setWordWrap(true);
  DetailsText->setText(ADetails);
  // The label as high as its text.
  DetailsText->setFixedSize(kDetailsWidth, DetailsText->heightForWidth(kDetailsWidth));
  DetailsText->move(kDetailsX, kDetailsY);

  const int buttonsY = DetailsText->y() + DetailsText->height() + kGap;
  Button1->move(Button1->x(), buttonsY);
  Button2->move(Button2->x(), buttonsY);
  SetClientSize(width(), TitleBarHeight + buttonsY + kButtonHeight + kGap);
}

void TFQuestionForm::MakeInformation() {
  Button2->hide();
  Button1->setText(QStringLiteral("OK"));
  Button1->move((width() - Button1->width()) / 2, Button1->y());
}

int TFQuestionForm::Ask(const QString& ATitle, const QString& ADetails) {
  TFQuestionForm form;
  form.PrepareTexts(ATitle, ADetails, AskFontSize);
  return ShowModalDimmed(&form);
}

void TFQuestionForm::Inform(const QString& ATitle, const QString& ADetails, double AFontSize) {
  TFQuestionForm form;
  form.PrepareTexts(ATitle, ADetails, AFontSize);
  form.MakeInformation();
  ShowModalDimmed(&form);
}

void TFQuestionForm::showEvent(QShowEvent* AEvent) {
  Rectangle1->setGeometry(rect());
  Rectangle1->raise();
  TVornakDialog::showEvent(AEvent);
}
