/*
 * Renders a disk survey as text: one header line with the table scheme and disk size, then one
 * fixed-width line per volume, with every size in mebibytes to one decimal.
 */
#include "tools/cli/PartitionList.h"

#include <cstdio>


namespace vesk::cli {
namespace {

std::string mebibytes(std::uint64_t bytes) {
    char text[32];
    // 1572864 bytes gives "1.5 MiB"; 32 characters hold any 64-bit byte count written this way.
    std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1024.0 * 1024.0));
    return text;
}

}  // namespace

std::string formatPartitions(const std::string& diskPath, const filesystems::DiskSurvey& survey) {
    // A table that could not be read gives one line with its error and no volume lines.
    if (!survey.table.error.empty()) return diskPath + ": the partition table cannot be read: " + survey.table.error + "\n";
    std::string text = diskPath + ": " + filesystems::schemeName(survey.table.scheme) + ", " +
                       mebibytes(survey.table.diskBytes) + "\n";
    for (const filesystems::VolumeSurvey& volume : survey.volumes) {
        // Number 0, an empty type and an empty label each print as "-"; a label is quoted so
        // spaces inside it stay visible.
        const std::string number = volume.partition.number == 0 ? "-" : std::to_string(volume.partition.number);
        const std::string type = volume.fileSystem.type.empty() ? "-" : volume.fileSystem.type;
        const std::string label = volume.fileSystem.label.empty() ? "-" : "\"" + volume.fileSystem.label + "\"";
        // A volume without used ranges is copied whole, and its line gives the reason instead of a
        // size.
        const std::string used = volume.used.ranges ? "used " + mebibytes(volume.bytesToCopy())
                                                    : "copied whole: " + volume.used.whyWhole;
        char line[512];
        // snprintf cuts the line at 511 characters should a long label or reason not fit.
        std::snprintf(line, sizeof line, "  %-3s %-12s %-16s start %-12s size %-12s %s\n", number.c_str(), type.c_str(),
                      label.c_str(), mebibytes(volume.partition.offset).c_str(),
                      mebibytes(volume.partition.size).c_str(), used.c_str());
        text += line;
    }
    if (survey.volumes.empty()) text += "  no partitions\n";
    return text;
}

}  // namespace vesk::cli
