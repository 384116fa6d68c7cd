// A disk of zero and data units on loop devices, through vesk-cli: the zeros take the cheap ways
// (holes in a raw image, the disk restored zeroing ranges itself, one shared record), and the
// copies must still be exact, read back from the devices and files; a FAT volume, which keeps
// no holes, gets its zeros written. The hash is printed only when asked for, and is sha256sum's.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/mount.h>
#include <sys/stat.h>

#include "tests/cli/CliProcess.h"
#include "tests/devices/DeviceRun.h"
#include "tests/devices/LoopDevice.h"
#include "tests/support/ByteCompare.h"
#include "tests/support/MemoryDisk.h"
#include "tests/support/TempDir.h"

namespace vesk::test {
namespace {

constexpr std::uint64_t kMiB = 1u << 20;
constexpr std::uint64_t kSourceBytes = 4 * kMiB;
const std::string kRawHeader{"\xF2\x2B\x00\x00", 4};  // 11250, little-endian

// Zeros, data, zeros, data, zeros to the end: the zeros cover whole units, parts of units and
// the disk's last sectors.
std::string zeroAndDataDisk() {
    MemoryDisk data(kSourceBytes, 512);
    data.fillPattern(19);
    std::string bytes = data.contents();
    for (const auto& [from, to] : {std::pair{std::uint64_t{0}, kMiB}, std::pair{2 * kMiB + 1000, 3 * kMiB + 5000},
                                   std::pair{kSourceBytes - 200 * 1024, kSourceBytes}})
        std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.begin() + static_cast<std::ptrdiff_t>(to),
                  '\0');
    return bytes;
}

std::uint64_t allocatedBytes(const std::string& path) {
    struct stat facts {};
    return ::stat(path.c_str(), &facts) == 0 ? static_cast<std::uint64_t>(facts.st_blocks) * 512 : 0;
}

std::string sha256sumOf(const std::string& path, const std::string& folder) {
    ProcessResult result = runProgram("sha256sum", {path}, folder);
    EXPECT_EQ(result.exitStatus, 0) << "sha256sum is the independent hash";
    return result.out.substr(0, 64);
}

// The hash line vesk-cli prints, or empty when it printed none.
std::string printedHash(const ProcessResult& result) {
    const std::string label = "SHA-256 of the data copied: ";
    const auto at = result.err.find(label);
    return at == std::string::npos ? std::string() : result.err.substr(at + label.size(), 64);
}

class ZeroUnitsOnDevices : public testing::Test {
protected:
    void SetUp() override {
        std::string why;
        if (!loopDevicesAvailable(why)) GTEST_SKIP() << why;
        source_ = zeroAndDataDisk();
        writeFileBytes(dir_.file("source"), source_);
        sourceDevice_ = LoopDevice::attach(dir_.file("source"), {true, 512, true}, why);
        ASSERT_TRUE(sourceDevice_) << why;
        sourceHash_ = sha256sumOf(dir_.file("source"), dir_.path());
    }

