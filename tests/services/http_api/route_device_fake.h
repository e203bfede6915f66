#pragma once
// A device for the local API's device routes: it answers VAT rates, cash in
// the drawer, the last numbers and document copies as the case sets them,
// or fails or raises as told, and records for each call whether journal
// reading was suspended and the global device lock free for other threads.
#include "app/foundation/u_criticals.h"
#include "app/services/online/u_vornak_online_file_queue.h"
#include "tests/services/answer_device_fake.h"

#include <atomic>
#include <future>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

class TRouteDeviceFake : public TAnswerDeviceFake {
 public:
  TFiscalVATRates Rates;
  TCurrency Cash;
  TFiscalLastReceiptInfo Last;
  TFiscalDocumentCopy Copy;
  // When set, every call answers this failure.
  std::optional<TFiscalOperationResult> Failure;
  // When not empty, every call raises std::runtime_error with it.
  std::string Raises;

  struct TCall {
    std::string Operation;
    int Document = 0;
    bool JournalSuspended = false;
    bool LockFreeForOthers = false;
  };
  std::vector<TCall> Calls() const {
    std::lock_guard lock(FCallsMutex);
    return FCalls;
  }

  TFiscalOperationResult GetVATRates(TFiscalVATRates& ARates) override {
    ARates = {};
    return Answer("GetVATRates", 0, [&] { ARates = Rates; });
  }
  TFiscalOperationResult GetAvailableCashInRegister(TCurrency& ACash) override {
    ACash = {};
    return Answer("GetAvailableCashInRegister", 0, [&] { ACash = Cash; });
  }
  TFiscalOperationResult GetLastReceiptAndZNumber(TFiscalLastReceiptInfo& AInfo) override {
    AInfo = {};
    return Answer("GetLastReceiptAndZNumber", 0, [&] { AInfo = Last; });
  }
  TFiscalOperationResult GetDocumentCopy(int ADocument, TFiscalDocumentCopy& ACopy) override {
    ACopy = {};
    return Answer("GetDocumentCopy", ADocument, [&] {
      ACopy = Copy;
      ACopy.DocNumber = ADocument;
    });
  }

 private:
  template <class TFill>
  TFiscalOperationResult Answer(const char* AOperation, int ADocument, TFill AFill) {
    // Another thread cannot take the lock while this call holds it.
    const bool freeForOthers =
        std::async(std::launch::async, [] {
          if (!GlobalCashRegisterLock().TryAcquire()) return false;
          GlobalCashRegisterLock().Release();
          return true;
        }).get();
    {
      std::lock_guard lock(FCallsMutex);
      FCalls.push_back({AOperation, ADocument, TVornakOnlineFileQueue::EJReadingSuspended(), freeForOthers});
    }
    if (!Raises.empty()) throw std::runtime_error(Raises);
    if (Failure) return *Failure;
    AFill();
    return TFiscalOperationResult::Ok(QString::fromLatin1(AOperation));
  }

  mutable std::mutex FCallsMutex;
  std::vector<TCall> FCalls;
};
