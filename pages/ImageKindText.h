#pragma once

#include <string>

#include "engine/ImageFacts.h"

namespace vesk::pages {

// What the restore page says of the image it found: a language key, and the compressor's name
// for a packed plain image ({packing} in the text).
struct ImageKindText {
    std::string key;
    std::string packing;
};

ImageKindText imageKindText(const engine::ImageFacts& facts);

}  // namespace vesk::pages
