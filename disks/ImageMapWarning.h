#pragma once

#include <optional>
#include <string>

#include "engine/TransferObserver.h"

namespace vesk::disks {

// A restore of an image whose map (IMG.map beside it) marks sectors its source never gave: the
// image holds zeros there, and so will the disk restored. The warning the confirmation shows, or
// nothing for an image without such a map. A map that cannot be read warns as well: what the
// image lacks is then unknown.
std::optional<engine::MessageText> imageMapWarning(const std::string& imagePath);

}  // namespace vesk::disks
