#pragma once
// The report mails, written as job folders into the outbox (see
// u_email_constants.h); the sender thread sends them later. Every generator
// answers true once the job folder is complete, else false with
// AErrorMessage. They run on any thread and block only for file work.
//
// The three report generators refuse a serial number that cannot be a file
// name ("/", "\", a control character, "." or "..") before anything is
// written, and log their failures in "EmailLog.txt" (an empty serial number
// and a failed archive excepted).
#include "app/services/tax_export/xml_export_archive.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>

// Writes the job folder "OutBox/<ARelativeFolderName>": the guard file
// first, then the attachments (full paths of existing files) copied into
// "Attachments", then "body.txt", "subject.txt" and "destination.txt" (the
// addresses trimmed, empty ones left out, CR LF between them), the guard
// file deleted last. An existing job folder of that name is reused.
bool GenerateEmail(const QString& ARelativeFolderName, const QString& ASubject,
                   const QString& ABody, const QStringList& ADestinations,
                   const QStringList& AAttachments, QString& AErrorMessage);

// The daily Z report to the daily recipients: job "Z_<serial>_<z>", subject
// "Raport Z <z> - <serial>", the text as the body and as the attachment
// "Z_<z>_<serial>.txt".
bool GenerateZMail(const QString& ASerial, int AZNumber, const QString& AZText,
                   QString& AErrorMessage);

// The mail of a finished export: the export's archive (made here) and the
// A4200 declaration when there is one. Automatic: to the monthly
// recipients, with the notice of an automatic mail; otherwise to
// ADestinations, in a job whose name ends with the time "yyyymmdd_hhnnss".
bool GenerateXMLMail(const QString& ASerial, IXmlExportArchive& AExporter,
                     const QString& AA4200PdfPath, const QString& AA4200Error,
                     const QStringList& ADestinations, bool AAutomatic, QString& AErrorMessage);

// The monthly mail of a month without Z reports, to the monthly recipients.
bool GenerateXMLNoZMail(const QString& ASerial, int AMonth, int AYear, QString& AErrorMessage);

// The clock of the manual export mail's folder name (local time); an empty
// function goes back to the system clock.
void SetEmailGeneratorClock(std::function<QDateTime()> AClock);
