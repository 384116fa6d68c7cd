#pragma once

// vesk-cli's exit statuses, as its usage text names them.
namespace vesk::cli {

inline constexpr int kExitCompleted = 0;
inline constexpr int kExitNotExact = 1;
inline constexpr int kExitFailed = 2;
inline constexpr int kExitUsage = 64;

}  // namespace vesk::cli
