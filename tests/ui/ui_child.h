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
