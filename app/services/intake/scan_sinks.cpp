#include "app/services/intake/scan_sinks.h"

namespace {

class TProcHistorySink final : public IHistorySink {
 public:
  explicit TProcHistorySink(TLogProc AProc) : FProc(std::move(AProc)) {}
  void Log(const QString& S, TLogLevel ALevel, const QString& AAttachment) override {
    if (FProc) FProc(S, ALevel, AAttachment);
  }

 private:
  TLogProc FProc;
};

}  // namespace

IHistorySinkPtr MakeHistorySink(TLogProc AProc) {
  return std::make_shared<TProcHistorySink>(std::move(AProc));
}
