#pragma once
// The electronic-journal reader of the Datecs family: the three journal
// operations of the device interface (documents by document number, by Z
// range and by date), done with command 124 (search the journal by date) and
// command 125 (select, read line by line and print one journal document).
//
// A reader lives for one operation. It reaches the device only through the
// five functions it is given: ExecuteCommand, the journal date format, the
// integer reader, the connection test and the cancel test. The cancel test
// is asked at the start of every step and before every device command; a
// step that finds it true ends with "CANCELLED" and its own name.
//
// Documents the device no longer returns one by one can be rebuilt from the
// whole journal of their Z period (command 125 with document type 20, the
// "Z dump"), when RecoverMissingFromZ is set: the documents already read are
// located in the dump and a missing one is cut out between its neighbours,
// guided by the "TD:" number that ends some journal lines.
//
// Every step returns a TFiscalOperationResult whose RawRequest names the
// step and whose RawResponse gives a short account of what it found. The
// steps are public so that each can be run on its own.
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "app/devices/datecs/datecs_fiscal_device.h"
#include "app/devices/datecs/datecs_protocol.h"
#include "app/devices/datecs/datecs_transport_intf.h"
#include "app/foundation/fiscal_types.h"

// A date and time as the journal commands take it.
using TDatecsFormatJournalDateTimeFunc = std::function<QString(const QDateTime& AValue)>;
// A decimal integer from a device field (false when it does not read).
using TDatecsTryParseIntegerFunc = std::function<bool(const QString& AText, int& AValue)>;
// Whether the device is connected.
using TDatecsConnectedFunc = std::function<bool()>;

// The kind of a journal document, which names its tag in the text output.
enum class TDatecsEJDocumentKind {
  dejUnknown,
  dejEJDocument,
  dejRaportZ,
  dejBonFiscal,
  dejBonCui,
  dejBonNefiscal,
  dejBonNumerar,
};

// "datecs_document", "ej_document", "raport_z", "bon_fiscal", "bon_cui",
// "bon_nefiscal", "bon_numerar".
QString DatecsEJDocumentTag(TDatecsEJDocumentKind AKind);

// An attribute of an opening tag: a blank, the name, "=" and the value in
// double quotes, with & " < > in the value written as entities.
QString DatecsEJAttribute(const QString& AName, const QString& AValue);

// One journal document found.
struct TDatecsEJDocumentItem {
  int DocNum = 0;       // the number it is selected by (its meaning follows DocType)
  int DocType = 0;      // the document type it is selected by
  int EJDocNumber = 0;  // as the device reports them
  int RealDocType = 0;
  int ZNumber = 0;
  int RecNumber = 0;
  QString DateText;
  QDateTime SortDate;  // DateText as a date; invalid when it does not read
  TDatecsEJDocumentKind Kind = TDatecsEJDocumentKind::dejUnknown;
  QString Text;  // lines, each ended by CR LF
  bool HasText = false;
};

// The answer of a journal search (command 124).
struct TDatecsEJSearchRange {
  int RepFirstDoc = 0;
  int FirstDoc = 0;
  int RepLastDoc = 0;
  int LastDoc = 0;
};

// What the journal copy of a document tells of it as a fiscal receipt.
struct TDatecsReceiptCopy {
  bool Fiscal = false;   // a fiscal receipt: its footer is the last "Z:<z> BF:<n>" line
  bool Voided = false;   // "ANULAT" right before its footer: voided, it issued nothing
  int Z = 0;             // of the footer: the Z period
  int Receipt = 0;       // and the receipt number
  // Its one "TOTAL <amount>" line (none when there is no such line, or more
  // than one).
  std::optional<TCurrency> Total;
  // Its sale and return lines ("<name> <amount> <VAT letter A-G>"; a name
  // that is a quantity, "<q> x <price>", is the line's before it); none
  // when their order cannot be told.
  int Sales = 0;
  QStringList SaleNames;
};

// The whole journal of one Z period.
struct TDatecsZDump {
  int Z = 0;
  int FirstDoc = 0;  // global number of its first document
  QStringList Lines;
};

class TDatecsEJournalReader {
 public:
  // Limits.
  static constexpr int kMaxRangeCount = 50000;    // documents or Z numbers per operation
  static constexpr int kMaxReceiptsPerZ = 9999;   // receipt numbers within one Z
  static constexpr int kMaxDocumentReads = 5000;  // line reads per document
  static constexpr int kMaxDumpLines = 200000;    // lines of one Z dump
  static constexpr int kNeighbourLookups = 20;    // device look-ups each way

