#pragma once

#include <algorithm>
#include <thread>

namespace vesk::engine {

// Threads that pack or unpack chunk records: the number asked for, or one per core.
inline unsigned workerThreadCount(unsigned requested) {
    if (requested != 0) return requested;
    return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace vesk::engine
