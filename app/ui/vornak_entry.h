#pragma once
// The program's entry: one instance per user, the carried libraries written
// next to the program, the driver library loaded, the windows created and
// the event loop run until the main window ends the program.
//
// Start-up, in this order:
//  0. the soft limit of open descriptors is raised to the hard limit;
//  1. the program's folder becomes the current directory;
//  2. "UPDATE_RESTART" among the arguments (any case) marks an update
//     restart;
//  3-5. the single-instance lock (a second instance hands the user over to
//     the running one and ends with 0);
//     a program folder the program cannot write ends the start (the folder
//     and the way out on stderr, and in a box when there is a display;
//     exit code 1);
//  6. the carried libraries are deployed;
//  7. the driver library is loaded ("Error loading libCeldra.so" on stderr,
//     and in a message box when there is a display; exit code 1);
//  8. the QApplication and the windows, in the program's order (the main
//     window first; it becomes the application's main form);
//  9. the event loop;
// 10. the main window is destroyed, the event store writes what it holds,
//     the lock is released and the process ends at once with 0: threads
//     still running (the e-mail sender, the online queue, pool tasks that
//     may wait on the device lock the closing sequence kept) are not joined.
// Steps 1-7 run before the QApplication exists.
int RunVornak(int argc, char** argv);
