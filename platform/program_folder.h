#pragma once
// The folder the program's own files live in ("next to the program"):
// settings.ini, the logs, the event store, the sent-receipts journal.
//
// By default it is the folder of /proc/self/exe. The environment variable
// VORNAK_PROGRAM_DIR, read once at the first call, points it elsewhere
// (tests and portable installs); SetProgramFolder overrides both.
#include <filesystem>

namespace platform {

// The environment variable that points the program folder elsewhere.
inline constexpr char kProgramDirVariable[] = "VORNAK_PROGRAM_DIR";

std::filesystem::path ProgramFolder();

// Overrides the folder for the rest of the process (tests). An empty path
// goes back to the default lookup.
void SetProgramFolder(const std::filesystem::path& folder);

// Whether the program can write in AFolder: a fresh file is created there
// (CreateFreshFile, under a hidden name of its own) and removed again.
// 0 when it could; else the errno of the create (EACCES for a folder of
// another user, EROFS, ENOSPC, ENOENT for a folder that is not there...).
int FolderWriteError(const std::filesystem::path& AFolder);

}  // namespace platform
