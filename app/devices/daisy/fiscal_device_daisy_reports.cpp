// The Daisy device's reports: daily X and Z reports, fiscal-memory reports
// printed or read back as text, the first and last Z of a date range, and
// documents of the electronic journal read as text. Report and journal
// texts are the register's own and go back to the caller as they are.
#include <QRegularExpression>

#include "app/devices/daisy/fiscal_device_daisy.h"
#include "app/foundation/u_com_helpers.h"

namespace {

QString ZRangeData(int AStart, int AStop) { return QString::asprintf("%.4d,%.4d", AStart, AStop); }

QString DateRangeData(const QDateTime& AStart, const QDateTime& AStop) {
  return FormatReportDate(AStart) + QLatin1Char(',') + FormatReportDate(AStop);
}

// Completes the open document: its text right-trimmed and its kind.
void FlushJournalDocument(bool& AOpen, TDaisyJournalDocument& ADoc,
                          std::vector<TDaisyJournalDocument>& ADocs) {
  if (!AOpen) return;
  ADoc.Text = DaisyTrimRight(ADoc.Text);
  if (ADoc.Text.contains(QLatin1String("RAPORT FISCAL ZILNIC Z"), Qt::CaseInsensitive))
    ADoc.Kind = QStringLiteral("z_report");
  else if (ADoc.Text.contains(QLatin1String("CIF CLIENT:"), Qt::CaseInsensitive))
    ADoc.Kind = QStringLiteral("fiscal_cif");
  else
    ADoc.Kind = QStringLiteral("fiscal");
  ADocs.push_back(ADoc);
  ADoc = TDaisyJournalDocument();
  AOpen = false;
}

}  // namespace

// ---------------------------------------------------------------------------
// Daily reports
// ---------------------------------------------------------------------------

TFiscalOperationResult TDaisyFiscalDevice::PrintDailyReport(const QString& AOption,
                                                            const QString& AName) {
  return Guarded(AName, [&]() -> TFiscalOperationResult {
    TDaisyStatus status;
    TFiscalOperationResult result = ReadStatus(status);
    if (!result.Success) return result;
    if (status.FiscalReceiptOpened)
      return MakeResult(false,
                        QStringLiteral("Raportul %1 nu se poate tipări cu un bon fiscal deschis.").arg(AName),
                        AName, QString());
    if (status.NonFiscalReceiptOpened)
      return MakeResult(
          false, QStringLiteral("Raportul %1 nu se poate tipări cu un bon nefiscal deschis.").arg(AName),
          AName, QString());
    TDaisyAnswer answer;
    return ExecuteCommand(69, AOption, true, answer);
  });
}

TFiscalOperationResult TDaisyFiscalDevice::PrintXReport() {
  return PrintDailyReport(QStringLiteral("3"), QStringLiteral("X"));
}

TFiscalOperationResult TDaisyFiscalDevice::PrintZReport() {
  return PrintDailyReport(QStringLiteral("1N"), QStringLiteral("Z"));
}

// ---------------------------------------------------------------------------
// Fiscal-memory reports
// ---------------------------------------------------------------------------

TFiscalOperationResult TDaisyFiscalDevice::ReadTextReport(std::uint8_t ACommand,
                                                          const QString& AData, QString& AText) {
  AText.clear();
  QStringList lines;
  TFiscalOperationResult result = ExecuteTextReport(ACommand, AData, lines, true);
  if (!result.Success) return result;
  QStringList text;
  for (const QString& line : lines) {
    const QStringList fields = line.split(QLatin1Char('\t'));
    if (fields.size() > 1 && TrimLow(fields[1]) == QLatin1String("E")) break;
    if (fields.size() > 2) text.append(DaisyTrimRight(fields[2]));
  }
  AText = DaisyTrimRight(text.join(kCrLf));
  if (AText.isEmpty()) {
    result.Success = false;
    result.ErrorMessage = QStringLiteral("Casa nu a trimis niciun rând pentru raport.");
  }
  return result;
}

TFiscalOperationResult TDaisyFiscalDevice::ReportVATByZNum(int AStartZ, int AStopZ, bool ADetailed,
                                                           bool AShouldPrint, QString& ATextOut) {
  ATextOut.clear();
  const std::uint8_t command = ADetailed ? 73 : 95;
  const QString data = ZRangeData(AStartZ, AStopZ);
  if (AShouldPrint) return ExecutePrefixed(command, data, QStringLiteral("Raport memorie fiscală"));
  return ReadTextReport(command, data, ATextOut);
}

