#include "tools/cli/DiskLabels.h"

#include <algorithm>

#include "disks/DiskList.h"
#include "disks/Enumeration.h"
#include "platform/StorageProbe.h"

namespace vesk::cli {

std::optional<std::string> resolveDiskArgument(const std::string& argument, disks::DiskFactsSource& source) {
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
        if (disk.deviceNumber == 0 || platform::deviceNumberOf(record.deviceName) != disk.deviceNumber) continue;
        description = disks::diskDescription(record);
        break;
    }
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
    const char* headings[] = {"Drive", "Model", "Size", "Serial number", "Sectors"};
    std::vector<std::vector<std::string>> rows{{headings, headings + 5}};
    for (const auto& disk : list.disks())
        rows.push_back({disk.drive, disk.model, disk.sizeText, disk.serialNo, disk.totalSectors});
    std::size_t widths[5] = {};
    for (const auto& row : rows)
        for (std::size_t c = 0; c < 5; ++c) widths[c] = std::max(widths[c], row[c].size());
    std::string text;
    for (const auto& row : rows) {
        for (std::size_t c = 0; c < 5; ++c) {
            std::string cell = row[c];
            if (c < 4) cell.resize(widths[c] + 2, ' ');
            text += cell;
        }
        text += '\n';
    }
    return text;
}

}  // namespace vesk::cli
