/*
 * Finds a locale name in the environment.
 */
#include "platform/Locale.h"

#include <cstdlib>

namespace vesk::platform {

std::string localeNameFor(const char* category) {
    for (const char* variable : {"LC_ALL", category, "LANG"}) {
        const char* value = std::getenv(variable);
        // An empty variable counts as unset, so the search goes on to the next one.
        if (value != nullptr && *value != '\0') return value;
    }
    return {};
}

}  // namespace vesk::platform
