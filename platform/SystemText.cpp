#include "platform/SystemText.h"

#include <cstdlib>
#include <cstring>

#include "platform/IoResult.h"

namespace vesk::platform {

std::string describeError(int error) {
    if (error == IoResult::kShortTransfer) return "unexpected end of file";
    char buffer[256];
    // The GNU strerror_r returns its text, which may or may not be the buffer.
    return ::strerror_r(error, buffer, sizeof buffer);
}

std::string environmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

}  // namespace vesk::platform
