#pragma once
// SIGTERM, SIGINT and SIGHUP as the system's close command: once the main
// window exists, each of them closes it on the main thread (a self-pipe
// watched by a QSocketNotifier), so a logout or a kill goes through the
// close query and the closing sequence, which finishes the receipt in
// progress. During closing they do nothing, like a second close request.
class QWidget;

// Main thread, after the QApplication exists. Replaces an earlier
// installation.
void InstallCloseSignals(QWidget* AForm);
// Back to the default actions.
void RemoveCloseSignals();
