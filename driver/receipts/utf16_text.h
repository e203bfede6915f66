#pragma once
// 16-bit texts of the receipt level (folders, paths, event texts) and their
// meeting with 8-bit texts and file names.
#include <optional>
#include <string>
#include <string_view>

// An ASCII literal or 8-bit text as 16-bit units, each byte widened by
// itself (0xE9 gives U+00E9).
std::u16string WidenBytes(std::string_view text);

// A file name as the file system gives it (UTF-8) in 16 bits; a byte that
// is not part of a UTF-8 sequence becomes U+FFFD.
std::u16string FileNameToUtf16(std::string_view name);

// The file-system form of a 16-bit path; nothing for a text with a lone
// surrogate or a zero unit.
std::optional<std::string> PathFromUtf16(std::u16string_view path);

// folder + "/" + name, without doubling a "/" that ends the folder.
std::u16string JoinPath(const std::u16string& folder, const std::u16string& name);

// A number in decimal, no padding.
std::u16string DecimalText(long long value);

// Whether the path names an existing directory (symbolic links followed).
bool IsDirectory(const std::u16string& path);
