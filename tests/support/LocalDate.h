#pragma once

#include <ctime>

namespace vesk::test {

// Noon of a local calendar day, far from any daylight-saving switch.
inline std::time_t localNoon(int year, int month, int day) {
    std::tm date{};
    date.tm_year = year - 1900;
    date.tm_mon = month - 1;
    date.tm_mday = day;
    date.tm_hour = 12;
    date.tm_isdst = -1;
    return std::mktime(&date);
}

}  // namespace vesk::test
