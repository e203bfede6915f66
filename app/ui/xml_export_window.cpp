#include "app/ui/xml_export_window.h"

#include "app/services/tax_export/ui/u_form_export_xml.h"
#include "app/ui/answering_folder_picker.h"
#include "app/widgets/u_form_helpers.h"

#include <memory>
#include <utility>

namespace {

class TProgramXmlExportWindow final : public IXmlExportWindow {
 public:
  void SetFiscalDevice(IFiscalDevicePtr ADevice) override { Form().SetFiscalDevice(std::move(ADevice)); }
  int ShowModalDimmed() override { return ::ShowModalDimmed(&Form()); }

  TF_XML_Export& Form() {
    if (!FForm) {
      // Its folder may lie on a share that stops answering: the program's
      // picker that never looks at a path on the window's thread.
      TF_XML_Export::TServices services;
      services.FolderPicker = AnsweringFolderPicker();
      FForm = std::make_unique<TF_XML_Export>(nullptr, std::move(services));
    }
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
