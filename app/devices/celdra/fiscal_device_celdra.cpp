#include "app/devices/celdra/fiscal_device_celdra.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

#include "app/devices/celdra/celdra_cash_register.h"
#include "app/devices/celdra/celdra_receipt_read.h"
#include "app/devices/celdra/driver_library.h"
#include "app/devices/celdra/i_receipt_processor.h"
#include "app/foundation/u_app_logger.h"
#include "app/foundation/u_com_helpers.h"
#include "app/foundation/u_settings.h"

namespace {

using CR = TCeldraCashRegister;

const QString kUnsupportedByDate = QStringLiteral("Celdra: export XML dupa perioada nesuportat.");

// How the library begins the text of a command it could not frame or of an
// internal fault.
const QString kLibraryInternalError = QStringLiteral("Eroare interna software: ");
// The library's note of a close carried out with the register's state
// beside its answer.
const QString kStateBesideTheClose = QStringLiteral("casa a raspuns la inchidere cu starea");
// A document that opens no receipt, carried out, a later command of it
// refused: told by the library beside the answer.
const QString kLaterCommandRefused = QStringLiteral("o comanda de dupa inceputul lui a fost refuzata");

// The library quotes the receipt's own text when it refuses a line for its
// content: the line itself as " [" + line + "]." at the end of its error
// line (after the command's first field and the reason), and a value or a
// line of no known syntax between single quotes. Only the rest of the
// message is the device's or the library's own word; a product named
// "Hartie igienica" must not read as the device out of paper.
QString WithoutQuotedReceiptText(const QString& AMessage) {
  QStringList kept;
  for (const QString& line : AMessage.split(QLatin1Char('\n'))) {
    const QString trimmed = line.trimmed();
    if (trimmed.contains(QLatin1StringView(" [")) &&
        (trimmed.endsWith(QLatin1StringView("].")) || trimmed.endsWith(QLatin1Char(']'))))
      continue;
    const qsizetype first = line.indexOf(QLatin1Char('\''));
    const qsizetype last = line.lastIndexOf(QLatin1Char('\''));
    kept << (first >= 0 && last > first ? line.left(first) + line.mid(last + 1) : line);
  }
  return kept.join(QLatin1Char('\n'));
}

// A plain result: on failure the message is both ErrorMessage and
// RawResponse; on success there is no message and the answer is "OK".
TFiscalOperationResult MakeResult(bool ASuccess, const QString& ARequest,
                                  const QString& AMessage) {
  if (ASuccess) return TFiscalOperationResult::Ok(ARequest);
  return TFiscalOperationResult::Fail(ARequest, QString(), AMessage);
}

// Runs ABody; an error derived from std::exception becomes a failure whose
// ErrorCode is the error's class name. AOnError runs first, with the
// error's text, so the operation can fill its out parameters.
template <class TBody, class TOnError>
TFiscalOperationResult Guarded(const QString& ARequest, TBody&& ABody, TOnError&& AOnError) {
  try {
    return ABody();
  } catch (const std::exception& e) {
    AOnError(QString::fromUtf8(e.what()));
    return FiscalResultFromException(ARequest, std::current_exception());
  }
}

template <class TBody>
TFiscalOperationResult Guarded(const QString& ARequest, TBody&& ABody) {
  return Guarded(ARequest, std::forward<TBody>(ABody), [](const QString&) {});
}

// The low byte of a 32-bit option, sign-extended.
int LowByteSigned(std::uint32_t AValue) {
  return static_cast<int>(static_cast<std::int8_t>(static_cast<std::uint8_t>(AValue & 0xFF)));
}

// The text as the system code page holds it: characters Windows-1250 lacks
// become "?".
QString ThroughAnsi(const QString& AText) {
  const QByteArray bytes = DriverText::Ansi(AText);
  return DriverText::FromAnsiBytes(reinterpret_cast<const unsigned char*>(bytes.constData()),
                                   static_cast<unsigned>(bytes.size()));
}

bool ContainsText(const QStringList& ALists, const QString& AText) {
  for (const QString& line : ALists)
    if (line.contains(AText, Qt::CaseInsensitive)) return true;
  return false;
}

// The text without blanks (any white space).
QString WithoutBlanks(const QString& AText) {
  QString out;
  out.reserve(AText.size());
  for (QChar c : AText)
    if (!c.isSpace()) out += c;
  return out;
}

const QString kTextAfterNul = QStringLiteral(
    "Fisierul bonului contine caracterul NUL inaintea altor linii; bonul nu a fost trimis.");

// True when a NUL character is followed by anything but NULs and blanks.
bool HasTextAfterNul(const QString& AText) {
  const qsizetype nul = AText.indexOf(QChar(0));
  if (nul < 0) return false;
  for (qsizetype i = nul + 1; i < AText.size(); ++i)
    if (AText.at(i).unicode() > 32) return true;
  return false;
}

bool IsBlankLine(const QString& ALine) { return ALine.trimmed().isEmpty(); }

void DropTrailingBlankLines(QStringList& ALines) {
  while (!ALines.isEmpty() && IsBlankLine(ALines.last())) ALines.removeLast();
}

QString DocumentKind(const QString& AText) {
  const QString packed = WithoutBlanks(AText).toUpper();
  if (packed.contains(QLatin1StringView("BONFISCAL:")))
    return packed.contains(QLatin1StringView("BENEF.TVA:")) ? QStringLiteral("fiscal_cif")
                                                             : QStringLiteral("fiscal");
  if (packed.contains(QLatin1StringView("RAPORTZILNICZ"))) return QStringLiteral("z_report");
  if (packed.contains(QLatin1StringView("SUMEINTRODUSE")) ||
      packed.contains(QLatin1StringView("SUMESCOASE")))
    return QStringLiteral("cash");
  if (packed.contains(QLatin1StringView("BONNEFISCAL")) ||
      packed.contains(QLatin1StringView("RAPORTNEFISCAL")))
    return QStringLiteral("nonfiscal");
  return QStringLiteral("unknown");
}

// The counters after a printed receipt. A read that fails or raises leaves
// them 0 ("unknown") with the read's text, and a warning in the log: the
// receipt stays printed.
void FinishPrintedReceipt(IFiscalDevice& ADevice, const TFiscalLastReceiptInfo& ABefore,
                          TFiscalReceiptProcessInfo& AInfo) {
  TFiscalLastReceiptInfo after;
  TFiscalOperationResult afterResult;
  try {
    afterResult = ADevice.GetLastReceiptAndZNumber(after);
  } catch (const std::exception& e) {
    afterResult = TFiscalOperationResult::Fail(QStringLiteral("GetLastReceiptAndZNumber"),
                                               QString(), QString::fromUtf8(e.what()));
  }
  if (!afterResult.Success) {
    AInfo.FiscalPrinted = false;
    AInfo.AfterLastBillNumber = 0;
    AInfo.AfterBillCount = 0;
    AInfo.ZNumber = 0;
    AInfo.ErrorMessage = afterResult.ErrorMessage;
    AppLog(QStringLiteral("Celdra"),
           QStringLiteral("Bon tiparit; contoarele nu au putut fi citite: ") +
               afterResult.ErrorMessage,
           acGeneral, alWarning);
    return;
  }
  AInfo.AfterLastBillNumber = after.LastReceiptNumber;
  AInfo.AfterBillCount = after.TotalDocumentCounter;
  if (after.LastZReportNumber == ABefore.LastZReportNumber) {
    AInfo.ZNumber = after.LastZReportNumber + 1;  // the day is still open
    AInfo.FiscalPrinted = after.LastReceiptNumber != ABefore.LastReceiptNumber;
  } else {
    AInfo.ZNumber = after.LastZReportNumber;  // the file closed the day
    AInfo.FiscalPrinted = false;
  }
}

// What the library tells of its last receipt, read right after it: why it
// failed (IReceiptProcessor's failures), whether it sent a cancel of its
// own (told or not: a library that cannot tell may have sent one), the
// counters it read right after its open's answer (its place among the
// device's documents), and what it met on the register after a failure
// (a verdict; none told by a library without the export).
struct TLibraryAttempt {
  std::int32_t Failure = IReceiptProcessor::kFailureDevice;
  bool CancelSent = true;
  std::optional<std::pair<int, int>> Place;  // last receipt number, document counter
  std::optional<std::int32_t> Verdict;
  // Its close accepted right after reads showing its receipt whole at its
  // place: the receipt closed took the numbers after the place.
  bool ClosedAtPlace = false;
  IReceiptProcessor::TReceiptCheckFigures Figures;  // of a receipt its own check refused
};

// The verdicts after which the library cancels its own receipt, which it
// saw open at its place as sent (a close it refused included).
bool CancelsOwnReceipt(std::int32_t AVerdict) {
  switch (AVerdict) {
    case IReceiptProcessor::kVerdictFailedForContent:
    case IReceiptProcessor::kVerdictHeldForState:
    case IReceiptProcessor::kVerdictNotIssued:
    case IReceiptProcessor::kVerdictOwnCheckRefused:
      return true;
    default:
      return false;
  }
}

// How far the library's last receipt got (into AInfo) and what else it
// tells of it. A library that cannot tell leaves the outcome in doubt
// unless the receipt printed, and its failure the device's.
TLibraryAttempt ReadReceiptAttempt(bool APrinted, TFiscalReceiptProcessInfo& AInfo) {
  TLibraryAttempt out;
  std::int32_t stage = -1;
  std::int32_t ownCancel = IReceiptProcessor::kCancelNone;
  std::int32_t salesSent = -1;
  std::int32_t failure = IReceiptProcessor::kFailureDevice;
  bool told = false;
  try {
    told = IReceiptProcessor::IRP9(&stage, &ownCancel, &salesSent, &failure);
  } catch (const std::exception& e) {
    AppLog(QStringLiteral("Celdra"),
           QStringLiteral("Stadiul bonului nu poate fi citit: ") + QString::fromUtf8(e.what()),
           acGeneral, alWarning);
  }
  AInfo.OwnCancelConfirmed = false;
  AInfo.SalesSent = -1;
  const bool stageTold = told && stage >= IReceiptProcessor::kStageNothing &&
                         stage <= IReceiptProcessor::kStageCloseAnswered;
  if (stageTold) {
    if (salesSent >= 0) AInfo.SalesSent = salesSent;
    out.Failure = failure;
    out.CancelSent = ownCancel != IReceiptProcessor::kCancelNone;
  } else {
    AInfo.Stage = APrinted ? TReceiptAttemptStage::rasCloseAnswered : TReceiptAttemptStage::rasCloseSent;
  }
  // A library without the exports tells no place and no verdict.
  std::int32_t lastReceipt = -1;
  std::int32_t documents = -1;
  try {
    if (IReceiptProcessor::IRP10(&lastReceipt, &documents) && lastReceipt >= 0 && documents >= 0)
      out.Place = std::make_pair(static_cast<int>(lastReceipt), static_cast<int>(documents));
  } catch (const std::exception&) {
  }
  std::int32_t verdict = IReceiptProcessor::kVerdictNone;
  std::int32_t closedAtPlace = 0;
  try {
    if (IReceiptProcessor::IRP11(&verdict, &closedAtPlace, &out.Figures)) {
      out.Verdict = verdict;
      out.ClosedAtPlace = closedAtPlace != 0 && out.Place.has_value();
    }
  } catch (const std::exception&) {
  }
  // A receipt found open before the receipt's own commands, cancelled or
  // closed with cash by the library: what the register showed of it; a
  // non-fiscal one closed by it; either sent with no answer and not known
  // done. A library without the export, or a value unknown here, tells
  // nothing.
  try {
    std::int32_t leftOpen = IReceiptProcessor::kLeftOpenNone;
    std::int32_t sales = -1;
    double amount = 0;
    if (IReceiptProcessor::IRP12(&leftOpen, &sales, &amount)) {
      switch (leftOpen) {
        case IReceiptProcessor::kLeftOpenCancelled:
        case IReceiptProcessor::kLeftOpenCashClosed:
        case IReceiptProcessor::kLeftOpenCancelUnanswered:
        case IReceiptProcessor::kLeftOpenCashCloseUnanswered: {
          TReadiedReceipt shown;
          shown.Sales = sales >= 0 ? sales : -1;
          if (std::isfinite(amount)) shown.Amount = TCurrency::FromDouble(amount);
          shown.ClosedWithCash = leftOpen == IReceiptProcessor::kLeftOpenCashClosed ||
                                 leftOpen == IReceiptProcessor::kLeftOpenCashCloseUnanswered;
          shown.Unanswered = leftOpen == IReceiptProcessor::kLeftOpenCancelUnanswered ||
                             leftOpen == IReceiptProcessor::kLeftOpenCashCloseUnanswered;
          AInfo.ReadiedVoid = shown;
          break;
        }
        case IReceiptProcessor::kLeftOpenNonFiscalClosed:
        case IReceiptProcessor::kLeftOpenNonFiscalCloseUnanswered: {
          TReadiedReceipt closed;
          closed.NonFiscal = true;
          closed.Unanswered = leftOpen == IReceiptProcessor::kLeftOpenNonFiscalCloseUnanswered;
          AInfo.ReadiedVoid = closed;
          break;
        }
        default:
          break;
      }
    }
  } catch (const std::exception&) {
  }
  // The register's figures and the file's, where the library's own check
  // refused its receipt.
  if (out.Verdict == IReceiptProcessor::kVerdictOwnCheckRefused)
    AInfo.CheckRefused = TReceiptCheckRefusal{out.Figures.deviceSales, TCurrency::FromDouble(out.Figures.deviceAmount),
                                              out.Figures.receiptSales,
                                              TCurrency::FromDouble(out.Figures.receiptAmount)};
  if (!stageTold) return out;
  // The library's stages, by what the register answered: its open answered
  // once it read its place right after it, refused with a code; its close
  // refused where the receipt failed after the register answered it.
  const bool refused = failure == IReceiptProcessor::kFailureDeviceCode;
  switch (stage) {
    case IReceiptProcessor::kStageNothing:
      AInfo.Stage = TReceiptAttemptStage::rasNothing;
      break;
    case IReceiptProcessor::kStageOpen:
      AInfo.Stage = out.Place ? TReceiptAttemptStage::rasOpenAnswered
                    : refused ? TReceiptAttemptStage::rasOpenRefused
                              : TReceiptAttemptStage::rasOpenSent;
      break;
    case IReceiptProcessor::kStageSale:
      AInfo.Stage = TReceiptAttemptStage::rasSale;
      break;
    case IReceiptProcessor::kStageCloseSent:
      AInfo.Stage = TReceiptAttemptStage::rasCloseSent;
      break;
    default:
      AInfo.Stage = APrinted ? TReceiptAttemptStage::rasCloseAnswered : TReceiptAttemptStage::rasCloseRefused;
      break;
  }
  // A cancel tells nothing once the close went out, unless the library saw
  // the receipt open at its place as sent after the device refused that
  // close.
  const bool afterRefusedClose = out.Verdict && CancelsOwnReceipt(*out.Verdict);
  AInfo.OwnCancelConfirmed = ownCancel == IReceiptProcessor::kCancelConfirmed &&
                             (stage < IReceiptProcessor::kStageCloseSent || afterRefusedClose);
  if (AInfo.OwnCancelConfirmed && out.Verdict)
    AInfo.CancelForRegisterState = *out.Verdict == IReceiptProcessor::kVerdictHeldForState;
  return out;
}

bool HoldsZReportLine(const QString& AText);

// The day the register was last known to be on: its last Z while its
// counters stood at the receipt number and document counter kept, and the
// count of library calls that may change the register then. A Z report
// closes a day with a document of its own, so while the counters stand
// there and nothing but reads went out through the library since (no report
// of the program's, no other connection), the day is the one kept and its Z
// need not be read again.
struct TKnownDay {
  int LastReceiptNumber = 0;
  int TotalDocumentCounter = 0;
  int LastZReportNumber = 0;
  std::uint64_t Calls = 0;
};

std::mutex& KnownDayLock() {
  static std::mutex lock;
  return lock;
}

std::optional<TKnownDay>& KnownDay() {
  static std::optional<TKnownDay> day;
  return day;
}

void ForgetKnownDay() {
  std::lock_guard<std::mutex> lock(KnownDayLock());
  KnownDay().reset();
}

void KeepKnownDay(const TKnownDay& ADay) {
  std::lock_guard<std::mutex> lock(KnownDayLock());
  KnownDay() = ADay;
}

// The last Z kept for these counters, where nothing but reads went out
// through the library since it was kept.
std::optional<int> KnownZAt(int ALastReceiptNumber, int ATotalDocumentCounter) {
  std::lock_guard<std::mutex> lock(KnownDayLock());
  const std::optional<TKnownDay>& day = KnownDay();
  if (!day || day->Calls != DriverCallsThatMayChange() || day->LastReceiptNumber != ALastReceiptNumber ||
      day->TotalDocumentCounter != ATotalDocumentCounter)
    return std::nullopt;
  return day->LastZReportNumber;
}

// The counters before a receipt is sent, and the last Z: read as
// GetLastReceiptAndZNumber reads them (its request, its messages), but the
// Z taken from the day kept when the counters stand where it was kept.
TFiscalOperationResult CountersBeforeReceipt(TFiscalLastReceiptInfo& AInfo) {
  static const QString kRequest = QStringLiteral("GetLastReceiptAndZNumber");
  AInfo = TFiscalLastReceiptInfo();
  return Guarded(kRequest, [&] {
    int last = 0;
    int total = 0;
    QString message;
    if (!CR::GetLastReceiptCounters(last, total, message)) return MakeResult(false, kRequest, message);
    std::optional<int> z = KnownZAt(last, total);
    if (!z) {
      int read = 0;
      QString zMessage;
      if (!CR::GetLastZNumber(read, zMessage))
        return MakeResult(false, kRequest, QStringLiteral("ReadLastZInfo failed. ") + zMessage);
      z = read;
    }
    AInfo.LastReceiptNumber = last;
    AInfo.TotalDocumentCounter = total;
    AInfo.LastZReportNumber = *z;
    return MakeResult(true, kRequest, QString());
  });
}

// The numbers of a receipt the library closed right after reads showing it
// whole at its place: the receipt number and document after the place. Its
// day is the one of the counters before the call when the place is those
// very counters (nothing issued between them and the receipt's open: no Z
// report, which closes a day with a document of its own) and the file
// prints no Z report itself; otherwise the last Z is read now: the day
// after it. A file that prints a Z report itself, or a Z that cannot be
// read, leaves the receipt to the full read afterwards (false).
bool FinishReceiptClosedAtPlace(IFiscalDevice& ADevice, const TFiscalLastReceiptInfo& ABefore,
                                const std::pair<int, int>& APlace, bool AFilePrintsZ,
                                TFiscalReceiptProcessInfo& AInfo) {
  if (AFilePrintsZ) return false;
  int z = ABefore.LastZReportNumber;
  if (APlace.first != ABefore.LastReceiptNumber || APlace.second != ABefore.TotalDocumentCounter) {
    try {
      if (!ADevice.GetLastZNumber(z).Success) return false;
    } catch (const std::exception&) {
      return false;
    }
  }
  AInfo.AfterLastBillNumber = APlace.first + 1;
  AInfo.AfterBillCount = APlace.second + 1;
  AInfo.ZNumber = z + 1;  // the day is still open
  AInfo.FiscalPrinted = true;
  return true;
}

// Whether the receipt text holds a line that prints a Z report, in either
// line syntax: "Z^", a template report line of kind Z ("A,1,______,_,__;"
// with a third field beginning with Z) or a template department report of
// kind 1 ("Z,1,______,_,__;1").
bool HoldsZReportLine(const QString& AText) {
  static const QString kReport = QStringLiteral("A,1,______,_,__;");
  static const QString kDepartmentReport = QStringLiteral("Z,1,______,_,__;");
  for (const QString& raw : AText.split(QLatin1Char('\n'))) {
    const QString line = raw.trimmed();
    if (line.startsWith(QLatin1StringView("Z^"))) return true;
    const QStringList fields = line.split(QLatin1Char(';'));
    if (line.startsWith(kReport) && fields.size() > 2 &&
        fields[2].trimmed().startsWith(QLatin1Char('Z')))
      return true;
    if (line.startsWith(kDepartmentReport) && fields.size() > 1 && fields[1].trimmed() == QLatin1StringView("1"))
      return true;
  }
  return false;
}

// How many documents after the send are read back at most in search of the
// first fiscal receipt: the device's lock is held meanwhile.
constexpr int kDocumentsReadBack = 10;

QString ReadAmountText(const std::optional<TCurrency>& AAmount) {
  return AAmount ? AAmount->ToQString(2) : QStringLiteral("?");
}

// A document's text as a journal selection of it reads back: the lines
// after the selection's heading ("JE de la Z rap ..."), without the blank
// lines and the "BON NEFISCAL" that end it. False when the text holds no
// heading.
bool CopyOfDocument(int ADocNum, const QString& AText, TFiscalDocumentCopy& ACopy) {
  ACopy = TFiscalDocumentCopy();
  ACopy.DocNumber = ADocNum;
  ACopy.Kind = QStringLiteral("unknown");
  static const QRegularExpression kLineBreak(QStringLiteral("\r\n|\r|\n"));
  QStringList lines = AText.split(kLineBreak);
  qsizetype marker = -1;
  for (qsizetype i = 0; i < lines.size(); ++i) {
    if (lines[i].trimmed().startsWith(QLatin1StringView("JE de la Z rap"), Qt::CaseInsensitive)) {
      marker = i;
      break;
    }
  }
  if (marker < 0) return false;
  lines.erase(lines.begin(), lines.begin() + marker + 1);
  DropTrailingBlankLines(lines);
  if (!lines.isEmpty() &&
      WithoutBlanks(lines.last()).compare(QLatin1StringView("BONNEFISCAL"), Qt::CaseInsensitive) == 0) {
    lines.removeLast();
    DropTrailingBlankLines(lines);
  }
  QString copy;
  for (const QString& line : lines) copy += line + QStringLiteral("\r\n");
  ACopy.Text = copy;
  ACopy.Kind = DocumentKind(copy);
  return true;
}

// How the device answered the journal selection of one document.
enum class TJournalAnswer {
  jaCopy,        // the document's text
  jaUnreadable,  // a text without the selection's heading
  jaAckOnly,     // an acknowledgement and then nothing, the link alive
                 // afterwards: the register serves no copy
  jaRefused,     // a refusal: its error code, or nothing selected
  jaNoAnswer,    // no answer (a time-out, a garbled answer, the link)
};
struct TJournalRead {
  TJournalAnswer Answer = TJournalAnswer::jaNoAnswer;
  TFiscalDocumentCopy Copy;
  QString Refusal;  // jaRefused: the device's error code, else what it answered
  QString Message;  // the library's text of a failed read
};

// The library's text of a multi-part answer that ran out before its final
// message with no fault in what came: the device acknowledged the command
// and then sent nothing (or nothing it could frame).
const QString kAnswerWithoutFinal = QStringLiteral("Formatul datelor primite de la casa de marcat este incorect!");
const QString kNothingSelected = QStringLiteral("selectia nu are niciun document");
const QString kAcknowledgedOnly = QStringLiteral("casa a confirmat selectia fara sa trimita documentul");

// The error characters of a refusal in the library's text ("STE1 (0x30)
// ... STE2 (0x32) ..."), as "STE1 0x30 STE2 0x32"; empty when the text
// names none or both are "0" (a NACK: the frame did not arrive whole).
QString RefusalCode(const QString& AMessage) {
  static const QRegularExpression kSte(QStringLiteral("STE1 \\((0x[0-9a-fA-F]{2})\\).*STE2 \\((0x[0-9a-fA-F]{2})\\)"),
                                       QRegularExpression::DotMatchesEverythingOption);
  const QRegularExpressionMatch m = kSte.match(AMessage);
  if (!m.hasMatch()) return QString();
  const QString ste1 = m.captured(1).toLower();
  const QString ste2 = m.captured(2).toLower();
  if (ste1 == QLatin1StringView("0x30") && ste2 == QLatin1StringView("0x30")) return QString();
  return QStringLiteral("STE1 %1 STE2 %2").arg(ste1, ste2);
}

// A device that acknowledges a journal selection and then sends nothing
// makes the read wait out the library's time-out of multi-part answers.
// Such an answer is remembered per receipt (the register, the counters
// below which nothing is the attempt's, the document), so that its checks
// wait that long only once: asked again, it is told at once.
struct TSilentSelection {
  QString Serial;
  int LastReceipt = 0;
  int Documents = 0;
  int Z = 0;
  int Document = 0;
  bool operator==(const TSilentSelection&) const = default;
};
std::mutex& SilentSelectionsLock() {
  static std::mutex lock;
  return lock;
}
std::deque<TSilentSelection>& SilentSelections() {
  static std::deque<TSilentSelection> selections;
  return selections;
}
constexpr std::size_t kSilentSelectionsKept = 32;

TSilentSelection SilentSelectionOf(const TFiscalLastReceiptInfo& ABefore, int ADocument) {
  return TSilentSelection{CR::GetSerialNumber(), ABefore.LastReceiptNumber, ABefore.TotalDocumentCounter,
                          ABefore.LastZReportNumber, ADocument};
}
bool SilentSelectionKnown(const TSilentSelection& ASelection) {
  std::lock_guard<std::mutex> lock(SilentSelectionsLock());
  const std::deque<TSilentSelection>& known = SilentSelections();
  return std::find(known.begin(), known.end(), ASelection) != known.end();
}
void RememberSilentSelection(const TSilentSelection& ASelection) {
  std::lock_guard<std::mutex> lock(SilentSelectionsLock());
  std::deque<TSilentSelection>& known = SilentSelections();
  if (std::find(known.begin(), known.end(), ASelection) != known.end()) return;
  known.push_back(ASelection);
  if (known.size() > kSilentSelectionsKept) known.pop_front();
}

// A selection the register left unanswered, the link answering right
// after it: counted per receipt and document (as TSilentSelection), so that
// a document it left unanswered twice in a row is told unanswered at once
// afterwards, without waiting out the library's time-out again. An answer
// of any kind forgets it.
using TUnansweredSelection = TSilentSelection;
constexpr int kUnansweredReadsWaited = 2;
std::deque<std::pair<TUnansweredSelection, int>>& UnansweredSelections() {
  static std::deque<std::pair<TUnansweredSelection, int>> selections;
  return selections;
}
int UnansweredCount(const TUnansweredSelection& ASelection) {
  std::lock_guard<std::mutex> lock(SilentSelectionsLock());
  for (const auto& [selection, count] : UnansweredSelections())
    if (selection == ASelection) return count;
  return 0;
}
void NoteUnanswered(const TUnansweredSelection& ASelection, bool AUnanswered) {
  std::lock_guard<std::mutex> lock(SilentSelectionsLock());
  auto& known = UnansweredSelections();
  const auto it = std::find_if(known.begin(), known.end(), [&](const auto& AEntry) { return AEntry.first == ASelection; });
  if (!AUnanswered) {
    if (it != known.end()) known.erase(it);
    return;
  }
  if (it != known.end()) {
    ++it->second;
    return;
  }
  known.emplace_back(ASelection, 1);
  if (known.size() > kSilentSelectionsKept) known.pop_front();
}

// The registers (by serial number) whose journal showed a fiscal receipt
// voided as a document of its own.
std::vector<QString>& RegistersVoidingWithDocument() {
  static std::vector<QString> serials;
  return serials;
}
bool VoidsTakeDocument() {
  std::lock_guard<std::mutex> lock(SilentSelectionsLock());
  const auto& known = RegistersVoidingWithDocument();
  return std::find(known.begin(), known.end(), CR::GetSerialNumber()) != known.end();
}
void NoteVoidTookDocument() {
  std::lock_guard<std::mutex> lock(SilentSelectionsLock());
  auto& known = RegistersVoidingWithDocument();
  const QString serial = CR::GetSerialNumber();
  if (std::find(known.begin(), known.end(), serial) == known.end()) known.push_back(serial);
}

// The journal selection of one document, read back (not printed), for the
// receipt sent with the counters ABefore. An answer that shows no copy will
// come ends the read at once: an error code, or nothing selected. An
// acknowledgement followed by nothing waits out the library's time-out;
// when the register answers right after it (the link is alive), it serves
// no copy: remembered for the receipt and told at once when asked again.
// Otherwise the link failed after the acknowledgement: no answer. A
// document left unanswered twice in a row, the register answering right
// after each time, is told unanswered at once when asked again.
TJournalRead ReadJournalDocument(int ADocument, const TFiscalLastReceiptInfo& ABefore) {
  TJournalRead out;
  const TSilentSelection silent = SilentSelectionOf(ABefore, ADocument);
  if (SilentSelectionKnown(silent)) {
    out.Answer = TJournalAnswer::jaAckOnly;
    return out;
  }
  const TUnansweredSelection& unanswered = silent;
  if (UnansweredCount(unanswered) >= kUnansweredReadsWaited) {
    out.Message = QStringLiteral("casa nu a raspuns la citire de %1 ori la rand").arg(kUnansweredReadsWaited);
    return out;  // no answer
  }
  // Whether the register answers right after a read that brought no copy:
  // only then was the read itself left unanswered.
  const auto linkAlive = [] {
    QString ignored;
    try {
      return CR::TestConnectionFast(ignored);
    } catch (const std::exception&) {
      return false;
    }
  };
  QString text;
  bool ok = false;
  try {
    ok = CR::ReportEJByZBillNum(ADocument, ADocument, true, true, true, false, text, out.Message);
  } catch (const std::exception& e) {
    out.Message = QString::fromUtf8(e.what());
    if (linkAlive()) NoteUnanswered(unanswered, true);
    return out;  // no answer
  }
  if (ok) {
    NoteUnanswered(unanswered, false);
    if (text.trimmed().isEmpty()) {
      out.Answer = TJournalAnswer::jaRefused;
      out.Refusal = kNothingSelected;
    } else {
      out.Answer = CopyOfDocument(ADocument, text, out.Copy) ? TJournalAnswer::jaCopy : TJournalAnswer::jaUnreadable;
    }
    return out;
  }
  out.Refusal = RefusalCode(out.Message);
  if (!out.Refusal.isEmpty()) {
    out.Answer = TJournalAnswer::jaRefused;
  } else if (linkAlive()) {
    if (out.Message.trimmed() == kAnswerWithoutFinal) {
      RememberSilentSelection(silent);
      out.Answer = TJournalAnswer::jaAckOnly;
    } else {
      NoteUnanswered(unanswered, true);
    }
  }
  if (out.Answer != TJournalAnswer::jaNoAnswer) NoteUnanswered(unanswered, false);
  return out;
}

// Whose a fiscal receipt the journal shows voided is, against the file of
// which the attempt sent ASalesSent sales: the attempt's only when what it
// held says so, its sales read by name, the file's first ones in order and
// no more than were sent, with an amount the file comes to there (none
// held only when the attempt sent no sale); another's when its sales or
// its amount are plainly not the file's (OwnerOfOpenReceipt); otherwise
// cannot tell.
TOpenReceiptOwner OwnerOfVoidedReceipt(const TCeldraJournalReceipt& AReceipt, const TReceiptFileFigures& AFigures,
                                       int ASalesSent, const TFiscalLastReceiptInfo& ABefore) {
  const TOpenReceiptRead held{AReceipt.Read.Sales, AReceipt.Read.Amount, AReceipt.Read.SaleNames, -1};
  const TOpenReceiptOwner owner = OwnerOfOpenReceipt(held, AFigures, ASalesSent, ABefore);
  if (owner != TOpenReceiptOwner::oroOwn) return owner;
  if (AReceipt.Read.Sales < 0) return TOpenReceiptOwner::oroCannotTell;
  if (AReceipt.Read.SaleNames.isEmpty())
    return ASalesSent == 0 ? TOpenReceiptOwner::oroOwn : TOpenReceiptOwner::oroCannotTell;
  return AReceipt.Read.SaleNames.size() == AReceipt.Read.Sales ? TOpenReceiptOwner::oroOwn
                                                               : TOpenReceiptOwner::oroCannotTell;
}

// The first fiscal receipt closed after a receipt file was sent, with the
// counters ABefore (below which nothing is the attempt's) and ANow read
// since on the same Z (the receipt number or the document counter moved):
// the journal's documents after ABefore's document counter are read back
// one by one, up to ANow's, until the first fiscal receipt closed (a
// non-fiscal or cash document is passed over, and so is a receipt the
// journal shows voided). That receipt, its figures against the ASalesSent
// first sales of the file, is AFacts.First, with its numbers in
// AFacts.FirstNumbers (its receipt number is the first after ABefore's on
// the same Z). A void whose sales begin with the file's sent ones (one at
// least, by name; what was sold on it after them does not matter) is
// AFacts.VoidWithFileSales; the document right after ABefore's voided,
// holding that or what the attempt sent (OwnerOfVoidedReceipt: its own), is
// the attempt's receipt, voided: AFacts.FirstDocumentVoided. Whose voids
// they were is not told here. A void that cannot be told the file's or
// another's ends the read: cannot tell. A selection the device did not
// answer is AFacts.FirstRead frdNoAnswer; one it refused (its error code,
// or nothing selected) frdRefused with what it answered. Whatever else
// cannot be read (the file, a text without the selection's heading, a
// register that acknowledges and serves no copy, a receipt whose own
// number is not that one, another document first) cannot tell. A void read
// as a document tells that the register's voids take one
// (AFacts.VoidsTakeDocument, remembered for the register).
void JudgeFirstReceipt(const QString& AFilePath, const TFiscalLastReceiptInfo& ABefore,
                       const TFiscalLastReceiptInfo& ANow, int ASalesSent, TLastReceiptFacts& AFacts) {
  AFacts.First = TFirstReceiptMatch::frmCannotTell;
  AFacts.FirstNumbers.reset();
  AFacts.FirstRead = TFirstReceiptRead::frdDone;
  AFacts.FirstReadRefusal.clear();
  AFacts.FirstDocumentVoided = false;
  AFacts.VoidWithFileSales = false;
  AFacts.Read.clear();
  AFacts.VoidsTakeDocument = VoidsTakeDocument();
  if (AFilePath.isEmpty()) return;
  TReceiptFileFigures figures;
  QString error;
  if (!CeldraReceiptFileFigures(AFilePath, figures, error)) return;
  const int total = figures.TotalSales();
  const int sent = ASalesSent < 0 ? total : std::min(ASalesSent, total);
  const int number = ABefore.LastReceiptNumber + 1;
  const int first = ABefore.TotalDocumentCounter + 1;
  const int last = std::min(ANow.TotalDocumentCounter, first + kDocumentsReadBack - 1);
  for (int document = first; document <= last; ++document) {
    const TJournalRead read = ReadJournalDocument(document, ABefore);
    switch (read.Answer) {
      case TJournalAnswer::jaCopy:
        break;
      case TJournalAnswer::jaUnreadable:
        AFacts.Read += QStringLiteral("documentul %1 nu poate fi citit din jurnal").arg(document);
        return;
      case TJournalAnswer::jaAckOnly:
        AFacts.Read += QStringLiteral("documentul %1: %2").arg(document).arg(kAcknowledgedOnly);
        return;
      case TJournalAnswer::jaRefused:
        AFacts.FirstRead = TFirstReceiptRead::frdRefused;
        AFacts.FirstReadRefusal = read.Refusal;
        AFacts.Read += QStringLiteral("documentul %1: casa a refuzat citirea (%2)").arg(document).arg(read.Refusal);
        return;
      case TJournalAnswer::jaNoAnswer:
        AFacts.FirstRead = TFirstReceiptRead::frdNoAnswer;
        AFacts.Read += QStringLiteral("documentul %1 nu poate fi citit: %2")
                          .arg(document)
                          .arg(read.Message.simplified());
        return;
    }
    const TFiscalDocumentCopy& copy = read.Copy;
    if (copy.Kind == QLatin1StringView("nonfiscal") || copy.Kind == QLatin1StringView("cash")) continue;
    if (copy.Kind != QLatin1StringView("fiscal") && copy.Kind != QLatin1StringView("fiscal_cif")) {
      AFacts.Read += QStringLiteral("documentul %1 nu este un bon fiscal (%2)").arg(document).arg(copy.Kind);
      return;
    }
    const TCeldraJournalReceipt receipt = ReadCeldraJournalReceipt(copy.Text, figures.TextLines);
    if (receipt.Voided) {
      NoteVoidTookDocument();
      AFacts.VoidsTakeDocument = true;
      // What it held when it was voided tells whether it was the attempt's
      // receipt: its sales by name the file's first ones (whatever was sold
      // on it afterwards), or, where nothing of the file was sold, nothing.
      // A void plainly another's issued nothing and is passed over; after
      // one of the file's sales the first receipt closed is read as well.
      const TOpenReceiptOwner owner = OwnerOfVoidedReceipt(receipt, figures, ASalesSent, ABefore);
      const bool fileSales = sent > 0 && !receipt.Read.SaleNames.isEmpty() &&
                             SalesBeginWithSent(receipt.Read.SaleNames, figures, ASalesSent);
      const QString held = QStringLiteral("%1 vanzari, %2")
                               .arg(receipt.Read.Sales >= 0 ? QString::number(receipt.Read.Sales) : QStringLiteral("?"))
                               .arg(ReadAmountText(receipt.Read.Amount));
      if (fileSales) AFacts.VoidWithFileSales = true;
      // Where what the attempt sent is not known (a stop inside the device
      // call), any receipt voided right after the counters may be its own,
      // sold on at the till before the void (as VoidedFirstMayBeAttempts).
      if (document == first && (fileSales || owner == TOpenReceiptOwner::oroOwn || ASalesSent < 0)) {
        AFacts.FirstDocumentVoided = true;
        AFacts.Read += QStringLiteral("documentul %1: bonul acestui fisier, anulat (%2); ").arg(document).arg(held);
        continue;
      }
      if (fileSales) {
        AFacts.Read += QStringLiteral("documentul %1: un bon anulat cu vanzarile fisierului (%2); ").arg(document).arg(held);
        continue;
      }
      if (owner == TOpenReceiptOwner::oroOther) continue;
      AFacts.Read += QStringLiteral("documentul %1: un bon anulat (%2) care nu se poate spune al cui este")
                         .arg(document)
                         .arg(held);
      return;
    }
    if (receipt.Number >= 0 && receipt.Number != number) {
      AFacts.Read += QStringLiteral("documentul %1 este bonul %2, nu %3")
                        .arg(document)
                        .arg(receipt.Number)
                        .arg(number);
      return;
    }
    AFacts.FirstNumbers = TFiscalLastReceiptInfo{number, document, ABefore.LastZReportNumber};
    AFacts.First = MatchClosedReceipt(receipt.Read, figures, ASalesSent);
    AFacts.Read += QStringLiteral("bonul %1 (documentul %2): %3 vanzari, TOTAL %4")
                      .arg(number)
                      .arg(document)
                      .arg(receipt.Read.Sales >= 0 ? QString::number(receipt.Read.Sales) : QStringLiteral("?"))
                      .arg(ReadAmountText(receipt.Read.Amount));
    return;
  }
  AFacts.Read += first <= last ? QStringLiteral("niciun bon fiscal in documentele %1-%2").arg(first).arg(last)
                              : QString();
}

// The counters now; none known (-1) when they cannot be read.
TFiscalLastReceiptInfo CountersNow(IFiscalDevice& ADevice) {
  TFiscalLastReceiptInfo now{-1, -1, -1};
  try {
    if (!ADevice.GetLastReceiptAndZNumber(now).Success) now = TFiscalLastReceiptInfo{-1, -1, -1};
  } catch (const std::exception&) {
    now = TFiscalLastReceiptInfo{-1, -1, -1};
  }
  return now;
}

// Whose the fiscal receipt open on the device is, against the file sent
// with the counters ABefore (below which nothing is the attempt's), of
// which ASalesSent sales went out: its count of sales and its amount as the
// device tells them (the amount only where every sale of the file is in a
// group the device tells it for). It is not the attempt's when it holds
// more sales than were sent, more in a VAT group than the sales sent can
// have put there, or when a document was issued since the attempt's open
// (ANow, the counters now: the receipt open takes the next document, and
// none can be issued while the attempt's is open). Cannot tell without the
// file, its figures or the device's answer.
TOpenReceiptOwner OwnerOfOpenCeldraReceipt(const QString& AFilePath, const TFiscalLastReceiptInfo& ABefore,
                                           int ASalesSent, const TFiscalLastReceiptInfo& ANow) {
  if (AFilePath.isEmpty()) return TOpenReceiptOwner::oroCannotTell;
  TReceiptFileFigures figures;
  QString error;
  bool groupsTold = false;
  if (!CeldraReceiptFileFigures(AFilePath, figures, error, &groupsTold)) return TOpenReceiptOwner::oroCannotTell;
  TCeldraOpenReceipt open;
  try {
    if (!CR::ReadCurrentReceipt(open, error) || !open.Open) return TOpenReceiptOwner::oroCannotTell;
  } catch (const std::exception&) {
    return TOpenReceiptOwner::oroCannotTell;
  }
  const int sent = ASalesSent < 0 ? figures.TotalSales() : std::min(ASalesSent, figures.TotalSales());
  if (open.Sales > sent) return TOpenReceiptOwner::oroOther;
  std::array<TCurrency, 5> ceilings;
  if (open.GroupAmounts && CeldraSentGroupCeilings(AFilePath, ASalesSent, ceilings)) {
    // A cent of rounding for each sale sent, and one more.
    const TCurrency rounding = TCurrency::FromUnits((sent + 1) * (TCurrency::kUnitsPerOne / 100));
    for (std::size_t g = 0; g < ceilings.size(); ++g)
      if ((*open.GroupAmounts)[g] > ceilings[g] + rounding) return TOpenReceiptOwner::oroOther;
  }
  TOpenReceiptRead read;
  read.Sales = open.Sales;
  if (groupsTold) read.Amount = open.AmountAToE;
  if (ANow.LastZReportNumber == ABefore.LastZReportNumber && ANow.TotalDocumentCounter >= 0)
    read.Document = ANow.TotalDocumentCounter + 1;
  return OwnerOfOpenReceipt(read, figures, ASalesSent, ABefore);
}

// After a failed receipt that was not cancelled, the counters are read once
// more and compared with ABase, the counters below which nothing is the
// attempt's: read right after its open's answer where the library told them
// (APlaceKnown: its receipt is the one after them), else before the call.
// Receipt number and document counter unchanged on the same Z (but for the
// document of the program's own void of its receipt, AOwnVoid): nothing was
// issued, the failure stands. With the attempt's place known and the
// receipt number moved on the same Z, the first receipt closed after it
// tells: the whole file is this receipt, right at the place, issued with
// only its answer lost; when it cannot tell (the journal read, its copy
// parsed, and still nothing told), exactly one receipt more after a close
// that went out is. A new Z with a Z-report line in the file means the
// report was printed. Either way AInfo becomes the success of a printed
// file (its error text kept), named by that first receipt, and a warning
// is logged. Anything else (the read fails, the place not known, a
// document issued with no receipt closed, a journal that did not answer or
// refused, a receipt voided in it with the file's sales or right at the
// place, a first receipt that is not the whole file or stands past the
// place, several receipts more, a new Z without a report line) is left to
// the check of the held-back receipt: the failure is marked unknown.
enum class TAfterFailure { afIssued, afNotIssued, afUnknown };
TAfterFailure TellAfterFailure(IFiscalDevice& ADevice, const QString& AFilePath,
                               const TFiscalLastReceiptInfo& ABase, bool APlaceKnown, bool AOwnVoid,
                               const QString& AText, TFiscalReceiptProcessInfo& AInfo) {
  TFiscalLastReceiptInfo after;
  try {
    if (!ADevice.GetLastReceiptAndZNumber(after).Success) return TAfterFailure::afUnknown;
  } catch (const std::exception&) {
    return TAfterFailure::afUnknown;
  }
  const bool sameZ = after.LastZReportNumber == ABase.LastZReportNumber;
  const bool documentsKnown = after.TotalDocumentCounter >= 0 && ABase.TotalDocumentCounter >= 0;
  if (sameZ && after.LastReceiptNumber == ABase.LastReceiptNumber) {
    // A document since with no receipt closed: a void that took one, which
    // the journal tells; the program's own void of its receipt (AOwnVoid)
    // may have taken one.
    if (documentsKnown && after.TotalDocumentCounter != ABase.TotalDocumentCounter &&
        !(AOwnVoid && after.TotalDocumentCounter == ABase.TotalDocumentCounter + 1))
      return TAfterFailure::afUnknown;
    return TAfterFailure::afNotIssued;
  }
  if (!APlaceKnown) return TAfterFailure::afUnknown;
  TFiscalLastReceiptInfo issued = after;
  if (sameZ) {
    TLastReceiptFacts first;
    JudgeFirstReceipt(AFilePath, ABase, after, AInfo.SalesSent, first);
    // A journal that did not answer, or refused, is asked again by the
    // check of the held-back receipt; a receipt voided with the file's
    // sales, or right at the place, is that check's to tell too.
    if (first.FirstRead != TFirstReceiptRead::frdDone || first.FirstDocumentVoided || first.VoidWithFileSales)
      return TAfterFailure::afUnknown;
    const bool countersAlone = first.First == TFirstReceiptMatch::frmCannotTell &&
                               after.LastReceiptNumber == ABase.LastReceiptNumber + 1 &&
                               AInfo.Stage >= TReceiptAttemptStage::rasCloseSent;
    // The attempt's receipt is the document right at its place.
    const bool atThePlace = first.FirstNumbers && (!documentsKnown || first.FirstNumbers->TotalDocumentCounter ==
                                                                          ABase.TotalDocumentCounter + 1);
    if (first.First == TFirstReceiptMatch::frmWholeFile && atThePlace)
      issued = *first.FirstNumbers;
    else if (!countersAlone)
      return TAfterFailure::afUnknown;
    AInfo.FiscalPrinted = true;
    AInfo.ZNumber = after.LastZReportNumber + 1;
  } else {
    if (!HoldsZReportLine(AText)) return TAfterFailure::afUnknown;
    AInfo.FiscalPrinted = false;
    AInfo.ZNumber = after.LastZReportNumber;
  }
  AInfo.Ok = true;
  AInfo.AfterLastBillNumber = issued.LastReceiptNumber;
  AInfo.AfterBillCount = issued.TotalDocumentCounter;
  AppLog(QStringLiteral("Celdra"),
         QStringLiteral("Bon tiparit; raspunsul la inchiderea bonului s-a pierdut: ") + AInfo.ErrorMessage,
         acGeneral, alWarning);
  return TAfterFailure::afIssued;
}

}  // namespace

