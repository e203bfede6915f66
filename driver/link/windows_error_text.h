#pragma once
// The text of a Windows error number as the library's messages show it.
#include <cstdint>
#include <string>

// "Cod eroare: ", the number in decimal, ": " and the system's words for it
// followed by CR LF (as the system's own messages end), or "No error" for 0.
// err is the errno the number was mapped from; its words are used.
std::string GetLastErrorAsString(std::uint32_t windowsError, int err);
