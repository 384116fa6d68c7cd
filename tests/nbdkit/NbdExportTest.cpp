// The NBD export: nbdkit with the plugin serves exactly the disk an image was made of, raw or
// compressed, and a client copying a damaged image gets an error, not a copy.

#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/cli/CliProcess.h"
#include "tests/support/TempDir.h"

namespace vesk::test {
namespace {

bool available(const char* program) {
    return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

// nbdcopy from `nbdkit PLUGIN image` over a Unix socket into `copy`.
ProcessResult copyOverNbd(const std::string& image, const std::string& copy, const TempDir& dir) {
    return runProgram("nbdkit", {"-U", "-", VESK_NBDKIT_PLUGIN, image, "--run", "nbdcopy \"$uri\" " + copy}, dir.path());
}

TEST(NbdExport, NbdcopyOverAUnixSocketGivesTheDiskAndFailsOnDamage) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "nbdkit is not built with AddressSanitizer and cannot load a plugin that is";
#endif
    if (!available("nbdkit") || !available("nbdcopy")) GTEST_SKIP() << "nbdkit and nbdcopy (libnbd-bin) are needed";
    TempDir dir;
    const std::string disk = dir.file("disk.bin");
    const std::string content = diskContent((5 << 20) + 512 * 7, 17);
    writeFileBytes(disk, content);
    for (bool compressed : {true, false}) {
        SCOPED_TRACE(compressed ? "compressed" : "raw");
        const std::string image = dir.file(compressed ? "disk.vimg" : "disk.img");
        std::vector<std::string> args{"image", disk, image};
        if (compressed) args.push_back("--compress");
        ASSERT_EQ(runCli(args, dir.path()).exitStatus, 0);
        const std::string copy = dir.file("copy.bin");
        ProcessResult served = copyOverNbd(image, copy, dir);
        ASSERT_EQ(served.exitStatus, 0) << served.err;
        EXPECT_TRUE(readFileBytes(copy) == content);
    }
    // A byte of the first record's data inverted: the copy fails instead of holding wrong bytes.
    std::string damaged = readFileBytes(dir.file("disk.vimg"));
    damaged[4 + 4 + 2000] = static_cast<char>(~damaged[4 + 4 + 2000]);
    writeFileBytes(dir.file("damaged.vimg"), damaged);
    ProcessResult served = copyOverNbd(dir.file("damaged.vimg"), dir.file("damaged.bin"), dir);
    EXPECT_NE(served.exitStatus, 0);
    EXPECT_NE(served.err.find("Input/output error"), std::string::npos) << served.err;
    // Something that is no image is refused when nbdkit starts.
    ProcessResult refused = copyOverNbd(disk, dir.file("none.bin"), dir);
    EXPECT_NE(refused.exitStatus, 0);
    EXPECT_NE(refused.err.find("not an image of this program"), std::string::npos) << refused.err;
}

}  // namespace
}  // namespace vesk::test
