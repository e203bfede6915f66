// The detection window end to end on the Daisy device emulator: its
// pseudo-terminal given as the only serial port, the real probes, and the
// window closing by itself with the device.
#include <gtest/gtest.h>

#include <QLabel>
#include <QTimer>

#include "app/devices/detection/ui/u_detect_fiscal_device.h"
#include "tests/devices/detection/ui/detect_window_fixture.h"
#include "tests/foundation/qt_gtest_print.h"
#include "tests/support/daisy_emulator.h"
#include "tests/support/daisy_register.h"
#include "tests/support/pty_pair.h"

namespace {
namespace VORNAK_UNITY_ID {

TEST(DetectWindowEndToEnd, ADaisyDeviceOnItsPseudoTerminal) {
  testsupport::DaisyEmulator daisy;
  daisy.withDevice([](testsupport::DaisyDevice& d) { testsupport::InstallDaisyRegisterCommands(d); });
  const QString port = QString::fromStdString(daisy.portPath());

  TF_Auto_Detect form;
  TDetectSeams seams;
  seams.ComPorts = [port] { return QStringList{port}; };
  seams.Log = [](const QString&, const QString&) {};
  form.DetectSeams = seams;
  TAutoDetectInputs inputs;
  inputs.Kinds = {TFiscalDeviceKind::fdkDaisy};
  inputs.ConnectionKind = TFiscalConnectionKind::fckSerial;
  form.SetInputs(inputs, QStringLiteral("Auto detectare echipament fiscal Daisy"));

  QString subtitle;
  bool sawFound = false;
  // The window closes by itself once its timer ran out; the watch only
  // notes the found state on the way.
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, &form, [&] {
    if (form.FoundShown && !sawFound) {
      sawFound = true;
      subtitle = form.FSub->text();
    }
  });
  watch.start(1);
  // Only a broken search gets here: the window would never close.
  QTimer::singleShot(60000, &form, [&form] { form.CloseClick(); });
  const int result = form.ShowModalDimmed();
  watch.stop();

  EXPECT_EQ(result, 1);
  EXPECT_TRUE(sawFound);
  EXPECT_EQ(subtitle, port + QStringLiteral("  \u00B7  115200"));
  const TDetectResult found = form.Result();
  EXPECT_EQ(found.Kind, TFiscalDeviceKind::fdkDaisy);
  EXPECT_EQ(found.ConnectionKind, TFiscalConnectionKind::fckSerial);
  EXPECT_EQ(found.Com, port);
  EXPECT_EQ(found.Speed, "115200");
  ASSERT_TRUE(detectuitest::WaitSearchEnded(form));
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
