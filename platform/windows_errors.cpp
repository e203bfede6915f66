#include "platform/windows_errors.h"

#include <cerrno>
#include <cstring>

namespace platform {

std::uint32_t WindowsErrorFromErrno(int err) {
  switch (err) {
    case 0:
      return kWinErrorSuccess;
    case ENOENT:
    case ENODEV:
    case ENXIO:
      return kWinErrorFileNotFound;
    case EBUSY:
    case EWOULDBLOCK:
    case EACCES:
    case EPERM:
      return kWinErrorAccessDenied;
    case ENOTDIR:
      return kWinErrorPathNotFound;
    case EBADF:
      return kWinErrorInvalidHandle;
    case ENOMEM:
      return kWinErrorNotEnoughMemory;
    case EINVAL:
      return kWinErrorInvalidParameter;
    case EIO:
      return kWinErrorIoDevice;
    case ENOTTY:
      return kWinErrorInvalidFunction;
    case EINTR:
      return kWinErrorOperationAborted;
    case ETIMEDOUT:
      return kWinErrorTimeout;
    default:
      return kWinErrorGenFailure;
  }
}

std::string ErrnoWords(int err) {
  // strerrordesc_np is not translated, unlike strerror.
  if (const char* words = ::strerrordesc_np(err)) return words;
  return "Unknown error " + std::to_string(err);
}

}  // namespace platform