void TCeldraFiscalDevice::ForgetSilentSelectionsForTests() {
  {
    std::lock_guard<std::mutex> lock(SilentSelectionsLock());
    SilentSelections().clear();
    UnansweredSelections().clear();
    RegistersVoidingWithDocument().clear();
  }
  ForgetKnownDay();
}

// ---- Link -------------------------------------------------------------------

TFiscalOperationResult TCeldraFiscalDevice::Connect(const TFiscalConnectionSettings& ASettings) {
  static const QString kRequest = QStringLiteral("Connect");
  return Guarded(kRequest, [&] {
    QString message;
    if (!CR::SetOperatorPassword(ASettings.OperatorPassword, message))
      return MakeResult(false, kRequest, message);
    bool ok;
    if (ASettings.ConnectionKind == TFiscalConnectionKind::fckTcpIp) {
      const int port =
          ASettings.TcpPort > 0
              ? ASettings.TcpPort
              : TFiscalDeviceProfile::ForKind(TFiscalDeviceKind::fdkCeldra).DefaultTcpPort;
      const QString password = ASettings.TcpPassword.isEmpty()
                                   ? DefaultSetting(QStringLiteral("CeldraTCPPassword"))
                                   : ASettings.TcpPassword;
      ok = CR::SetConnectionTcp(ASettings.Host, port, password, message);
    } else {
      // Serial, and Bluetooth through its serial port. A speed of 0 or less
      // means "the default", which for this family is the library's own
      // initial speed; the library would take 0 literally.
      const int baud = ASettings.BaudRate > 0 ? ASettings.BaudRate : kDefaultBaudRate;
      ok = CR::SetConnection(ASettings.PortName, QString::number(baud), message);
    }
    return MakeResult(ok, kRequest, message);
  });
}

