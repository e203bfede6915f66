#pragma once
// The device help as the main window reaches it: the help boxes filled with
// the current family's topics in the default help view style (no operator
// password), the work-mode button's caption, and the work-mode tutorial
// window, made once with this object and shown over the dimmed main window.
//
// Main thread only.
#include "app/devices/help/ui/u_help_view.h"
#include "app/devices/device_windows.h"

#include <memory>

class TF_Tutorial_Mod_Lucru;

class TFiscalDeviceHelpView final : public IFiscalDeviceHelpView {
 public:
  // APictures: where the pictures come from (null: the program's).
  explicit TFiscalDeviceHelpView(IHelpPictureSourcePtr APictures = nullptr);
  ~TFiscalDeviceHelpView() override;

  void RenderHelpTopic(QScrollArea* ABox, TFiscalDeviceKind AKind, TFiscalHelpTopicId ATopic) override;
  QString WorkModeHelpButton(TFiscalDeviceKind AKind) override;
  QString HelpTopicWords(TFiscalDeviceKind AKind, TFiscalHelpTopicId ATopic) override;
  void ShowWorkModeTutorial(TFiscalDeviceKind AKind) override;

  // The one tutorial window (F_Tutorial_Mod_Lucru).
  TF_Tutorial_Mod_Lucru* Tutorial() const { return FTutorial.get(); }

 private:
  IHelpPictureSourcePtr FPictures;
  std::unique_ptr<TF_Tutorial_Mod_Lucru> FTutorial;
};

// A topic of a family's record by its id.
TFiscalHelpTopic HelpTopicOf(const TFiscalDeviceHelp& AHelp, TFiscalHelpTopicId ATopic);
// The words of a topic of the family's record: its title and its steps'
// texts, line breaks made blanks.
QString HelpTopicWordsOf(TFiscalDeviceKind AKind, TFiscalHelpTopicId ATopic);
