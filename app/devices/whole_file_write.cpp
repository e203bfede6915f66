#include "app/devices/whole_file_write.h"

#include <QFile>
#include <QFileInfo>

#include <cstring>

#include "app/foundation/u_com_helpers.h"

bool WriteFileWhole(const QString& APath, const unsigned char* AData, std::uint32_t ALength,
                    QString& AReason) {
  const QFileInfo file(APath);
  const QByteArray folder = QFile::encodeName(file.absolutePath());
  const QByteArray name = QFile::encodeName(file.fileName());
  // A fresh temporary file every time: whatever lay under its name (a file
  // or link left by an earlier run, a FIFO) is taken away unopened, so
  // nothing is ever written through it.
  const platform::TFreshWrite write =
      WriteThroughFreshFile(folder, name + ".tmp", name,
                            QByteArray::fromRawData(reinterpret_cast<const char*>(AData), static_cast<qsizetype>(ALength)),
                            0644, platform::fwDurable | platform::fwRemoveOnFailure);
  if (write.Ok()) return true;
  const char* step = "cannot create";
  switch (write.FailedStep) {
    case platform::TFreshStep::Create: step = "cannot create"; break;
    case platform::TFreshStep::Write: step = "cannot write"; break;
    case platform::TFreshStep::Flush: step = "cannot flush"; break;
    case platform::TFreshStep::Close: step = "cannot close"; break;
    case platform::TFreshStep::Rename:
    case platform::TFreshStep::FlushFolder: step = "cannot move into place"; break;
  }
  AReason = QStringLiteral("%1 %2: %3")
                .arg(QString::fromUtf8(step), QFile::decodeName(write.FailedPath.c_str()),
                     QString::fromLocal8Bit(std::strerror(write.Error)));
  return false;
}
