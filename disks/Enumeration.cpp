/*
 * Builds the DiskList records from a DiskFactsSource. CollectMediaSerials first gathers the
 * optional media serial list. EnumerateDisks then turns each usable fact into display text and
 * geometry, labelling each disk by how many were appended before it. RefreshDiskList holds the
 * list's build mutex across restart and enumeration, so two builders never interleave their
 * appends.
 */
#include "disks/Enumeration.h"

#include <cstdio>

#include "platform/BlockDevices.h"

namespace vesk::disks {
namespace {

// Empty or all-whitespace text gives an empty string.
std::string trimmed(const std::string& text) {
    auto first = text.find_first_not_of(" \t\r\n\v\f");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n\v\f") - first + 1);
}

}  // namespace

std::string FormatSizeText(std::uint64_t bytes) {
    char text[64];
    // The KB branch shifts before converting, so part-KiB bytes are dropped: 1536 bytes gives "
    // 1.000 KB". The MB branch keeps fractions: 1572864 gives "  1.500 MB".
    if (bytes < (std::uint64_t{1} << 20))
        std::snprintf(text, sizeof text, "%7.3f KB", static_cast<double>(bytes >> 10));
    else if (bytes < (std::uint64_t{1} << 30))
        std::snprintf(text, sizeof text, "%7.3f MB", static_cast<double>(bytes) / (1u << 20));
    else
        std::snprintf(text, sizeof text, "%7.3f GB", static_cast<double>(bytes) / (1u << 30));
    return text;
}

std::string QueryDiskSize(const std::string& deviceName) { return std::to_string(platform::deviceSizeBytes(deviceName)); }

void CollectMediaSerials(DiskFactsSource& source, MediaSerials& scratch) {
    scratch.serialList.clear();
    auto serials = source.mediaSerials();
    if (!serials) return;
    for (const auto& serial : *serials) {
        scratch.serialList.push_back(trimmed(serial));
        // available becomes true only when the list has at least one entry. An empty list
        // therefore leaves each fact's own serial in use.
        scratch.available = true;
    }
}

void EnumerateDisks(DiskList& list, DiskFactsSource& source) {
    MediaSerials media;
    CollectMediaSerials(source, media);
    std::size_t appended = 0;
    for (const DiskFact& fact : source.disks()) {
        if (fact.sizeBytes == 0 || fact.bytesPerSector == 0) continue;
        DiskRecord record;
        record.deviceName = fact.deviceName;
        record.drive = "Drive# " + std::to_string(appended);
        record.model = fact.model;
        // The slot index is the appended count, not the source position, so skipped disks take no
        // slot. An index past the list's end gives an empty serial, shown as "N/A".
        std::string serial = media.available
                                 ? (appended < media.serialList.size() ? media.serialList[appended] : std::string())
                                 : trimmed(fact.serial);
        record.serialNo = serial.empty() ? "N/A" : serial;
        record.sizeBytes = std::to_string(fact.sizeBytes);
        record.sizeText = FormatSizeText(fact.sizeBytes);
        record.bytesPerSector = std::to_string(fact.bytesPerSector);
        record.sectorsPerTrack = std::to_string(fact.sectorsPerTrack);
        // The skip above guarantees bytesPerSector is nonzero here.
        record.totalSectors = std::to_string(fact.sizeBytes / fact.bytesPerSector);
        record.geometry = {fact.sizeBytes, fact.bytesPerSector, fact.sectorsPerTrack};
        record.fact = fact;
        list.append(std::move(record));
        ++appended;
    }
}

void RefreshDiskList(DiskList& list, DiskFactsSource& source) {
    std::lock_guard lock(list.buildMutex());
    list.restart();
    EnumerateDisks(list, source);
}

}  // namespace vesk::disks