  // Document types of the journal commands.
  static constexpr int kDocAny = 0;
  static constexpr int kDocFiscalReceipt = 1;
  static constexpr int kDocZReport = 2;
  static constexpr int kDocClientReceipt = 3;
  static constexpr int kDocNonFiscal = 4;
  static constexpr int kDocCash = 5;
  static constexpr int kDocZDump = 20;

  TDatecsEJournalReader(TDatecsExecuteCommandFunc AExecuteCommand,
                        TDatecsFormatJournalDateTimeFunc AFormatJournalDateTime,
                        TDatecsTryParseIntegerFunc ATryParseInteger, TDatecsConnectedFunc AIsConnected,
                        TDatecsCancelRequestedFunc ACancelRequested);
  ~TDatecsEJournalReader();
  TDatecsEJournalReader(const TDatecsEJournalReader&) = delete;
  TDatecsEJournalReader& operator=(const TDatecsEJournalReader&) = delete;

  bool RecoverMissingFromZ() const { return FRecoverMissingFromZ; }
  void SetRecoverMissingFromZ(bool AValue) { FRecoverMissingFromZ = AValue; }

  // The three operations. They never throw: an error raised inside becomes a
  // failure named after the operation.
  TFiscalOperationResult ReportEJByZBillNum(int AStartBill, int AStopBill, bool AShouldPrint, QString& ATextOut);
  TFiscalOperationResult ReportEJByZNum(int AStartZ, int AStopZ, bool AIncludeZ, bool AIncludeFiscal,
                                        bool AIncludeNonFiscal, bool AShouldPrint, QString& ATextOut);
  TFiscalOperationResult ReportEJByDate(const QDateTime& AStartDate, const QDateTime& AStopDate, bool AIncludeZ,
                                        bool AIncludeFiscal, bool AIncludeNonFiscal, bool AShouldPrint,
                                        QString& ATextOut);

  // Helpers without state ---------------------------------------------------

  // The kind of a document read by its type: 1 bon_fiscal, 2 raport_z,
  // 3 bon_cui, 4 bon_nefiscal, 5 bon_numerar, any other ej_document.
  static TDatecsEJDocumentKind KindFromDocType(int ADocType);
  // Where the data of a search or select answer starts: 1 when it has at
  // least 7 data fields and the first, trimmed, is "0"; else 0.
  static int AnswerOffset(const TDatecsAnswer& AAnswer);
  // The line of a line read: the first data field, untrimmed, or the second
  // when there are several and the first, trimmed, is "0".
  static QString AnswerLine(const TDatecsAnswer& AAnswer);
  // The end of a document's or a dump's lines ("100003").
  static bool IsEndOfDataError(const TFiscalOperationResult& AResult);
  // The device has no such document ("-100001", "-105000", "Nu exista
  // inreg...").
  static bool IsNoRecordError(const TFiscalOperationResult& AResult);
  // "dd-mm-yy hh:nn:ss" (only the part before a second blank counts; a
  // two-digit year is 2000 + yy); false when it does not read.
  static bool TryParseJournalDateTime(const QString& AText, QDateTime& AValue);
  // The kind of a document from its text.
  static TDatecsEJDocumentKind ClassifyDocumentText(const QString& AText);
  // The eight digits of a line ending with "TD:" and eight digits; else 0.
  static int ExtractTDNumber(const QString& ALine);
  // A document's text read as a fiscal receipt, by the Datecs layout of a
  // journal copy (ReadRegisterCopy): ATextLines, the free text its file
  // sent, as sent, is set aside first and never read as a sale, the void or
  // the numbers. Where whether it was voided cannot be told (a text equal
  // to the void where the void stands), it tells its numbers only.
  static TDatecsReceiptCopy ReadReceiptCopy(const QString& AText, const QStringList& ATextLines = {});

  // Steps -------------------------------------------------------------------

