// The main window's takeover of an older driver's settings, made during its
// creation before "settings.ini" is loaded.
#include "app/ui/main_window.h"

#include <QFile>

#include "app/foundation/u_app_logger.h"
#include "app/ui/u_legacy_migration.h"
#include "platform/program_folder.h"

void TForm1::RunLegacyMigrationAtCreation() {
  const QString folder =
      QFile::decodeName(QByteArray::fromStdString(platform::ProgramFolder().string()));
  QString message;
  QStringList notes;
  const bool takenOver = RunLegacyMigration(folder, message, notes);
  if (takenOver) ShowToast(QStringLiteral("Vornak"), message, 1, 15000);
  for (const QString& note : notes)
    AppLog(QStringLiteral("Migrare driver vechi"), note, acGeneral, alInfo);
}
