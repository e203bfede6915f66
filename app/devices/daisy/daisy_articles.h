#pragma once
// The Daisy register's units, departments and articles (PLUs), cached so
// that each sale line maps to a department and a PLU.
//
// A Daisy register sells only programmed articles, each bound to a
// department, and each department to a VAT group and a unit of measure. The
// register is expected to be set up so that department number =
// (unit - 1) x 5 + the position of the VAT group in "ABCD " (the blank
// exempt group is 5); that department is read first, and all 99 only when
// the guess misses (at most once per load). A new article name is
// programmed on the register as the next free PLU, at price 1.00 (every
// sale sends its own price).
//
// Keys: department = group character, "|", unit number; article =
// NormalizeName(name), "|", department number.
//
// Every command goes through the execute function (the device's command
// road with the status check on). Used only under the device lock, by one
// thread at a time; the object has no lock of its own.
#include <QChar>
#include <QMap>
#include <QString>

#include <cstdint>
#include <functional>

#include "app/devices/daisy/daisy_protocol.h"
#include "app/foundation/fiscal_types.h"

// The VAT groups by position: A = 1 … D = 4, the blank exempt group = 5.
// The group at a position (' ' for one out of range), the position of a
// group (0 for any other character), and its name in messages ("scutit"
// for the blank group).
QChar DaisyVatGroupAt(int APosition);
int DaisyVatGroupIndex(QChar AGroup);
QString DaisyVatGroupName(QChar AGroup);

// One command to the register: its number and data in, the result and the
// answer out.
using TDaisyExecuteFunc = std::function<TFiscalOperationResult(
    std::uint8_t ACommand, const QString& AData, TDaisyAnswer& AAnswer)>;

class TDaisyArticles {
 public:
  static constexpr int kDefaultPluCapacity = 30000;
  // More article records than any register holds: a register that keeps
  // answering (one record again and again) is stopped here at the latest.
  static constexpr int kMaxPluRecords = 100000;

  explicit TDaisyArticles(TDaisyExecuteFunc AExecute);

  // Forgets everything read; the capacity stays.
  void Invalidate();
  // Reads the capacity (128, field 16; a failure is ignored), the units
  // (196 "R1".."R10") and the articles (107 "F", then "N" until an answer
  // that is not a record). Departments are read later, as needed.
  bool Load(QString& AErrorMessage);

  // Romanian diacritics folded, upper case, runs of characters of code 32
  // or less as one blank, trimmed, at most 30 characters.
  static QString NormalizeName(const QString& AName);

  // The department of a VAT group ("A".."D" or blank) and a unit text.
  bool ResolveDepartment(QChar AVatGroup, const QString& AUnitText, int& ADepartment,
                         QString& AErrorMessage);
  // The PLU of an article name in a department; a name the register does
  // not know yet is programmed (AProgrammed) as the highest PLU + 1. A
  // programming refused, or without a known outcome, forgets everything
  // read.
  bool ResolvePlu(const QString& AName, int ADepartment, QChar AVatGroup, int& APlu,
                  bool& AProgrammed, QString& AErrorMessage);

  // The unit number of a unit text: folded, upper case, without "." and
  // trimmed; else its first three characters; else "BUC"; else 1.
  int UnitNumber(const QString& AUnitText) const;

  bool Loaded() const { return FLoaded; }
  std::int64_t LoadMilliseconds() const { return FLoadMilliseconds; }
  int PluCount() const { return FPluCount; }
  int MaxPlu() const { return FMaxPlu; }
  int PluCapacity() const { return FPluCapacity; }
  int Duplicates() const { return FDuplicates; }
  bool AllDepartmentsRead() const { return FAllDepartmentsRead; }
  // Whether the last command the cache sent failed (its error code beside
  // it): a failed load or resolution tells by it whether the register could
  // not be heard or refused.
  bool LastCommandFailed() const { return FLastCommandFailed; }
  const QString& LastErrorCode() const { return FLastErrorCode; }
  // The last command failed refused "not permitted in the current state"
  // (the status bit, not a syntax error, a password or an error number),
  // and the register's words of its refusal.
  bool LastRefusedNotPermitted() const { return FLastNotPermitted; }
  const QString& LastRefusalWords() const { return FLastRefusalWords; }

 private:
  bool LoadUnits(QString& AErrorMessage);
  bool LoadPlus(QString& AErrorMessage);
  // False only when the command failed; AValid tells whether the answer
  // describes a department (one group character and a unit above 0).
  bool ReadDepartment(int ANumber, QChar& AVatGroup, QString& AErrorMessage, bool& AValid,
                      int& AUnit);
  bool ReadAllDepartments(QString& AErrorMessage);
  static QString DepartmentKey(QChar AVatGroup, int AUnit);
  static QString PluKey(const QString& AName, int ADepartment);

  // One command through FExecute, its failure kept.
  TFiscalOperationResult Execute(std::uint8_t ACommand, const QString& AData, TDaisyAnswer& AAnswer);

  TDaisyExecuteFunc FExecute;
  bool FLastCommandFailed = false;
  QString FLastErrorCode;
  bool FLastNotPermitted = false;
  QString FLastRefusalWords;
  bool FLoaded = false;
  std::int64_t FLoadMilliseconds = 0;
  QMap<QString, int> FUnits;
  QMap<QString, int> FDepartments;
  bool FAllDepartmentsRead = false;
  QMap<QString, int> FPlus;
  int FPluCount = 0;
  int FMaxPlu = 0;
  int FPluCapacity = kDefaultPluCapacity;
  int FDuplicates = 0;
};
