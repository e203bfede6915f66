#pragma once
// The process's limit of open descriptors (files, sockets, pipes).
//
// A desktop session usually starts programs with a soft limit of 1,024
// and a hard limit far above it; the program raises its soft limit to the
// hard one at its start, so that its listeners, the device, the scan
// thread and the logs have room. Child processes (the tax validator's
// Java) get the soft limit the program started with back: some programs
// walk or size tables by the limit they find.
#include <sys/resource.h>

class QProcess;

// Raises the soft limit to the hard limit and keeps the soft limit found
// before it for child processes. The soft limit it leaves (unchanged when
// it could not be raised).
rlim_t RaiseDescriptorLimit();
// The soft limit the program found before raising it; the current soft
// limit when it was never raised.
rlim_t InheritedDescriptorLimit();
// The current soft limit.
rlim_t CurrentDescriptorLimit();
// Makes AProcess start its program with the inherited soft limit.
void StartWithInheritedDescriptorLimit(QProcess& AProcess);
