#pragma once
// The process-wide reference to the application's main form: the first
// main window created registers itself and clears the reference when it
// goes. The notification-area icon, the toasts and the dimmed dialogs reach
// the main window through it. Main thread only.
class QWidget;

QWidget* ApplicationMainForm();
// Registers AForm unless another form is registered already.
void RegisterApplicationMainForm(QWidget* AForm);
// Clears the reference when it is AForm.
void UnregisterApplicationMainForm(QWidget* AForm);
