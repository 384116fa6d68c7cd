#pragma once

#include <ctime>
#include <string>

namespace vesk::platform {

// The locale's time of day ("%X") of `when` in local time, at most 127 characters.
std::string formatTimeOfDay(std::time_t when);

// The local date of `when` as "%04d%02d%02d"; all zeros when it cannot be converted.
std::string formatCompactDate(std::time_t when);

}  // namespace vesk::platform
