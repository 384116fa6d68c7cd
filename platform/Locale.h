#pragma once

#include <string>

namespace vesk::platform {

// The locale name the C library would take for a category ("LC_MESSAGES", "LC_CTYPE"): LC_ALL,
// then the category's own variable, then LANG. Empty when none of them is set.
std::string localeNameFor(const char* category);

}  // namespace vesk::platform
