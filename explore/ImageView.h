#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/ImageReader.h"
#include "explore/PartitionTable.h"

namespace vesk::explore {

// What a mounted image shows: "disk", the image's data, and "p1", "p2", ... its partitions,
// each a read-only file of exactly its bytes. A pure map from names and offsets to reads of the
// image, so that the FUSE glue stays thin and this can be tested without a mount.
class ImageView {
public:
    explicit ImageView(engine::ImageReader& reader) : reader_(reader) {}

    struct File {
        std::string name;
        std::uint64_t offset = 0;  // in the image's data
        std::uint64_t bytes = 0;
    };

    // Partitions that end past the disk are left out: their reads could not be served.
    void setPartitions(const std::vector<PartitionSpan>& partitions);
    std::vector<File> files() const;
    std::optional<File> find(const std::string& name) const;

    // Bytes read into `into` from `offset` of the file: fewer at its end, 0 past it; a negative
    // errno when the image does not have them (EIO).
    long read(const File& file, std::uint64_t offset, std::span<std::byte> into);

private:
    engine::ImageReader& reader_;
    mutable std::mutex mutex_;
    std::vector<File> partitions_;
};

}  // namespace vesk::explore
