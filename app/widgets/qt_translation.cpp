#include "app/widgets/qt_translation.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTranslator>

namespace {

constexpr char kQtTranslation[] = ":/vornak/translations/qt_ro.qm";

}  // namespace

bool InstallQtTranslation() {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return false;
  // Owned by the application, and gone with it: an application made after
  // an earlier one ended gets it again.
  static QPointer<QTranslator> installed;
  if (installed) return true;
  auto* translator = new QTranslator(app);
  if (!translator->load(QLatin1String(kQtTranslation)) || !QCoreApplication::installTranslator(translator)) {
    delete translator;
    return false;
  }
  installed = translator;
  return true;
}
