#include "driver/link/ifd_export_frame.h"

namespace ifd {

std::string ExceptionText(const char* exportName, const std::exception& exception) {
  std::string text = kExceptionPrefix;
  text += exportName;
  text += "\r\n";
  text += exception.what();
  return text;
}

}  // namespace ifd
