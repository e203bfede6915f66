#include "app/widgets/main_form.h"

#include <QPointer>
#include <QWidget>

namespace {

QPointer<QWidget>& MainFormRef() {
  static QPointer<QWidget> form;
  return form;
}

}  // namespace

QWidget* ApplicationMainForm() { return MainFormRef().data(); }

void RegisterApplicationMainForm(QWidget* AForm) {
  if (!MainFormRef()) MainFormRef() = AForm;
}

void UnregisterApplicationMainForm(QWidget* AForm) {
  if (MainFormRef() == AForm) MainFormRef() = nullptr;
}
