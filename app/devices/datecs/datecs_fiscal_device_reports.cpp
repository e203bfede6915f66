// The Datecs device's reports and journal documents: the daily X and Z
// reports, the fiscal-memory reports (printed or read line by line), the
// journal's documents by number, Z range or date, a document's copy, a whole
// Z report as text and the Z numbers of a date range.
#include <QRegularExpression>

#include <memory>

#include "app/devices/datecs/datecs_ejournal_reader.h"
#include "app/devices/datecs/datecs_fiscal_device.h"
#include "app/foundation/u_com_helpers.h"

namespace {

const QString kNoZInRange = QStringLiteral("Nu există rapoarte Z în intervalul selectat.");
const QString kNoZInPeriod = QStringLiteral("Nu există rapoarte Z în perioada selectată.");

bool ContainsAny(const QString& AText, std::initializer_list<const char*> AMarks) {
  for (const char* mark : AMarks)
    if (AText.contains(QLatin1StringView(mark), Qt::CaseInsensitive)) return true;
  return false;
}

// The journal has no such document.
bool MentionsMissingDocument(const QString& AMessage) { return ContainsAny(AMessage, {"-105000", "-100001"}); }

}  // namespace

TFiscalOperationResult DatecsDocumentCopyFromText(const QString& AText, TFiscalDocumentCopy& ACopy) {
  static const QRegularExpression kLineBreak(QStringLiteral("\r\n|\n|\r"));
  QStringList lines = AText.split(kLineBreak);
  QString tag;
  if (!lines.isEmpty() && lines.front().trimmed().startsWith(QLatin1Char('<'))) {
    const QString first = lines.front().trimmed();
    qsizetype end = first.indexOf(QLatin1Char(' '));
    if (end < 0) end = first.indexOf(QLatin1Char('>'));
    tag = end < 0 ? first.mid(1) : first.mid(1, end - 1);
    lines.removeFirst();
  }
  while (!lines.isEmpty() &&
         (lines.back().trimmed().isEmpty() || lines.back().trimmed().startsWith(QLatin1StringView("</"))))
    lines.removeLast();
  if (tag.isEmpty())
    return TFiscalOperationResult::Fail(
        QStringLiteral("GetDocumentCopy"), FiscalErrorCode::DocumentNotFound,
        QStringLiteral("Document %1 not found in the electronic journal.").arg(ACopy.DocNumber));
  static const std::pair<const char*, const char*> kKinds[] = {
      {"bon_fiscal", "fiscal"}, {"bon_cui", "fiscal_cif"}, {"bon_nefiscal", "nonfiscal"},
      {"bon_numerar", "cash"},  {"raport_z", "z_report"},
  };
  for (const auto& [name, kind] : kKinds)
    if (tag.compare(QLatin1StringView(name), Qt::CaseInsensitive) == 0) ACopy.Kind = QString::fromLatin1(kind);
  QString body;
  for (const QString& line : lines) body += line + kCrLf;
  ACopy.Text = body;
  TFiscalOperationResult r;
  r.Success = true;
  return r;
}

// ---- daily reports --------------------------------------------------------------------

TFiscalOperationResult TDatecsFiscalDevice::PrintXReport() {
  return PrintDailyReportChecked(QStringLiteral("PrintXReport"), QStringLiteral("X"));
}

TFiscalOperationResult TDatecsFiscalDevice::PrintZReport() {
  return PrintDailyReportChecked(QStringLiteral("PrintZReport"), QStringLiteral("Z"));
}

TFiscalOperationResult TDatecsFiscalDevice::PrintDailyReportChecked(const QString& AOperation,
                                                                    const QString& AReportType) {
  // Status and report under one hold of the lock: no receipt opens between.
  return Guarded(AOperation, true, [&] {
    TDatecsStatus status;
    const TFiscalOperationResult r = RefreshDatecsStatus(status);
    if (!r.Success) return r;
    QString open;
    if (status.FiscalReceiptOpened)
      open = QStringLiteral("fiscal");
    else if (status.NonFiscalReceiptOpened)
      open = QStringLiteral("non-fiscal");
    if (!open.isEmpty())
      return PlainResult(false,
                         QStringLiteral("Cannot print %1 report while %2 receipt is open.").arg(AReportType, open),
                         AOperation, QString());
    return PrintDailyReport(AReportType);
  });
}

TFiscalOperationResult TDatecsFiscalDevice::PrintDailyReport(const QString& AReportType) {
  static const QString kOperation = QStringLiteral("PrintDailyReport");
  return Guarded(kOperation + QLatin1Char(' ') + AReportType, false, [&] {
    if (!FConnected) return PlainResult(false, kDatecsNotConnected, kOperation, QString());
    const QString type = AReportType.toUpper();
    if (type != QLatin1StringView("X") && type != QLatin1StringView("Z"))
      return PlainResult(false, QStringLiteral("Invalid Datecs report type: ") + AReportType, kOperation, QString());
    TDatecsAnswer answer;
    const TFiscalOperationResult r = ExecuteCommand(69, {type}, answer);
    if (r.Success) {
      TDatecsStatus status;
      (void)RefreshDatecsStatus(status);
    }
    return r;
  });
}

