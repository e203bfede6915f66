#include "app/services/email/u_email_constants.h"

#include "app/foundation/u_settings.h"
#include "app/services/native_path.h"
#include "app/services/intake/receipt_answer_files.h"
#include "app/services/email/smtp_client.h"
#include "platform/program_folder.h"

#include <QFile>

#include <filesystem>
#include <system_error>

namespace {

QString FolderText(const std::filesystem::path& APath) {
  QString text = QFile::decodeName(QByteArray::fromStdString(APath.string()));
  if (!text.endsWith(QLatin1Char('/'))) text += QLatin1Char('/');
  return text;
}

}  // namespace

QString MailFolderPath() { return FolderText(platform::ProgramFolder() / "Mail"); }
QString OutBoxFolderPath() { return MailFolderPath() + QStringLiteral("OutBox/"); }
QString SentBoxFolderPath() { return MailFolderPath() + QStringLiteral("SentBox/"); }
QString MailTmpFolderPath() { return MailFolderPath() + QStringLiteral("Tmp/"); }

void EnsureMailFolders() {
  std::filesystem::create_directories(FsPath(MailFolderPath()));
  std::filesystem::create_directories(FsPath(OutBoxFolderPath()));
  std::filesystem::create_directories(FsPath(SentBoxFolderPath()));
}

QByteArray MailTextFileBytes(const QString& AText) {
  return QByteArray("\xEF\xBB\xBF") + AText.toUtf8();
}

TMailErrorText DescribeMailError(const std::exception& AError) {
  if (const auto* fs = dynamic_cast<const std::filesystem::filesystem_error*>(&AError)) {
    QString message = QString::fromStdString(fs->code().message());
    if (!fs->path1().empty())
      message += QStringLiteral(" (") + QFile::decodeName(fs->path1().c_str()) + QLatin1Char(')');
    return {QStringLiteral("EFileError"), message};
  }
  const QString message = QString::fromStdString(AError.what());
  if (dynamic_cast<const ESmtpError*>(&AError)) return {QStringLiteral("ESmtpError"), message};
  if (dynamic_cast<const EFileOperationError*>(&AError) || dynamic_cast<const EOSError*>(&AError) ||
      dynamic_cast<const std::system_error*>(&AError))
    return {QStringLiteral("EFileError"), message};
  return {QStringLiteral("Exception"), message};
}
