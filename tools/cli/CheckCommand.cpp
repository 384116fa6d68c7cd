/*
 * Checks an image file from the command line. It opens the file, has engine::checkImage read and
 * verify it, prints the verdict on stderr and, when asked, the SHA-256 on stdout, then looks for a
 * mapfile named as the image with ".map" appended. Open or read errors and files that are not
 * images end with kExitUsage. Damage, an unreadable map or a map with unread ranges end with
 * kExitNotExact, and a requested hash that could not be made ends with kExitFailed; otherwise
 * kExitCompleted. Damage returns before any hash is printed.
 */
#include "tools/cli/CheckCommand.h"

#include <cerrno>
#include <cstdio>

#include "engine/ImageCheck.h"
#include "engine/UnreadRanges.h"
#include "platform/ImageFile.h"
#include "platform/SystemText.h"
#include "platform/TextFile.h"
#include "tools/cli/ExitStatus.h"

namespace vesk::cli {

int runCheck(const CliOptions& options) {
    const std::string& path = options.source;
    auto image = platform::openImageFile(path);
    if (!image) {
        // errno is read straight after the failed open, before another call can change it.
        std::fprintf(stderr, "vesk-cli: cannot open %s: %s\n", path.c_str(), platform::describeError(errno).c_str());
        return kExitUsage;
    }
    const engine::ImageCheck check = engine::checkImage(*image, options.hash);
    if (check.readError != 0) {
        std::fprintf(stderr, "vesk-cli: cannot read %s: %s\n", path.c_str(), platform::describeError(check.readError).c_str());
        return kExitUsage;
    }
    if (check.notAnImage) {
        std::fprintf(stderr, "vesk-cli: %s is not an image of this program\n", path.c_str());
        return kExitUsage;
    }
    const auto bytes = static_cast<unsigned long long>(check.facts.dataBytes);
    if (check.damage) {
        const engine::ImageCheck::Damage& damage = *check.damage;
        // For a record-based image, the same offset is printed twice: as where the damaged data
        // begin and as the count of sound data bytes before them.
        const auto from = static_cast<unsigned long long>(damage.dataOffset);
        if (check.facts.kind == engine::ImageKind::Raw)
            std::fprintf(stderr, "vesk-cli: %s is damaged: its data from byte %llu on %s\n", path.c_str(), from,
                         damage.what.c_str());
        else
            std::fprintf(stderr,
                         "vesk-cli: %s is damaged: record %llu (at byte %llu of the file, for the data from byte "
                         "%llu on): %s; the %llu data bytes before it are sound\n",
                         path.c_str(), static_cast<unsigned long long>(damage.record),
                         static_cast<unsigned long long>(damage.filePosition), from, damage.what.c_str(), from);
        return kExitNotExact;
    }
    if (check.facts.kind == engine::ImageKind::Raw)
        std::fprintf(stderr, "vesk-cli: %s is whole: %llu bytes of data (a raw image)\n", path.c_str(), bytes);
    else
        std::fprintf(stderr, "vesk-cli: %s is whole: %llu bytes of data in %llu records\n", path.c_str(), bytes,
                     static_cast<unsigned long long>(check.facts.records));
    // Only a warning: the exit status still reports a whole image.
    if (check.facts.kind == engine::ImageKind::Compressed && !check.facts.lengthStated)
        std::fputs("vesk-cli: warning: the image does not state its size (an older version made it): whether it "
                   "ends where it should cannot be checked\n",
                   stderr);
    if (options.hash) {
        if (check.sha256.empty()) {
            std::fputs("vesk-cli: the hash could not be made\n", stderr);
            return kExitFailed;
        }
        // Printed as hash, two spaces, then path, the layout sha256sum uses.
        std::printf("%s  %s\n", check.sha256.c_str(), path.c_str());
    }
    // The image holds what the run gave it; where the source gave nothing, the data are not the disk's.
    const std::string mapPath = path + ".map";
    const std::string mapText = platform::readSmallTextFile(mapPath);
    // When the map read gives no text, the map check is skipped.
    if (!mapText.empty()) {
        auto unread = engine::UnreadRanges::fromMapfile(mapText);
        if (!unread) {
            std::fprintf(stderr, "vesk-cli: the map %s beside it cannot be read as a mapfile\n", mapPath.c_str());
            return kExitNotExact;
        }
        // An empty list means the source gave every byte; otherwise the unread total and the start
        // of the first range are reported.
        if (!unread->empty()) {
            std::fprintf(stderr,
                         "vesk-cli: its map %s marks %llu bytes, from byte %llu on, that the source never gave: "
                         "the image holds no data there\n",
                         mapPath.c_str(), static_cast<unsigned long long>(unread->totalBytes()),
                         static_cast<unsigned long long>(unread->ranges().front().offset));
            return kExitNotExact;
        }
    }
    return kExitCompleted;
}

}  // namespace vesk::cli
