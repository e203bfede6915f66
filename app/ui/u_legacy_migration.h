#pragma once
// Takes over the settings of an older Datecs or Daisy fiscal driver once.
//
// Another tool places "migrare.ini" next to the program with section
// "Migrare": "Sursa" ("Datecs" or "Daisy", any case), "Setari" (the path of
// the older driver's ini file), "Folder" (its folder, for the default scan
// folder) and "Nesigur" ("1" when both older drivers were installed). This
// program writes only "Stare" ("Facut", "Ignorat" or "Eroare"), "Eroare" and
// "Data" ("yyyy-mm-dd hh:nn:ss"); once "Stare" is set nothing runs again.
//
// The older file is read as Windows-1250, section "FISCALnet"; "settings.ini"
// is written once, through the program's ini store (mode 0600: it may now
// hold the SMTP password). It runs before the settings store loads
// "settings.ini". The SMTP password never appears in a note.
#include <QString>
#include <QStringList>

class TIniImage;

// AAppFolder: the program's folder (with or without a trailing "/").
// True only when the settings were taken over now; AMessage is then the text
// for the user, otherwise empty. Every step appends one note to ALog.
// Never raises.
bool RunLegacyMigration(const QString& AAppFolder, QString& AMessage, QStringList& ALog);

// True when "settings.ini" already names a connection: a non-empty General
// "SerialComPort", "TCPIP" or "CeldraTCPIP".
bool HasConnectionSettings(const QString& ASettingsFile);

// Writes the older driver's settings into ASettingsFile. Raises
// std::runtime_error with the message of a missing file or section.
void ImportLegacySettings(const QString& AOldFile, const QString& ASettingsFile, const QString& ASource,
                          QStringList& ALog, const QString& AFolder);

// The older driver's ini file as this program reads it (Windows-1250 text).
TIniImage ReadLegacyIni(const QString& AFile);