// ---- fiscal-memory reports -------------------------------------------------------------

TFiscalOperationResult TDatecsFiscalDevice::ReadReportLines(int ACommandCode, const QStringList& AParams,
                                                           int AMaxLines, QString& ATextOut) {
  ATextOut.clear();
  QStringList lines;
  while (lines.size() < AMaxLines) {
    TDatecsAnswer answer;
    const TFiscalOperationResult r = ExecuteCommand(ACommandCode, AParams, answer);
    if (r.Success) {
      lines.append(TDatecsEJournalReader::AnswerLine(answer));
      continue;
    }
    if (!r.ErrorCode.contains(QLatin1StringView("100003")) && !r.ErrorMessage.contains(QLatin1StringView("100003")))
      return r;
    QString text;
    for (const QString& line : lines) text += line + kCrLf;
    ATextOut = text;
    return PlainResult(true, QString(), QStringLiteral("CMD %1").arg(ACommandCode), text);
  }
  return PlainResult(false,
                     QStringLiteral("Reading stopped after %1 lines (CMD %2). Possible endless read.")
                         .arg(AMaxLines)
                         .arg(ACommandCode),
                     QStringLiteral("CMD %1").arg(ACommandCode), QString());
}

TFiscalOperationResult TDatecsFiscalDevice::FiscalMemoryReport(int ACommandCode, const QString& AStart,
                                                              const QString& AStop, bool ADetailed, bool AShouldPrint,
                                                              QString& ATextOut) {
  ATextOut.clear();
  const QString type = AShouldPrint ? (ADetailed ? QStringLiteral("1") : QStringLiteral("0"))
                                    : (ADetailed ? QStringLiteral("11") : QStringLiteral("10"));
  TDatecsAnswer answer;
  TFiscalOperationResult r = ExecuteCommand(ACommandCode, {type, AStart, AStop}, answer);
  if (!r.Success) {
    if (r.ErrorCode.trimmed() == QLatin1StringView("-101004")) r.ErrorMessage = kNoZInRange;
    return r;
  }
  if (AShouldPrint) return r;
  return ReadReportLines(ACommandCode, {QStringLiteral("3"), AStart, AStop}, kMaxReportLines, ATextOut);
}

TFiscalOperationResult TDatecsFiscalDevice::ReportVATByZNum(int AStartZ, int AStopZ, bool ADetailed,
                                                           bool AShouldPrint, QString& ATextOut) {
  ATextOut.clear();
  return Guarded(QStringLiteral("ReportVATByZNum"), true, [&] {
    return FiscalMemoryReport(95, QString::number(AStartZ), QString::number(AStopZ), ADetailed, AShouldPrint,
                              ATextOut);
  });
}

TFiscalOperationResult TDatecsFiscalDevice::ReportVATByDate(QDateTime AStartDate, QDateTime AStopDate,
                                                           bool ADetailed, bool AShouldPrint, QString& ATextOut) {
  ATextOut.clear();
  return Guarded(QStringLiteral("ReportVATByDate"), true, [&] {
    const QString form = QStringLiteral("dd-MM-yy");
    return FiscalMemoryReport(94, AStartDate.toString(form), AStopDate.toString(form), ADetailed, AShouldPrint,
                              ATextOut);
  });
}

// ---- the journal -----------------------------------------------------------------------

TFiscalOperationResult TDatecsFiscalDevice::ReportEJByZBillNum(int AStartBill, int AStopBill, bool, bool, bool,
                                                              bool AShouldPrint, QString& ATextOut) {
  ATextOut.clear();
  return Guarded(QStringLiteral("ReportEJByZBillNum"), true, [&] {
    TFiscalOperationResult r;
    for (int attempt = 0; attempt < 2; ++attempt) {
      ATextOut.clear();
      r = CreateEJournalReader()->ReportEJByZBillNum(AStartBill, AStopBill, AShouldPrint, ATextOut);
      if (r.Success || !MentionsMissingDocument(r.ErrorMessage)) break;
    }
    if (!r.Success && MentionsMissingDocument(r.ErrorMessage)) r.ErrorCode = FiscalErrorCode::DocumentNotFound;
    return r;
  });
}

TFiscalOperationResult TDatecsFiscalDevice::ReportEJByZNum(int AStartZ, int AStopZ, bool AIncludeZ,
                                                          bool AIncludeFiscal, bool AIncludeNonFiscal,
                                                          bool AShouldPrint, QString& ATextOut) {
  ATextOut.clear();
  return Guarded(QStringLiteral("ReportEJByZNum"), true, [&] {
    return CreateEJournalReader()->ReportEJByZNum(AStartZ, AStopZ, AIncludeZ, AIncludeFiscal, AIncludeNonFiscal,
                                                  AShouldPrint, ATextOut);
  });
}

