#pragma once

#include <cstdint>
#include <cerrno>
#include <memory>
#include <optional>
#include <string>

#include "platform/IoHandle.h"
#include "streams/StreamDecoder.h"

namespace vesk::streams {

// A packed plain image as a disk of `dataBytes`, for a reader that goes front to back (a
// transfer's units in order): each read must start where the one before ended, else it fails
// with ESPIPE. Data that are damaged, cut short, or more or fewer than `dataBytes`, fail the read
// that meets them with EIO, and problem() says why.
class UnpackedStream final : public platform::IoHandle {
public:
    UnpackedStream(std::unique_ptr<platform::IoHandle> file, std::unique_ptr<StreamDecoder> decoder, std::uint64_t dataBytes)
        : file_(std::move(file)), decoder_(std::move(decoder)), dataBytes_(dataBytes) {}
    ~UnpackedStream() override {
        decoder_.reset();  // it reads through file_
    }

    platform::IoResult readAt(std::uint64_t offset, std::span<std::byte> buffer) override;
    platform::IoResult writeAt(std::uint64_t, std::span<const std::byte>) override {
        return platform::IoResult::failure(EROFS);
    }
    platform::IoResult size(std::uint64_t& bytes) override {
        bytes = dataBytes_;
        return platform::IoResult::success();
    }
    platform::IoResult flush() override { return platform::IoResult::success(); }

    const std::string& problem() const { return problem_; }

private:
    platform::IoResult fail(int error, std::string problem);

    std::unique_ptr<platform::IoHandle> file_;
    std::unique_ptr<StreamDecoder> decoder_;
    std::uint64_t dataBytes_;
    std::uint64_t position_ = 0;
    std::string problem_;
};

// Unpacks the whole stream once and counts its bytes, for a packing that records no size.
// Nothing, with the reason, when it cannot be unpacked to its end.
std::optional<std::uint64_t> countUnpackedBytes(Packing packing, platform::IoHandle& file, std::uint64_t fileBytes,
                                                unsigned threads, std::string& problem);

}  // namespace vesk::streams
