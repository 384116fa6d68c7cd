#pragma once

// What each file system's module answers about its volume: which bytes it uses, and what holds a
// given byte.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "filesystems/ByteRange.h"

namespace vesk::filesystems {

// The bytes a file system needs to be whole, counted from its first byte: its metadata and every
// allocated block. Without `ranges`, the module cannot vouch for its answer (damaged, needs a
// check, unsupported) and the volume is copied whole; `whyWhole` says why in one line.
struct UsedSpace {
    std::optional<std::vector<ByteRange>> ranges;
    std::string whyWhole;

    static UsedSpace whole(std::string why) { return {std::nullopt, std::move(why)}; }
};

// What holds a byte of a file system.
struct ByteOwner {
    enum class Kind {
        File,       // `name` is the file's path, from the file system's root
        Directory,  // `name` is the directory's path
        Metadata,   // `name` names the structure: "inode table", "$MFT", "FAT"
        Free,       // not allocated
        Unknown,    // the file system could not say (`name` says why)
    };
    Kind kind = Kind::Unknown;
    std::string name;

    bool operator==(const ByteOwner&) const = default;
};

// The owner of each of `offsets` (bytes counted from the file system's first byte), in their
// order. When the file system cannot be read at all, every answer is Unknown.
using ByteOwners = std::vector<ByteOwner>;

}  // namespace vesk::filesystems
