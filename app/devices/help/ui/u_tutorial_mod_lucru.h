#pragma once
// The work-mode tutorial window: one device help topic shown as a
// scrollable list of texts and pictures under a title strip. By default the
// work-mode tutorial of a device family (how to put the device into the
// mode in which it talks to the computer), or any topic the caller gives,
// such as the TCP-password topic of the detection window.
//
// Borderless, 620 x 576, centred on the main window, with a one-pixel light
// grey frame; the title strip drags it. Shown modally over the dimmed main
// window. Main thread only.
#include "app/devices/help/fiscal_device_help.h"
#include "app/devices/help/ui/u_help_view.h"
#include "app/widgets/u_dialog_frame.h"
#include "app/widgets/vornak_palette.h"

#include <cstdint>

class QScrollArea;

class TF_Tutorial_Mod_Lucru : public TVornakDialog {
  Q_OBJECT

 public:
  static constexpr int FormWidth = 620;
  static constexpr int FormHeight = 576;
  static constexpr int StepsBoxMargin = 10;
  // The frame's colour, RGB (234, 234, 234).
  static constexpr std::uint32_t FrameColor = kColorLines;

  explicit TF_Tutorial_Mod_Lucru(QWidget* AParent = nullptr);

  // Shows the work-mode tutorial of that family.
  void ShowForKind(TFiscalDeviceKind AKind);
  // Shows a copy of ATopic, with the pictures of AKind's family.
  void ShowTopic(TFiscalDeviceKind AKind, const TFiscalHelpTopic& ATopic);

  // Where the pictures come from (default: the program's resources).
  void SetPictureSource(IHelpPictureSourcePtr ASource);

  QScrollArea* StepsBox = nullptr;
  // The one-pixel frame around the borderless window, over everything.
  QWidget* Rectangle1 = nullptr;

 protected:
  void showEvent(QShowEvent* AEvent) override;
  void resizeEvent(QResizeEvent* AEvent) override;

 private:
  // Fills the window with its topic; run when it is shown.
  void FormShow();
  // The steps box inside the content area and the frame over the window.
  void LayOutSteps();

  TFiscalDeviceKind FKind = TFiscalDeviceKind::fdkCeldra;
  TFiscalHelpTopic FTopic;
  bool FHasTopic = false;
  IHelpPictureSourcePtr FPictures;
};
