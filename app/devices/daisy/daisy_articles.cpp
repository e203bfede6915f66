#include "app/devices/daisy/daisy_articles.h"
#include "app/devices/daisy/daisy_status.h"

#include <QElapsedTimer>

#include <algorithm>
#include <utility>

#include "app/foundation/u_com_helpers.h"

namespace {

constexpr int kUnitSlots = 10;
constexpr int kDepartments = 99;
constexpr int kMaxNameLength = 30;
// The register's constants: field 16 is the article capacity.
constexpr std::uint8_t kConstantsCommand = 128;
constexpr int kCapacityField = 16;
constexpr std::uint8_t kUnitCommand = 196;
constexpr std::uint8_t kArticleCommand = 107;
constexpr std::uint8_t kDepartmentCommand = 131;
const QString kGroups = QStringLiteral("ABCD ");

bool StartsWithRecordMark(const QString& AData) {
  return AData.startsWith(QLatin1String("P,"), Qt::CaseInsensitive);
}

// "P,<n>,<text>…": the text after the first comma from the third
// character on.
QString AfterNumberField(const QString& AData) {
  const qsizetype comma = AData.indexOf(QLatin1Char(','), 2);
  return comma < 0 ? QString() : AData.mid(comma + 1);
}

}  // namespace

QChar DaisyVatGroupAt(int APosition) {
  return APosition >= 1 && APosition <= kGroups.size() ? kGroups.at(APosition - 1)
                                                        : QLatin1Char(' ');
}

int DaisyVatGroupIndex(QChar AGroup) { return static_cast<int>(kGroups.indexOf(AGroup)) + 1; }

QString DaisyVatGroupName(QChar AGroup) {
  return AGroup == QLatin1Char(' ') ? QStringLiteral("scutit") : QString(AGroup);
}

TDaisyArticles::TDaisyArticles(TDaisyExecuteFunc AExecute) : FExecute(std::move(AExecute)) {}

TFiscalOperationResult TDaisyArticles::Execute(std::uint8_t ACommand, const QString& AData,
                                               TDaisyAnswer& AAnswer) {
  TFiscalOperationResult result = FExecute(ACommand, AData, AAnswer);
  FLastCommandFailed = !result.Success;
  FLastErrorCode = result.Success ? QString() : result.ErrorCode;
  const TDaisyStatus status = ParseDaisyStatus(AAnswer.StatusBytes);
  FLastNotPermitted = !result.Success && status.CommandNotPermitted;
  FLastRefusalWords = result.Success ? QString() : status.CommandErrorText();
  return result;
}

void TDaisyArticles::Invalidate() {
  FLoaded = false;
  FAllDepartmentsRead = false;
  FUnits.clear();
  FDepartments.clear();
  FPlus.clear();
  FPluCount = 0;
  FMaxPlu = 0;
  FDuplicates = 0;
}

QString TDaisyArticles::NormalizeName(const QString& AName) {
  const QString upper = FoldDiacritics(AName).toUpper();
  QString out;
  out.reserve(upper.size());
  bool blank = false;
  for (QChar c : upper) {
    if (c.unicode() <= 32) {
      blank = !out.isEmpty();  // blanks at the start are dropped
      continue;
    }
    if (blank) out += QLatin1Char(' ');
    blank = false;
    out += c;
  }
  if (out.size() > kMaxNameLength) {
    out.truncate(kMaxNameLength);
    while (out.endsWith(QLatin1Char(' '))) out.chop(1);
  }
  return out;
}

QString TDaisyArticles::DepartmentKey(QChar AVatGroup, int AUnit) {
  return QString(AVatGroup) + QLatin1Char('|') + QString::number(AUnit);
}

QString TDaisyArticles::PluKey(const QString& AName, int ADepartment) {
  return NormalizeName(AName) + QLatin1Char('|') + QString::number(ADepartment);
}

// ---------------------------------------------------------------------------
// Loading
// ---------------------------------------------------------------------------

bool TDaisyArticles::Load(QString& AErrorMessage) {
  AErrorMessage.clear();
  Invalidate();
  QElapsedTimer watch;  // monotonic
  watch.start();
  FPluCapacity = kDefaultPluCapacity;

  TDaisyAnswer answer;
  if (Execute(kConstantsCommand, QString(), answer).Success) {
    const QStringList fields = answer.Fields();
    if (fields.size() > kCapacityField) {
      int capacity = 0;
      FPluCapacity = TryParseDaisyInt(fields[kCapacityField], capacity) ? capacity : kDefaultPluCapacity;
    }
  }

  FLoaded = LoadUnits(AErrorMessage) && LoadPlus(AErrorMessage);
  FLoadMilliseconds = watch.elapsed();
  return FLoaded;
}

