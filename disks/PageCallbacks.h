#pragma once

#include <cstdint>
#include <functional>

#include "config/TextLookup.h"
#include "engine/TransferObserver.h"

namespace vesk::disks {

// What a selection page lends the checks and the job preparation: the confirmation step, the
// message box, the navigation to another page and the texts of the current language.
struct PageCallbacks {
    std::function<bool()> confirm = [] { return true; };
    std::function<void(const engine::MessageText&)> showMessage = [](const engine::MessageText&) {};
    // False when the page asked for could not be shown.
    std::function<bool(std::uint32_t command)> navigate = [](std::uint32_t) { return true; };
    config::Texts texts;
};

inline constexpr std::uint32_t kShowProcessPage = 111252;

}  // namespace vesk::disks
