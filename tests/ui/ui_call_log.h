#pragma once
// A fake device's record of the calls made to it: each call with its
// arguments, in order, and whether the caller held a watched lock.
#include <QString>
#include <QStringList>

#include <mutex>
#include <thread>
#include <vector>

#include "app/foundation/u_criticals.h"

namespace uitest {

class TDeviceCallLog {
 public:
  // The lock whose holding each call records.
  TCashRegisterLock* Watch = nullptr;

  // Calls with their arguments, in order ("SetDepartmentName(4,Casa)").
  QStringList Log() const {
    std::lock_guard lock(FLogMutex);
    return FLog;
  }
  // Whether Watch was held by the caller at each call, in the order of Log.
  std::vector<bool> Held() const {
    std::lock_guard lock(FLogMutex);
    return FHeld;
  }
  int Count(const QString& APrefix) const {
    int n = 0;
    for (const QString& call : Log())
      if (call.startsWith(APrefix)) ++n;
    return n;
  }
  void ClearLog() {
    std::lock_guard lock(FLogMutex);
    FLog.clear();
    FHeld.clear();
  }

 protected:
  void Note(const QString& ACall) {
    bool held = false;
    if (Watch) {
      // Another thread cannot take the lock while the caller holds it.
      std::thread([&] {
        held = !Watch->TryAcquire();
        if (!held) Watch->Release();
      }).join();
    }
    std::lock_guard lock(FLogMutex);
    FLog << ACall;
    FHeld.push_back(held);
  }

  mutable std::mutex FLogMutex;

 private:
  QStringList FLog;
  std::vector<bool> FHeld;
};

}  // namespace uitest
