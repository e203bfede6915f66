#include "app/ui/vornak_entry.h"

#include <signal.h>

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QStringList>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "app/devices/celdra/driver_library.h"
#include "app/devices/detection/ui/u_detect_fiscal_device.h"
#include "app/devices/help/ui/u_tutorial_mod_lucru.h"
#include "app/foundation/descriptor_limit.h"
#include "app/foundation/u_event_store.h"
#include "app/ui/close_signals.h"
#include "app/ui/device_help_view.h"
#include "app/ui/main_window.h"
#include "app/ui/program_folder_check.h"
#include "app/ui/scan_thread_host.h"
#include "app/ui/single_instance.h"
#include "app/ui/u_embedded_dll_deployer.h"
#include "app/ui/u_numeric_vizual_input_form.h"
#include "app/ui/u_toast_notifier.h"
#include "app/widgets/qt_translation.h"
#include "app/widgets/vornak_style.h"
#include "app/ui/xml_export_window.h"
#include "platform/program_folder.h"

namespace {

QStringList Arguments(int argc, char** argv) {
  QStringList arguments;
  for (int i = 1; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  return arguments;
}

// The platform Qt would use: "-platform" among the arguments, else
// QT_QPA_PLATFORM.
QString PlatformName(int argc, char** argv) {
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "-platform") == 0) return QString::fromLocal8Bit(argv[i + 1]);
  return qEnvironmentVariable("QT_QPA_PLATFORM");
}

// Whether a failure can be shown in a window: a platform that draws on a
// display.
bool HasDisplay(int argc, char** argv) {
  const QString platform = PlatformName(argc, argv);
  if (platform.startsWith(QLatin1String("offscreen")) || platform.startsWith(QLatin1String("minimal")))
    return false;
  if (!platform.isEmpty()) return true;
  return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

int ReportLoadFailure(int argc, char** argv, const EDriverLibraryStartupFailed& AError) {
  std::fprintf(stderr, "%s\n  %s\n", AError.what(), AError.Reason().c_str());
  std::fflush(stderr);
  if (HasDisplay(argc, argv)) {
    QApplication app(argc, argv);
    InstallQtTranslation();
    QMessageBox::critical(nullptr, QStringLiteral("Vornak"), QString::fromUtf8(AError.what()));
  }
  return 1;
}

// The program folder cannot be written: the start ends here, before the
// libraries are written there and the driver library is loaded, with the
// folder and the way out on stderr and, with a display, in a box.
int ReportProgramFolderNotWritable(int argc, char** argv, const std::filesystem::path& AFolder, int AError) {
  const QString folder = QFile::decodeName(AFolder.c_str());
  std::fprintf(stderr, "%s\n", ProgramFolderNotWritableStartText(folder, AError).toLocal8Bit().constData());
  std::fflush(stderr);
  if (HasDisplay(argc, argv)) {
    QApplication app(argc, argv);
    InstallQtTranslation();
    ProgramFolderNotWritableBox(folder, AError)->exec();
  }
  return 1;
}

}  // namespace

int RunVornak(int argc, char** argv) {
  // Room for the listeners' connections beside the device, the scan
  // thread and the logs: the soft limit of open descriptors up to the hard
  // one (child processes get the old one back).
  RaiseDescriptorLimit();

  // 1. The program's folder.
  std::error_code ec;
  std::filesystem::current_path(platform::ProgramFolder(), ec);

  // 2-5. One instance per user.
  TSingleInstanceOptions options;
  options.UpdateRestart = HasUpdateRestartArgument(Arguments(argc, argv));
  TSingleInstance instance = AcquireSingleInstance(options);
  if (instance.Role == TInstanceRole::SecondInstance) return 0;

  // The program's own files go into its folder: one it cannot write ends
  // the start in words the shop can act on.
  if (const int error = platform::FolderWriteError(platform::ProgramFolder()); error != 0)
    return ReportProgramFolderNotWritable(argc, argv, platform::ProgramFolder(), error);

  // 6. The carried libraries.
  DeployEmbeddedDlls();

  // 7. The driver library.
  try {
    LoadDriverLibraryAtStartup();
  } catch (const EDriverLibraryStartupFailed& e) {
    return ReportLoadFailure(argc, argv, e);
  }

  // 8. The application and its windows.
  ::signal(SIGPIPE, SIG_IGN);
  QApplication app(argc, argv);
  SetUpApplication(app);
  TMainWindowServices services;
  services.Toasts = std::make_shared<TToastNotifierSink>();
  // The device help and the work-mode tutorial window (made here, once).
  auto help = std::make_shared<TFiscalDeviceHelpView>();
  services.Help = help;
  // The detection window (made here, once); its guide opens the same
  // tutorial window.
  auto detection = std::make_shared<TF_Auto_Detect>();
  detection->ShowGuideTopic = [tutorial = help->Tutorial()](TFiscalDeviceKind AKind,
                                                            const TFiscalHelpTopic& ATopic) {
    tutorial->ShowTopic(AKind, ATopic);
  };
  services.Detection = std::move(detection);
  // "Export XML" opens the export window, made at its first use.
  services.XmlExportWindow = [] { return ProgramXmlExportWindow(); };
  auto* form = new TForm1(std::move(services));
  // The program's other windows, in their order, after the main window.
  F_Numeric_input_form();
  form->show();
  InstallCloseSignals(form);

  // 9. Until the main window ends the program.
  QApplication::exec();

  // 10. The end.
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) ::signal(signal, SIG_IGN);
  delete form;
  FreeNumericInputForm();
  FreeXmlExportWindow();
  FreeOnlineServicesWindow();
  ShutdownEventStore();
  // A scan thread left waiting on a share that does not answer may keep the
  // process in the kernel after its end: what a next start needs is let go
  // first.
  TScanThreadHost::ReleaseAbandonedLocks();
  instance.Lock.reset();
  instance.OtherLocks.clear();
  std::fflush(nullptr);
  std::_Exit(0);
}
