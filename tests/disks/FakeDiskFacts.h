/*
 * Gives tests a DiskFactsSource whose answers are public fields set by hand: disks() returns a
 * copy of facts, and mediaSerials() returns media, where an unset value and an empty list can be
 * told apart. The fact helper defaults to 512-byte sectors and 63 sectors per track.
 */
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "disks/DiskFacts.h"

namespace vesk::test {

// Disk facts as a test writes them down.
class FakeDiskFacts final : public disks::DiskFactsSource {
public:
    std::vector<disks::DiskFact> facts;
    std::optional<std::vector<std::string>> media;

    std::vector<disks::DiskFact> disks() override { return facts; }
    std::optional<std::vector<std::string>> mediaSerials() override { return media; }
};

inline disks::DiskFact fact(std::string device, std::string model, std::string serial, std::uint64_t sizeBytes,
                            std::uint32_t bytesPerSector = 512, std::uint32_t sectorsPerTrack = 63) {
    return {std::move(device), std::move(model), std::move(serial), bytesPerSector, sectorsPerTrack, sizeBytes, {}};
}

}  // namespace vesk::test
