#include "app/devices/help/ui/u_tutorial_mod_lucru.h"

#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>

#include "app/foundation/u_settings.h"
#include "app/widgets/u_form_helpers.h"

namespace {

// A one-pixel outline without fill that lets the mouse through.
class TFrameOutline final : public QWidget {
 public:
  TFrameOutline(std::uint32_t AColor, QWidget* AParent) : QWidget(AParent), FColor(AColor) {
    setObjectName(QStringLiteral("Rectangle1"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setPen(QPen(PaletteColor(FColor), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(rect().adjusted(0, 0, -1, -1));
  }

 private:
  std::uint32_t FColor;
};

}  // namespace

TF_Tutorial_Mod_Lucru::TF_Tutorial_Mod_Lucru(QWidget* AParent)
    : TVornakDialog(AParent), FPictures(ResourceHelpPictureSource()) {
  setObjectName(QStringLiteral("F_Tutorial_Mod_Lucru"));
  Draggable = true;
  FillDialogBackground = true;
  SetTitle(QStringLiteral("Setare casa în mod lucru comunicare cu PC"));

  // The topic fills the content area, not the dialog frame's own layout.
  MainLayout->hide();
  StepsBox = new QScrollArea(ContentArea);
  StepsBox->setObjectName(QStringLiteral("StepsBox"));
  StepsBox->setFrameShape(QFrame::NoFrame);
  StepsBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  StepsBox->setWidgetResizable(true);
  StepsBox->setStyleSheet(QStringLiteral("QScrollArea#StepsBox, QWidget#HelpContent { background: %1; }")
                              .arg(PaletteCss(kColorMainPanel)));
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("HelpContent"));
  StepsBox->setWidget(content);

  // FormCreate: the frame follows the window's contents.
  Rectangle1 = new TFrameOutline(FrameColor, this);
  SetClientSize(FormWidth, FormHeight);
  LayOutSteps();
}

void TF_Tutorial_Mod_Lucru::SetPictureSource(IHelpPictureSourcePtr ASource) {
  FPictures = ASource ? std::move(ASource) : ResourceHelpPictureSource();
}

void TF_Tutorial_Mod_Lucru::ShowForKind(TFiscalDeviceKind AKind) {
  FKind = AKind;
  FHasTopic = false;
  FTopic = TFiscalHelpTopic();
  ShowModalDimmed(this);
}

void TF_Tutorial_Mod_Lucru::ShowTopic(TFiscalDeviceKind AKind, const TFiscalHelpTopic& ATopic) {
  FKind = AKind;
  FTopic = ATopic;
  FHasTopic = true;
  ShowModalDimmed(this);
}

void TF_Tutorial_Mod_Lucru::FormShow() {
  const TFiscalHelpTopic topic = FHasTopic ? FTopic : TFiscalDeviceHelp::ForKind(FKind).WorkModeTutorial;
  SetTitle(topic.Title);
  const QString operatorPassword = GetSetting(QStringLiteral("OperatorPassword"));
  RenderHelpTopic(StepsBox, FKind, topic, operatorPassword, TutorialHelpViewStyle(), *FPictures);
  StepsBox->horizontalScrollBar()->setValue(0);
  StepsBox->verticalScrollBar()->setValue(0);
}

void TF_Tutorial_Mod_Lucru::showEvent(QShowEvent* AEvent) {
  // The frame's show gives the shadow and centres the window.
  TVornakDialog::showEvent(AEvent);
  FormShow();
}

void TF_Tutorial_Mod_Lucru::resizeEvent(QResizeEvent* AEvent) {
  TVornakDialog::resizeEvent(AEvent);
  LayOutSteps();
}

void TF_Tutorial_Mod_Lucru::LayOutSteps() {
  if (!StepsBox || !Rectangle1) return;
  StepsBox->setGeometry(StepsBoxMargin, StepsBoxMargin, qMax(0, ContentArea->width() - 2 * StepsBoxMargin),
                        qMax(0, ContentArea->height() - 2 * StepsBoxMargin));
  Rectangle1->setGeometry(rect());
  Rectangle1->raise();
}
