/*
 * Turns the disk list into what vesk-cli accepts and prints: a "Drive# " label resolved to a
 * device path, a probed disk matched to its list record by device number, and the whole list laid
 * out as a padded table. Each function refreshes its own DiskList from the given source, so each
 * call reflects the disks the source reports at that moment.
 */
#include "tools/cli/DiskLabels.h"

#include <algorithm>

#include "disks/DiskList.h"
#include "disks/Enumeration.h"
#include "platform/StorageProbe.h"

namespace vesk::cli {

std::optional<std::string> resolveDiskArgument(const std::string& argument, disks::DiskFactsSource& source) {
    // rfind at position 0 is a prefix test: only arguments that begin with "Drive# " are looked
    // up, and any other string comes back unchanged as a path.
    if (argument.rfind("Drive# ", 0) != 0) return argument;
    disks::DiskList list;
    disks::RefreshDiskList(list, source);
    const disks::DiskRecord* disk = list.find(argument);
    if (disk == nullptr) return std::nullopt;
    return disk->deviceName;
}

engine::DiskDescription diskDescription(const platform::StorageProbe& disk, disks::DiskFactsSource& source) {
    disks::DiskList list;
    disks::RefreshDiskList(list, source);
    engine::DiskDescription description;
    for (const auto& record : list.disks()) {
        // A device number of 0 matches no record, so the description then holds only the path and
        // size set below; otherwise the first record whose device has the same number supplies
        // model and serial number.
        if (disk.deviceNumber == 0 || platform::deviceNumberOf(record.deviceName) != disk.deviceNumber) continue;
        description = disks::diskDescription(record);
        break;
    }
    // These three come from the probe, not the list, so they are filled in even when no record
    // matched.
    description.path = disk.path;
    description.sizeBytes = disk.sizeBytes;
    description.sizeText = disks::FormatSizeText(disk.sizeBytes);
    return description;
}

std::string describeDisk(const platform::StorageProbe& disk, disks::DiskFactsSource& source) {
    return engine::describeDisk(diskDescription(disk, source));
}

std::string formatDiskList(disks::DiskFactsSource& source) {
    disks::DiskList list;
    disks::RefreshDiskList(list, source);
    // The device path tells two disks of one model apart; a loop device's file says what it serves.
    constexpr std::size_t kColumns = 7;
    const char* headings[kColumns] = {"Drive", "Device", "Model", "Size", "Serial number", "Sectors", "Backing file"};
    std::vector<std::vector<std::string>> rows{{headings, headings + kColumns}};
    for (const auto& disk : list.disks())
        rows.push_back({disk.drive, disk.deviceName, disk.model, disk.sizeText, disk.serialNo, disk.totalSectors,
                        disk.fact.backingFile});
    std::size_t widths[kColumns] = {};
    for (const auto& row : rows)
        for (std::size_t c = 0; c < kColumns; ++c) widths[c] = std::max(widths[c], row[c].size());
    std::string text;
    for (const auto& row : rows) {
        std::string line;
        for (std::size_t c = 0; c < kColumns; ++c) {
            std::string cell = row[c];
            // Every cell but the last is padded to its column's widest cell plus two spaces; a
            // column whose widest cell is "Drive" makes each cell 7 characters.
            if (c + 1 < kColumns) cell.resize(widths[c] + 2, ' ');
            line += cell;
        }
        // Trims the padding left by empty trailing cells, such as a disk with no backing file; a
        // line of only spaces becomes empty, since npos + 1 wraps to 0.
        line.erase(line.find_last_not_of(' ') + 1);
        text += line + '\n';
    }
    return text;
}

}  // namespace vesk::cli
