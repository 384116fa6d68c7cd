#pragma once

#include <string_view>

namespace vesk::config {

// The bytes of resources/Lang/English.ini as it was when the program was built.
std::string_view builtInEnglishFile();

}  // namespace vesk::config