TFiscalOperationResult TDaisyFiscalDevice::ReportVATByDate(QDateTime AStartDate,
                                                           QDateTime AStopDate, bool ADetailed,
                                                           bool AShouldPrint, QString& ATextOut) {
  ATextOut.clear();
  const std::uint8_t command = ADetailed ? 94 : 79;
  const QString data = DateRangeData(AStartDate, AStopDate);
  if (AShouldPrint) return ExecutePrefixed(command, data, QStringLiteral("Raport memorie fiscală"));
  return ReadTextReport(command, data, ATextOut);
}

TFiscalOperationResult TDaisyFiscalDevice::SimpleGetZReport(int AZNumber,
                                                            QString& AZReportContents) {
  return ReadTextReport(95, ZRangeData(AZNumber, AZNumber), AZReportContents);
}

TFiscalOperationResult TDaisyFiscalDevice::ReadZNumbersForDates(const QDateTime& AStartDate,
                                                                const QDateTime& AStopDate,
                                                                std::vector<int>& AZs) {
  AZs.clear();
  QString text;
  TFiscalOperationResult result = ReadTextReport(79, DateRangeData(AStartDate, AStopDate), text);
  if (!result.Success) return result;
  static const QRegularExpression kZLine(QStringLiteral("^(\\d{4})\\s+\\d{2}-\\d{2}-\\d{4}"));
  for (const QString& line : text.split(kCrLf)) {
    const QRegularExpressionMatch match = kZLine.match(line);
    if (match.hasMatch()) AZs.push_back(match.captured(1).toInt());
  }
  return result;
}

TFiscalOperationResult TDaisyFiscalDevice::GetFirstLastZForStartStopDate(QDateTime AStartDate,
                                                                         QDateTime AStopDate,
                                                                         TFiscalZRange& ARange) {
  ARange = TFiscalZRange();
  std::vector<int> zs;
  TFiscalOperationResult result = ReadZNumbersForDates(AStartDate, AStopDate, zs);
  if (!result.Success) return result;
  if (!zs.empty()) {
    ARange.StartZ = zs.front();
    ARange.StopZ = zs.back();
  }
  return result;
}

TFiscalOperationResult TDaisyFiscalDevice::PrintPaymentReportByZNum(int, int, bool) {
  return MakeNotImplementedResult(QStringLiteral("raport încasări"));
}

TFiscalOperationResult TDaisyFiscalDevice::PrintPaymentReportByDate(QDateTime, QDateTime, bool) {
  return MakeNotImplementedResult(QStringLiteral("raport încasări"));
}

// ---------------------------------------------------------------------------
// Electronic journal
// ---------------------------------------------------------------------------

TFiscalOperationResult TDaisyFiscalDevice::ReadJournalDocuments(
    const QString& AMode, const QString& AFrom, const QString& ATo,
    std::vector<TDaisyJournalDocument>& ADocs, QString& AHeaderText) {
  ADocs.clear();
  AHeaderText.clear();
  QStringList lines;
  TFiscalOperationResult result = ExecuteTextReport(
      195, QStringLiteral("R%1,%2,%3,1").arg(AMode, AFrom, ATo), lines, false);
  if (!result.Success) return result;
  QStringList header;
  TDaisyJournalDocument doc;
  bool open = false;
  for (const QString& line : lines) {
    if (line.isEmpty()) continue;
    const QStringList fields = line.split(QLatin1Char('\t'));
    const QString kind = fields[0];
    if (kind == QLatin1String("E")) break;
    if (kind == QLatin1String("D") && fields.size() > 2) {
      FlushJournalDocument(open, doc, ADocs);
      open = true;
      TryParseDaisyInt(fields[1], doc.DocNumber);
      const QString zAndTime = TrimLow(fields[2]);
      const qsizetype blank = zAndTime.indexOf(QLatin1Char(' '));
      TryParseDaisyInt(blank < 0 ? zAndTime : zAndTime.left(blank), doc.ZNumber);
      doc.DateTimeText = blank < 0 ? QString() : TrimLow(zAndTime.mid(blank + 1));
      continue;
    }
    if (kind == QLatin1String("T")) continue;
    const QString text = fields.size() > 1 ? DaisyTrimRight(fields[1]) : QString();
    if (open)
      doc.Text += text + kCrLf;
    else
      header.append(text);
  }
  FlushJournalDocument(open, doc, ADocs);
  AHeaderText = DaisyTrimRight(header.join(kCrLf));
  result.RawResponse = QStringLiteral("%1 documente").arg(ADocs.size());
  return result;
}