bool TDaisyArticles::LoadUnits(QString& AErrorMessage) {
  FUnits.clear();
  for (int n = 1; n <= kUnitSlots; ++n) {
    TDaisyAnswer answer;
    const TFiscalOperationResult result =
        Execute(kUnitCommand, QStringLiteral("R%1").arg(n), answer);
    if (!result.Success) {
      AErrorMessage = QStringLiteral("Citire unitate de măsură %1: ").arg(n) + result.ErrorMessage;
      return false;
    }
    if (!StartsWithRecordMark(answer.Data)) continue;  // slot not used
    QString name = AfterNumberField(answer.Data);
    if (const qsizetype tab = name.indexOf(QLatin1Char('\t')); tab >= 0) name.truncate(tab);
    name = TrimLow(name).toUpper();
    if (!name.isEmpty() && !FUnits.contains(name)) FUnits.insert(name, n);
  }
  return true;
}

bool TDaisyArticles::LoadPlus(QString& AErrorMessage) {
  FPlus.clear();
  FPluCount = 0;
  FMaxPlu = 0;
  FDuplicates = 0;
  // No more records than the register says it can hold (its capacity, or
  // the default when it gives none), and never more than the fixed bound.
  const int maxRecords =
      std::clamp(FPluCapacity > 0 ? FPluCapacity : kDefaultPluCapacity, 1, kMaxPluRecords);
  int records = 0;
  QString request = QStringLiteral("F");
  for (;; request = QStringLiteral("N")) {
    TDaisyAnswer answer;
    const TFiscalOperationResult result = Execute(kArticleCommand, request, answer);
    if (!result.Success) {
      AErrorMessage = QStringLiteral("Citire articole (PLU) din casă: ") + result.ErrorMessage;
      return false;
    }
    const QString& data = answer.Data;
    if (!StartsWithRecordMark(data)) return true;  // past the last article
    if (++records > maxRecords) {
      AErrorMessage = QStringLiteral("Citire articole (PLU) din casă: casa a trimis mai mult de %1 "
                                     "articole, cât poate ține; citirea a fost oprită.")
                          .arg(maxRecords);
      return false;
    }

    // "P,<plu>,…,…,…,…,…,<name>" LF "…,<department>…": the name follows
    // the 7th comma. A record that does not fit is skipped.
    const qsizetype lineFeed = data.indexOf(QLatin1Char('\n'));
    if (lineFeed < 0) continue;
    const QString head = data.left(lineFeed);
    qsizetype seventh = -1;
    for (int i = 0; i < 7; ++i) {
      seventh = head.indexOf(QLatin1Char(','), seventh + 1);
      if (seventh < 0) break;
    }
    if (seventh < 0) continue;
    const QString name = head.mid(seventh + 1);
    const QStringList numbers = head.left(seventh + 1).split(QLatin1Char(','));
    const QStringList tail = data.mid(lineFeed + 1).split(QLatin1Char(','));
    int plu = 0;
    int department = 0;
    if (numbers.size() < 2 || tail.size() < 2 || !TryParseDaisyInt(numbers[1], plu) ||
        !TryParseDaisyInt(tail[1], department))
      continue;

    ++FPluCount;
    FMaxPlu = std::max(FMaxPlu, plu);
    const QString key = PluKey(name, department);
    if (FPlus.contains(key))
      ++FDuplicates;  // the first PLU keeps the name
    else
      FPlus.insert(key, plu);
  }
}

// ---------------------------------------------------------------------------
// Units and departments
// ---------------------------------------------------------------------------

int TDaisyArticles::UnitNumber(const QString& AUnitText) const {
  const QString text = TrimLow(FoldDiacritics(AUnitText).toUpper().remove(QLatin1Char('.')));
  if (const auto it = FUnits.constFind(text); it != FUnits.constEnd()) return it.value();
  if (const auto it = FUnits.constFind(TrimLow(text.left(3))); it != FUnits.constEnd())
    return it.value();
  if (const auto it = FUnits.constFind(QStringLiteral("BUC")); it != FUnits.constEnd())
    return it.value();
  return 1;
}

bool TDaisyArticles::ReadDepartment(int ANumber, QChar& AVatGroup, QString& AErrorMessage,
                                    bool& AValid, int& AUnit) {
  AVatGroup = QChar(0);
  AUnit = 0;
  AValid = false;
  TDaisyAnswer answer;
  const TFiscalOperationResult result =
      Execute(kDepartmentCommand, QStringLiteral("R%1").arg(ANumber), answer);
  if (!result.Success) {
    AErrorMessage = QStringLiteral("Citire departament %1: ").arg(ANumber) + result.ErrorMessage;
    return false;
  }
  const QString& data = answer.Data;
  const qsizetype lineFeed = data.indexOf(QLatin1Char('\n'));
  if (!StartsWithRecordMark(data) || lineFeed < 0) return true;
  // After the line feed: group, price, quantity, turnover, …, unit (7).
  const QStringList fields = data.mid(lineFeed + 1).split(QLatin1Char(','));
  if (fields.size() <= 7 || fields[0].size() != 1) return true;
  AVatGroup = fields[0].at(0);
  TryParseDaisyInt(fields[7], AUnit);
  AValid = AUnit > 0;
  return true;
}