TFiscalOperationResult TCeldraFiscalDevice::Disconnect() {
  static const QString kRequest = QStringLiteral("Disconnect");
  return Guarded(kRequest, [&] {
    CR::Disconnect();
    return MakeResult(true, kRequest, QString());
  });
}

TFiscalOperationResult TCeldraFiscalDevice::TestConnection() {
  static const QString kRequest = QStringLiteral("TestConnectionFast");
  return Guarded(kRequest, [&] {
    QString message;
    const bool ok = CR::TestConnectionFast(message);
    return MakeResult(ok, kRequest, message);
  });
}

// ---- Daily reports ------------------------------------------------------------

TFiscalOperationResult TCeldraFiscalDevice::PrintXReport() {
  static const QString kRequest = QStringLiteral("RaportZilnic(False)");
  return Guarded(kRequest, [&] {
    QString message;
    const bool ok = CR::RaportZilnic(false, message);
    return MakeResult(ok, kRequest, message);
  });
}

TFiscalOperationResult TCeldraFiscalDevice::PrintZReport() {
  static const QString kRequest = QStringLiteral("RaportZilnic(True)");
  return Guarded(kRequest, [&] {
    QString message;
    const bool ok = CR::RaportZilnic(true, message);
    return MakeResult(ok, kRequest, message);
  });
}

