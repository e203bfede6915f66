#pragma once
// An output argument of an IFD export: the C caller hands a pointer that the
// device command method takes as a reference. A null pointer is refused with
// std::invalid_argument before anything is written through it; inside the
// export frame that becomes the export's exception text.
#include <stdexcept>

template <typename T>
T& Out(T* argument) {
  if (argument == nullptr) throw std::invalid_argument("Parametru de iesire nul!");
  return *argument;
}
