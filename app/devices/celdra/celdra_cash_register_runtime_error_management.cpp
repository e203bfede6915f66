#include "app/devices/celdra/celdra_cash_register_runtime_error_management.h"

#include <utility>

TCashRegisterError::TCashRegisterError(QStringList AKeywords, QString AErrorTitle,
                                       QString AErrorDescription)
    : Keywords(std::move(AKeywords)),
      ErrorTitle(std::move(AErrorTitle)),
      ErrorDescription(std::move(AErrorDescription)) {}

bool TCashRegisterError::Matches(const QString& Msg) const {
  const QString upper = Msg.toUpper();
  for (const QString& keyword : Keywords) {
    if (keyword.isEmpty()) continue;
    if (upper.contains(keyword.toUpper())) return true;
  }
  return false;
}

TCashRegisterErrorCatalogue::TCashRegisterErrorCatalogue() {
  Register(std::make_unique<TCashRegisterError>(
      QStringList{QStringLiteral("paper"), QStringLiteral("hartie")},
      QStringLiteral("Lipsă hârtie"),
      QStringLiteral("Casa de marcat nu mai are hârtie, înlocuiți rola și apăsați tasta CL")));
  Register(std::make_unique<TCashRegisterError>(
      QStringList{QStringLiteral("portul serial a esuat"), QStringLiteral("cablul"),
                  QStringLiteral("pornita"), QStringLiteral("eroare interna")},
      QStringLiteral("Eroare fizică de comunicare, casă închisă sau deconectată"),
      QStringLiteral("Verificați dacă casa de marcat este pornită și dacă este conectată la PC")));
  Register(std::make_unique<TCashRegisterError>(
      QStringList{QStringLiteral("reading ping result"), QStringLiteral("REG OPER")},
      QStringLiteral("Eroare de comunicare, casa este in REG OPER?"),
      QStringLiteral("Casa de marcat trebuie sa fie in mod REG OPER.")));
  Register(std::make_unique<TCashRegisterError>(
      QStringList{QStringLiteral("Blocking after 24 hours")}, QStringLiteral("Raport Z necesar"),
      QStringLiteral("Blocare 24 de ore de la prima vanzare pe Z curent\r\n"
                     "    (Trebuie listat raportul Z)")));
}

bool TCashRegisterErrorCatalogue::Register(std::unique_ptr<TCashRegisterError> AEntry) {
  if (!AEntry) return false;
  std::lock_guard guard(FLock);
  for (const auto& entry : FEntries) {
    if (entry->ErrorTitle.compare(AEntry->ErrorTitle, Qt::CaseInsensitive) == 0) return false;
  }
  FEntries.push_back(std::shared_ptr<const TCashRegisterError>(std::move(AEntry)));
  return true;
}

std::shared_ptr<const TCashRegisterError> TCashRegisterErrorCatalogue::FindMatch(
    const QString& AMessage) const {
  const auto entries = Entries();
  for (const auto& entry : entries) {
    if (entry->Matches(AMessage)) return entry;
  }
  return nullptr;
}

std::vector<std::shared_ptr<const TCashRegisterError>> TCashRegisterErrorCatalogue::Entries()
    const {
  std::lock_guard guard(FLock);
  return FEntries;
}

TCashRegisterErrorCatalogue& CashRegisterErrors() {
  // Never destroyed: threads still running at program exit may search it.
  static auto* const catalogue = new TCashRegisterErrorCatalogue();
  return *catalogue;
}
