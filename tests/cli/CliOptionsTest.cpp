/*
 * Checks parseArguments directly, with no process started: each table pairs an argument list with
 * the options it must give or with a text its error must contain. Options may come before, between
 * or after the command and its paths, and a repeated option keeps its last value. Help and version
 * cut the parsing short, and whichever of them comes first wins, even over unknown words after it.
 * Every refusal leaves options empty and gives an error of one line.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "tools/cli/CliOptions.h"

namespace vesk::cli {
namespace {

using Args = std::vector<std::string>;

// What one argument list must parse to: retries and skip are 0 when not given, and an empty
// optional means that sector option was not given.
struct Accepted {
    Args arguments;
    Command command;
    bool compress;
    std::int32_t retries;
    std::int32_t skip;
    std::optional<std::uint64_t> sectorSize;
    std::optional<std::uint64_t> sectorsPerTrack;
};

TEST(CliOptions, AcceptsEachCommandWithOptionsAnywhere) {
    // The case with --retries 3 and then --retries 7 expects 7, the last value; 512 with 1 and
    // 4096 with 255 are accepted sector sizes and track counts.
    const Accepted cases[] = {
        {{"clone", "/dev/sdb", "/dev/sdc"}, Command::Clone, false, 0, 0, {}, {}},
        {{"image", "src", "out.img", "--compress"}, Command::Image, true, 0, 0, {}, {}},
        {{"--compress", "image", "src", "out.img"}, Command::Image, true, 0, 0, {}, {}},
        {{"restore", "in.img", "dst", "--retries", "0", "--skip", "0"}, Command::Restore, false, 0, 0, {}, {}},
        {{"--retries", "10", "clone", "--skip", "100", "a", "b"}, Command::Clone, false, 10, 100, {}, {}},
        {{"image", "a", "b", "--sector-size", "512", "--sectors-per-track", "1"}, Command::Image, false, 0, 0, 512, 1},
        {{"clone", "a", "b", "--sector-size", "4096", "--sectors-per-track", "255"}, Command::Clone, false, 0, 0, 4096, 255},
        {{"restore", "a", "b", "--retries", "3", "--retries", "7"}, Command::Restore, false, 7, 0, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        ParseResult result = parseArguments(c.arguments);
        ASSERT_TRUE(result.options) << result.error;
        EXPECT_EQ(result.options->command, c.command);
        EXPECT_EQ(result.options->compress, c.compress);
        EXPECT_EQ(result.options->retries, c.retries);
        EXPECT_EQ(result.options->skip, c.skip);
        EXPECT_EQ(result.options->sectorSize, c.sectorSize);
        EXPECT_EQ(result.options->sectorsPerTrack, c.sectorsPerTrack);
        EXPECT_FALSE(result.options->hash);  // only when asked for
    }
    // The hash is asked for: of the copy for a run, of the image's data for a check.
    for (const Args& arguments : {Args{"clone", "a", "b", "--hash"}, Args{"--hash", "image", "a", "b.img"},
                                  Args{"restore", "a.img", "b", "--hash"}}) {
        SCOPED_TRACE(testing::PrintToString(arguments));
        ParseResult hashed = parseArguments(arguments);
        ASSERT_TRUE(hashed.options) << hashed.error;
        EXPECT_TRUE(hashed.options->hash);
    }
    // plain and json must be set exactly when their flag is in the list, wherever it stands;
    // --plain is taken with image, restore and convert.
    for (const Args& arguments : {Args{"image", "a", "b", "--plain", "--json"}, Args{"--plain", "restore", "a", "b"},
                                  Args{"convert", "a", "b", "--plain"}, Args{"convert", "a", "b", "--compress"}}) {
        ParseResult result = parseArguments(arguments);
        ASSERT_TRUE(result.options) << result.error;
        EXPECT_EQ(result.options->plain, std::find(arguments.begin(), arguments.end(), "--plain") != arguments.end());
        EXPECT_EQ(result.options->json, std::find(arguments.begin(), arguments.end(), "--json") != arguments.end());
    }
    EXPECT_EQ(parseArguments({"convert", "in.img", "out.img"}).options->command, Command::Convert);
    // The 1 after --skip is taken as its value and not as a path, so first and second are the two
    // paths, in that order.
    ParseResult paths = parseArguments({"--skip", "1", "clone", "first", "second"});
    ASSERT_TRUE(paths.options);
    EXPECT_EQ(paths.options->source, "first");
    EXPECT_EQ(paths.options->destination, "second");
}

TEST(CliOptions, AcceptsTheCommandsThatLookInsideAnImage) {
    // open is false unless a case sets it; unmount's one path lands in source, with destination
    // left empty.
    struct Case {
        Args arguments;
        Command command;
        std::string source, destination;
        bool hash;
        bool open = false;
    } cases[] = {
        {{"check", "a.img"}, Command::Check, "a.img", "", false},
        {{"--hash", "check", "a.img"}, Command::Check, "a.img", "", true},
        {{"mount", "a.img", "dir"}, Command::Mount, "a.img", "dir", false},
        {{"mount", "a.img", "dir", "--open"}, Command::Mount, "a.img", "dir", false, true},
        {{"--open", "mount", "a.img", "dir"}, Command::Mount, "a.img", "dir", false, true},
        {{"unmount", "dir"}, Command::Unmount, "dir", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        ParseResult result = parseArguments(c.arguments);
        ASSERT_TRUE(result.options) << result.error;
        EXPECT_EQ(result.options->command, c.command);
        EXPECT_EQ(result.options->source, c.source);
        EXPECT_EQ(result.options->destination, c.destination);
        EXPECT_EQ(result.options->hash, c.hash);
        EXPECT_EQ(result.options->open, c.open);
    }
}

// A help flag gives Help anywhere: after a whole clone command, or before an unknown option or
// command, which is then never reported.
TEST(CliOptions, HelpEndsTheParsing) {
    for (const Args& arguments : {Args{"--help"}, Args{"-h"}, Args{"clone", "a", "b", "--help"},
                                  Args{"--help", "--bogus"}, Args{"-h", "copy"}}) {
        SCOPED_TRACE(testing::PrintToString(arguments));
        ParseResult result = parseArguments(arguments);
        ASSERT_TRUE(result.options) << result.error;
        EXPECT_EQ(result.options->command, Command::Help);
    }
}

// Version wins when it comes before --help and loses when it comes after; a later unknown option
// is not reported either way.
TEST(CliOptions, VersionEndsTheParsingUnlessHelpComesFirst) {
    struct Case {
        Args arguments;
        Command command;
    } cases[] = {
        {{"--version"}, Command::Version},
        {{"clone", "a", "b", "--version"}, Command::Version},
        {{"--version", "--bogus"}, Command::Version},
        {{"--help", "--version"}, Command::Help},
        {{"--version", "--help"}, Command::Version},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        ParseResult result = parseArguments(c.arguments);
        ASSERT_TRUE(result.options) << result.error;
        EXPECT_EQ(result.options->command, c.command);
    }
}

// Numbers must be plain decimal digits within range: retries 0 to 10, skip 0 to 100, sectors per
// track 1 to 255. 1e2, an empty string and a leading space are refused, and --retries=3 is not
// read as --retries 3. Sector sizes 0 and 1000 are refused, while 512 and 4096 pass above.
TEST(CliOptions, RefusesBadArgumentsNamingTheProblem) {
    struct Refused {
        Args arguments;
        std::string mentions;
    } cases[] = {
        {{}, "no command"},
        {{"--retries", "1"}, "no command"},
        {{"copy", "a", "b"}, "unknown command 'copy'"},
        {{"clone", "a"}, "two paths"},
        {{"restore", "a", "b", "c"}, "two paths"},
        {{"clone", "a", "b", "--retries", "11"}, "--retries takes 0 to 10"},
        {{"clone", "a", "b", "--retries", "-1"}, "--retries"},
        {{"clone", "a", "b", "--retries", "4294967306"}, "--retries takes 0 to 10"},  // 2^32 + 10
        {{"clone", "a", "b", "--retries", "18446744073709551616"}, "--retries"},     // 2^64
        {{"clone", "a", "b", "--skip", "101"}, "--skip takes 0 to 100"},
        {{"clone", "a", "b", "--skip", "1e2"}, "'1e2'"},
        {{"clone", "a", "b", "--skip", ""}, "--skip"},
        {{"clone", "a", "b", "--skip", " 5"}, "--skip"},
        {{"clone", "a", "b", "--skip"}, "--skip needs a number"},
        {{"clone", "a", "b", "--log"}, "--log needs a file"},
        {{"hash"}, "hash takes one path"},
        {{"hash", "a", "b"}, "hash takes one path"},
        {{"check"}, "check takes one path"},
        {{"check", "a.img", "b"}, "check takes one path"},
        {{"mount", "a.img"}, "mount takes an image and a folder"},
        {{"unmount"}, "unmount takes one path"},
        {{"mount", "a.img", "dir", "--hash"}, "--hash goes with clone, image, restore and check"},
        {{"unmount", "dir", "--hash"}, "--hash goes with clone, image, restore and check"},
        {{"check", "a.img", "--open"}, "--open goes with mount"},
        {{"unmount", "dir", "--open"}, "--open goes with mount"},
        {{"image", "a", "b", "--map", ""}, "--map needs a file"},
        {{"clone", "a", "b", "--sector-size", "0"}, "--sector-size"},
        {{"clone", "a", "b", "--sector-size", "1000"}, "--sector-size"},
        {{"clone", "a", "b", "--sectors-per-track", "0"}, "--sectors-per-track"},
        {{"clone", "a", "b", "--sectors-per-track", "256"}, "--sectors-per-track"},
        {{"clone", "a", "b", "--verbose"}, "unknown option --verbose"},
        {{"clone", "a", "b", "-x"}, "unknown option -x"},
        {{"clone", "a", "b", "--retries=3"}, "unknown option --retries=3"},
        {{"clone", "a", "b", "--compress"}, "--compress goes with image"},
        {{"--compress", "restore", "a", "b"}, "--compress goes with image"},
        {{"clone", "a", "b", "--plain"}, "--plain goes with image, restore and convert"},
        {{"check", "a.img", "--plain"}, "--plain goes with image, restore and convert"},
        {{"image", "a", "b", "--plain", "--compress"}, "exclude each other"},
        {{"list", "--json"}, "--json goes with clone, image, restore and convert"},
        {{"hash", "a", "--json"}, "--json goes with clone, image, restore and convert"},
        {{"image", "a", "-"}, "not standard input or output"},
        {{"restore", "-", "b"}, "not standard input or output"},
        {{"convert", "a"}, "two paths"},
    };
    // Each refusal must leave options empty and name its problem in the error text, so that the
    // text can be printed as it stands.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        ParseResult result = parseArguments(c.arguments);
        EXPECT_FALSE(result.options);
        EXPECT_NE(result.error.find(c.mentions), std::string::npos) << result.error;
        EXPECT_EQ(result.error.find('\n'), std::string::npos) << "one line";
    }
}

}  // namespace
}  // namespace vesk::cli
