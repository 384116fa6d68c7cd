#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/ImageFacts.h"
#include "platform/IoHandle.h"

namespace vesk::engine {

// Every record of an image read and unpacked, its size and CRC checked, nothing written: whether
// a restore of it would give back the data it was made from.
struct ImageCheck {
    ImageFacts facts;
    // The first fault: the record (counted from 0), where it starts in the file, the data bytes
    // it should hold, and what is wrong. A raw image's fault is the first unreadable stretch.
    struct Damage {
        std::uint64_t record = 0;
        std::uint64_t filePosition = 0;
        std::uint64_t dataOffset = 0;
        std::uint64_t dataBytes = 0;
        std::string what;
    };
    std::optional<Damage> damage;
    // Set when asked for and the whole image was read: the SHA-256 of its data, as vesk-cli hash gives it.
    std::string sha256;
    // The file could not be opened or read at all (errno), or it is not an image.
    int readError = 0;
    bool notAnImage = false;

    bool whole() const { return readError == 0 && !notAnImage && !damage; }
};

ImageCheck checkImage(platform::IoHandle& image, bool hash);

}  // namespace vesk::engine
