#include "app/ui/xml_export_window.h"

#include "app/services/tax_export/ui/u_form_export_xml.h"
#include "app/widgets/u_form_helpers.h"

#include <memory>

namespace {

class TProgramXmlExportWindow final : public IXmlExportWindow {
 public:
  void SetFiscalDevice(IFiscalDevicePtr ADevice) override { Form().SetFiscalDevice(std::move(ADevice)); }
  int ShowModalDimmed() override { return ::ShowModalDimmed(&Form()); }

  TF_XML_Export& Form() {
    if (!FForm) FForm = std::make_unique<TF_XML_Export>();
    return *FForm;
  }
  std::unique_ptr<TF_XML_Export> FForm;
};

std::unique_ptr<TProgramXmlExportWindow>& XmlExportWindowInstance() {
  static std::unique_ptr<TProgramXmlExportWindow> instance;
  return instance;
}

}  // namespace

IXmlExportWindow* ProgramXmlExportWindow() {
  if (!XmlExportWindowInstance()) {
    XmlExportWindowInstance() = std::make_unique<TProgramXmlExportWindow>();
    XmlExportWindowInstance()->Form();
  }
  return XmlExportWindowInstance().get();
}

TF_XML_Export* ProgramXmlExportForm() { return XmlExportWindowInstance() ? XmlExportWindowInstance()->FForm.get() : nullptr; }

void FreeXmlExportWindow() { XmlExportWindowInstance().reset(); }
