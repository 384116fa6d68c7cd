/*
 * Reads what a restore needs of an image file: its size, whether its first bytes name a packing,
 * and how many data bytes it holds. readRestoreFactsAt first tries the image's own header and
 * falls back to this plain reading.
 */
#include "engine/PlainImageFacts.h"

#include <algorithm>
#include <cerrno>

#include "platform/ImageFile.h"
#include "streams/RecordedSize.h"

namespace vesk::engine {

ImageFacts readPlainImageFacts(platform::IoHandle& file) {
    ImageFacts facts;
    facts.kind = ImageKind::Plain;
    if (auto sized = file.size(facts.fileBytes); !sized) {
        facts.readError = sized.error;
        return facts;
    }
    std::byte head[streams::kPackingMagicBytes]{};
    // A file shorter than the magic is read whole, and an empty one gives packingOf an empty span.
    const std::size_t headBytes = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof head, facts.fileBytes));
    if (auto read = file.readAt(0, {head, headBytes}); !read) {
        facts.readError = read.error;
        return facts;
    }
    facts.packing = streams::packingOf({head, headBytes});
    if (facts.packing == streams::Packing::None) {
        facts.dataBytes = facts.fileBytes;
        return facts;
    }
    const auto recorded = streams::recordedSize(facts.packing, file, facts.fileBytes);
    // With no recorded size, dataBytes stays 0 and sizeUnknown is set.
    facts.dataBytes = recorded.value_or(0);
    facts.sizeUnknown = !recorded;
    return facts;
}

ImageFacts readPlainImageFactsAt(const std::string& path) {
    if (auto file = platform::openImageFile(path)) return readPlainImageFacts(*file);
    ImageFacts facts;
    // A file that cannot be opened reports errno as its read error.
    facts.readError = errno;
    return facts;
}

ImageFacts readRestoreFactsAt(const std::string& path, bool plainAsked) {
    ImageFacts ours = readImageFactsAt(path);
    if (ours.readError != 0 || ours.kind != ImageKind::Unknown) return ours;
    ImageFacts plain = readPlainImageFactsAt(path);
    // A plain read's error is reported over ours, and so is a packing found in the content,
    // whatever plainAsked says.
    if (plain.readError != 0 || plainAsked || plain.packing != streams::Packing::None) return plain;
    return ours;
}

}  // namespace vesk::engine
