#include "app/ui/main_window_online.h"

#include "app/services/online/ui/u_online_services_form.h"
#include "app/widgets/u_form_helpers.h"

namespace {

class TProgramOnlinePanelLink final : public IOnlinePanelLink {
 public:
  TVornakCloudStatus GetCloudStatus() override { return TVornakOnlineLink::GetCloudStatus(); }
  TVornakOnlineLinkState LinkState() override { return TVornakOnlineLink::LinkState(); }
  TVornakOnlineLinkError LastLinkError() override { return TVornakOnlineLink::LastLinkError(); }
  TVornakUploadState UploadState() override { return TVornakOnlineLink::UploadState(); }
  QString UploadMessage() override { return TVornakOnlineLink::UploadMessage(); }
  int UploadTotalCount() override { return TVornakOnlineLink::UploadTotalCount(); }
  bool UploadAllSynced() override { return TVornakOnlineLink::UploadAllSynced(); }
  bool UploadActivityRunning() override { return TVornakOnlineLink::UploadActivityRunning(); }
  bool IsConfigured() override { return TVornakOnlineLink::IsConfigured(); }
  void RegisterListener(const TVornakOnlineLinkListener& AListener) override {
    TVornakOnlineLink::RegisterListener(AListener);
  }
  void UnregisterListener(const void* AOwner) override { TVornakOnlineLink::UnregisterListener(AOwner); }
  void SetDevice(const QString& ASerialNumber, TFiscalDeviceKind AKind) override {
    TVornakOnlineLink::SetDevice(ASerialNumber, AKind);
  }
  void Cancel() override { TVornakOnlineLink::Cancel(); }
  void RefreshStatus() override { TVornakOnlineLink::RefreshStatus(); }
};

class TProgramOnlineServicesWindow final : public IOnlineServicesWindow {
 public:
  void SetFiscalDevice(IFiscalDevicePtr ADevice) override { Form().SetFiscalDevice(std::move(ADevice)); }
  int ShowModalDimmed() override { return ::ShowModalDimmed(&Form()); }

  TF_Online_Services& Form() {
    if (!FForm) FForm = std::make_unique<TF_Online_Services>();
    return *FForm;
  }
  std::unique_ptr<TF_Online_Services> FForm;
};

std::unique_ptr<TProgramOnlineServicesWindow>& OnlineWindowInstance() {
  static std::unique_ptr<TProgramOnlineServicesWindow> instance;
  return instance;
}

}  // namespace

std::shared_ptr<IOnlinePanelLink> ProgramOnlinePanelLink() {
  static const auto link = std::make_shared<TProgramOnlinePanelLink>();
  return link;
}

IOnlineServicesWindow* ProgramOnlineServicesWindow() {
  if (!OnlineWindowInstance()) {
    OnlineWindowInstance() = std::make_unique<TProgramOnlineServicesWindow>();
    OnlineWindowInstance()->Form();
  }
  return OnlineWindowInstance().get();
}

void FreeOnlineServicesWindow() { OnlineWindowInstance().reset(); }
