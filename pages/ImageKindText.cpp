/*
 * Picks the language key that describes an image's kind for the restore page, plus the
 * compressor's name when the image is a packed plain one.
 */
#include "pages/ImageKindText.h"

namespace vesk::pages {

ImageKindText imageKindText(const engine::ImageFacts& facts) {
    // A read error or a file that is too short wins over whatever kind was recorded.
    if (facts.readError != 0 || facts.tooShort) return {"IDS_IMAGE_KIND_NONE", {}};
    switch (facts.kind) {
        case engine::ImageKind::Raw: return {"IDS_IMAGE_KIND_RAW", {}};
        case engine::ImageKind::Compressed: return {"IDS_IMAGE_KIND_COMPRESSED", {}};
        case engine::ImageKind::Plain:
            if (facts.packing == streams::Packing::None) return {"IDS_IMAGE_KIND_PLAIN", {}};
            return {"IDS_IMAGE_KIND_PACKED", std::string(streams::packingName(facts.packing))};
        // An Unknown kind, and any value not listed here, ends at the 'none' key below.
        case engine::ImageKind::Unknown: break;
    }
    return {"IDS_IMAGE_KIND_NONE", {}};
}

}  // namespace vesk::pages
