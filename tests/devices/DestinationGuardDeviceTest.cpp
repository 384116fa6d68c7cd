// The window's way to a job on real devices (disks::prepareCloneJob with the system's disk facts):
// a mounted destination is shown with its mount point in the confirmation and is not opened while
// it is mounted; a device that another file took over between the list and the proceed is not
// opened at all, and the page is asked to read its list again.

#include <gtest/gtest.h>

#include <filesystem>

#include "disks/Enumeration.h"
#include "disks/JobPreparation.h"
#include "disks/LinuxDiskFacts.h"
#include "tests/devices/DeviceRun.h"
#include "tests/devices/Ext4Mount.h"
#include "tests/devices/LoopDevice.h"

namespace vesk::test {
namespace {

constexpr std::uint64_t kDiskBytes = 8u << 20;

// What the page was asked to do, the texts as a user reads them in English.
struct PageRecorder {
    std::vector<std::string> messages;
    std::vector<std::vector<std::string>> warnings;  // per confirmation
    int refreshes = 0;
    std::function<bool()> answer = [] { return true; };
    disks::LinuxDiskFacts facts;

    disks::PageCallbacks callbacks() {
        disks::PageCallbacks page;
        page.confirm = [this, texts = page.texts](const std::vector<engine::MessageText>& shown) {
            std::vector<std::string> lines;
            for (const auto& warning : shown) lines.push_back(engine::shownText(warning, texts));
            warnings.push_back(lines);
            return answer() ? std::optional<engine::RunChoices>(engine::RunChoices{}) : std::nullopt;
        };
        page.showMessage = [this, texts = page.texts](const engine::MessageText& message) {
            messages.push_back(engine::shownText(message, texts));
        };
        page.diskFacts = &facts;
        page.refreshDisks = [this] { ++refreshes; };
        return page;
    }
};

class DestinationGuard : public testing::Test {
protected:
    void SetUp() override {
        std::string why;
        if (!loopDevicesAvailable(why)) GTEST_SKIP() << why;
        writeFileBytes(dir_.file("source"), std::string(kDiskBytes, 's'));
        writeFileBytes(dir_.file("target"), std::string(kDiskBytes, 't'));
        source_ = attach(dir_.file("source"));
        target_ = attach(dir_.file("target"));
        ASSERT_TRUE(source_ && target_);
    }

    std::unique_ptr<LoopDevice> attach(const std::string& file) {
        std::string why;
        auto device = LoopDevice::attach(file, {}, why);
        EXPECT_TRUE(device) << why;
        return device;
    }

    // The list as the page shows it, and the labels of the test's two devices in it.
    void makeList() {
        disks::RefreshDiskList(list_, page_.facts);
        sourceLabel_.clear();
        targetLabel_.clear();
        for (const auto& record : list_.disks()) {
            if (record.deviceName == source_->path()) sourceLabel_ = record.drive;
            if (record.deviceName == target_->path()) targetLabel_ = record.drive;
        }
        ASSERT_FALSE(sourceLabel_.empty() || targetLabel_.empty()) << "the loop devices are not listed";
    }

    bool proceed() { return disks::prepareCloneJob(job_, list_, sourceLabel_, targetLabel_, page_.callbacks()); }

    // Detaches the destination and binds `file` to the same /dev/loopN; false when another
    // process took the number meanwhile.
    bool swapTarget(const std::string& file, std::string& why) {
        const int number = target_->number();
        target_.reset();
        target_ = LoopDevice::attachAt(number, file, {}, why);
        return target_ != nullptr;
    }

