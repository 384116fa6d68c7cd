#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "engine/ImageFormat.h"
#include "platform/IoHandle.h"
#include "streams/Packing.h"

namespace vesk::engine {

// What an image file holds, read from its header and, for a compressed image, from the length
// field and the archive directory of every record, without inflating anything; the records are
// checked against the order a RecordSequence keeps.
struct ImageFacts {
    ImageKind kind = ImageKind::Unknown;
    std::uint64_t fileBytes = 0;
    // The bytes a restore writes: a raw image's length less its header; the sum of the sizes a
    // compressed image's records declare.
    std::uint64_t dataBytes = 0;
    std::uint64_t records = 0;
    // The records state the image's data size (images written before that do not): a cut or a
    // record from elsewhere is then damage. Without it the image's completeness cannot be known.
    bool lengthStated = false;
    // A plain image: the compressor that packed it, if any. A packed one whose container records
    // no size has `sizeUnknown` and dataBytes 0: its size is known only once it is unpacked.
    streams::Packing packing = streams::Packing::None;
    bool sizeUnknown = false;

    // Why the records stop making sense, and where: the first record that a restore could not
    // unpack. Nothing for an image whose every record is sound as far as its headers tell.
    struct Damage {
        std::uint64_t record = 0;
        std::uint64_t offset = 0;  // of its length field in the file
        std::string what;
    };
    std::optional<Damage> damage;

    // The file could not be read (errno), or is shorter than a header.
    int readError = 0;
    bool tooShort = false;
};

// One record as the walk found it: its length field's offset in the file, its archive's length,
// and where its data lie in the image's data. `statedDataBytes` is what it states of the whole.
struct WalkedRecord {
    std::uint64_t position = 0;
    std::uint64_t archiveBytes = 0;
    std::uint64_t dataOffset = 0;
    std::uint64_t dataBytes = 0;
    std::optional<std::uint64_t> statedDataBytes;
};
// Called for each record that keeps the image's order, in file order, before the next is read.
using RecordVisitor = std::function<void(const WalkedRecord&)>;

ImageFacts readImageFacts(platform::IoHandle& image, const RecordVisitor& visit = {});

// The facts of the image file at `path`, opened for reading as a restore opens it; a file that
// cannot be opened gives its errno as the read error.
ImageFacts readImageFactsAt(const std::string& path);

}  // namespace vesk::engine
