#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "config/TextLookup.h"
#include "disks/DiskFacts.h"
#include "engine/RunChoices.h"
#include "engine/TransferObserver.h"

namespace vesk::disks {

// What a selection page lends the checks and the job preparation: the confirmation step, the
// message box, the navigation to another page, the texts of the current language, and where the
// chosen disks are looked at again before they are opened.
struct PageCallbacks {
    // The confirmation; `warnings` tell how the system uses the destination. The user's choices
    // when the user goes on, nothing when not.
    std::function<std::optional<engine::RunChoices>(const std::vector<engine::MessageText>& warnings)> confirm =
        [](const std::vector<engine::MessageText>&) { return engine::RunChoices{}; };
    std::function<void(const engine::MessageText&)> showMessage = [](const engine::MessageText&) {};
    // False when the page asked for could not be shown.
    std::function<bool(std::uint32_t command)> navigate = [](std::uint32_t) { return true; };
    config::Texts texts;
    // Null: the chosen disks are taken as the list shows them.
    DiskFactsSource* diskFacts = nullptr;
    // A chosen disk is no longer the one listed: the page reads its list again.
    std::function<void()> refreshDisks = [] {};
};

inline constexpr std::uint32_t kShowProcessPage = 111252;

}  // namespace vesk::disks
