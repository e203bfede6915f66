#include "app/services/intake/receipt_answer_texts.h"

#include "app/foundation/u_com_helpers.h"
#include "app/services/intake/receipt_answer_files.h"

#include <QByteArrayView>
#include <QChar>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include <sys/stat.h>

namespace {

// The plain character for a character that has no ASCII decomposition of its
// own, or 0.
char PlainPunctuation(char32_t c) {
  switch (c) {
    case 0x2018: case 0x2019: case 0x201A: case 0x201B: case 0x2032: case 0x00B4:
      return '\'';
    case 0x201C: case 0x201D: case 0x201E: case 0x201F: case 0x2033:
    case 0x00AB: case 0x00BB:
      return '"';
    case 0x2010: case 0x2011: case 0x2012: case 0x2013: case 0x2014: case 0x2015:
    case 0x2212: case 0x00AD:
      return '-';
    case 0x00A0: case 0x2007: case 0x202F: case 0x3000:
      return ' ';
    case 0x00D7:
      return 'x';
    case 0x2026:
      return '.';
    case 0x0110: return 'D';
    case 0x0111: return 'd';
    case 0x0141: return 'L';
    case 0x0142: return 'l';
    case 0x00D8: return 'O';
    case 0x00F8: return 'o';
    default:
      return 0;
  }
}

bool IsMark(char32_t c) {
  const QChar::Category category = QChar::category(c);
  return category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining ||
         category == QChar::Mark_Enclosing;
}

// The nearest plain character: the base letter of a compatibility
// decomposition that is one printable ASCII character plus combining marks.
char PlainCharacter(char32_t c) {
  if (const char p = PlainPunctuation(c)) return p;
  const QString decomposed =
      QString::fromUcs4(&c, 1).normalized(QString::NormalizationForm_KD);
  const QList<uint> points = decomposed.toUcs4();
  if (points.isEmpty() || points.front() < 0x20 || points.front() >= 0x7F) return '?';
  for (qsizetype i = 1; i < points.size(); ++i)
    if (!IsMark(points[i])) return '?';
  return static_cast<char>(points.front());
}

// CR LF and a lone CR made LF, in one pass (QString::replace of CR LF moves
// the rest of the text once per 1024 line breaks: a file of many short
// lines would cost time in the square of its length).
QString NormaliseLineBreaks(QString AText) {
  if (!AText.contains(QLatin1Char('\r'))) return AText;
  const qsizetype size = AText.size();
  QChar* text = AText.data();
  qsizetype to = 0;
  for (qsizetype i = 0; i < size; ++i) {
    QChar c = text[i];
    if (c == QLatin1Char('\r')) {
      if (i + 1 < size && text[i + 1] == QLatin1Char('\n')) ++i;
      c = QLatin1Char('\n');
    }
    text[to++] = c;
  }
  AText.truncate(to);
  return AText;
}

bool IsBlankTabOrBreak(QChar c) {
  return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

QString FormatNumber(std::int64_t AValue) { return QString::number(static_cast<qlonglong>(AValue)); }

// How many bytes at the end of ABytes form the start of a UTF-8 sequence
// that the end cuts off (0 when the last sequence is whole).
qsizetype CutUtf8Tail(QByteArrayView ABytes) {
  const qsizetype size = ABytes.size();
  for (qsizetype back = 1; back <= 3 && back <= size; ++back) {
    const auto byte = static_cast<unsigned char>(ABytes[size - back]);
    if ((byte & 0xC0) == 0x80) continue;  // continuation byte
    qsizetype length = 1;
    if ((byte & 0xE0) == 0xC0)
      length = 2;
    else if ((byte & 0xF0) == 0xE0)
      length = 3;
    else if ((byte & 0xF8) == 0xF0)
      length = 4;
    return length > back ? back : 0;
  }
  return 0;
}

bool TryDecodeUtf8Strict(QByteArrayView ABytes, QString& AText) {
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  AText = decoder.decode(ABytes);
  return !decoder.hasError();
}

QString DecodeWindows1250(QByteArrayView ABytes) {
  QStringDecoder decoder("windows-1250");
  return decoder.decode(ABytes);
}

}  // namespace

QString CanonicalKey(const QString& APath) {
  std::error_code error;
  const std::filesystem::path path(QFile::encodeName(APath).toStdString());
  std::filesystem::path canonical = std::filesystem::weakly_canonical(path, error);
  if (error) canonical = path.lexically_normal();
  std::string text = canonical.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return QFile::decodeName(QByteArray::fromStdString(text));
}

QString NoErrorTextReturnedText() {
  return QStringLiteral("Processing failed (no error text returned).");
}

QString InterruptedReceiptText(const QString& AWhat) {
  QString what = AWhat.simplified();
  for (const QString& notResent : {QStringLiteral("; bonul NU a fost retrimis"), QStringLiteral("; NU a fost retrimis")})
    if (what.endsWith(notResent, Qt::CaseInsensitive)) {
      what.chop(notResent.size());
      break;
    }
  if (what.isEmpty())
    return QStringLiteral(
        "Bonul a fost trimis la casa de marcat, dar procesarea a fost intrerupta (posibila cadere de "
        "tensiune, crash sau oprire driver). Bonul NU a fost retrimis. Verificati pe casa de marcat "
        "daca a fost emis.");
  return QStringLiteral("Bonul a fost trimis la casa de marcat, dar procesarea a fost intrerupta: ") + what +
         QStringLiteral(". Bonul NU a fost retrimis. Verificati pe casa de marcat daca a fost emis.");
}

QString NotPrintedAfterEmptyAttemptsText(const QStringList& AReasons) {
  static const char* const kOrdinals[] = {"prima", "a doua"};
  QStringList told;
  const qsizetype first = std::max<qsizetype>(0, AReasons.size() - 2);
  for (qsizetype i = first; i < AReasons.size(); ++i) {
    const QString reason = AReasons[i].simplified();
    told << QString::fromLatin1(kOrdinals[i - first]) + QStringLiteral(" data: ") +
                (reason.isEmpty() ? QStringLiteral("anulat de program") : reason);
  }
  QString text = QStringLiteral(
      "Bonul NU a fost tiparit: a fost trimis de doua ori la casa de marcat si de fiecare data programul l-a "
      "anulat fara sa fie emis");
  if (!told.isEmpty()) text += QStringLiteral(" (") + told.join(QStringLiteral("; ")) + QLatin1Char(')');
  return text + QStringLiteral(". Nu se trimite a treia oara; verificati fisierul si casa de marcat.");
}

QByteArray EncodeAscii7(const QString& AText) {
  QByteArray result;
  result.reserve(AText.size());
  const QList<uint> points = AText.toUcs4();
  for (const uint point : points) {
    if (point < 0x80)
      result.append(static_cast<char>(point));
    else
      result.append(PlainCharacter(point));
  }
  return result;
}

QString OneLineErrorText(const QString& AError) {
  QString text = NormaliseLineBreaks(FoldDiacritics(AError));
  qsizetype first = 0;
  qsizetype last = text.size();
  while (first < last && IsBlankTabOrBreak(text[first])) ++first;
  while (last > first && IsBlankTabOrBreak(text[last - 1])) --last;
  text = text.mid(first, last - first);
  text.replace(QLatin1Char('\n'), QLatin1Char(' '));
  text.replace(QLatin1Char('\t'), QLatin1Char(' '));
  // QString::replace works left to right over matches that do not overlap.
  text.replace(QStringLiteral("  "), QStringLiteral(" "));
  return text;
}

QString IniErrorMessageText(const QString& AError) {
  QString text = FoldDiacritics(AError);
  text.replace(kCrLf, QStringLiteral(" "));
  text.replace(QLatin1Char('\r'), QLatin1Char(' '));
  text.replace(QLatin1Char('\n'), QLatin1Char(' '));
  return text;
}

QString BuildVornakAnswer(bool AOk, const QString& AErrorText, std::int64_t ABillCount,
                          std::int64_t AZ, std::int64_t ALastBill, const QString& ASerial) {
  QString text = QStringLiteral("[Answer]") + kCrLf;
  text += QStringLiteral("CommandName=receipt_Fiscal_Close") + kCrLf;
  text += QStringLiteral("ErrorCode=") + (AOk ? QStringLiteral("0") : QStringLiteral("1")) + kCrLf;
  if (!AOk) text += QStringLiteral("ErrorMessage=") + IniErrorMessageText(AErrorText) + kCrLf;
  text += QStringLiteral("SlipNumber=") + FormatNumber(ABillCount) + kCrLf;
  text += QStringLiteral("nZrep=") + FormatNumber(AZ) + kCrLf;
  text += QStringLiteral("nFNum=") + FormatNumber(ALastBill) + kCrLf;
  if (!ASerial.isEmpty()) text += QStringLiteral("DeviceSerial=") + ASerial + kCrLf;
  text += kCrLf;
  return text;
}

QString BuildCompatibleAnswer(bool AOk, bool AFiscalPrinted, const QString& AErrorText,
                              std::int64_t ALastBill, std::int64_t ABillCount, std::int64_t AZ) {
  if (AOk)
    return QStringLiteral("BONOK=1") + kCrLf + QStringLiteral("NRBON=") +
           (AFiscalPrinted ? FormatNumber(ALastBill) : QString()) + kCrLf +
           QStringLiteral("NRDOC=") + FormatNumber(ABillCount) + kCrLf + QStringLiteral("NRZ=") +
           FormatNumber(AZ);
  return QStringLiteral("BONOK=0") + kCrLf + QStringLiteral("ERRCODE=") + kCrLf +
         QStringLiteral("ERRINFO=") + OneLineErrorText(AErrorText);
}

QString BuildErrorLines(const QString& AErrorText) {
  const QString text = NormaliseLineBreaks(TrimLow(FoldDiacritics(AErrorText)));
  const QStringList lines = text.split(QLatin1Char('\n'), Qt::KeepEmptyParts);
  QString result = kCrLf;
  for (qsizetype i = 0; i < lines.size(); ++i) {
    if (i > 0) result += kCrLf;
    result += QLatin1Char('#') + lines[i];
  }
  return result;
}

QString IstoricCopyName(const QDateTime& ATime, const QString& AFileName, int ACounter) {
  QString prefix = ATime.toString(QStringLiteral("yyyyMMdd_HHmmss_zzz")) + QLatin1Char('_');
  if (ACounter > 0) prefix += QString::number(ACounter) + QLatin1Char('_');
  const auto fits = [&](const QString& AName) {
    return QFile::encodeName(prefix + AName).size() <= kMaxFileNameBytes;
  };
  if (fits(AFileName)) return prefix + AFileName;
  // Too long with the stamp in front: the name loses characters at the end
  // of its stem (its extension stays, when the extension itself leaves
  // room), whole characters only. The counter keeps the copies apart.
  const qsizetype dot = AFileName.lastIndexOf(QLatin1Char('.'));
  QString extension = dot > 0 ? AFileName.mid(dot) : QString();
  if (!fits(QLatin1Char('x') + extension)) extension.clear();
  QString stem = AFileName.left(AFileName.size() - extension.size());
  while (!stem.isEmpty() && !fits(stem + extension))
    stem.chop(stem.size() >= 2 && stem.back().isLowSurrogate() && stem[stem.size() - 2].isHighSurrogate() ? 2 : 1);
  return prefix + stem + extension;
}

QString ReceiptAttachmentText(const QByteArray& ABytes) {
  QByteArrayView bytes(ABytes);
  if (bytes.size() > kReceiptAttachmentMaxBytes) {
    bytes = bytes.first(kReceiptAttachmentMaxBytes);
    bytes.chop(CutUtf8Tail(bytes));
  }
  QByteArrayView body = bytes;
  if (body.startsWith("\xEF\xBB\xBF")) body = body.sliced(3);
  QString text;
  if (TryDecodeUtf8Strict(body, text)) return text;
  return DecodeWindows1250(bytes);
}

QByteArray StripCommentLinesText(const QByteArray& ABytes, bool& AChanged) {
  AChanged = false;
  QString text = NormaliseLineBreaks(DecodeTextBytes(ABytes));
  if (text.endsWith(QLatin1Char('\n'))) text.chop(1);
  const QStringList lines =
      text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'), Qt::KeepEmptyParts);
  QString kept;
  for (const QString& line : lines) {
    if (line.startsWith(QLatin1Char('#'))) {
      AChanged = true;
      continue;
    }
    kept += line + kCrLf;
  }
  if (!AChanged) return ABytes;
  return QByteArray("\xEF\xBB\xBF") + kept.toUtf8();
}

QString ExpandHomeFolder(const QString& APath) {
  if (APath == QLatin1String("~")) return QDir::homePath();
  if (APath.startsWith(QLatin1String("~/"))) return QDir::homePath() + APath.mid(1);
  return APath;
}

std::vector<TRaspunsFolder> RaspunsFolders(const QString& AProgramFolder,
                                           const QString& AScanFolder,
                                           const QString& AFiscalNetFolder) {
  std::vector<TRaspunsFolder> folders;
  // The scan folder itself is never an answer folder: an answer written
  // there would replace the receipt of the same name, and deleting old
  // answers would delete the receipt.
  QStringList seen = {CanonicalKey(AScanFolder)};
  auto add = [&](const QString& APath, bool ACreate) {
    const QString key = CanonicalKey(APath);
    if (seen.contains(key)) return;
    seen.append(key);
    folders.push_back({QDir::cleanPath(APath), ACreate});
  };
  add(QDir(AProgramFolder).absoluteFilePath(QStringLiteral("Raspuns")), true);
  const QString scan = QDir::cleanPath(QDir(AScanFolder).absolutePath());
  if (scan != QLatin1String("/")) {
    const QString parent = QFileInfo(scan).absolutePath();
    // It sits in a folder others may write: another user's link put under
    // its name (neither the program's own user's nor root's) leads wherever
    // that user chose, and nothing is written, deleted or replaced through
    // it.
    const QString beside = QDir(parent).absoluteFilePath(QStringLiteral("Raspuns"));
    struct stat entry {};
    if (::lstat(QFile::encodeName(beside).constData(), &entry) != 0 || !S_ISLNK(entry.st_mode) ||
        IsTrustedLink(entry))
      add(beside, true);
  }
  const QString fiscalNet = ExpandHomeFolder(AFiscalNetFolder.trimmed());
  if (!fiscalNet.isEmpty() && QFileInfo(fiscalNet).isDir())
    add(QDir(fiscalNet).absolutePath(), false);
  return folders;
}
