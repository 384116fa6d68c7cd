/*
 * Formats a time as a local time of day or as a compact local date.
 */
#include "platform/LocalTime.h"

#include <cstdio>

namespace vesk::platform {

std::string formatTimeOfDay(std::time_t when) {
    std::tm local {};
    if (::localtime_r(&when, &local) == nullptr) return {};
    char text[128];
    // strftime returns 0 when the text does not fit, which yields an empty string.
    std::size_t n = std::strftime(text, sizeof text, "%X", &local);
    return std::string(text, n);
}

std::string formatCompactDate(std::time_t when) {
    std::tm local {};
    int year = 0, month = 0, day = 0;
    if (::localtime_r(&when, &local) != nullptr) {
        // tm counts years from 1900 and months from 0, so both are shifted here.
        year = local.tm_year + 1900;
        month = local.tm_mon + 1;
        day = local.tm_mday;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%04d%02d%02d", year, month, day);
    return text;
}

}  // namespace vesk::platform