// ---- Status and identity ------------------------------------------------------

TFiscalOperationResult TCeldraFiscalDevice::GetStatus(TFiscalStatus& AStatus) {
  static const QString kRequest = QStringLiteral("ReadStatusLists");
  AStatus = TFiscalStatus();
  AStatus.PaperOk = true;
  return Guarded(
      kRequest,
      [&] {
        TStatusLists lists;
        QString message;
        if (!CR::ReadStatusLists(lists, message)) {
          AStatus.IsConnected = false;
          AStatus.LastError = message;
          return MakeResult(false, kRequest, message);
        }
        QStringList all = lists.Critical;
        all += lists.NonCritical;
        all += lists.Info;
        AStatus.IsConnected = true;
        AStatus.HasFiscalReceiptOpen = ContainsText(all, QStringLiteral("bon fiscal este deschis"));
        AStatus.HasNonFiscalReceiptOpen =
            ContainsText(all, QStringLiteral("bon nefiscal este deschis"));
        AStatus.PaperOk = !ContainsText(all, QStringLiteral("lipseste hartia"));
        AStatus.Fiscalized = CR::GetFiscalized();
        QStringList shown;
        for (const QString& text : lists.Critical) shown += QStringLiteral("- ") + text;
        for (const QString& text : lists.NonCritical) shown += QStringLiteral("- ") + text;
        AStatus.LastError = shown.join(QStringLiteral("\r\n")).trimmed();
        return MakeResult(true, kRequest, QString());
      },
      [&](const QString& AText) {
        AStatus.IsConnected = false;
        AStatus.LastError = AText;
      });
}