    // Declared in this order so that mounts go before their devices and devices before their files.
    TempDir dir_;
    std::unique_ptr<LoopDevice> source_;
    std::unique_ptr<LoopDevice> target_;
    std::unique_ptr<Ext4Mount> mount_;
    PageRecorder page_;
    disks::DiskList list_;
    std::string sourceLabel_, targetLabel_;
    engine::TransferJob job_;
};

TEST_F(DestinationGuard, AMountedDestinationIsNamedAndOnlyOpenedOnceUnmounted) {
    std::string why;
    mount_ = Ext4Mount::make(target_->path(), dir_.file("mnt"), why);
    if (!mount_) GTEST_SKIP() << why;
    makeList();
    const std::string before = readWholeFile(dir_.file("target"));

    EXPECT_FALSE(proceed());
    ASSERT_EQ(page_.warnings.size(), 1u);
    ASSERT_EQ(page_.warnings[0].size(), 1u);
    EXPECT_NE(page_.warnings[0][0].find("mounted at " + mount_->folder() + "."), std::string::npos)
        << page_.warnings[0][0];
    // Proceeding past the warning: the open finds it still mounted.
    ASSERT_EQ(page_.messages.size(), 1u);
    EXPECT_NE(page_.messages[0].find("in use (" + mount_->folder() + ")"), std::string::npos) << page_.messages[0];
    EXPECT_FALSE(job_.sourceHandle || job_.destinationHandle);
    EXPECT_TRUE(readWholeFile(dir_.file("target")) == before);

    // The user unmounts it in another window while the confirmation is open.
    page_.answer = [this] { return mount_->unmount(); };
    EXPECT_TRUE(proceed());
    EXPECT_EQ(page_.warnings.size(), 2u);
    EXPECT_EQ(page_.messages.size(), 1u);
    EXPECT_TRUE(job_.sourceHandle && job_.destinationHandle);
    job_.sourceHandle.reset();
    job_.destinationHandle.reset();
}

TEST_F(DestinationGuard, ADeviceTakenOverByAnotherFileIsNotOpened) {
    makeList();
    const std::string listed = targetLabel_;
    writeFileBytes(dir_.file("other"), std::string(kDiskBytes + (1u << 20), 'o'));
    std::string why;
    if (!swapTarget(dir_.file("other"), why)) GTEST_SKIP() << "the device's number was taken meanwhile: " << why;

    EXPECT_FALSE(proceed());
    EXPECT_TRUE(page_.warnings.empty()) << "asked to confirm a disk that is not the one listed";
    ASSERT_EQ(page_.messages.size(), 1u);
    EXPECT_EQ(page_.messages[0].rfind("The disk " + listed + " (", 0), 0u) << page_.messages[0];
    EXPECT_NE(page_.messages[0].find("has changed"), std::string::npos);
    EXPECT_EQ(page_.refreshes, 1);
    EXPECT_FALSE(job_.sourceHandle || job_.destinationHandle);

    // With the list read again it goes on, until the disk changes while the confirmation is open.
    makeList();
    page_.messages.clear();
    page_.answer = [&] {
        std::string swapWhy;
        return swapTarget(dir_.file("target"), swapWhy);
    };
    EXPECT_FALSE(proceed());
    EXPECT_EQ(page_.warnings.size(), 1u);
    if (!target_) GTEST_SKIP() << "the device's number was taken meanwhile";
    ASSERT_EQ(page_.messages.size(), 1u);
    EXPECT_NE(page_.messages[0].find("has changed"), std::string::npos) << page_.messages[0];
    EXPECT_EQ(page_.refreshes, 2);
    EXPECT_FALSE(job_.sourceHandle || job_.destinationHandle);
    EXPECT_TRUE(readWholeFile(dir_.file("other")) == std::string(kDiskBytes + (1u << 20), 'o'));
    EXPECT_TRUE(readWholeFile(dir_.file("target")) == std::string(kDiskBytes, 't'));
}

// The worst case: the disk is swapped while the confirmation is open and the page reads
// its list again meanwhile (the device-change refresh), so the list the preparation began with
// is gone. The preparation keeps its own copy of the chosen disks and does not write the new one.
TEST_F(DestinationGuard, ADiskSwappedWhileTheListIsReadAgainIsNotWritten) {
    makeList();
    writeFileBytes(dir_.file("victim"), std::string(kDiskBytes, 'v'));
    page_.answer = [&] {
        std::string why;
        const bool swapped = swapTarget(dir_.file("victim"), why);
        makeList();  // as the device-change refresh does while the dialog is open
        return swapped;
    };
    EXPECT_FALSE(proceed());
    if (!target_) GTEST_SKIP() << "the device's number was taken meanwhile";
    ASSERT_EQ(page_.messages.size(), 1u);
    EXPECT_NE(page_.messages[0].find("has changed"), std::string::npos) << page_.messages[0];
    EXPECT_FALSE(job_.sourceHandle || job_.destinationHandle);
    EXPECT_TRUE(readWholeFile(dir_.file("victim")) == std::string(kDiskBytes, 'v'));
}

// The last guard, where the list cannot help: the disk opened is compared with the one planned
// through its descriptor. A file of the same size under the same name, set up again on the same
// loop device, differs only in the kernel's disk sequence number.
TEST_F(DestinationGuard, TheDiskOpenedMustBeTheOnePlanned) {
    const engine::PlanResult planned =
        engine::planClone(engine::chooseDisk(source_->path()), engine::chooseDisk(target_->path()));
    ASSERT_TRUE(planned.plan);
    writeFileBytes(dir_.file("victim"), std::string(kDiskBytes, 'v'));
    std::string why;
    const int number = target_->number();
    target_.reset();
    std::filesystem::rename(dir_.file("target"), dir_.file("swapped-out"));
    std::filesystem::rename(dir_.file("victim"), dir_.file("target"));
    target_ = LoopDevice::attachAt(number, dir_.file("target"), {}, why);
    if (!target_) GTEST_SKIP() << "the device's number was taken meanwhile: " << why;

    const auto failure = engine::openPlannedHandles(*planned.plan, job_);
    ASSERT_TRUE(failure);
    EXPECT_TRUE(failure->destination);
    EXPECT_NE(failure->changed.find("sequence"), std::string::npos) << failure->changed;
    EXPECT_FALSE(job_.sourceHandle || job_.destinationHandle);
    EXPECT_TRUE(readWholeFile(dir_.file("target")) == std::string(kDiskBytes, 'v'));

    // Planned again, the same disk opens.
    const engine::PlanResult again =
        engine::planClone(engine::chooseDisk(source_->path()), engine::chooseDisk(target_->path()));
    ASSERT_TRUE(again.plan);
    EXPECT_FALSE(engine::openPlannedHandles(*again.plan, job_));
    job_.sourceHandle.reset();
    job_.destinationHandle.reset();
}

}  // namespace
}  // namespace vesk::test
