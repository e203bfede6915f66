#pragma once
// The two sides of a Celdra receipt the program compares after a receipt
// file was sent: the file as the driver library sends it, and a fiscal
// receipt as the device's electronic journal shows it.
#include <QString>

#include <array>

#include "app/foundation/fiscal_device_intf.h"

// The figures of a receipt file (caret or comma-template lines, as the
// library decodes them): the sales count and amount after each sale,
// correction or subtotal with a discount or markup, in the order the
// library sends them, and the sale lines' names as the device prints them.
// Read with the program's receipt-line reader and caret converter; the
// amounts as the library reckons them: a line's value is its price times
// its quantity rounded to the ban, its own discount or markup a percent of
// that value or an amount; a correction is a sale taken back. False, with
// the reason, when the file cannot be read, holds no sale, or has a line
// the library would refuse before sending anything (no figures then).
// Its free-text lines (TextLines) as the device prints them. With
// AOnlyGroupsAToE, whether every sale and correction is in VAT group A to E
// (by letter or digit; a percentage the device maps is not).
bool CeldraReceiptFileFigures(const QString& AFilePath, TReceiptFileFigures& AFigures,
                              QString& AErrorMessage, bool* AOnlyGroupsAToE = nullptr);

// Whether the program reckons the figures of these receipt lines (read as
// CeldraReceiptFileFigures reads a file's) exactly: every price, quantity
// and amount, each sale's price times its quantity, its discount or markup,
// and the receipt's sums within the money type. False, naming the first
// line past it ("Linia <n> | <line>", CR LF, why), when one is. A line
// refused for anything else is the library's to refuse as it prints.
bool CeldraReceiptFiguresReckoned(const QStringList& ALines, QString& AErrorMessage);

// The most the first ASalesSent sales of the receipt file (-1: every one)
// can have put in each of VAT groups A to E, with what was sent with them
// (their own discounts and markups, subtotals up to the next sale): each
// sale's value with its own markup, and a subtotal's markup in every group;
// a correction adds nothing. False (nothing told) when the file cannot be
// read or a sale of it is in another group (F, or a percentage the library
// maps through the device's rates).
bool CeldraSentGroupCeilings(const QString& AFilePath, int ASalesSent, std::array<TCurrency, 5>& ACeilings);

// Whether the receipt file issues a document that no receipt counter tells
// (cash in or out, a report), or holds no sale at all (a non-fiscal text):
// whether that was carried out cannot be read on the device. False when
// the file cannot be read.
bool CeldraFileIssuesUncountedDocument(const QString& AFilePath);

// A fiscal receipt as a journal selection reads it back (the text of its
// document, as GetDocumentCopy gives it), by the Celdra layout of a journal
// copy (ReadRegisterCopy): AFileTextLines, the free-text lines of the file
// sent (its TextLines), are set aside first and are never a sale, a
// discount, the void or the number. Of the register's own lines: its total
// (the one "TOTAL" line), its sale lines (name, amount and VAT group;
// corrections with a negative amount), its receipt number (the footer, the
// last "BON FISCAL: n" line) and whether it says it was voided (a line that
// is "ANULAT" or "BON ANULAT" and nothing else, right before the footer or
// last: a sale's name may hold the word). The sale lines count only when,
// with the discount and markup lines between them, they add up to every
// "SUBTOTAL" and to the total: a text of another layout leaves them unread
// (Sales -1, no names), so a line taken for a sale that is none never makes
// a receipt another's. A receipt voided before its total tells the sale
// lines it held and their amount so far (unread when a subtotal does not
// add up). Sales whose order cannot be told (a file's text equal to a sale
// line) are unread; where whether it was voided cannot be told (a file's
// text equal to the void where the void stands), nothing is read but its
// number.
struct TCeldraJournalReceipt {
  TClosedReceiptRead Read;
  int Number = -1;  // -1: not read
  bool Voided = false;
};
TCeldraJournalReceipt ReadCeldraJournalReceipt(const QString& ACopyText,
                                               const QStringList& AFileTextLines = {});
