#pragma once
// Runs a piece of a test in a forked child process, for tests that depend on
// process-wide first-use state (settings taken once, objects made once) and
// so must start from a fresh process.
#include <functional>

namespace testsupport {

// Runs body in a child process. GoogleTest failures inside it are printed
// by the child as usual. True when the child ended normally without a
// failure; an exception escaping body counts as a failure.
bool RunInOwnProcess(const std::function<void()>& body);

}  // namespace testsupport
