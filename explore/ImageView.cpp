/*
 * Maps the names a mounted image shows to spans of the reader's data. "disk" is made afresh on
 * each listing from the data's size, while the partition files are whatever the last setPartitions
 * call left, kept under the mutex because one thread sets them while FUSE threads list and read.
 */
#include "explore/ImageView.h"

#include <algorithm>

namespace vesk::explore {

void ImageView::setPartitions(const std::vector<PartitionSpan>& partitions) {
    std::vector<File> files;
    for (const PartitionSpan& partition : partitions) {
        // The end is checked as bytes > dataBytes - offset, never offset + bytes, so the sum
        // cannot wrap; a partition of no bytes is dropped too.
        if (partition.bytes == 0 || partition.offset > reader_.dataBytes() ||
            partition.bytes > reader_.dataBytes() - partition.offset)
            continue;
        files.push_back({"p" + std::to_string(partition.number), partition.offset, partition.bytes});
    }
    std::lock_guard lock(mutex_);
    partitions_ = std::move(files);
}

std::vector<ImageView::File> ImageView::files() const {
    std::vector<File> all{{"disk", 0, reader_.dataBytes()}};
    std::lock_guard lock(mutex_);
    all.insert(all.end(), partitions_.begin(), partitions_.end());
    return all;
}

std::optional<ImageView::File> ImageView::find(const std::string& name) const {
    for (File& file : files())
        if (file.name == name) return file;
    return std::nullopt;
}

long ImageView::read(const File& file, std::uint64_t offset, std::span<std::byte> into) {
    if (offset >= file.bytes) return 0;
    // Reads are clipped at the file's end: for a file of 1000 bytes, offset 900 and a 512-byte
    // buffer, 100 bytes are read and returned.
    const std::uint64_t count = std::min<std::uint64_t>(into.size(), file.bytes - offset);
    if (auto read = reader_.readAt(file.offset + offset, into.first(count)); !read) return -read.error;
    return static_cast<long>(count);
}

}  // namespace vesk::explore
