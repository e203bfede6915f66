#include "app/ui/main_window_servers.h"

#include "app/services/card_interface/bankpos_vornak_card_server.h"

namespace {

class THttpServerApi final : public IVornakHttpApi {
 public:
  explicit THttpServerApi(TLogProc AOnLog) : FServer(std::move(AOnLog)) {}

  bool Start(const QString& AHost, int APort, QString& AError) override {
    return FServer.Start(AHost, APort, AError);
  }
  void Stop() override { FServer.Stop(); }
  bool LeftBusy() const override { return FServer.LeftBusy(); }
  bool IsActive() const override { return FServer.IsActive(); }
  QString Host() const override { return FServer.Host(); }
  int Port() const override { return FServer.Port(); }
  void SetState(const TVornakApiState& AState, IFiscalDevicePtr ADevice) override {
    FServer.SetState(AState, std::move(ADevice));
  }
  void SetProcessingControl(TVornakProcessingControl AControl) override {
    FServer.SetProcessingControl(std::move(AControl));
  }
  void SetScanFolderLook(TScanFolderLookPtr ALook) override { FServer.SetScanFolderLook(std::move(ALook)); }

 private:
  TVornakHttpServer FServer;
};

class TCardServerApi final : public IVornakCardApi {
 public:
  explicit TCardServerApi(TLegacyCardLogProc AOnLog) : FServer(std::move(AOnLog)) {}

  bool Start(const QString& AHost, int APort, QString& AError) override {
    return FServer.Start(AHost, APort, AError);
  }
  void Stop() override { FServer.Stop(); }
  bool IsActive() const override { return FServer.IsActive(); }
  QString Host() const override { return FServer.Host(); }
  int Port() const override { return FServer.Port(); }

 private:
  TBankPosVornakCardServer FServer;
};

}  // namespace

TVornakHttpApiFactory DefaultHttpApiFactory() {
  return [](TLogProc AOnLog) -> std::unique_ptr<IVornakHttpApi> {
    return std::make_unique<THttpServerApi>(std::move(AOnLog));
  };
}

TVornakCardApiFactory DefaultCardApiFactory() {
  return [](TLegacyCardLogProc AOnLog) -> std::unique_ptr<IVornakCardApi> {
    return std::make_unique<TCardServerApi>(std::move(AOnLog));
  };
}
