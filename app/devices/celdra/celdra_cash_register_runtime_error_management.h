#pragma once
// The catalogue of Celdra failures the operator can fix at the device (no
// paper, cable or power, wrong working mode, Z report due). An error text
// that came back from the driver library is looked up here; the first entry
// whose keywords occur in it gives the Romanian title and instruction that
// the main window shows.
#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>
#include <vector>

// One catalogue entry. ErrorTitle is its identity: no two entries of a
// catalogue have the same title, compared without regard to letter case.
class TCashRegisterError {
 public:
  TCashRegisterError() = default;
  TCashRegisterError(QStringList AKeywords, QString AErrorTitle, QString AErrorDescription);

  QStringList Keywords;
  QString ErrorTitle;
  QString ErrorDescription;

  // True when at least one keyword occurs in Msg, both upper-cased first;
  // an entry without keywords matches nothing.
  bool Matches(const QString& Msg) const;
};

// An ordered list of entries guarded by its own lock. Any thread may search
// or register.
class TCashRegisterErrorCatalogue {
 public:
  // A catalogue holding the four built-in entries, in their fixed order.
  TCashRegisterErrorCatalogue();
  TCashRegisterErrorCatalogue(const TCashRegisterErrorCatalogue&) = delete;
  TCashRegisterErrorCatalogue& operator=(const TCashRegisterErrorCatalogue&) = delete;

  // Adds the entry at the end and returns true. An entry whose title is
  // already there (case-insensitive) is dropped instead and the answer is
  // false; so is a null entry.
  bool Register(std::unique_ptr<TCashRegisterError> AEntry);

  // The first entry, in registration order, that matches AMessage; null when
  // none does (also for an empty message). The lock is held only while the
  // list is copied.
  std::shared_ptr<const TCashRegisterError> FindMatch(const QString& AMessage) const;

  // The entries in registration order.
  std::vector<std::shared_ptr<const TCashRegisterError>> Entries() const;

 private:
  mutable std::mutex FLock;
  std::vector<std::shared_ptr<const TCashRegisterError>> FEntries;
};

// The process-wide catalogue, created with its built-in entries on first use
// and kept to program end.
TCashRegisterErrorCatalogue& CashRegisterErrors();
