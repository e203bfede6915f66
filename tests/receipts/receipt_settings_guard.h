#pragma once
// Puts back, when it goes, every setting the receipt tests may change.
#include <cstring>

#include "driver/link/cfg.h"

namespace testreceipts {

class ReceiptSettingsGuard {
 public:
  ReceiptSettingsGuard() {
    for (std::size_t i = 0; i < kCount; ++i) saved_[i] = kSettings[i]->get();
    std::memcpy(password_, CFG::OPER_PASS, sizeof password_);
  }
  ~ReceiptSettingsGuard() {
    for (std::size_t i = 0; i < kCount; ++i) kSettings[i]->set(saved_[i]);
    std::memcpy(CFG::OPER_PASS, password_, sizeof password_);
  }
  ReceiptSettingsGuard(const ReceiptSettingsGuard&) = delete;
  ReceiptSettingsGuard& operator=(const ReceiptSettingsGuard&) = delete;

 private:
  static constexpr std::size_t kCount = 25;
  static inline RelaxedInt* const kSettings[kCount] = {
      &CFG::NR_ZECIMALE,          &CFG::NR_ZECIMALE_CANTITATE, &CFG::OPER_NUM,
      &CFG::FISCAL_RECEIPT_PRINT_TYPE, &CFG::NON_FISCAL_RECEIPT_PRINT_TYPE, &CFG::PRET_MIN,
      &CFG::PRET_MAX,             &CFG::CANTITATE_MIN,         &CFG::CANTITATE_MAX,
      &CFG::DISCOUNT_PROCENT_MIN, &CFG::DISCOUNT_PROCENT_MAX,  &CFG::DISCOUNT_VALOARE_MIN,
      &CFG::DISCOUNT_VALOARE_MAX, &CFG::ADAOS_PROCENT_MIN,     &CFG::ADAOS_PROCENT_MAX,
      &CFG::ADAOS_VALOARE_MIN,    &CFG::ADAOS_VALOARE_MAX,     &CFG::PRET_STORNO_MIN,
      &CFG::PRET_STORNO_MAX,      &CFG::VALOARE_PLATA_MIN,     &CFG::VALOARE_PLATA_MAX,
      &CFG::SCOATERE_NUMERAR_MIN, &CFG::SCOATERE_NUMERAR_MAX,  &CFG::IS_SIMULATION,
      &CFG::CATEGORY_PRECISION,
  };
  std::int32_t saved_[kCount] = {};
  char16_t password_[CFG::kOperPassSize] = {};
};

}  // namespace testreceipts