  TFiscalOperationResult SearchByDate(int ADocType, const QDateTime& AStartDate, const QDateTime& AStopDate,
                                      TDatecsEJSearchRange& ARange);
  TFiscalOperationResult PrepareDocument(int ADocNum, int ADocType, TDatecsEJDocumentItem& AItem);
  // Selects the document and appends it to the list; AAdded tells whether it
  // did (not when it is missing and AIgnoreMissing is set).
  TFiscalOperationResult AddPreparedDocument(int ADocNum, int ADocType, TDatecsEJDocumentKind AKind,
                                             bool AIgnoreMissing, bool* AAdded = nullptr);
  TFiscalOperationResult ReadDocumentText(int ADocNum, int ADocType, QString& AText);
  TFiscalOperationResult PrintDocument(int ADocNum, int ADocType);
  TFiscalOperationResult GetDateForZ(int AZNumber, QDateTime& ADate);
  TFiscalOperationResult ResolveDateRangeFromZRange(int AStartZ, int AStopZ, QDateTime& AStartDate,
                                                    QDateTime& AStopDate);
  TFiscalOperationResult CollectZReportsByZRange(int AStartZ, int AStopZ);
  TFiscalOperationResult CollectFiscalReceiptsNormalByZRange(int AStartZ, int AStopZ);
  TFiscalOperationResult CollectZReportsByDate(const QDateTime& AStartDate, const QDateTime& AStopDate);
  TFiscalOperationResult CollectFiscalReceiptsNormalByDate(const QDateTime& AStartDate, const QDateTime& AStopDate);
  TFiscalOperationResult CollectGlobalDocumentsByDate(int ADocType, TDatecsEJDocumentKind AKind,
                                                      const QDateTime& AStartDate, const QDateTime& AStopDate);
  TFiscalOperationResult CollectFiscalReceiptsByDate(const QDateTime& AStartDate, const QDateTime& AStopDate);
  TFiscalOperationResult CollectRequestedByDate(const QDateTime& AStartDate, const QDateTime& AStopDate,
                                                bool AIncludeZ, bool AIncludeFiscal, bool AIncludeNonFiscal);
  TFiscalOperationResult CollectRequestedByZRange(int AStartZ, int AStopZ, bool AIncludeZ, bool AIncludeFiscal,
                                                  bool AIncludeNonFiscal);
  // By date, then Z, document number and type.
  void SortDocuments();
  // By document number.
  void SortDocumentsByDocNum();
  // Sorts (by document number when ASortByDocNum) and prints every document
  // or returns their text in tags.
  TFiscalOperationResult OutputDocuments(bool AShouldPrint, bool ASortByDocNum, QString& ATextOut);

  // Recovery from Z dumps.
  TFiscalOperationResult ReadZDump(int AZNumber, const TDatecsZDump*& ADump);
  // The nearest known document before (ADirection -1) or after (+1)
  // document ADocNum: the list first, then the device.
  bool FindNeighbourDocument(int ADocNum, int ADirection, TDatecsEJDocumentItem& AItem);
  // Rebuilds what it can of AMissing (ascending numbers); rebuilt numbers
  // leave it. RawResponse: "m (Z z)" per rebuilt document, joined by ", ".
  TFiscalOperationResult RecoverMissingDocuments(QList<int>& AMissing);
  // Rebuilds missing documents from one dump; true when it rebuilt one.
  bool RecoverFromDump(const TDatecsZDump& ADump, QList<int>& AMissing, QString& ARebuilt);

  // The documents found so far.
  std::vector<TDatecsEJDocumentItem>& Documents() { return FDocuments; }
  const std::vector<TDatecsEJDocumentItem>& Documents() const { return FDocuments; }

 private:
  TFiscalOperationResult ZBillNum(int AStartBill, int AStopBill, bool AShouldPrint, QString& ATextOut);
  TFiscalOperationResult ZNum(int AStartZ, int AStopZ, bool AIncludeZ, bool AIncludeFiscal, bool AIncludeNonFiscal,
                              bool AShouldPrint, QString& ATextOut);
  TFiscalOperationResult ByDate(const QDateTime& AStartDate, const QDateTime& AStopDate, bool AIncludeZ,
                                bool AIncludeFiscal, bool AIncludeNonFiscal, bool AShouldPrint, QString& ATextOut);
  // Runs one command after a cancel poll; a cancel (before or inside the
  // command) gives the cancelled result of AStep.
  TFiscalOperationResult Execute(const QString& AStep, int ACommand, const QStringList& AParams,
                                 TDatecsAnswer& AAnswer);
  bool Cancelled() const;
  bool ParseInt(const QString& AText, int& AValue) const;

  TDatecsExecuteCommandFunc FExecuteCommand;
  TDatecsFormatJournalDateTimeFunc FFormatJournalDateTime;
  TDatecsTryParseIntegerFunc FTryParseInteger;
  TDatecsConnectedFunc FIsConnected;
  TDatecsCancelRequestedFunc FCancelRequested;
  bool FRecoverMissingFromZ = false;
  std::map<int, std::unique_ptr<TDatecsZDump>> FZDumps;
  std::vector<TDatecsEJDocumentItem> FDocuments;
};
