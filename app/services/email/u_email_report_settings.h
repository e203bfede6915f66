#pragma once
// The report recipients and the SMTP settings of the report mailer, kept in
// "settings.ini": section "General" (EmailCount, EMAILSUBJECT), one section
// "Email<n>" per recipient and section "SMTP". One shared manager, made on
// first use, holds them for the whole program.
//
// The manager has one lock. Load, Save, the active-address lists and the
// copy of the SMTP settings take it; editors reach the live recipient list
// only through TEmailReportItemsAccess, which holds it for as long as it
// lives, so a background reader never meets a half-edited list. The lock is
// re-entrant: an editor may call Add and Persist while it holds the list.
//
// The SMTP password stays in the file (mode 0600, as every file the settings
// store writes); it is never logged and never part of an error text.
#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>
#include <vector>

// One recipient.
struct TEmailReportItem {
  QString Address;
  bool Active = true;          // receives anything at all
  bool DailyZReport = false;   // receives every new Z report
  bool XMLEndOfMonth = false;  // receives the monthly export
};

// The own mail server of the report mailer.
struct TSMTPSettings {
  bool UseOwnServer = false;  // false: the built-in account
  QString Server;
  int Port = 587;
  QString UserName;  // login, also the sender address
  QString Password;
};

// The list owns its items; their addresses stay put while the list grows.
using TEmailReportItemList = std::vector<std::unique_ptr<TEmailReportItem>>;

class TEmailReportManager;

// The live recipient list with the manager's lock held.
class TEmailReportItemsAccess {
 public:
  TEmailReportItemList& Items() { return *FItems; }
  TEmailReportItemList* operator->() { return FItems; }
  TEmailReportItemList& operator*() { return *FItems; }

 private:
  friend class TEmailReportManager;
  TEmailReportItemsAccess(std::recursive_mutex& ALock, TEmailReportItemList& AItems)
      : FGuard(ALock), FItems(&AItems) {}

  std::unique_lock<std::recursive_mutex> FGuard;
  TEmailReportItemList* FItems;
};

class TEmailReportManager {
 public:
  // The manager of one settings file (the shared one uses SettingsFilePath
  // at its creation). Nothing is read until Load.
  explicit TEmailReportManager(const QString& ASettingsFile);
  TEmailReportManager(const TEmailReportManager&) = delete;
  TEmailReportManager& operator=(const TEmailReportManager&) = delete;

  // Replaces the list and the SMTP settings with what the file holds. A
  // missing file gives no recipients and the defaults; a file that cannot
  // be read raises EOSError and changes nothing.
  void Load();
  // Writes the recipients, EmailCount, EMAILSUBJECT and section "SMTP" in
  // one atomic edit of the file; every other key and section stays as it
  // is. A failure raises the error of UpdateIniFile.
  void Save();
  // Appends a recipient (active, no reports); not saved. The item belongs
  // to the list: edit it while holding Items().
  TEmailReportItem& AddEmail(const QString& AAddress);
  // Addresses of active recipients of the daily Z report / the monthly
  // export with a non-empty address, in list order, repeats kept.
  QStringList GetActiveDailyZEmails() const;
  QStringList GetActiveMonthlyXMLEmails() const;

  TEmailReportItemsAccess Items();
  TSMTPSettings SMTPSettings() const;
  QString SubjectPrefix() const;
  QString SettingsFile() const { return FSettingsFile; }

  // The shared manager, made (and loaded) by the first of these calls.
  static void Reload();
  static void Persist();
  static TEmailReportItem& Add(const QString& AAddress);
  static QStringList ActiveDailyZEmails();
  static QStringList ActiveMonthlyXMLEmails();
  // Frees the shared manager; the next use makes a new one.
  static void FinalizeManager();

 private:
  const QString FSettingsFile;
  mutable std::recursive_mutex FLock;
  TEmailReportItemList FItems;
  TSMTPSettings FSMTP;
  QString FSubjectPrefix;
};

// The shared manager. A settings file that cannot be read when it is made
// is logged; the manager then starts empty.
TEmailReportManager& EmailReportManager();
// Its live recipient list, locked while the result lives.
TEmailReportItemsAccess EmailReportItems();
// A copy of its SMTP settings.
TSMTPSettings EmailSMTPSettings();
