#include "tests/ui/ui_child.h"

#include <QApplication>
#include <QFile>
#include <QLocale>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "app/ui/main_window.h"
#include "tests/ui/ui_fixture.h"

namespace uitest {
namespace {

// Under LC_ALL=ro_RO.UTF-8: the environment's decimal comma reaches the C
// library once the QApplication exists, and creating the main window turns
// numbers back to a decimal point. Exit codes: 0 good, 1 wrong after
// creation, 3 no Romanian locale on the machine, 4 the comma never came.
int RunLocaleChild(int argc, char** argv) {
  locale_t romanian = newlocale(LC_ALL_MASK, "ro_RO.UTF-8", static_cast<locale_t>(nullptr));
  if (!romanian) {
    std::fprintf(stderr, "the ro_RO.UTF-8 locale is not installed\n");
    return 3;
  }
  freelocale(romanian);
  SetUpUiWorld();
  QApplication app(argc, argv);
  char before[32];
  std::snprintf(before, sizeof before, "%.2f", 12.5);
  const QString qtBefore = QLocale().toString(12.5);
  std::printf("before: snprintf %s, QLocale %s\n", before, qPrintable(qtBefore));
  if (std::strcmp(before, "12,50") != 0 || qtBefore != QStringLiteral("12,5")) return 4;

  TMainWindowServices services;
  services.TrayAvailable = [] { return false; };
  services.Arguments = QStringList();
  TForm1 form(std::move(services));
  char after[32];
  std::snprintf(after, sizeof after, "%.2f", 12.5);
  const QString qtAfter = QLocale().toString(12.5);
  std::printf("after: snprintf %s, QLocale %s\n", after, qPrintable(qtAfter));
  return std::strcmp(after, "12.50") == 0 && qtAfter == QStringLiteral("12.5") ? 0 : 1;
}

}  // namespace

int RunChild(const char* AMode, int argc, char** argv) {
  if (std::strcmp(AMode, "locale") == 0) return RunLocaleChild(argc, argv);
  std::fprintf(stderr, "unknown child mode %s\n", AMode);
  return 100;
}

QProcessEnvironment ChildEnvironment(const char* AMode) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QLatin1String(kChildVariable), QLatin1String(AMode));
  return environment;
}

QString TestExecutablePath() {
  return QFile::decodeName(
      QByteArray::fromStdString(std::filesystem::read_symlink("/proc/self/exe").string()));
}

}  // namespace uitest
