#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vesk::disks {

// What the program needs to know of one physical disk, in the source's stable order.
struct DiskFact {
    std::string deviceName;  // the device node, e.g. /dev/sdb
    std::string model;
    std::string serial;  // may be empty
    std::uint32_t bytesPerSector = 0;
    std::uint32_t sectorsPerTrack = 0;
    std::uint64_t sizeBytes = 0;  // read from the device itself; 0 when it cannot be opened
    std::string backingFile;      // a loop device: the file it serves, as the kernel names it
    std::uint64_t diskSequence = 0;  // changes with each new medium or loop set-up; 0 when unknown

    bool operator==(const DiskFact&) const = default;
};

// Where disk facts come from: the system, or a fake in tests.
class DiskFactsSource {
public:
    virtual ~DiskFactsSource() = default;
    virtual std::vector<DiskFact> disks() = 0;
    // The facts of the one disk at `deviceName` as they are now; nothing when no disk is there.
    // Sources that can ask for one disk alone do so: asking for all of them opens every disk.
    virtual std::optional<DiskFact> disk(const std::string& deviceName) {
        for (DiskFact& fact : disks())
            if (fact.deviceName == deviceName) return std::move(fact);
        return std::nullopt;
    }
    // Serial numbers of the physical media, in the media's own order, where the platform keeps
    // such a list; nothing where it does not (serials then come with each disk).
    virtual std::optional<std::vector<std::string>> mediaSerials() { return std::nullopt; }
};

}  // namespace vesk::disks
