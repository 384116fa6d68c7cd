// Disk discovery against real devices: a loop device in the disk list, a FAT32 volume, and the
// hot-plug monitor hearing a disk arrive and leave. Root only; each skips with its reason.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <thread>
#include <linux/netlink.h>
#include <mutex>
#include <poll.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include "disks/DeviceMonitor.h"
#include "disks/Enumeration.h"
#include "disks/LinuxDiskFacts.h"
#include "platform/BlockGeometry.h"
#include "platform/Volume.h"
#include "tests/devices/LoopDevice.h"
#include "tests/support/TempDir.h"

namespace vesk::test {
namespace {

// Checks for loop devices first, so a machine without them yields a reason in `why`; null means
// the caller should skip with that reason.
std::unique_ptr<LoopDevice> attachOrSkipReason(const std::string& file, LoopDevice::Options options, std::string& why) {
    if (!loopDevicesAvailable(why)) return nullptr;
    return LoopDevice::attach(file, options, why);
}

// ftruncate extends the empty file to exactly `bytes` without writing data, so it stays sparse. A
// failed ASSERT returns only from this helper.
void makeFile(const std::string& path, std::uint64_t bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(::ftruncate(::fileno(f), static_cast<off_t>(bytes)), 0);
    std::fclose(f);
}

TEST(DiskDiscoveryDevice, LoopDeviceIsListedWithItsExactSize) {
    for (std::uint32_t sectorSize : {512u, 4096u}) {
        SCOPED_TRACE(sectorSize);
        TempDir dir;
        // 8 MiB plus 3 × 4096 is 8,400,896 bytes, a whole number of both sector sizes, so bytes /
        // sectorSize is exact: 16,408 sectors of 512 or 2,051 of 4096.
        const std::uint64_t bytes = (8u << 20) + 3 * 4096;
        makeFile(dir.file("listed.img"), bytes);
        std::string why;
        LoopDevice::Options options;
        options.sectorSize = sectorSize;
        auto loop = attachOrSkipReason(dir.file("listed.img"), options, why);
        if (!loop) GTEST_SKIP() << why;

        disks::LinuxDiskFacts facts;
        disks::DiskList list;
        disks::RefreshDiskList(list, facts);
        // Scans the whole list and keeps the last record whose device name equals the loop's path.
        const disks::DiskRecord* found = nullptr;
        for (const auto& disk : list.disks())
            if (disk.deviceName == loop->path()) found = &disk;
        ASSERT_NE(found, nullptr) << loop->path() << " is not in the list";
        // The expected track length comes from the same geometry query rather than a fixed number,
        // so the test holds whatever the loop device reports.
        auto geometry = platform::queryGeometry(loop->path());
        ASSERT_TRUE(geometry);
        EXPECT_EQ(found->model, "Loop device (listed.img)");
        // The list holds its numbers as decimal text, so each is compared with std::to_string of
        // the expected value.
        EXPECT_EQ(found->sizeBytes, std::to_string(bytes));
        EXPECT_EQ(found->bytesPerSector, std::to_string(sectorSize));
        EXPECT_EQ(found->totalSectors, std::to_string(bytes / sectorSize));
        EXPECT_EQ(found->sectorsPerTrack, std::to_string(geometry->sectorsPerTrack));
        EXPECT_EQ(found->sizeText, disks::FormatSizeText(bytes));
        EXPECT_EQ(found->serialNo, "N/A");
    }
}

// Unmounts what it mounted, also when the test fails.
struct Mount {
    std::string target;
    bool mounted = false;
    // MNT_DETACH lets the unmount go through even while a failed test still holds a file there.
    // `mounted` is set only after mount succeeded, so a skip before it unmounts nothing.
    ~Mount() {
        if (mounted) ::umount2(target.c_str(), MNT_DETACH);
    }
};

TEST(DiskDiscoveryDevice, VfatVolumeReadsAsFat32) {
    // std::system returns 0 only when the shell found the command.
    if (std::system("command -v mkfs.vfat >/dev/null 2>&1") != 0) GTEST_SKIP() << "mkfs.vfat (dosfstools) is missing";
    TempDir dir;
    makeFile(dir.file("fat.img"), 64u << 20);
    std::string why;
    auto loop = attachOrSkipReason(dir.file("fat.img"), {}, why);
    if (!loop) GTEST_SKIP() << why;
    ASSERT_EQ(std::system(("mkfs.vfat -F 32 " + loop->path() + " >/dev/null 2>&1").c_str()), 0);
    // Declared after `loop`, so it is destroyed first and the file system is detached before the
    // loop device goes.
    Mount mount{dir.file("mnt")};
    ASSERT_EQ(::mkdir(mount.target.c_str(), 0755), 0);
    if (::mount(loop->path().c_str(), mount.target.c_str(), "vfat", 0, nullptr) != 0)
        GTEST_SKIP() << "vfat cannot be mounted here: " << std::strerror(errno);
    mount.mounted = true;
    // A path inside the mount that does not exist and the mount folder itself both count as FAT32.
    // The same name in the temp folder, outside the mount, does not.
    EXPECT_TRUE(platform::isFat32Volume(mount.target + "/disk.img"));
    EXPECT_TRUE(platform::isFat32Volume(mount.target));
    EXPECT_FALSE(platform::isFat32Volume(dir.file("disk.img")));
}

// Whether the kernel announces block devices to this process at all: a raw uevent socket.
class KernelEvents {
public:
    KernelEvents() {
        // A nonblocking, close-on-exec netlink socket. nl_groups 1 subscribes it to the kernel's
        // uevent broadcasts. If binding fails, fd_ becomes -1 and sawBlockEvent returns false at
        // once.
        fd_ = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_KOBJECT_UEVENT);
        sockaddr_nl address{};
        address.nl_family = AF_NETLINK;
        address.nl_groups = 1;
        if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~KernelEvents() {
        if (fd_ >= 0) ::close(fd_);
    }
    // True when a block event arrived within the time.
    bool sawBlockEvent(std::chrono::milliseconds within) {
        // Polls in 100 ms slices until the deadline. Each datagram is a uevent's text, searched
        // for the block subsystem key; events of other subsystems are read and dropped.
        auto end = std::chrono::steady_clock::now() + within;
        char buffer[8192];
        while (fd_ >= 0 && std::chrono::steady_clock::now() < end) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            // The message is built from the received length, so it needs no terminator.
            ssize_t n = ::recv(fd_, buffer, sizeof buffer - 1, 0);
            if (n <= 0) continue;
            std::string message(buffer, static_cast<std::size_t>(n));
            if (message.find("SUBSYSTEM=block") != std::string::npos) return true;
        }
        return false;
    }

private:
    int fd_ = -1;
};

TEST(DiskDiscoveryDevice, MonitorHearsADiskArriveAndLeave) {
    std::string why;
    if (!loopDevicesAvailable(why)) GTEST_SKIP() << why;
    std::mutex mutex;
    std::condition_variable changed;
    int callbacks = 0;
    // The callback only counts and wakes waiters. The mutex guards `callbacks` between the
    // monitor's thread and this one.
    disks::DeviceMonitor monitor(
        [&] {
            std::lock_guard lock(mutex);
            ++callbacks;
            changed.notify_all();
        },
        std::chrono::milliseconds(200));
    ASSERT_TRUE(monitor.running());
    // Waits up to 5 s for at least `count` callbacks and returns false on timeout. Counts are
    // cumulative, so 1 means the arrival was heard and 2 means the departure too.
    auto waitFor = [&](int count) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(5), [&] { return callbacks >= count; });
    };

    // The raw socket is opened before the loop device is attached, so its arrival event cannot be
    // missed. If the kernel sends none, the monitor cannot be judged and the test skips.
    KernelEvents kernel;
    TempDir dir;
    makeFile(dir.file("plug.img"), 4u << 20);
    auto loop = LoopDevice::attach(dir.file("plug.img"), {}, why);
    ASSERT_TRUE(loop) << why;
    if (!kernel.sawBlockEvent(std::chrono::seconds(3))) GTEST_SKIP() << "the kernel sends this process no block events";
    EXPECT_TRUE(waitFor(1)) << "no callback after a disk arrived (source " << monitor.source() << ")";
    // Resetting the pointer ends the loop device's lifetime; the second wait expects its departure
    // to be heard.
    loop.reset();
    EXPECT_TRUE(waitFor(2)) << "no callback after the disk left";
}

}  // namespace
}  // namespace vesk::test
