#pragma once
// Windows error numbers for Linux errno values.
//
// Texts and out-parameters that the Windows original showed with a Windows
// error number keep that number here, so callers and messages keep their
// meaning ("2" is still "not found", "5" still "access denied"). The words
// after the number come from the C library, in English and independent of
// the locale.
#include <cstdint>
#include <string>

namespace platform {

// Windows error numbers used by the mapping.
inline constexpr std::uint32_t kWinErrorSuccess = 0;
inline constexpr std::uint32_t kWinErrorInvalidFunction = 1;    // ERROR_INVALID_FUNCTION
inline constexpr std::uint32_t kWinErrorFileNotFound = 2;       // ERROR_FILE_NOT_FOUND
inline constexpr std::uint32_t kWinErrorPathNotFound = 3;       // ERROR_PATH_NOT_FOUND
inline constexpr std::uint32_t kWinErrorAccessDenied = 5;       // ERROR_ACCESS_DENIED
inline constexpr std::uint32_t kWinErrorInvalidHandle = 6;      // ERROR_INVALID_HANDLE
inline constexpr std::uint32_t kWinErrorNotEnoughMemory = 8;    // ERROR_NOT_ENOUGH_MEMORY
inline constexpr std::uint32_t kWinErrorGenFailure = 31;        // ERROR_GEN_FAILURE
inline constexpr std::uint32_t kWinErrorInvalidParameter = 87;  // ERROR_INVALID_PARAMETER
inline constexpr std::uint32_t kWinErrorOperationAborted = 995; // ERROR_OPERATION_ABORTED
inline constexpr std::uint32_t kWinErrorIoDevice = 1117;        // ERROR_IO_DEVICE
inline constexpr std::uint32_t kWinErrorTimeout = 1460;         // ERROR_TIMEOUT

// The Windows error number for an errno value:
//   0 → 0; ENOENT, ENODEV, ENXIO → 2 (the device does not exist);
//   EBUSY, EWOULDBLOCK (a lock held by someone else), EACCES, EPERM → 5
//   (in use or not allowed); ENOTDIR → 3; EBADF → 6; ENOMEM → 8;
//   EINVAL → 87; EIO → 1117; ENOTTY → 1; EINTR → 995; ETIMEDOUT → 1460;
//   anything else → 31 (a device that does not work).
std::uint32_t WindowsErrorFromErrno(int err);

// The C library's English words for an errno value ("No such file or
// directory"), whatever the process locale; "Unknown error N" for a value it
// does not know.
std::string ErrnoWords(int err);

}  // namespace platform
