#pragma once
// The device-family windows as the main window reaches them: the device
// detection window and the device help (its topics rendered into a box,
// the work-mode button's text and the work-mode tutorial). The windows
// themselves belong to the device drivers; the main window holds them
// through these interfaces, so that tests put recording doubles in their
// place.
#include "app/devices/detection/detect_types.h"
#include "app/foundation/fiscal_types.h"
#include "app/foundation/fiscal_device_intf.h"

#include <QString>

#include <vector>

class QScrollArea;

// What the detection window is given before it is shown.
struct TAutoDetectInputs {
  IFiscalDevicePtr FiscalDevice;
  std::vector<TFiscalDeviceKind> Kinds;
  TFiscalConnectionKind ConnectionKind = TFiscalConnectionKind::fckSerial;
  int TcpPort = 0;
  QString TcpPassword;
  QString PreferredHost;
};

class IAutoDetectWindow {
 public:
  virtual ~IAutoDetectWindow() = default;
  // The inputs and the title label's text (LabelTitlu).
  virtual void SetInputs(const TAutoDetectInputs& AInputs, const QString& ATitle) = 0;
  // Shows the window modally over the dimmed main window: 1 when a device
  // was found, -1 when it was closed without one.
  virtual int ShowModalDimmed() = 0;
  // Forgets the device object it was given.
  virtual void ClearFiscalDevice() = 0;
  // The device found (after a result above 0).
  virtual TDetectResult Result() const = 0;
};

// The help topics of a device family.
enum class TFiscalHelpTopicId { htConnect, htWrongMode, htNoPaper, htNoConnection, htPortBusy };

class IFiscalDeviceHelpView {
 public:
  virtual ~IFiscalDeviceHelpView() = default;
  // Replaces the box's content with the topic of that family (the default
  // help view style, no operator password).
  virtual void RenderHelpTopic(QScrollArea* ABox, TFiscalDeviceKind AKind,
                               TFiscalHelpTopicId ATopic) = 0;
  // The work-mode help button's text of that family.
  virtual QString WorkModeHelpButton(TFiscalDeviceKind AKind) = 0;
  // The words of that family's topic, as its box shows them but on one
  // line and without the pictures (what a notice can carry of it).
  virtual QString HelpTopicWords(TFiscalDeviceKind AKind, TFiscalHelpTopicId ATopic) = 0;
  // Shows how to put a device of that family into its registration mode.
  virtual void ShowWorkModeTutorial(TFiscalDeviceKind AKind) = 0;
};
