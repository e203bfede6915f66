// The Daisy device's signed-file export: the tax authority's signed files
// of Z reports (and their summary for a range) come over the serial line in
// a packet transfer of their own, started by command 73 "…,SignRep" and
// carried on with raw reads and writes.
//
// Each export gets a private folder (mkdtemp, mode 0700) under the user's
// temporary folder; the files found there reach their destination through
// a temporary file that is synced and renamed, so a destination never holds
// a partial file.
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <chrono>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/devices/daisy/fiscal_device_daisy.h"
#include "app/devices/whole_file_write.h"
#include "app/foundation/u_com_helpers.h"

namespace {

const QString kFolderPrefix = QStringLiteral("Vornak_DaisyXML_");
constexpr std::uint8_t kPacketStart = 0x7E;
constexpr std::uint8_t kPacketEnd = 0x7C;
constexpr std::uint8_t kEscape = 0x7D;
constexpr std::uint8_t kTransferEnd = 0x03;
constexpr int kAckResends = 3;
constexpr auto kOneDay = std::chrono::hours(24);

std::uint32_t LittleEndian32(const QByteArray& AData, int AOffset) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i)
    value = (value << 8) | static_cast<std::uint8_t>(AData[AOffset + i]);
  return value;
}

// Removes earlier exports' folders: real directories (not links) named
// with the prefix, owned by this user, last changed more than a day ago.
// Errors are ignored.
void RemoveOldExportFolders(const QString& ATempPath) {
  namespace fs = std::filesystem;
  std::error_code error;
  const auto now = std::chrono::system_clock::now();
  for (fs::directory_iterator it(ATempPath.toStdString(), error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.rfind(kFolderPrefix.toStdString(), 0) != 0) continue;
    struct stat info{};
    if (::lstat(it->path().c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
        info.st_uid != ::getuid())
      continue;
    const auto changed = std::chrono::system_clock::from_time_t(info.st_mtime);
    if (now - changed <= kOneDay) continue;
    std::error_code ignored;
    fs::remove_all(it->path(), ignored);  // links inside are removed, not followed
  }
}

// A new private folder for one export; empty on failure (AError set).
QString MakeExportFolder(const QString& ATempPath, QString& AError) {
  const QString pattern = ATempPath + QLatin1Char('/') + kFolderPrefix +
                          QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_hhmmss_zzz")) +
                          QStringLiteral("_XXXXXX");
  QByteArray path = QFile::encodeName(pattern);
  if (::mkdtemp(path.data()) == nullptr) {
    AError = QString::fromLocal8Bit(std::strerror(errno));
    return QString();
  }
  return QFile::decodeName(path);
}

}  // namespace

TFiscalOperationResult TDaisyFiscalDevice::GetXMLForZNumber(const QString& ACacheFilePath,
                                                            int AZNumber) {
  static const QString kOperation = QStringLiteral("GetXMLForZNumber");
  QString folder;
  TFiscalOperationResult result = RunXMLExport(AZNumber, AZNumber, folder, false, true);
  if (!result.Success) return result;
  QString found;
  if (!FindExportedFile(folder, AZNumber, found))
    return MakeResult(false, QStringLiteral("Casa nu a exportat XML-ul pentru Z-ul %1.").arg(AZNumber),
                      kOperation, folder);
  return CopyXMLFile(found, ACacheFilePath);
}

TFiscalOperationResult TDaisyFiscalDevice::GetXMLCentralizatorForZNumbers(const QString& ASavePath,
                                                                          int AStartZ,
                                                                          int AStopZ) {
  static const QString kOperation = QStringLiteral("GetXMLCentralizatorForZNumbers");
  QString folder;
  TFiscalOperationResult result = RunXMLExport(AStartZ, AStopZ, folder, true, false);
  if (!result.Success) return result;
  QString found;
  if (!FindExportedFile(folder, 0, found))
    return MakeResult(
        false,
        QStringLiteral("Casa nu a exportat centralizatorul pentru Z-urile %1 - %2.").arg(AStartZ).arg(AStopZ),
        kOperation, folder);
  return CopyXMLFile(found, ASavePath);
}

TFiscalOperationResult TDaisyFiscalDevice::PrepareXMLExportByDate(QDateTime, QDateTime,
                                                                  TFiscalXMLFileArray& AFiles) {
  AFiles.clear();
  return MakeNotImplementedResult(QStringLiteral("export XML după perioadă"));
}

TFiscalOperationResult TDaisyFiscalDevice::DownloadXMLFile(const TFiscalXMLFile&, const QString&) {
  return MakeNotImplementedResult(QStringLiteral("export XML după perioadă"));
}

