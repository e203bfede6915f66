#pragma once
// The structured receipt of the local HTTP API (a print request with
// "syntax" "vornak") turned into FPrint receipt lines, the same lines that
// receipt files in the scan folder carry. The API speaks integers only:
// money in bani, quantities in thousandths, percentages in hundredths of a
// percent; they become decimal texts with "." whatever the locale, made by
// integer arithmetic so every allowed value is written exactly. Conversion
// checks as it goes and stops at the first problem with an English message
// that names the member.
//
// Every text of an item, the department included, goes through CleanText,
// so that no ";" shifts the fields of its line and no line break starts a
// receipt line of its own.
#include "app/services/http_api/u_vornak_api_json.h"

#include <QString>
#include <QStringList>

#include <cstdint>

// The member's text: a JSON string's content, a number's or a Boolean's
// text, trimmed; empty when the member is missing, null, an object or an
// array.
QString GetText(const TApiJson& AObject, const char* AName);

// Every ";" becomes ",", every carriage return and line feed a blank, then
// the text is trimmed.
QString CleanText(const QString& AText);

// True when the member is a JSON number, or a JSON string that reads
// (trimmed, "." as decimal separator) as a number, whose absolute value is
// below 10^15 and which is whole (1050 and 1050.0 pass, 10.5 does not).
bool TryGetInteger(const TApiJson& AObject, const char* AName, std::int64_t& AValue);

// Bani as lei with two decimals (250 gives "2.50", -1 gives "-0.01");
// thousandths with three (350 gives "0.350"); hundredths of a percent with
// two (1000 gives "10.00").
QString MoneyText(std::int64_t ABani);
QString QuantityText(std::int64_t AThousandths);
QString PercentText(std::int64_t AHundredths);

// The request's lines: at most one "K", then "P" lines, then for each item
// its "S" line and its "C" line, then the "T" lines. False with the refusal
// in AError (and no lines) at the first problem.
bool ConvertApiReceipt(const TApiJson& ARequest, QStringList& ALines, QString& AError);
