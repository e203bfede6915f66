#pragma once
// The short illustrated instructions shown for each device family when the
// device is not ready: how to connect it, how to put it into the mode in
// which it talks to the computer, what to do without paper, without
// connection or with a busy port, and, for the Celdra family, how to set
// its TCP password. Texts are Romanian and shown as they stand; line breaks
// are CR LF.
//
// Picture names such as "erori/hartie" are resolved to the program's
// pictures by the help view (app/devices/help/ui/u_help_view.h).
#include "app/foundation/fiscal_types.h"

#include <QString>
#include <QStringList>

#include <vector>

struct TFiscalHelpStep {
  QString Text;  // may be empty
  // Picture names in display order.
  QStringList Images;
  // After this step the view may show the last known operator password.
  bool ShowOperatorPassword = false;
};

struct TFiscalHelpTopic {
  QString Title;  // may be empty
  std::vector<TFiscalHelpStep> Steps;
};

struct TFiscalDeviceHelp {
  TFiscalDeviceKind Kind = TFiscalDeviceKind::fdkCeldra;
  // The name of the family's work mode ("REG OPER").
  QString WorkModeName;
  // The caption of the main window's button that opens the work-mode
  // tutorial.
  QString WorkModeHelpButton;
  // A topic the family does not have is empty.
  TFiscalHelpTopic Connect;
  TFiscalHelpTopic WrongMode;
  TFiscalHelpTopic NoPaper;
  TFiscalHelpTopic NoConnection;
  TFiscalHelpTopic PortBusy;
  TFiscalHelpTopic WorkModeTutorial;
  TFiscalHelpTopic TcpPassword;

  // The family's record: Datecs and Daisy by their kinds, any other value
  // the Celdra family's. PortBusy is the same for every family.
  static TFiscalDeviceHelp ForKind(TFiscalDeviceKind AKind);
};

// How the help view lays a topic out.
struct THelpViewStyle {
  float FontSize = 0;  // 0 keeps the style's font size
  bool Bold = false;   // semi-bold text
  float Spacing = 0;   // top margin of every control after the first
};

// The main window's help boxes: (0, bold, 20).
THelpViewStyle DefaultHelpViewStyle();
// The tutorial window: (18, not bold, 15).
THelpViewStyle TutorialHelpViewStyle();