TFiscalOperationResult TDaisyFiscalDevice::RunXMLExport(int AFrom, int ATo, QString& AFolder,
                                                        bool AWantPeriod, bool AWantZ) {
  static const QString kOperation = QStringLiteral("RunXMLExport");
  AFolder.clear();
  return Guarded(kOperation, [&]() -> TFiscalOperationResult {
    const QString temp = QDir::tempPath();
    RemoveOldExportFolders(temp);
    QString error;
    AFolder = MakeExportFolder(temp, error);
    if (AFolder.isEmpty())
      return MakeResult(false,
                        QStringLiteral("Export XML Daisy: dosarul temporar nu poate fi creat (%1).").arg(error),
                        kOperation, QString());
    if (!ReceiveSignedFiles(AFrom, ATo, error, AFolder, AWantPeriod, AWantZ))
      return MakeResult(false, error, kOperation, AFolder);
    return MakeResult(true, QString(), kOperation, AFolder);
  });
}

bool TDaisyFiscalDevice::SendTransferAck(std::uint8_t AType, std::uint8_t AFlag,
                                         QString& AErrorMessage) {
  QByteArray ack(12, '\0');
  ack[0] = static_cast<char>(kPacketStart);
  ack[1] = static_cast<char>(AType + 0x10);
  ack[2] = static_cast<char>(AFlag);
  ack[11] = static_cast<char>(kPacketEnd);
  return FSerial->WriteRaw(ack, AErrorMessage);
}

