/*
 * Parses vesk-cli's command line into CliOptions and holds the usage and version texts.
 * parseArguments reads the arguments in one pass: flags and valued options are taken wherever they
 * stand, and the rest are collected as positional words. It then takes the first positional word
 * as the command and checks the path count and which options go with it. Any failure returns a
 * ParseResult with only its error set; success returns the options with command, source and
 * destination filled in.
 */
#include "tools/cli/CliOptions.h"

#include <charconv>

#include "config/ProgramVersion.h"

namespace vesk::cli {
namespace {

// Reads a decimal whole number that fills the whole text. "12" gives 12, while "12k", " 12", "-1"
// and any value past 2^64-1 give nullopt: from_chars stops early, takes no sign for an unsigned
// type, or reports result_out_of_range.
std::optional<std::uint64_t> parseNumber(const std::string& text) {
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

}  // namespace

// The ranges and pairings it states for options (--retries 0-10, --skip 0-100, a --sector-size
// multiple of 512, which option goes with which command) match the checks in parseArguments below,
// so a change to either needs the other.
const char* usageText() {
    return "Usage:\n"
           "  vesk-cli list                           the disks as the pages list them\n"
           "  vesk-cli list --partitions [DISK]       and each disk's partitions: file system,\n"
           "                                          label, size and used space\n"
           "  vesk-cli clone SRC DST [options]        copy every sector of SRC onto DST\n"
           "  vesk-cli image SRC IMG [--compress | --plain] [options]\n"
           "                                          copy every sector of SRC into the image IMG\n"
           "  vesk-cli restore IMG DST [options]      write the image IMG back onto DST; a plain\n"
           "                                          image packed by gzip, xz, zstd or bzip2 is\n"
           "                                          known by its content and unpacked as it goes\n"
           "  vesk-cli convert IN OUT [--compress | --plain]\n"
           "                                          write the image IN as a new image OUT: our\n"
           "                                          raw format (the default), compressed records\n"
           "                                          or plain; IN may be any of these or a packed\n"
           "                                          plain image; its map comes along (OUT.map)\n"
           "  vesk-cli hash DISK|IMG                  the SHA-256 of a disk's sectors, or of the\n"
           "                                          data an image holds (the same for a disk and\n"
           "                                          every image of it)\n"
           "  vesk-cli check IMG [--hash]             read and unpack every record of the image IMG\n"
           "                                          and say whether it is whole or where its first\n"
           "                                          damage lies; nothing is written\n"
           "  vesk-cli mount IMG DIR [--open]         show the disk in the image IMG as files in the\n"
           "                                          folder DIR, read-only: DIR/disk, and DIR/p1,\n"
           "                                          DIR/p2, ... for its partitions; --open also\n"
           "                                          mounts their file systems read-only and\n"
           "                                          prints their folders, one a line\n"
           "  vesk-cli unmount DIR                    end such a mount, file systems and all\n"
           "  vesk-cli --help | --version\n"
           "\n"
           "SRC and DST are block devices, regular files standing in for disks, or a disk's\n"
           "label from the list (\"Drive# 2\").\n"
           "\n"
           "Options:\n"
           "  --retries N             extra reads of each unreadable sector (0-10, default 0)\n"
           "  --skip N                clone, raw image: units the first pass jumps after a unit\n"
           "                          fails, read later sector by sector; compressed image: units\n"
           "                          written with the fill pattern (0-100, default 0)\n"
           "  --compress              store the image as compressed chunk records\n"
           "  --used-only             clone, image: read only what the file systems use (ext2/3/4,\n"
           "                          NTFS, FAT, exFAT, swap); the table, the gaps and every file\n"
           "                          system it cannot vouch for are copied whole. An image holds\n"
           "                          zeros for the rest; a clone leaves the rest of DST as it was\n"
           "  --plain                 image, convert: write a plain image, the disk's bytes as they\n"
           "                          are (as dd writes them); restore: take a file without this\n"
           "                          program's header as such an image\n"
           "  --json                  print one JSON object per line on stdout: the start with both\n"
           "                          paths, progress (at most every 0.5 s), each row, and the end\n"
           "                          with its outcome, exit status and hash\n"
           "  --sector-size N         sector size of a regular file (default 512)\n"
           "  --sectors-per-track N   sectors per track of a regular file (default 63)\n"
           "  --yes                   overwrite a disk without asking first\n"
           "  --verify                once the copy is written, read it back from the storage and\n"
           "                          compare it with its source; each unit that differs is a row\n"
           "  --force                 go past the refusal of a destination the system uses (a\n"
           "                          mounted file system, swap, a stacked device): a disk that\n"
           "                          is still in use when it is opened is refused all the same\n"
           "  --log FILE              keep the run's log in FILE (UTF-8 text), written as it goes\n"
           "  --hash                  clone, image, restore: also compute the SHA-256 of the data\n"
           "                          copied and print it; check: of the image's data\n"
           "  --damaged-files FILE    clone, image: once the copy is complete, write to FILE which\n"
           "                          files, folders or file-system structures lie on the sectors\n"
           "                          that could not be copied (ext2/3/4, NTFS, FAT, exFAT)\n"
           "  --map FILE              write a map of the sectors that could not be copied to FILE,\n"
           "                          in the mapfile format of GNU ddrescue (an image that met\n"
           "                          unreadable sectors always gets one beside it, IMG.map);\n"
           "                          clone, raw image: kept as the run goes, and a run with the\n"
           "                          map of an earlier one (or one ddrescue wrote) goes on from it\n"
           "\n"
           "Before a disk is overwritten, vesk-cli shows which disk it is and asks; without a\n"
           "terminal to ask on it needs --yes. A destination with a mounted file system, active\n"
           "swap or a device stacked on it is refused; with --force vesk-cli warns and goes on to\n"
           "the question, and checks again just before it opens the disk: it never writes a disk\n"
           "while a file system on it is mounted, and never unmounts anything itself. Before the\n"
           "run, also with --yes, one line names the device written: path, label, model, serial\n"
           "number and size.\n"
           "\n"
           "With --hash, a completed run prints the SHA-256 of the data the copy was given, as\n"
           "vesk-cli hash prints it for the copy; without it no hash is computed.\n"
           "\n"
           "An image is written under a temporary name beside IMG (IMG.unfinished-XXXXXX) and takes\n"
           "its name only once it is complete and flushed; an older file at IMG stays until then.\n"
           "The log and the map are never written over the disks or the image of the run, into a\n"
           "device or a folder, or through a symbolic link.\n"
           "\n"
           "An image keeps no data where its map (IMG.map) marks sectors the source never gave:\n"
           "reading them from a mount fails with an I/O error, never with made-up bytes. check\n"
           "exits with 0 when the image is whole, 1 when it is damaged or its map marks such\n"
           "sectors, and 64 when IMG cannot be read or is no image. mount --open mounts the file\n"
           "systems as root itself (in folders under /run/vesk-plenmar) and for another user\n"
           "through UDisks2, as the desktop does; it exits with 1 when the image is shown but a\n"
           "file system could not be mounted (named), 2 when nothing is shown.\n"
           "\n"
           "Exit status: 0 completed, an exact copy (and verified, with --verify); 1 completed, but\n"
           "sectors could not be read or written or were filled, the verification found units\n"
           "that differ or was stopped, or the log or map asked for could not be written; 2 failed\n"
           "or stopped early (an unfinished image is removed, unless a raw image has --map); 64 bad usage, unusable input or not\n"
           "confirmed, nothing written; 130 interrupted (Ctrl-C, SIGTERM, SIGHUP, a closed pipe).\n";
}

std::string versionText() { return config::versionText("vesk-cli"); }

// The order of the checks decides which message a user sees. Option errors are found while
// scanning, in argument order. Next come the pairing checks that need only the command word, then
// each command's path count, then the pairings that need the Command value.
ParseResult parseArguments(const std::vector<std::string>& arguments) {
    ParseResult result;
    CliOptions options;
    std::vector<std::string> positional;
    // fail returns a copy of result whose options are still empty, so a caller gets either options
    // or an error, never both.
    auto fail = [&](std::string message) {
        result.error = std::move(message);
        return result;
    };
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // Help or version anywhere ends the scan at once. What was parsed before is dropped, later
        // arguments are never looked at and no other check runs, so "clone a --help --bogus" gives
        // help, while "--bogus --help" fails on --bogus first. -h and --help leave the default
        // Command::Help.
        if (argument == "--help" || argument == "-h" || argument == "--version") {
            options = CliOptions{};
            if (argument == "--version") options.command = Command::Version;
            result.options = options;
            return result;
        }
        // Flags may stand before or after the command and paths and may repeat; a repeat sets the
        // same value again.
        if (argument == "--compress") {
            options.compress = true;
            continue;
        }
        if (argument == "--used-only") {
            options.usedOnly = true;
            continue;
        }
        // The ternary picks which member is assigned, so one branch serves both flags.
        if (argument == "--plain" || argument == "--json") {
            (argument == "--plain" ? options.plain : options.json) = true;
            continue;
        }
        if (argument == "--yes") {
            options.yes = true;
            continue;
        }
        if (argument == "--verify") {
            options.verify = true;
            continue;
        }
        if (argument == "--hash") {
            options.hash = true;
            continue;
        }
        if (argument == "--force") {
            options.force = true;
            continue;
        }
        if (argument == "--partitions") {
            options.partitions = true;
            continue;
        }
        if (argument == "--open") {
            options.open = true;
            continue;
        }
        if (argument == "--log" || argument == "--map" || argument == "--damaged-files") {
            // The next argument is taken as the file whatever it looks like, so "--log --yes" logs
            // to a file named --yes; only a missing or empty one is refused.
            if (i + 1 >= arguments.size() || arguments[i + 1].empty()) return fail(argument + " needs a file");
            (argument == "--log" ? options.logPath : argument == "--map" ? options.mapPath : options.damagedFilesPath) =
                arguments[++i];
            continue;
        }
        // A repeated valued option keeps its last value. The value is always the next argument,
        // and after ++i the error message quotes it.
        if (argument == "--retries" || argument == "--skip" || argument == "--sector-size" ||
            argument == "--sectors-per-track") {
            if (i + 1 >= arguments.size()) return fail(argument + " needs a number");
            auto value = parseNumber(arguments[++i]);
            if (!value) return fail(argument + " needs a whole number, not '" + arguments[i] + "'");
            if (argument == "--retries") {
                // Each range is checked on the 64-bit value before narrowing, so "--retries
                // 4294967297" is refused rather than wrapping to 1 in the int32.
                if (*value > 10) return fail("--retries takes 0 to 10");
                options.retries = static_cast<std::int32_t>(*value);
            } else if (argument == "--skip") {
                if (*value > 100) return fail("--skip takes 0 to 100");
                options.skip = static_cast<std::int32_t>(*value);
            } else if (argument == "--sector-size") {
                // Zero and any size that is not a multiple of 512 fail: 4096 passes, while 520 and
                // 256 do not.
                if (*value == 0 || *value % 512 != 0) return fail("--sector-size takes a multiple of 512");
                options.sectorSize = *value;
            } else {
                // Takes 1 to 255; when the option is absent, the planners fall back to 63.
                if (*value == 0 || *value > 255) return fail("--sectors-per-track takes 1 to 255");
                options.sectorsPerTrack = *value;
            }
            continue;
        }
        // A lone "-" is one character long, so it passes here as a positional word and is turned
        // away later with its own message. "-x" or "--bogus" stops the parse.
        if (argument.size() > 1 && argument[0] == '-' ) return fail("unknown option " + argument);
        positional.push_back(argument);
    }
    // An empty argument list, or one of options alone, fails here; help comes only from --help or
    // -h.
    if (positional.empty()) return fail("no command given");
    const std::string& command = positional[0];
    // These four commands copy data. --json and --plain are refused for every other word, known or
    // not, before the command itself is checked, so "vesk-cli --json frob" reports the --json
    // rule, not an unknown command.
    const bool runCommand = command == "clone" || command == "image" || command == "restore" || command == "convert";
    if (options.json && !runCommand) return fail("--json goes with clone, image, restore and convert");
    if (options.plain && !runCommand) return fail("--plain goes with image, restore and convert");
    // --partitions and --open each belong to one command and are checked on the word alone, before
    // any path count.
    if (options.partitions && command != "list") return fail("--partitions goes with list");
    if (options.open && command != "mount") return fail("--open goes with mount");
    if (command == "list") {
        // list takes no path, or one disk with --partitions: "list --partitions sda" sets source
        // to sda, while "list sda" fails.
        if (positional.size() > (options.partitions ? 2 : 1))
            return fail(options.partitions ? "list --partitions takes at most one disk" : "list takes no paths");
        if (positional.size() == 2) options.source = positional[1];
        options.command = Command::List;
        result.options = options;
        return result;
    }
    // hash returns here, before the pairing checks that follow.
    if (command == "hash") {
        if (positional.size() != 2) return fail("hash takes one path");
        options.command = Command::Hash;
        options.source = positional[1];
        result.options = options;
        return result;
    }
    // check and unmount (one path) and mount (two paths) fall through, so the --hash rule below
    // applies to them before they return.
    if (command == "check" || command == "unmount") {
        if (positional.size() != 2) return fail(command + " takes one path");
        options.command = command == "check" ? Command::Check : Command::Unmount;
        options.source = positional[1];
    } else if (command == "mount") {
        if (positional.size() != 3) return fail("mount takes an image and a folder");
        options.command = Command::Mount;
        options.source = positional[1];
        options.destination = positional[2];
    }
    if (options.hash && (options.command == Command::Mount || options.command == Command::Unmount))
        return fail("--hash goes with clone, image, restore and check");
    if (options.command == Command::Check || options.command == Command::Mount || options.command == Command::Unmount) {
        result.options = options;
        return result;
    }
    // Only the four copying commands get here; any other word is an unknown command.
    if (command == "clone") options.command = Command::Clone;
    else if (command == "image") options.command = Command::Image;
    else if (command == "restore") options.command = Command::Restore;
    else if (command == "convert") options.command = Command::Convert;
    else return fail("unknown command '" + command + "'");
    // Each takes exactly a source and a destination: "clone a" and "clone a b c" both fail.
    if (positional.size() != 3) return fail(command + " takes two paths");
    // --compress needs a command that writes an image file. --plain, already limited to the four
    // copying commands, is narrowed here to exclude clone.
    const bool writesImage = options.command == Command::Image || options.command == Command::Convert;
    if (options.compress && !writesImage) return fail("--compress goes with image and convert");
    if (options.plain && options.command == Command::Clone) return fail("--plain goes with image, restore and convert");
    // With image or convert, both flags pass the checks above and meet here.
    if (options.plain && options.compress) return fail("--plain and --compress exclude each other: a plain image is not compressed");
    if (options.usedOnly && options.command != Command::Clone && options.command != Command::Image)
        return fail("--used-only goes with clone and image");
    // Standard input and output are no disks or images: "-" would name a file called "-".
    for (std::size_t k = 1; k < 3; ++k)
        if (positional[k] == "-")
            return fail(command + " reads and writes files and disks only, not standard input or output ('-'); "
                                  "name a file (./- for one called '-')");
    if (!options.damagedFilesPath.empty() && options.command == Command::Restore)
        return fail("--damaged-files goes with clone and image");
    // Source and destination are set last, once every check has passed.
    options.source = positional[1];
    options.destination = positional[2];
    result.options = options;
    return result;
}

}  // namespace vesk::cli