TFiscalOperationResult TDatecsFiscalDevice::ReportEJByDate(QDateTime AStartDate, QDateTime AStopDate,
                                                          bool AIncludeZ, bool AIncludeFiscal,
                                                          bool AIncludeNonFiscal, bool AShouldPrint,
                                                          QString& ATextOut) {
  ATextOut.clear();
  return Guarded(QStringLiteral("ReportEJByDate"), true, [&] {
    return CreateEJournalReader()->ReportEJByDate(AStartDate, AStopDate, AIncludeZ, AIncludeFiscal,
                                                  AIncludeNonFiscal, AShouldPrint, ATextOut);
  });
}

TFiscalOperationResult TDatecsFiscalDevice::GetDocumentCopy(int ADocNum, TFiscalDocumentCopy& ACopy) {
  static const QString kOperation = QStringLiteral("GetDocumentCopy");
  ACopy = TFiscalDocumentCopy();
  ACopy.DocNumber = ADocNum;
  ACopy.Kind = QStringLiteral("unknown");
  return Guarded(kOperation, false, [&] {
    QString text;
    const TFiscalOperationResult r = ReportEJByZBillNum(ADocNum, ADocNum, false, true, true, false, text);
    if (!r.Success) return r;

    const TFiscalOperationResult copied = DatecsDocumentCopyFromText(text, ACopy);
    return copied.Success ? r : copied;
  });
}

TFiscalOperationResult TDatecsFiscalDevice::SimpleGetZReport(int AZNumber, QString& AZReportContents) {
  static const QString kOperation = QStringLiteral("SimpleGetZReport");
  AZReportContents.clear();
  return Guarded(kOperation, true, [&] {
    if (!FConnected) return PlainResult(false, kDatecsNotConnected, kOperation, QString());
    if (AZNumber <= 0)
      return PlainResult(false, QStringLiteral("Invalid Z number: %1.").arg(AZNumber), kOperation, QString());
    const QString z = QString::number(AZNumber);
    FSeams.SleepMs(1000);
    TDatecsAnswer answer;
    const TFiscalOperationResult select =
        ExecuteCommand(125, {QStringLiteral("0"), z, QStringLiteral("2")}, answer);
    if (!select.Success) return select;
    FSeams.SleepMs(1000);
    QString text;
    TFiscalOperationResult r =
        ReadReportLines(125, {QStringLiteral("1"), z, QStringLiteral("2")}, kMaxZReportLines, text);
    if (!r.Success) {
      r.ErrorMessage = QStringLiteral("SimpleGetZReport reading lines: ") + r.ErrorMessage;
      return r;
    }
    AZReportContents = text;
    return PlainResult(true, QString(), QStringLiteral("SimpleGetZReport Z=%1").arg(AZNumber), text);
  });
}

TFiscalOperationResult TDatecsFiscalDevice::GetFirstLastZForStartStopDate(QDateTime AStartDate, QDateTime AStopDate,
                                                                         TFiscalZRange& ARange) {
  static const QString kOperation = QStringLiteral("GetFirstLastZForStartStopDate");
  ARange = TFiscalZRange();
  return Guarded(kOperation, false, [&] {
    if (!FConnected) return PlainResult(false, kDatecsNotConnected, kOperation, QString());
    if (AStartDate > AStopDate)
      return PlainResult(false, QStringLiteral("Stop date cannot be before start date."), kOperation, QString());
    const QDateTime from(AStartDate.date(), QTime(0, 0, 0));
    const QDateTime to(AStopDate.date(), QTime(23, 59, 59));
    TDatecsAnswer answer;
    TFiscalOperationResult r = ExecuteCommand(
        124, {FormatJournalDateTime(from), FormatJournalDateTime(to), QStringLiteral("2")}, answer);
    if (!r.Success) {
      if (ContainsAny(r.ErrorCode, {"-100001", "-105000"}) || ContainsAny(r.ErrorMessage, {"Nu exista inreg"}))
        r.ErrorMessage = kNoZInPeriod;
      return r;
    }
    const QStringList& f = answer.DataFields;
    QString first;
    QString last;
    if (f.size() >= 6) {
      first = f[3].trimmed();
      last = f[5].trimmed();
      int a = 0;
      int b = 0;
      if (!TryParseDatecsInteger(first, a) || a <= 0 || !TryParseDatecsInteger(last, b) || b <= 0) {
        first = f[2].trimmed();
        last = f[4].trimmed();
      }
    }
    auto failed = [&](const QString& AMessage) { return PlainResult(false, AMessage, r.RawRequest, r.RawResponse); };
    if (first.isEmpty() || last.isEmpty()) return failed(QStringLiteral("Invalid Datecs Z range response."));
    int firstZ = 0;
    int lastZ = 0;
    if (!TryParseDatecsInteger(first, firstZ)) return failed(QStringLiteral("Invalid Datecs first Z number: ") + first);
    if (!TryParseDatecsInteger(last, lastZ)) return failed(QStringLiteral("Invalid Datecs last Z number: ") + last);
    if (firstZ <= 0 || lastZ < firstZ) return failed(kNoZInPeriod);
    ARange.StartZ = firstZ;
    ARange.StopZ = lastZ;
    r.ErrorCode.clear();
    r.ErrorMessage.clear();
    return r;
  });
}
