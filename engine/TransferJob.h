#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/IoHandle.h"

namespace vesk::engine {

enum class OperationKind : std::int32_t {
    Clone = 11118,
    Image = 1119,
    Restore = 111210,
};

inline constexpr std::uint32_t kImageHeaderRaw = 11250;
inline constexpr std::uint32_t kImageHeaderCompressed = 11251;

// The one job record of the program. The UI thread fills it before the worker starts and leaves
// geometry, counts and handles alone while transferRunning is 1; retryCount and skipRange may be
// changed at any time and are read at every failed read.
struct TransferJob {
    std::unique_ptr<platform::IoHandle> sourceHandle;
    std::unique_ptr<platform::IoHandle> destinationHandle;
    // Unit size of the main pass; the tail pass sets it to bytesPerSector and leaves it so.
    std::uint64_t chunkBytes = 0;
    // Sectors after the last whole unit; during the tail pass the running tail sector, and
    // equal to totalSectors after a completed run.
    std::uint64_t tailSectors = 0;
    // Whole units of the main pass; the image file's size for a compressed restore.
    std::uint64_t chunkCount = 0;
    std::uint64_t totalSectors = 0;
    std::uint64_t bytesPerSector = 0;
    std::uint64_t sectorsPerTrack = 0;
    std::int32_t compressImage = 0;
    std::int32_t imageIsCompressed = 0;
    std::atomic<std::int32_t> transferRunning{0};
    OperationKind operationKind = OperationKind::Clone;
    std::atomic<std::int32_t> retryCount{0};
    std::atomic<std::int32_t> skipRange{0};
    std::string imagePath;
    std::string sourceTitle;
    std::string destinationTitle;
    std::string sourceSizeText;
    std::string destinationSizeText;
    std::string sourceDetail;
    std::string destinationDetail;
};

// chunkCount = totalSectors / sectorsPerTrack, chunkBytes = sectorsPerTrack x bytesPerSector,
// tailSectors = totalSectors % sectorsPerTrack. Call only with a geometry geometryProblem accepts.
void computeUnitCounts(TransferJob& job);

// Reads an image's header word into the job: 11251 marks it compressed, 11250 raw, and any
// other value leaves the flag as the previous restore left it.
void applyImageHeaderWord(TransferJob& job, std::uint32_t headerWord);

// Counts of a restore from an image of `imageFileBytes` bytes onto the job's geometry: a
// compressed image is walked by byte position (totalSectors = chunkCount = file size); a raw one
// by sectors of the destination's size, the 4-byte header falling away in the division.
void computeRestoreCounts(TransferJob& job, std::uint64_t imageFileBytes);

// Why this sector size and track length cannot be transferred, or nothing when they can.
std::optional<std::string> geometryProblem(std::uint64_t bytesPerSector, std::uint64_t sectorsPerTrack);

}  // namespace vesk::engine