TFiscalOperationResult TCeldraFiscalDevice::RefreshBasicInfo(TFiscalBasicInfo& ABasicInfo) {
  static const QString kRequest = QStringLiteral("RefreshBasicInfo");
  ABasicInfo = TFiscalBasicInfo();
  return Guarded(kRequest, [&] {
    QString message;
    if (!CR::RefreshBasicInfo(message)) return MakeResult(false, kRequest, message);
    ABasicInfo.Model = CR::GetModel();
    ABasicInfo.SerialNumber = CR::GetSerialNumber();
    ABasicInfo.FiscalNumber = CR::GetFiscalCode();
    ABasicInfo.FiscalMemory = CR::GetFiscalMemoryNumber();
    ABasicInfo.HeaderText = CR::GetHeaderText();
    ABasicInfo.LastUsedOperatorPassword = CR::GetOperatorPassword();
    return MakeResult(true, kRequest, QString());
  });
}

TFiscalOperationResult TCeldraFiscalDevice::GetSerialNumber(QString& ASerialNumber) {
  static const QString kRequest = QStringLiteral("GetSerialNumber");
  ASerialNumber.clear();
  const QString serial = CR::GetSerialNumber();
  // No serial number known yet: a failure, so that no signed-file name is
  // ever formed without one.
  if (serial.isEmpty())
    return MakeResult(false, kRequest, QStringLiteral("SerialNumberUnavailable"));
  ASerialNumber = serial;
  return MakeResult(true, kRequest, QString());
}

TFiscalOperationResult TCeldraFiscalDevice::IsFiscalized(bool& AValue) {
  AValue = CR::GetFiscalized();
  return MakeResult(true, QStringLiteral("GetFiscalized"), QString());
}

