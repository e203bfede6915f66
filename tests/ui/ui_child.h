#pragma once
// Child processes of the window tests: the test executable started again
// with VORNAK_UI_TEST_CHILD set to what the child does.
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace uitest {

inline constexpr char kChildVariable[] = "VORNAK_UI_TEST_CHILD";

// Runs the child named AMode; its exit code is the process's.
int RunChild(const char* AMode, int argc, char** argv);

// The environment for a child of AMode: this process's, plus the mode.
QProcessEnvironment ChildEnvironment(const char* AMode);
// Path of this test executable.
QString TestExecutablePath();

}  // namespace uitest

#include <QProcess>

#include <sys/types.h>

#include <filesystem>
#include <memory>

namespace uitest {

// The built program.
QString ProgramExecutablePath();

// Starts the built program (offscreen) with its program folder and runtime
// folder pointed at the ones given.
std::unique_ptr<QProcess> StartProgram(const std::filesystem::path& AProgramFolder,
                                       const std::filesystem::path& ARuntimeFolder,
                                       const QStringList& AArguments = {});
// Starts the built program as the user AUid (its group too, no other
// groups) with the environment given, on the offscreen platform. Only root
// can (CanStartAsAnotherUser).
std::unique_ptr<QProcess> StartProgramAs(uid_t AUid, QProcessEnvironment AEnvironment,
                                         const QStringList& AArguments = {});
bool CanStartAsAnotherUser();
// Starts this executable as the child AMode, as the user AUid, on the
// offscreen platform.
std::unique_ptr<QProcess> StartChildAs(uid_t AUid, const char* AMode,
                                       const QList<QPair<QString, QString>>& AEnvironment = {});
// Whether the process has a handler for SIGTERM ("SigCgt" of its status):
// the program is ready to be ended by it.
bool CatchesSigterm(qint64 APid);
// Starts this executable as the child AMode, with extra environment.
std::unique_ptr<QProcess> StartChild(const char* AMode,
                                     const QList<QPair<QString, QString>>& AEnvironment = {});
// Runs the event loop until the process ends; false when it has not ended
// within AMs (a safety bound, not a speed check).
bool WaitForEnd(QProcess& AProcess, int AMs = 30000);
// Reads the child's standard output until a line equal to ALine arrives.
bool WaitForLine(QProcess& AProcess, const QByteArray& ALine, int AMs = 30000);

}  // namespace uitest
