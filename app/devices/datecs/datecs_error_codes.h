#pragma once
// The built-in table of Datecs device error codes with Romanian texts, and
// the two message forms built from a code.
//
// The device is asked for the text of a code first (command 100); this table
// is the fallback. Rows are in descending order of code, codes unique.
#include <QString>

#include <cstdint>
#include <vector>

struct TDatecsErrorCode {
  std::int32_t Code = 0;
  QString Text;
};

// The 444 rows.
const std::vector<TDatecsErrorCode>& DatecsErrorTable();

// The text of the code, empty when the table has no such row (0 and -1
// included).
QString DatecsErrorText(std::int32_t ACode);

// "Datecs Error Code (<code>): <text>", or "Datecs Error Code (<code>)" when
// the text is empty. The code as the device sent it.
QString DatecsErrorCodeMessage(const QString& ACode, const QString& AText = QString());

// Whether an error code is a number the device sent (its own refusal), as
// opposed to a word of the driver ("NO_RESPONSE", "NO_CONNECTION"...).
bool IsDatecsErrorNumber(const QString& ACode);