    TempDir dir_;
    std::string source_;
    std::string sourceHash_;
    std::unique_ptr<LoopDevice> sourceDevice_;
};

TEST_F(ZeroUnitsOnDevices, ImagesAndRestoresAreExact) {
    for (const bool compressed : {false, true}) {
        SCOPED_TRACE(compressed ? "compressed" : "raw");
        const std::string image = dir_.file(compressed ? "packed.img" : "raw.img");
        std::vector<std::string> imaging{"image", sourceDevice_->path(), image};
        if (compressed) imaging.insert(imaging.end(), {"--compress", "--hash"});
        ProcessResult made = runCli(imaging, dir_.path());
        ASSERT_EQ(made.exitStatus, 0) << made.err;
        EXPECT_EQ(printedHash(made), compressed ? sourceHash_ : "") << made.err;
        if (!compressed) {
            EXPECT_EQ(firstDifference(readWholeFile(image), kRawHeader + source_), "");
            // 2.2 MiB of the 4 MiB are zeros, in long runs: holes but for the blocks at their edges.
            EXPECT_LE(allocatedBytes(image), kSourceBytes - 2 * kMiB) << "the raw image holds its zeros as holes";
        }

        // Onto a disk and into a file that hold other bytes: every zero must land as a zero.
        writeFileBytes(dir_.file("target"), std::string(kSourceBytes + kMiB, '\xEE'));
        std::string why;
        auto target = LoopDevice::attach(dir_.file("target"), {true, 512, false}, why);
        ASSERT_TRUE(target) << why;
        std::vector<std::string> restoring{"restore", image, target->path(), "--yes"};
        if (!compressed) restoring.push_back("--hash");
        ProcessResult restored = runCli(restoring, dir_.path());
        ASSERT_EQ(restored.exitStatus, 0) << restored.err;
        EXPECT_EQ(printedHash(restored), compressed ? "" : sourceHash_) << restored.err;
        const std::string onDisk = readWholeFile(target->path());
        EXPECT_EQ(firstDifference(onDisk.substr(0, kSourceBytes), source_), "");
        EXPECT_EQ(onDisk.substr(kSourceBytes), std::string(kMiB, '\xEE')) << "nothing past the image's data";
        target.reset();

        writeFileBytes(dir_.file("restored"), std::string(kSourceBytes, '\xEE'));
        ProcessResult intoFile = runCli({"restore", image, dir_.file("restored")}, dir_.path());
        ASSERT_EQ(intoFile.exitStatus, 0) << intoFile.err;
        EXPECT_EQ(printedHash(intoFile), "");
        EXPECT_EQ(firstDifference(readWholeFile(dir_.file("restored")), source_), "");
    }
}

// A FAT32 volume on a loop device of the test's own, mounted on a folder; unmounted (lazily, so
// that a failed test leaves no mount) before its device is detached.
class FatMount {
public:
    static std::unique_ptr<FatMount> make(const std::string& device, const std::string& folder, std::string& why) {
        if (std::system("command -v mkfs.vfat >/dev/null 2>&1") != 0) {
            why = "mkfs.vfat (dosfstools) is missing";
            return nullptr;
        }
        if (std::system(("mkfs.vfat -F 32 " + device + " >/dev/null 2>&1").c_str()) != 0) {
            why = "mkfs.vfat failed on " + device;
            return nullptr;
        }
        if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) {
            why = "cannot make " + folder + ": " + std::strerror(errno);
            return nullptr;
        }
        if (::mount(device.c_str(), folder.c_str(), "vfat", 0, nullptr) != 0) {
            why = "vfat cannot be mounted here: " + std::string(std::strerror(errno));
            return nullptr;
        }
        return std::unique_ptr<FatMount>(new FatMount(folder));
    }
    ~FatMount() { ::umount2(folder_.c_str(), MNT_DETACH); }
    FatMount(const FatMount&) = delete;
    FatMount& operator=(const FatMount&) = delete;

private:
    explicit FatMount(std::string folder) : folder_(std::move(folder)) {}
    std::string folder_;
};

TEST_F(ZeroUnitsOnDevices, ARawImageOnFatGetsItsZerosWritten) {
    std::string why;
    writeFileBytes(dir_.file("fat.disk"), std::string());
    ASSERT_EQ(::truncate(dir_.file("fat.disk").c_str(), 64 * kMiB), 0);
    auto fatDevice = LoopDevice::attach(dir_.file("fat.disk"), {false, 512, false}, why);
    ASSERT_TRUE(fatDevice) << why;
    auto fat = FatMount::make(fatDevice->path(), dir_.file("fat"), why);
    if (!fat) GTEST_SKIP() << why;
    const std::string image = dir_.file("fat/raw.img");
    ProcessResult made = runCli({"image", sourceDevice_->path(), image}, dir_.path());
    ASSERT_EQ(made.exitStatus, 0) << made.err;
    EXPECT_EQ(firstDifference(readWholeFile(image), kRawHeader + source_), "");
    EXPECT_GE(allocatedBytes(image), kSourceBytes) << "FAT keeps no holes: the zeros take their room";
    fat.reset();
}

}  // namespace
}  // namespace vesk::test