TFiscalOperationResult TCeldraFiscalDevice::IsZReportNeeded(bool& AValue) {
  AValue = CR::GetZReportNeeded();
  return MakeResult(true, QStringLiteral("GetZReportNeeded"), QString());
}

TFiscalOperationResult TCeldraFiscalDevice::HasNonZeroDailyReport(bool& AValue) {
  AValue = CR::GetNonZeroDailyReport();
  return MakeResult(true, QStringLiteral("GetNonZeroDailyReport"), QString());
}

TFiscalOperationResult TCeldraFiscalDevice::SetFiscalPrintingStyle(bool APostponedPrinting) {
  static const QString kRequest = QStringLiteral("SetFiscalPrintingStyle");
  return Guarded(kRequest, [&] {
    CR::SetFiscalPrintingStyle(APostponedPrinting);
    return MakeResult(true, kRequest, QString());
  });
}

// ---- Counters -------------------------------------------------------------------

TFiscalOperationResult TCeldraFiscalDevice::GetLastReceiptAndZNumber(
    TFiscalLastReceiptInfo& AInfo) {
  static const QString kRequest = QStringLiteral("GetLastReceiptAndZNumber");
  AInfo = TFiscalLastReceiptInfo();
  return Guarded(kRequest, [&] {
    int last = 0;
    int total = 0;
    int z = 0;
    QString message;
    if (!CR::GetLastReceiptAndZNumber(last, total, z, message))
      return MakeResult(false, kRequest, message);
    AInfo.LastReceiptNumber = last;
    AInfo.TotalDocumentCounter = total;
    AInfo.LastZReportNumber = z;
    return MakeResult(true, kRequest, QString());
  });
}

TFiscalOperationResult TCeldraFiscalDevice::GetLastZNumber(int& AZNumber) {
  static const QString kRequest = QStringLiteral("GetLastZNumber");
  AZNumber = 0;
  return Guarded(kRequest, [&] {
    int z = 0;
    QString message;
    if (!CR::GetLastZNumber(z, message)) return MakeResult(false, kRequest, message);
    AZNumber = z;
    return MakeResult(true, kRequest, QString());
  });
}

// ---- VAT rates and departments ------------------------------------------------------

TFiscalOperationResult TCeldraFiscalDevice::GetVATRates(TFiscalVATRates& ARates) {
  static const QString kRequest = QStringLiteral("GetVATRates");
  ARates = TFiscalVATRates();
  return Guarded(kRequest, [&] {
    IFiscalDeviceBinding::VATratesRes rates{};
    QString message;
    if (!CR::GetVATrates(rates, message)) return MakeResult(false, kRequest, message);
    ARates.vATrateA = rates.vATrateA;
    ARates.vATrateB = rates.vATrateB;
    ARates.vATrateC = rates.vATrateC;
    ARates.vATrateD = rates.vATrateD;
    ARates.vATrateE = rates.vATrateE;
    ARates.alteTaxeF = rates.alteTaxeF;
    return MakeResult(true, kRequest, QString());
  });
}

TFiscalOperationResult TCeldraFiscalDevice::SetVATRates(const TFiscalVATRates& ARates,
                                                        const QString& APassword,
                                                        int& ARemainingChanges) {
  static const QString kRequest = QStringLiteral("SetVATRates");
  ARemainingChanges = -1;  // this family does not report it
  return Guarded(kRequest, [&] {
    QString message;
    const bool ok = CR::SetVATrates(APassword, ARates.vATrateA, ARates.vATrateB, ARates.vATrateC,
                                    ARates.vATrateD, message);
    return MakeResult(ok, kRequest, message);
  });
}

TFiscalOperationResult TCeldraFiscalDevice::GetDepartmentInfo(int ADepartmentNo,
                                                              TFiscalDepartmentInfo& ADepartment) {
  static const QString kRequest = QStringLiteral("GetDepartmentInfo");
  ADepartment = TFiscalDepartmentInfo();
  return Guarded(kRequest, [&] {
    TCeldraDepartment department;
    QString message;
    if (!CR::GetDepartmentInfo(static_cast<double>(ADepartmentNo), department, message))
      return MakeResult(false, kRequest, message);
    ADepartment.DepartmentNo = static_cast<int>(department.depNum);
    ADepartment.RawName = department.depName;
    ADepartment.Name = CR::GetDepartmentNameText(department.depName);
    ADepartment.VATClassCode = LowByteSigned(department.optionVATClass);
    ADepartment.Turnover = department.turnover;
    ADepartment.SoldQuantity = department.soldQuantity;
    ADepartment.LastZReportNumber = department.lastZReportNumber;
    ADepartment.LastZReportDate = department.lastZReportDate;
    ADepartment.Price = department.price;
    ADepartment.DepartmentPriceCode = LowByteSigned(department.optionDepPrice);
    ADepartment.Category = department.category;
    return MakeResult(true, kRequest, QString());
  });
}

TFiscalOperationResult TCeldraFiscalDevice::SetDepartmentName(int ADepartmentNo,
                                                              const QString& AName) {
  static const QString kRequest = QStringLiteral("SetDepartmentName");
  return Guarded(kRequest, [&] {
    QString message;
    const bool ok =
        CR::SetDepartmentName(static_cast<double>(ADepartmentNo), ThroughAnsi(AName), message);
    return MakeResult(ok, kRequest, message);
  });
}

// ---- Cash -------------------------------------------------------------------------

TFiscalOperationResult TCeldraFiscalDevice::GetAvailableCashInRegister(TCurrency& AAvailableCash) {
  static const QString kRequest = QStringLiteral("GetAvailableCashInRegister");
  AAvailableCash = TCurrency();
  return Guarded(kRequest, [&] {
    TCurrency cash;
    QString message;
    if (!CR::GetAvailableCashInRegister(cash, message)) return MakeResult(false, kRequest, message);
    AAvailableCash = cash;
    return MakeResult(true, kRequest, QString());
  });
}

TFiscalOperationResult TCeldraFiscalDevice::AddRemoveCashFromCashRegister(TCurrency AAmount) {
  static const QString kRequest = QStringLiteral("AddRemoveCashFromCashRegister");
  return Guarded(kRequest, [&] {
    QString message;
    const bool ok = CR::AddRemoveCashFromCashRegister(AAmount, message);
    return MakeResult(ok, kRequest, message);
  });
}

// ---- Journal and fiscal-memory reports ------------------------------------------------

TFiscalOperationResult TCeldraFiscalDevice::ReportEJByZBillNum(int AStartBill, int AStopBill,
                                                               bool AIncludeZ, bool AIncludeFiscal,
                                                               bool AIncludeNonFiscal,
                                                               bool AShouldPrint,
                                                               QString& ATextOut) {
  static const QString kRequest = QStringLiteral("ReportEJByZBillNum");
  ATextOut.clear();
  return Guarded(kRequest, [&] {
    QString text;
    QString message;
    const bool ok = CR::ReportEJByZBillNum(AStartBill, AStopBill, AIncludeZ, AIncludeFiscal,
                                           AIncludeNonFiscal, AShouldPrint, text, message);
    if (ok) ATextOut = text;
    return MakeResult(ok, kRequest, message);
  });
}

TFiscalOperationResult TCeldraFiscalDevice::GetDocumentCopy(int ADocNum,
                                                            TFiscalDocumentCopy& ACopy) {
  static const QString kRequest = QStringLiteral("GetDocumentCopy");
  ACopy = TFiscalDocumentCopy();
  ACopy.DocNumber = ADocNum;
  ACopy.Kind = QStringLiteral("unknown");
  return Guarded(kRequest, [&] {
    QString text;
    TFiscalOperationResult result =
        ReportEJByZBillNum(ADocNum, ADocNum, true, true, true, false, text);
    if (!result.Success) {
      if (result.ErrorMessage.contains(QLatin1StringView("Illegal command"), Qt::CaseInsensitive))
        result.ErrorCode = FiscalErrorCode::DocumentNotFound;
      return result;
    }
    if (!CopyOfDocument(ADocNum, text, ACopy)) {
      return TFiscalOperationResult::Fail(
          kRequest, FiscalErrorCode::DocumentNotFound,
          QStringLiteral("Document %1 not found in the electronic journal.").arg(ADocNum));
    }
    return result;
  });
}

TFiscalOperationResult TCeldraFiscalDevice::ReportVATByZNum(int AStartZ, int AStopZ,
                                                            bool ADetailed, bool AShouldPrint,
                                                            QString& ATextOut) {
  static const QString kRequest = QStringLiteral("ReportVATByZNum");
  ATextOut.clear();
  return Guarded(kRequest, [&] {
    QString text;
    QString message;
    const bool ok = CR::ReportVATByZNum(AStartZ, AStopZ, ADetailed, AShouldPrint, text, message);
    if (ok) ATextOut = text;
    return MakeResult(ok, kRequest, message);
  });
}

TFiscalOperationResult TCeldraFiscalDevice::ReportEJByZNum(int AStartZ, int AStopZ,
                                                           bool AIncludeZ, bool AIncludeFiscal,
                                                           bool AIncludeNonFiscal,
                                                           bool AShouldPrint, QString& ATextOut) {
  static const QString kRequest = QStringLiteral("ReportEJByZNum");
  ATextOut.clear();
  return Guarded(kRequest, [&] {
    QString text;
    QString message;
    const bool ok = CR::ReportEJByZNum(AStartZ, AStopZ, AIncludeZ, AIncludeFiscal,
                                       AIncludeNonFiscal, AShouldPrint, text, message);
    if (ok) ATextOut = text;
    return MakeResult(ok, kRequest, message);
  });
}

TFiscalOperationResult TCeldraFiscalDevice::PrintPaymentReportByZNum(int AStartZ, int AStopZ,
                                                                     bool ADetailed) {
  static const QString kRequest = QStringLiteral("PrintPaymentReportByZNum");
  return Guarded(kRequest, [&] {
    QString message;
    const bool ok = CR::PrintPaymentReportByZNum(AStartZ, AStopZ, ADetailed, message);
    return MakeResult(ok, kRequest, message);
  });
}

TFiscalOperationResult TCeldraFiscalDevice::ReportVATByDate(QDateTime AStartDate,
                                                            QDateTime AStopDate, bool ADetailed,
                                                            bool AShouldPrint, QString& ATextOut) {
  static const QString kRequest = QStringLiteral("ReportVATByDate");
  ATextOut.clear();
  return Guarded(kRequest, [&] {
    QString text;
    QString message;
    const bool ok = CR::ReportVATByDate(AStartDate.date(), AStopDate.date(), ADetailed,
                                        AShouldPrint, text, message);
    if (ok) ATextOut = text;
    return MakeResult(ok, kRequest, message);
  });
}

