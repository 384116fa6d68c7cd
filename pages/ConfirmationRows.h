#pragma once

#include <string>
#include <vector>

#include "engine/TransferJob.h"

namespace vesk::pages {

// One line of the confirmation's tables: the key of its label and the job's text.
struct ConfirmationRow {
    const char* labelKey;
    std::string value;
};

// What the confirmation shows for the job's operation: what is read, what is written, and the
// warning's key.
struct ConfirmationContent {
    std::vector<ConfirmationRow> source;
    std::vector<ConfirmationRow> destination;
    const char* warningKey;
};
ConfirmationContent confirmationContent(const engine::TransferJob& job);

}  // namespace vesk::pages
