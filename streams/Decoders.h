/*
 * Each function builds the decoder for one packing over `file` and starts its library. If that
 * start fails, each returns null and puts the reason in `problem` when it is given; openXzDecoder
 * also takes a thread count.
 */
#pragma once

// One decoder for each packing; openDecoder chooses among them.

#include <memory>
#include <string>

#include "streams/StreamDecoder.h"

namespace vesk::streams {

std::unique_ptr<StreamDecoder> openGzipDecoder(platform::IoHandle& file, std::uint64_t fileBytes, std::string* problem);
std::unique_ptr<StreamDecoder> openXzDecoder(platform::IoHandle& file, std::uint64_t fileBytes, unsigned threads,
                                             std::string* problem);
std::unique_ptr<StreamDecoder> openZstdDecoder(platform::IoHandle& file, std::uint64_t fileBytes, std::string* problem);
std::unique_ptr<StreamDecoder> openBzip2Decoder(platform::IoHandle& file, std::uint64_t fileBytes, std::string* problem);

}  // namespace vesk::streams