bool TDaisyArticles::ReadAllDepartments(QString& AErrorMessage) {
  for (int n = 1; n <= kDepartments; ++n) {
    QChar group;
    bool valid = false;
    int unit = 0;
    if (!ReadDepartment(n, group, AErrorMessage, valid, unit)) return false;
    if (!valid) continue;
    const QString key = DepartmentKey(group, unit);
    if (!FDepartments.contains(key)) FDepartments.insert(key, n);  // the lowest number wins
  }
  FAllDepartmentsRead = true;
  return true;
}

bool TDaisyArticles::ResolveDepartment(QChar AVatGroup, const QString& AUnitText,
                                       int& ADepartment, QString& AErrorMessage) {
  ADepartment = 0;
  AErrorMessage.clear();
  const int unit = UnitNumber(AUnitText);
  const QString key = DepartmentKey(AVatGroup, unit);
  if (const auto it = FDepartments.constFind(key); it != FDepartments.constEnd()) {
    ADepartment = it.value();
    return true;
  }
  if (!FAllDepartmentsRead) {
    const int slot = DaisyVatGroupIndex(AVatGroup);
    const int guess = slot + (unit - 1) * 5;
    bool found = false;
    if (slot > 0 && guess > 0 && guess < 100) {
      QChar group;
      bool valid = false;
      int guessUnit = 0;
      if (!ReadDepartment(guess, group, AErrorMessage, valid, guessUnit)) return false;
      if (valid && group == AVatGroup && guessUnit == unit) {
        FDepartments.insert(key, guess);
        ADepartment = guess;
        found = true;
      }
    }
    if (found) return true;
    if (!ReadAllDepartments(AErrorMessage)) return false;
    if (const auto it = FDepartments.constFind(key); it != FDepartments.constEnd()) {
      ADepartment = it.value();
      return true;
    }
  }
  AErrorMessage = QStringLiteral(
                      "Casa de marcat nu are departament pentru cota %1 și unitatea de măsură %2 "
                      "(casa nu este configurată pentru Vornak).")
                      .arg(DaisyVatGroupName(AVatGroup), AUnitText);
  return false;
}

// ---------------------------------------------------------------------------
// Articles
// ---------------------------------------------------------------------------

bool TDaisyArticles::ResolvePlu(const QString& AName, int ADepartment, QChar AVatGroup,
                                int& APlu, bool& AProgrammed, QString& AErrorMessage) {
  APlu = 0;
  AProgrammed = false;
  AErrorMessage.clear();
  const QString name = NormalizeName(AName);
  if (name.isEmpty()) {
    AErrorMessage = QStringLiteral("Denumirea articolului este goală.");
    return false;
  }
  const QString key = PluKey(name, ADepartment);
  if (const auto it = FPlus.constFind(key); it != FPlus.constEnd()) {
    APlu = it.value();
    return true;
  }
  const int next = FMaxPlu + 1;
  if (FPluCapacity < next) {
    AErrorMessage = QStringLiteral("Memoria de articole a casei este plină (%1 PLU-uri).").arg(FPluCapacity);
    return false;
  }
  const QString data = QLatin1Char('P') + QString(AVatGroup) + QString::number(next) +
                       QStringLiteral(",1.00,") + name + QLatin1Char('\n') + QLatin1Char(',') +
                       QString::number(ADepartment);
  TDaisyAnswer answer;
  const TFiscalOperationResult result = Execute(kArticleCommand, data, answer);
  // Without a known outcome, or refused, the register may hold articles the
  // cache does not know (this one among them): the next resolution reads
  // them again.
  if (!result.Success) {
    AErrorMessage = QStringLiteral("Programare articol \"") + name + QStringLiteral("\": ") +
                    result.ErrorMessage;
    Invalidate();
    return false;
  }
  if (!answer.Data.startsWith(QLatin1Char('P'), Qt::CaseInsensitive)) {
    AErrorMessage = QStringLiteral("Casa a refuzat programarea articolului \"%1\" ca PLU %2 (răspuns \"%3\").")
                        .arg(name, QString::number(next), answer.Data);
    Invalidate();
    return false;
  }
  FPlus.insert(key, next);
  FMaxPlu = next;
  ++FPluCount;
  APlu = next;
  AProgrammed = true;
  return true;
}
