#include "app/ui/device_help_view.h"

#include "app/devices/help/ui/u_tutorial_mod_lucru.h"

TFiscalHelpTopic HelpTopicOf(const TFiscalDeviceHelp& AHelp, TFiscalHelpTopicId ATopic) {
  switch (ATopic) {
    case TFiscalHelpTopicId::htConnect:
      return AHelp.Connect;
    case TFiscalHelpTopicId::htWrongMode:
      return AHelp.WrongMode;
    case TFiscalHelpTopicId::htNoPaper:
      return AHelp.NoPaper;
    case TFiscalHelpTopicId::htNoConnection:
      return AHelp.NoConnection;
    case TFiscalHelpTopicId::htPortBusy:
      return AHelp.PortBusy;
  }
  return TFiscalHelpTopic();
}

QString HelpTopicWordsOf(TFiscalDeviceKind AKind, TFiscalHelpTopicId ATopic) {
  const TFiscalHelpTopic topic = HelpTopicOf(TFiscalDeviceHelp::ForKind(AKind), ATopic);
  QStringList words;
  if (!topic.Title.isEmpty()) words << topic.Title;
  for (const TFiscalHelpStep& step : topic.Steps)
    if (!step.Text.isEmpty()) words << step.Text;
  return words.join(QLatin1Char(' ')).simplified();
}

TFiscalDeviceHelpView::TFiscalDeviceHelpView(IHelpPictureSourcePtr APictures)
    : FPictures(APictures ? std::move(APictures) : ResourceHelpPictureSource()),
      FTutorial(std::make_unique<TF_Tutorial_Mod_Lucru>()) {
  FTutorial->SetPictureSource(FPictures);
}

TFiscalDeviceHelpView::~TFiscalDeviceHelpView() = default;

void TFiscalDeviceHelpView::RenderHelpTopic(QScrollArea* ABox, TFiscalDeviceKind AKind,
                                            TFiscalHelpTopicId ATopic) {
  ::RenderHelpTopic(ABox, AKind, HelpTopicOf(TFiscalDeviceHelp::ForKind(AKind), ATopic), QString(),
                    DefaultHelpViewStyle(), *FPictures);
}

QString TFiscalDeviceHelpView::WorkModeHelpButton(TFiscalDeviceKind AKind) {
  return TFiscalDeviceHelp::ForKind(AKind).WorkModeHelpButton;
}

QString TFiscalDeviceHelpView::HelpTopicWords(TFiscalDeviceKind AKind, TFiscalHelpTopicId ATopic) {
  return HelpTopicWordsOf(AKind, ATopic);
}

void TFiscalDeviceHelpView::ShowWorkModeTutorial(TFiscalDeviceKind AKind) { FTutorial->ShowForKind(AKind); }