bool TDaisyFiscalDevice::ReceiveSignedFiles(int AFrom, int ATo, QString& AErrorMessage,
                                            const QString& AFolder, bool AWantPeriod,
                                            bool AWantZ) {
  AErrorMessage.clear();
  std::lock_guard<TCashRegisterLock> deviceLock(GlobalCashRegisterLock());
  QByteArray fileData;
  QString fileName;
  bool fileOpen = false;
  const auto fail = [&](const QString& AMessage) {
    AErrorMessage = AMessage;
    fileData.clear();
    fileOpen = false;
    return false;
  };
  try {
    if (!QDir().mkpath(AFolder)) return fail(QStringLiteral("Export XML Daisy: dosarul %1 nu poate fi creat.").arg(AFolder));
    TDaisyAnswer answer;
    TFiscalOperationResult result = ExecuteCommand(160, QStringLiteral("S"), true, answer);
    if (!result.Success)
      return fail(QStringLiteral("Casa nu are exportul XML semnat (comanda 160): ") + result.ErrorMessage);
    result = ExecuteCommand(153, QString(), true, answer);
    if (!result.Success) return fail(result.ErrorMessage);

    const auto& now = FSeams.NowMs;
    const QByteArray request =
        FProtocol.ComposeCommand(73, QStringLiteral("%1,%2,SignRep").arg(AFrom).arg(ATo));
    TDaisyProtocol::IncreaseSeq();
    QString error;
    if (!FSerial->DiscardInput(error) || !FSerial->WriteRaw(request, error)) return fail(error);
    const std::uint64_t start = now();

    int count = 0;
    int retries = 0;
    std::int64_t received = 0;
    bool skipping = false;
    std::uint8_t lastType = 0;
    std::uint8_t lastFlag = 0;
    const auto sendAck = [&](std::uint8_t AType, std::uint8_t AFlag) {
      if (count == 1) {
        while (now() - start < static_cast<std::uint64_t>(FXmlTimings.FirstAckDelayMs))
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      if (!SendTransferAck(AType, AFlag, error)) return false;
      lastType = AType;
      lastFlag = AFlag;
      retries = kAckResends;
      return true;
    };

    for (;;) {
      // One packet.
      QByteArray packet;
      bool inPacket = false;
      bool escaped = false;
      bool transferEnded = false;
      for (;;) {
        const int timeout = count == 0  ? FXmlTimings.FirstPacketMs
                            : retries > 0 ? FXmlTimings.RetryMs
                                          : FXmlTimings.LongMs;
        std::uint8_t byte = 0;
        if (!FSerial->ReadRawByte(byte, timeout, error)) {
          if (!inPacket && count > 0 && retries > 0 && error == QLatin1String("Timeout")) {
            --retries;
            if (!SendTransferAck(lastType, lastFlag, error)) return fail(error);
            continue;
          }
          return fail(count == 0
                          ? QStringLiteral("Export XML Daisy: casa nu a trimis fișierele XML (") + error +
                                QStringLiteral(").")
                          : QStringLiteral("Export XML Daisy: casa nu mai trimite date (") + error +
                                QStringLiteral(")."));
        }
        if (++received > FXmlTimings.MaxTransferBytes) {
          // A register that keeps sending: what is still queued goes, the
          // next command starts on a clean line.
          FSerial->DiscardInput(error);
          return fail(QStringLiteral("Export XML Daisy: casa a trimis mai mult de %1 octeți; "
                                     "transferul a fost oprit.")
                          .arg(FXmlTimings.MaxTransferBytes));
        }
        if (!inPacket) {
          if (byte == kPacketStart) {
            inPacket = true;
            retries = 0;
          } else if (byte == kTransferEnd) {
            transferEnded = true;
            break;
          }
          continue;
        }
        if (escaped) {
          packet.append(static_cast<char>(byte ^ 0x20));
          escaped = false;
        } else if (byte == kEscape) {
          escaped = true;
        } else if (byte == kPacketEnd) {
          break;
        } else {
          packet.append(static_cast<char>(byte));
        }
      }
      if (transferEnded) {
        if (count == 0)
          return fail(QStringLiteral("Casa nu a trimis fișierele XML semnate pentru Z-urile %1 - %2.")
                          .arg(AFrom)
                          .arg(ATo));
        if (fileOpen) return fail(QStringLiteral("Export XML Daisy: transferul s-a încheiat în mijlocul unui fișier."));
        break;
      }

      ++count;
      if (packet.size() < 9)
        return fail(QStringLiteral("Export XML Daisy: cadru prea scurt (%1 octeți).").arg(packet.size()));
      const std::uint8_t type = static_cast<std::uint8_t>(packet[0]);
      std::uint8_t flag = 0;
      bool done = false;
      switch (type) {
        case 4:
        case 6:
          fileData.clear();
          fileOpen = false;
          skipping = (type == 4 && !AWantZ) || (type == 6 && !AWantPeriod);
          if (skipping) {
            flag = 1;
          } else {
            fileOpen = true;
            fileName = type == 4 ? QString::asprintf("Z%.4u.p7b", LittleEndian32(packet, 1))
                                 : QString::asprintf("Perioada_%.4u_%.4u.p7b", LittleEndian32(packet, 1),
                                                     LittleEndian32(packet, 5));
          }
          break;
        case 1:
          if (!skipping) {
            if (!fileOpen || packet.size() < 10)
              return fail(QStringLiteral("Export XML Daisy: date în afara unui fișier sau cadru incomplet."));
            fileData.append(packet.mid(9, packet.size() - 10));
          }
          break;
        case 5:
        case 7:
          if (skipping) {
            skipping = false;
          } else {
            if (!fileOpen || fileName.isEmpty())
              return fail(QStringLiteral("Export XML Daisy: sfârșit de fișier fără început."));
            QString writeError;
            const bool saved = WriteFileWhole(AFolder + QLatin1Char('/') + fileName, fileData, writeError);
            fileData.clear();
            fileOpen = false;
            if (!saved)
              return fail(QStringLiteral("Export XML Daisy: fișierul nu poate fi salvat (") + writeError +
                          QStringLiteral(")."));
          }
          break;
        case 8:
          done = true;
          break;
        default:
          return fail(QString::asprintf("Export XML Daisy: cadru necunoscut (tip %.2x).", type));
      }
      if (!sendAck(type, flag)) return fail(error);
      if (done) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(FXmlTimings.EndWaitMs));
    FSerial->DiscardInput(error);
    return true;
  } catch (const std::exception& e) {
    return fail(QStringLiteral("Export XML Daisy: ") + QString::fromUtf8(e.what()));
  }
}

bool TDaisyFiscalDevice::FindExportedFile(const QString& AFolder, int AZNumber, QString& APath) {
  APath.clear();
  const QDir dir(AFolder);
  if (AFolder.isEmpty() || !dir.exists()) return false;
  static const QRegularExpression kPeriod(QStringLiteral("^Perioada_\\d{4}_\\d{4}\\.p7b$"),
                                          QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression kZ(QStringLiteral("^Z(\\d{4})\\.p7b$"),
                                     QRegularExpression::CaseInsensitiveOption);
  const QStringList names =
      dir.entryList({QStringLiteral("*.p7b")}, QDir::Files | QDir::CaseSensitive, QDir::Unsorted);
  for (const QString& name : names) {
    if (AZNumber == 0) {
      if (!kPeriod.match(name).hasMatch()) continue;
    } else {
      const QRegularExpressionMatch match = kZ.match(name);
      if (!match.hasMatch() || match.captured(1).toInt() != AZNumber) continue;
    }
    APath = dir.filePath(name);
    return true;
  }
  return false;
}

TFiscalOperationResult TDaisyFiscalDevice::CopyXMLFile(const QString& ASource, const QString& ADest) {
  static const QString kOperation = QStringLiteral("CopyXMLFile");
  const auto failure = [&](const QString& AMessage) {
    return MakeResult(false, QStringLiteral("Fișierul XML nu poate fi copiat în %1 (%2).").arg(ADest, AMessage),
                      kOperation, QString());
  };
  const QString folder = QFileInfo(ADest).path();
  if (!folder.isEmpty() && !QDir().mkpath(folder)) return failure(QStringLiteral("dosarul nu poate fi creat"));
  QFile source(ASource);
  if (!source.open(QIODevice::ReadOnly)) return failure(source.errorString());
  const QByteArray bytes = source.readAll();
  if (source.error() != QFileDevice::NoError) return failure(source.errorString());
  QString error;
  if (!WriteFileWhole(ADest, bytes, error)) return failure(error);
  return MakeResult(true, QString(), kOperation, ADest);
}
