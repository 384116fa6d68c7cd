#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vesk::platform {

// Private-profile INI files with the semantics the program's files were written for:
// section and key names match without regard to case; a value is trimmed and loses one pair of
// enclosing quotes; the result is cut to maxChars - 1 characters; a missing file, section or key
// gives `defaultValue`. Files are UTF-8; a UTF-16LE file with a byte-order mark is read as well.
// Every call goes to the file: nothing is cached.
std::string readProfileString(const std::string& path, std::string_view section,
                              std::string_view key, std::string_view defaultValue,
                              std::size_t maxChars);

// The same lookup in the bytes of an INI file held in memory (texts built into the program).
std::string readProfileStringFromText(std::string_view fileBytes, std::string_view section,
                                      std::string_view key, std::string_view defaultValue,
                                      std::size_t maxChars);

// Sets `key` in `section`, creating the file, the section and the key as needed and keeping
// every other line (comments too) as it was. False when the file cannot be written.
bool writeProfileString(const std::string& path, std::string_view section, std::string_view key,
                        std::string_view value);

}  // namespace vesk::platform
