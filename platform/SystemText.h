#pragma once

#include <string>

namespace vesk::platform {

// The system's own words for an errno value ("Input/output error"); for IoResult::kShortTransfer,
// which carries no errno, "unexpected end of file".
std::string describeError(int error);

// The value of an environment variable; empty when it is not set.
std::string environmentValue(const char* name);

}  // namespace vesk::platform