TFiscalOperationResult TCeldraFiscalDevice::ReportEJByDate(QDateTime AStartDate,
                                                           QDateTime AStopDate, bool AIncludeZ,
                                                           bool AIncludeFiscal,
                                                           bool AIncludeNonFiscal,
                                                           bool AShouldPrint, QString& ATextOut) {
  static const QString kRequest = QStringLiteral("ReportEJByDate");
  ATextOut.clear();
  return Guarded(kRequest, [&] {
    QString text;
    QString message;
    const bool ok = CR::ReportEJByDate(AStartDate.date(), AStopDate.date(), AIncludeZ,
                                       AIncludeFiscal, AIncludeNonFiscal, AShouldPrint, text,
                                       message);
    if (ok) ATextOut = text;
    return MakeResult(ok, kRequest, message);
  });
}

TFiscalOperationResult TCeldraFiscalDevice::PrintPaymentReportByDate(QDateTime AStartDate,
                                                                     QDateTime AStopDate,
                                                                     bool ADetailed) {
  static const QString kRequest = QStringLiteral("PrintPaymentReportByDate");
  return Guarded(kRequest, [&] {
    QString message;
    const bool ok =
        CR::PrintPaymentReportByDate(AStartDate.date(), AStopDate.date(), ADetailed, message);
    return MakeResult(ok, kRequest, message);
  });
}

TFiscalOperationResult TCeldraFiscalDevice::SimpleGetZReport(int AZNumber,
                                                             QString& AZReportContents) {
  static const QString kRequest = QStringLiteral("SimpleGetZReport");
  AZReportContents.clear();
  return Guarded(kRequest, [&] {
    QString text;
    QString message;
    const bool ok = CR::SimpleGetZReport(AZNumber, text, message);
    if (ok) AZReportContents = text;
    return MakeResult(ok, kRequest, message);
  });
}

// ---- Signed tax files -------------------------------------------------------------

TFiscalOperationResult TCeldraFiscalDevice::GetXMLForZNumber(const QString& ACacheFilePath,
                                                             int AZNumber) {
  static const QString kRequest = QStringLiteral("GetXMLForZNumber");
  return Guarded(kRequest, [&] {
    QString message;
    const bool ok = CR::GetXMLForZNumber(ACacheFilePath, AZNumber, message);
    return MakeResult(ok, kRequest, message);
  });
}

TFiscalOperationResult TCeldraFiscalDevice::GetXMLCentralizatorForZNumbers(
    const QString& ASavePath, int AStartZ, int AStopZ) {
  static const QString kRequest = QStringLiteral("GetXMLCentralizatorForZNumbers");
  return Guarded(kRequest, [&] {
    QString message;
    const bool ok = CR::GetXMLCentralizatorForZNumbers(ASavePath, AStartZ, AStopZ, message);
    return MakeResult(ok, kRequest, message);
  });
}

TFiscalOperationResult TCeldraFiscalDevice::PrepareXMLExportByDate(QDateTime, QDateTime,
                                                                   TFiscalXMLFileArray& AFiles) {
  AFiles.clear();
  return MakeResult(false, QStringLiteral("PrepareXMLExportByDate"), kUnsupportedByDate);
}

TFiscalOperationResult TCeldraFiscalDevice::DownloadXMLFile(const TFiscalXMLFile&,
                                                            const QString&) {
  return MakeResult(false, QStringLiteral("DownloadXMLFile"), kUnsupportedByDate);
}

TFiscalOperationResult TCeldraFiscalDevice::GetFirstLastZForStartStopDate(QDateTime AStartDate,
                                                                          QDateTime AStopDate,
                                                                          TFiscalZRange& ARange) {
  static const QString kRequest = QStringLiteral("GetFirstLastZForStartStopDate");
  ARange = TFiscalZRange();
  return Guarded(kRequest, [&] {
    int start = 0;
    int stop = 0;
    QString message;
    // The wrapper holds the global device lock across its two reads.
    if (!CR::GetFirstLastZForStartStopDate(AStartDate.date(), AStopDate.date(), start, stop,
                                           message))
      return MakeResult(false, kRequest, message);
    ARange.StartZ = start;
    ARange.StopZ = stop;
    return MakeResult(true, kRequest, QString());
  });
}

// ---- Receipts ---------------------------------------------------------------------

TFiscalOperationResult TCeldraFiscalDevice::ProcessReceiptFile(const QString& AFilePath,
                                                               TFiscalReceiptProcessInfo& AInfo) {
  static const QString kRequest = QStringLiteral("ProcessReceiptFile");
  AInfo = TFiscalReceiptProcessInfo();
  AInfo.Stage = TReceiptAttemptStage::rasNothing;  // until the library is called
  return Guarded(
      kRequest,
      [&] {
        QString text;
        try {
          text = FoldDiacritics(ReadTextFileAutoEncoding(AFilePath));
        } catch (const std::exception&) {
          AInfo.RefusedForContent = true;  // nothing of it sent
          throw;
        }
        // The library reads the text up to its first NUL: with more receipt
        // text after one, the device would print only the part before it.
        if (HasTextAfterNul(text)) {
          AInfo.ErrorMessage = kTextAfterNul;
          AInfo.RefusedForContent = true;
          return MakeResult(false, kRequest, AInfo.ErrorMessage);
        }
        const QByteArray receipt = DriverText::Ansi(text);
        // The counters before anything is sent: below them nothing is the
        // attempt's. The library reads its own place right after its open.
        TFiscalLastReceiptInfo before;
        const std::uint64_t callsBefore = DriverCallsThatMayChange();
        const TFiscalOperationResult beforeResult = CountersBeforeReceipt(before);
        ForgetKnownDay();  // kept again only after a receipt closed right at its place
        if (!beforeResult.Success) {
          AInfo.ErrorMessage = beforeResult.ErrorMessage;
          return beforeResult;  // nothing sent
        }

        const char* error = nullptr;
        const char* lastCommand = nullptr;
        const char* lastCommandHex = nullptr;
        const char* information = nullptr;
        const bool printed = IReceiptProcessor::IRP5(receipt.constData(), &error, &lastCommand,
                                                     &lastCommandHex, &information);
        // The library's receipt the only call since the counters that may
        // have changed the register.
        const std::uint64_t callsAfter = DriverCallsThatMayChange();
        const bool receiptCallAlone = callsAfter == callsBefore + 1;
        const TLibraryAttempt attempt = ReadReceiptAttempt(printed, AInfo);
        const std::int32_t failure = attempt.Failure;
        // The attempt's place among the device's documents: the counters the
        // library read right after its open's answer, its receipt open, on
        // the Z of the counters read here (they can only have moved on since).
        std::optional<TFiscalLastReceiptInfo> place;
        if (AInfo.Stage >= TReceiptAttemptStage::rasOpenRefused && attempt.Place &&
            attempt.Place->first >= before.LastReceiptNumber &&
            (before.TotalDocumentCounter < 0 || attempt.Place->second >= before.TotalDocumentCounter))
          place = TFiscalLastReceiptInfo{attempt.Place->first, attempt.Place->second, before.LastZReportNumber};
        const bool placeKnown = place.has_value();
        if (place)
          AInfo.OpenedReceipt = TFiscalLastReceiptInfo{place->LastReceiptNumber + 1,
                                                       place->TotalDocumentCounter >= 0 ? place->TotalDocumentCounter + 1 : 0,
                                                       place->LastZReportNumber};
        // The caller's own counters were read before other commands: they
        // tell of then, not of this open.
        AInfo.OpenFollowsCounters = false;
        if (error) AInfo.ErrorMessage = DriverText::FromUtf8(error).trimmed();
        if (!printed) {
          const std::int32_t verdict = attempt.Verdict.value_or(IReceiptProcessor::kVerdictNone);
          // The file's own fault: its text refused before anything was
          // sent, or a command of it refused by the device with an error
          // code. A link fault (no answer, a garbled one, a NACK) or the
          // device's state is not. A refusal by the device is the file's
          // content only once nothing of the attempt is left open and no
          // receipt was closed since the send: a receipt left open may still
          // be closed at the till, printed. Where the library read the
          // register after the refusal, its verdict tells which.
          const bool refusedBeforeSending = failure == IReceiptProcessor::kFailureContent &&
                                            AInfo.Stage == TReceiptAttemptStage::rasNothing;
          const bool refusedByDevice = failure == IReceiptProcessor::kFailureDeviceCode;
          const bool refusedForContent =
              attempt.Verdict ? verdict == IReceiptProcessor::kVerdictFailedForContent ||
                                    verdict == IReceiptProcessor::kVerdictOpenRefused
                              : refusedByDevice;
          AInfo.RefusedForContent = refusedBeforeSending;
          // Cancelled, and confirmed (by a status read showing none open):
          // not issued, whatever the counters say.
          if (AInfo.OwnCancelConfirmed) {
            AInfo.NotIssued = true;
            AInfo.LeftNothingOpen = true;
            AInfo.RefusedForContent = refusedBeforeSending || refusedForContent;
            return MakeResult(false, kRequest, AInfo.ErrorMessage);
          }
          // Nothing of it reached the device.
          if (AInfo.Stage == TReceiptAttemptStage::rasNothing) {
            AInfo.NotIssued = true;
            return MakeResult(false, kRequest, AInfo.ErrorMessage);
          }
          // Whether the attempt left a receipt open, read before the
          // counters: a receipt not open then and not counted afterwards was
          // never closed, and one the cashier opens afterwards is not its.
          bool openSeen = false;
          {
            TFiscalStatus status;
            if (GetStatus(status).Success) {
              openSeen = status.HasFiscalReceiptOpen;
              AInfo.LeftNothingOpen = !openSeen;
            }
          }
          // Its own receipt, open since its open was answered, no longer
          // open while the library sent no cancel and no close the device
          // carried out (a close it refused did nothing): closed or voided
          // at the till. The library tells it where it saw it gone with no
          // receipt closed since the place. Neither the file's content nor a
          // receipt never issued: a void the program did not send is the
          // cashier's decision.
          // A receipt closed since its place, as the library read it, is
          // never taken for a void: it may be its own, closed by that close
          // (a close answered with the register's state beside it), which
          // the counters and the journal tell.
          const bool closeRefused = AInfo.Stage == TReceiptAttemptStage::rasCloseRefused && refusedByDevice &&
                                    verdict != IReceiptProcessor::kVerdictClosedSincePlace;
          AInfo.ReceiptGoneAtTill =
              (verdict == IReceiptProcessor::kVerdictGoneAtTill && !attempt.CancelSent) ||
              (AInfo.LeftNothingOpen && !attempt.CancelSent &&
               (AInfo.Stage == TReceiptAttemptStage::rasOpenAnswered || AInfo.Stage == TReceiptAttemptStage::rasSale ||
                closeRefused));
          // A close the device refused for the file (not for a state the
          // operator fixes, which holds the receipt back for its own check)
          // leaves the attempt's own receipt open. A library that reads the
          // register after the refusal voids it itself; for one that does
          // not, it is voided here, once the device shows it is the file's.
          TFiscalUserFixableError fixable;
          bool ownVoid = false;
          if (!attempt.Verdict && openSeen && refusedByDevice &&
              AInfo.Stage == TReceiptAttemptStage::rasCloseRefused &&
              !(UserFixableError(AInfo.ErrorMessage, fixable).Success && fixable.Matched) &&
              OwnerOfOpenCeldraReceipt(AFilePath, place.value_or(before), AInfo.SalesSent, CountersNow(*this)) ==
                  TOpenReceiptOwner::oroOwn &&
              CancelOpenReceipt().Success) {
            openSeen = false;
            AInfo.LeftNothingOpen = true;
            ownVoid = true;
          }
          // A device that cannot be read now is asked again later.
          const TAfterFailure after = !AInfo.LeftNothingOpen && !openSeen
                                          ? TAfterFailure::afUnknown
                                          : TellAfterFailure(*this, AFilePath, place.value_or(before), placeKnown,
                                                             ownVoid, text, AInfo);
          switch (after) {
            case TAfterFailure::afIssued:
              return MakeResult(true, kRequest, AInfo.ErrorMessage);
            case TAfterFailure::afUnknown:
              AInfo.OutcomeUnknown = true;
              break;
            case TAfterFailure::afNotIssued:
              AInfo.RefusedForContent = refusedForContent && AInfo.LeftNothingOpen && !AInfo.ReceiptGoneAtTill;
              // Unchanged counters tell nothing of a receipt still open, or
              // of a close still to come: only an open the device refused, a
              // receipt whose close never went out, of which the library
              // sent no cancel, and that the device showed not open (not
              // gone at the till), or a confirmed cancel of its own (above),
              // is not issued. A cancel of its own not confirmed leaves the
              // void's author unknown. A close the device answered stands as
              // its answer: refused for the file's content with nothing left
              // open, failed; a receipt it left open, the device's state
              // (held back, its own receipt voided by that check).
              if (AInfo.Stage == TReceiptAttemptStage::rasOpenRefused ||
                  (AInfo.Stage < TReceiptAttemptStage::rasCloseSent && AInfo.LeftNothingOpen &&
                   !AInfo.ReceiptGoneAtTill && !attempt.CancelSent))
                AInfo.NotIssued = true;
              else if ((AInfo.Stage != TReceiptAttemptStage::rasCloseAnswered &&
                        AInfo.Stage != TReceiptAttemptStage::rasCloseRefused) ||
                       AInfo.ReceiptGoneAtTill)
                AInfo.OutcomeUnknown = true;
              break;
          }
          return MakeResult(false, kRequest, AInfo.ErrorMessage);
        }

        // From here on the receipt is on paper: nothing may turn it into a
        // failure, or the caller would print it a second time.
        AInfo.Ok = true;
        // Closed, with a state of the register told beside the close's
        // answer (the paper ran out on it, say): said in the log.
        if (information) {
          for (const QString& line : DriverText::FromAnsi(information).split(QStringLiteral("\r\n")))
            if (line.contains(kStateBesideTheClose))
              AppLog(QStringLiteral("Celdra"), QStringLiteral("Bon tiparit; ") + line.trimmed(), acGeneral,
                     alWarning);
            else if (line.contains(kLaterCommandRefused))
              AppLog(QStringLiteral("Celdra"), line.trimmed(), acGeneral, alWarning);
        }
        // Closed right after the library read it whole at its place: its
        // numbers are the ones after the place; otherwise the counters now.
        const bool filePrintsZ = HoldsZReportLine(text);
        if (!(attempt.ClosedAtPlace && placeKnown &&
              FinishReceiptClosedAtPlace(*this, before, *attempt.Place, filePrintsZ, AInfo)))
          FinishPrintedReceipt(*this, before, AInfo);
        // Closed right at its place, that place the counters before the call:
        // the register stands at the receipt's numbers on the day read then.
        else if (receiptCallAlone && !filePrintsZ && attempt.Place->first == before.LastReceiptNumber &&
                 attempt.Place->second == before.TotalDocumentCounter)
          KeepKnownDay(TKnownDay{AInfo.AfterLastBillNumber, AInfo.AfterBillCount, before.LastZReportNumber, callsAfter});
        return MakeResult(true, kRequest, AInfo.ErrorMessage);
      },
      [&](const QString& AText) {
        AInfo.Ok = false;
        AInfo.ErrorMessage = AText;
      });
}