TFiscalOperationResult TDaisyFiscalDevice::ReadJournalReport(const QString& AMode,
                                                             const QString& AFrom,
                                                             const QString& ATo, bool AIncludeZ,
                                                             bool AIncludeFiscal,
                                                             bool AShouldPrint, QString& AText) {
  AText.clear();
  if (AShouldPrint) return MakeNotImplementedResult(QStringLiteral("tipărire jurnal electronic"));
  std::vector<TDaisyJournalDocument> docs;
  QString header;
  TFiscalOperationResult result = ReadJournalDocuments(AMode, AFrom, ATo, docs, header);
  if (!result.Success) return result;
  QString text = header + kCrLf;
  for (const TDaisyJournalDocument& doc : docs) {
    const bool isZ = doc.Kind == QLatin1String("z_report");
    if ((isZ && AIncludeZ) || (!isZ && AIncludeFiscal)) text += kCrLf + doc.Text + kCrLf;
  }
  AText = DaisyTrimRight(text);
  return result;
}

TFiscalOperationResult TDaisyFiscalDevice::ReportEJByZBillNum(int AStartBill, int AStopBill,
                                                              bool AIncludeZ, bool AIncludeFiscal,
                                                              bool /*AIncludeNonFiscal*/,
                                                              bool AShouldPrint,
                                                              QString& ATextOut) {
  return ReadJournalReport(QStringLiteral("1"), QString::number(AStartBill),
                           QString::number(AStopBill), AIncludeZ, AIncludeFiscal, AShouldPrint,
                           ATextOut);
}

TFiscalOperationResult TDaisyFiscalDevice::ReportEJByZNum(int AStartZ, int AStopZ, bool AIncludeZ,
                                                          bool AIncludeFiscal,
                                                          bool /*AIncludeNonFiscal*/,
                                                          bool AShouldPrint, QString& ATextOut) {
  return ReadJournalReport(QStringLiteral("2"), QString::number(AStartZ), QString::number(AStopZ),
                           AIncludeZ, AIncludeFiscal, AShouldPrint, ATextOut);
}

TFiscalOperationResult TDaisyFiscalDevice::ReportEJByDate(QDateTime AStartDate,
                                                          QDateTime AStopDate, bool AIncludeZ,
                                                          bool AIncludeFiscal,
                                                          bool /*AIncludeNonFiscal*/,
                                                          bool AShouldPrint, QString& ATextOut) {
  return ReadJournalReport(QStringLiteral("3"), FormatReportDate(AStartDate),
                           FormatReportDate(AStopDate), AIncludeZ, AIncludeFiscal, AShouldPrint,
                           ATextOut);
}

TFiscalOperationResult TDaisyFiscalDevice::GetDocumentCopy(int ADocNum,
                                                           TFiscalDocumentCopy& ACopy) {
  ACopy = TFiscalDocumentCopy();
  std::vector<TDaisyJournalDocument> docs;
  QString header;
  const QString number = QString::number(ADocNum);
  TFiscalOperationResult result =
      ReadJournalDocuments(QStringLiteral("1"), number, number, docs, header);
  if (!result.Success) return result;
  for (const TDaisyJournalDocument& doc : docs) {
    if (doc.DocNumber != ADocNum) continue;
    ACopy.DocNumber = doc.DocNumber;
    ACopy.Kind = doc.Kind;
    ACopy.Text = doc.Text;
    return MakeResult(true, QString(), QStringLiteral("GetDocumentCopy"), doc.Kind);
  }
  TFiscalOperationResult missing =
      MakeResult(false, QStringLiteral("Documentul %1 nu este în jurnalul electronic.").arg(ADocNum),
                 QStringLiteral("GetDocumentCopy"), result.RawResponse);
  missing.ErrorCode = QStringLiteral("DOCUMENT_NOT_FOUND");
  return missing;
}
