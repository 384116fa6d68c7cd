#pragma once

#include <optional>
#include <string>

#include "disks/DiskFacts.h"
#include "platform/StorageProbe.h"

namespace vesk::cli {

// The line vesk-cli prints before a run writes a device, also when --yes skipped the question,
// so that a script's output says what was overwritten: path, label, model, serial number and
// size. Nothing for a file: its path is on the command line and nothing else identifies it.
std::optional<std::string> writeTargetLine(const platform::StorageProbe& destination, disks::DiskFactsSource& source);

}  // namespace vesk::cli
