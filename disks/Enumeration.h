#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "disks/DiskFacts.h"
#include "disks/DiskList.h"

namespace vesk::disks {

// Serial numbers of the media query of one enumeration run, slot i for the i-th medium.
struct MediaSerials {
    std::vector<std::string> serialList;
    bool available = false;  // the media query returned at least one medium
};

// The size text of disks, free space and images: whole KiB below 1 MiB as "%7.3f KB",
// then "%7.3f MB" below 1 GiB, then "%7.3f GB" (units of 1,024).
std::string FormatSizeText(std::uint64_t bytes);

// Size of a device in bytes as decimal text; "0" when it cannot be opened or asked.
std::string QueryDiskSize(const std::string& deviceName);

// The media query, where the source has one.
void CollectMediaSerials(DiskFactsSource& source, MediaSerials& scratch);

// Appends one record per usable disk of the source: a disk reading size 0 or 0 bytes per
// sector is left out and takes no media serial slot. Labels are "Drive# N", N counting the
// disks appended in this run from 0, so no two disks share one.
void EnumerateDisks(DiskList& list, DiskFactsSource& source);

// Restart and enumerate as one step; a refresh and a page's enumeration take turns.
void RefreshDiskList(DiskList& list, DiskFactsSource& source);

}  // namespace vesk::disks
