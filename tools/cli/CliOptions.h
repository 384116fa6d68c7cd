#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vesk::cli {

enum class Command { Help, Version, List, Clone, Image, Restore, Hash, Check, Mount, Unmount, Convert };

struct CliOptions {
    Command command = Command::Help;
    std::string source;
    std::string destination;
    bool compress = false;
    bool yes = false;  // overwrite a block device without asking
    bool verify = false;  // read the copy back and compare it once it is written
    bool force = false;  // go past the warning that the destination is in use
    std::int32_t retries = 0;
    std::int32_t skip = 0;
    std::optional<std::uint64_t> sectorSize;
    std::optional<std::uint64_t> sectorsPerTrack;
    std::string logPath;  // the run's log, written as it goes
    std::string mapPath;  // the map of the sectors not copied, in ddrescue's mapfile format
    bool hash = false;  // also give the SHA-256 of the data copied, or of a checked image's data
    bool partitions = false;  // list: each disk's partitions too
    bool open = false;  // mount: also mount the partitions' file systems read-only
    std::string damagedFilesPath;  // clone, image: the files on sectors that could not be copied
    bool usedOnly = false;  // clone, image: read only the bytes the file systems use
    // image, convert: write a plain image (the disk's bytes, no header); restore: take a file
    // without our header as one.
    bool plain = false;
    bool json = false;  // one JSON object per line on stdout, for scripts
};

struct ParseResult {
    std::optional<CliOptions> options;
    std::string error;  // set when options is empty
};

ParseResult parseArguments(const std::vector<std::string>& arguments);

const char* usageText();

// "vesk-cli VERSION" and a line of licence, for --version.
std::string versionText();

}  // namespace vesk::cli
