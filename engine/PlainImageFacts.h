#pragma once

#include <string>

#include "engine/ImageFacts.h"
#include "platform/IoHandle.h"

namespace vesk::engine {

// A file without our header read as a plain image (kind Plain): the disk's bytes as they are,
// or packed by a compressor, told by its first bytes. A bare one's data are the whole file; a
// packed one's are what its container records (ImageFacts::sizeUnknown when it records none).
ImageFacts readPlainImageFacts(platform::IoHandle& file);
ImageFacts readPlainImageFactsAt(const std::string& path);

// The facts a restore of the file at `path` goes by: ours when it starts with our header; a packed
// plain image (known by its content) as such; a bare file without our header as plain only when
// `plainAsked`, else as no image (kind Unknown).
ImageFacts readRestoreFactsAt(const std::string& path, bool plainAsked);

}  // namespace vesk::engine
