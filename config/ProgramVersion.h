#pragma once

namespace vesk::config {

// The version of the program, as the project states it ("1.0.0.0").
const char* programVersion();

}  // namespace vesk::config