TFiscalOperationResult TCeldraFiscalDevice::UserFixableError(const QString& AErrorMessage,
                                                             TFiscalUserFixableError& AError) {
  static const QString kRequest = QStringLiteral("UserFixableError");
  AError = TFiscalUserFixableError();
  return Guarded(kRequest, [&] {
    // The library's text for a command that cannot be framed or for a fault
    // of its own: nothing at the device fixes it, and holding the receipt
    // back would stop every file behind it. The catalogue's "eroare interna"
    // stands for a dead link, not for this. The receipt text the library
    // quotes in a refusal is not matched either.
    if (AErrorMessage.contains(kLibraryInternalError)) return MakeResult(true, kRequest, QString());
    std::shared_ptr<const TCashRegisterError> entry;
    AError.Matched = CR::UserFixableError(WithoutQuotedReceiptText(AErrorMessage), entry);
    if (AError.Matched && entry) {
      AError.Title = entry->ErrorTitle;
      AError.Description = entry->ErrorDescription;
    }
    return MakeResult(true, kRequest, QString());
  });
}

TFiscalOperationResult TCeldraFiscalDevice::ValidateReceiptLines(const QStringList& ALines) {
  static const QString kRequest = QStringLiteral("ValidateReceiptLines");
  // The library checks the receipt itself when it prints it; figures past
  // what the program reckons exactly are refused here, as a file of them
  // is answered failed.
  QString error;
  if (CeldraReceiptFiguresReckoned(ALines, error)) return MakeResult(true, kRequest, QString());
  return TFiscalOperationResult::Fail(kRequest, FiscalErrorCode::InvalidReceipt, error);
}

// ---- Classification and identity ------------------------------------------------------

TFiscalCommErrorKind TCeldraFiscalDevice::ClassifyCommError(const TFiscalOperationResult& AResult) {
  struct TRule {
    const char* Texts[4];  // unused places are null
    TFiscalCommErrorKind Kind;
  };
  // First rule that holds wins.
  static const TRule kRules[] = {
      {{"Error reading ping"}, TFiscalCommErrorKind::cekWrongMode},
      {{"out of paper", "hartie"}, TFiscalCommErrorKind::cekNoPaper},
      {{"Parola incorecta"}, TFiscalCommErrorKind::cekOther},
      {{"ocupata cu alta conexiune"}, TFiscalCommErrorKind::cekPortBusy},
      {{"refuzat conexiunea"}, TFiscalCommErrorKind::cekWrongMode},
      {{"portul com", "serial", "pornita", "TCP/IP"}, TFiscalCommErrorKind::cekNoConnection},
      {{"grupul dialout"}, TFiscalCommErrorKind::cekNoConnection},
  };
  const QString& message = AResult.ErrorMessage;
  for (const TRule& rule : kRules)
    for (const char* text : rule.Texts)
      if (text && message.contains(QLatin1StringView(text), Qt::CaseInsensitive)) return rule.Kind;
  return TFiscalCommErrorKind::cekWrongMode;
}

// ---- The last receipt -----------------------------------------------------------------

TFiscalOperationResult TCeldraFiscalDevice::CheckLastReceipt(const QString& AFilePath,
                                                             const TFiscalLastReceiptInfo& ABefore,
                                                             int ASalesSent,
                                                             TLastReceiptFacts& AFacts) {
  static const QString kRequest = QStringLiteral("CheckLastReceipt");
  AFacts = TLastReceiptFacts();
  return Guarded(kRequest, [&] {
    TFiscalOperationResult r = GetLastReceiptAndZNumber(AFacts.Now);
    if (!r.Success) return r;
    TFiscalStatus status;
    r = GetStatus(status);
    if (!r.Success) return r;
    AFacts.ReceiptOpen = status.HasFiscalReceiptOpen;
    // Whose the open receipt is, from its sales and amount so far.
    if (AFacts.ReceiptOpen) AFacts.OpenOwner = OwnerOfOpenCeldraReceipt(AFilePath, ABefore, ASalesSent, AFacts.Now);
    AFacts.VoidsTakeDocument = VoidsTakeDocument();
    // A file without a sale (a report, cash in or out, a non-fiscal
    // document) moves no receipt counter, nor does such a document of a
    // file beside its receipt.
    AFacts.FileIssuesNoReceipt = !AFilePath.isEmpty() && CeldraFileIssuesUncountedDocument(AFilePath);
    // Receipts closed since the send, or, with none closed, a document
    // issued since (a void that took one): the journal tells what.
    const TFiscalLastReceiptInfo& now = AFacts.Now;
    const bool documentsMoved = now.TotalDocumentCounter >= 0 && ABefore.TotalDocumentCounter >= 0 &&
                                now.TotalDocumentCounter > ABefore.TotalDocumentCounter;
    if (now.LastZReportNumber == ABefore.LastZReportNumber &&
        (now.LastReceiptNumber > ABefore.LastReceiptNumber ||
         (now.LastReceiptNumber == ABefore.LastReceiptNumber && documentsMoved)))
      JudgeFirstReceipt(AFilePath, ABefore, AFacts.Now, ASalesSent, AFacts);
    return MakeResult(true, kRequest, QString());
  });
}

TFiscalOperationResult TCeldraFiscalDevice::CancelOpenReceipt() {
  static const QString kRequest = QStringLiteral("CancelOpenReceipt");
  return Guarded(kRequest, [&] {
    QString lastError;
    for (int attempt = 0;; ++attempt) {
      TFiscalStatus status;
      const TFiscalOperationResult r = GetStatus(status);
      if (!r.Success) return r;
      if (!status.HasFiscalReceiptOpen) return MakeResult(true, kRequest, QString());
      if (attempt == 2)
        return MakeResult(false, kRequest,
                          lastError.isEmpty() ? QStringLiteral("Bonul deschis pe casa nu a putut fi anulat.")
                                              : lastError);
      // A cancel whose answer was lost may still have been carried out: the
      // next status read tells.
      QString message;
      if (!CR::CancelFiscalReceipt(message)) lastError = message;
    }
  });
}

QString TCeldraFiscalDevice::GetDeviceName() { return QStringLiteral("Celdra"); }

TFiscalDeviceKind TCeldraFiscalDevice::GetDeviceKind() { return TFiscalDeviceKind::fdkCeldra; }
