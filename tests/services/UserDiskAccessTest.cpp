// A user who may not open disks reaches them through UDisks2 when polkit allows it, and is
// refused, with nothing written, when it does not. The test brings up the system bus, polkitd and
// udisksd for two loop devices it makes (tests/services/system-services.sh), with a polkit rule
// for the user "vesk-test" and none for "vesk-test-denied", and takes them down again, also when
// a test fails. vesk-cli and the engine itself run as those users.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/Checkpoint.h"
#include "engine/JobPlanner.h"
#include "engine/PlannedHandles.h"
#include "engine/TransferEngine.h"
#include "platform/DeviceAccess.h"
#include "platform/StorageProbe.h"
#include "tests/devices/FuseMount.h"
#include "tests/devices/LoopDevice.h"
#include "tests/support/MemoryDisk.h"
#include "tests/support/RecordingObserver.h"
#include "tests/support/TempDir.h"
#include "udisks/UDisksOpener.h"

namespace vesk::test {
namespace {

constexpr std::uint64_t kDiskBytes = 8u << 20;
constexpr char kAllowed[] = "vesk-test";
constexpr char kDenied[] = "vesk-test-denied";
constexpr int kServicesUnavailable = 77;

std::string slurp(const std::string& path) {
    std::string bytes;
    if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
        char chunk[1 << 16];
        std::size_t n = 0;
        while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.append(chunk, n);
        std::fclose(file);
    }
    return bytes;
}

struct Printed {
    int status = -1;
    std::string text;
};

class UserDiskAccess : public testing::Test {
protected:
    void SetUp() override {
        std::string why;
        if (!loopDevicesAvailable(why)) GTEST_SKIP() << why;
        MemoryDisk content(kDiskBytes, 512);
        content.fillPattern(31);
        source_ = content.contents();
        writeFileBytes(dir_.file("source"), source_);
        writeFileBytes(dir_.file("target"), std::string(kDiskBytes, '\xEE'));
        sourceDevice_ = LoopDevice::attach(dir_.file("source"), {true, 512, false}, why);
        ASSERT_TRUE(sourceDevice_) << why;
        targetDevice_ = LoopDevice::attach(dir_.file("target"), {true, 512, false}, why);
        ASSERT_TRUE(targetDevice_) << why;

        const std::string state = dir_.file("services");
        ASSERT_EQ(::mkdir(state.c_str(), 0700), 0);
        const std::string output = dir_.file("services.out");
        const int started = runProgram({"bash", VESK_SERVICES_SCRIPT, "start", state, sourceDevice_->path(),
                                        targetDevice_->path()},
                                       output);
        servicesState_ = state;  // stopped in TearDown, whatever start managed to do
        if (started == kServicesUnavailable) GTEST_SKIP() << "the system services cannot run here: " << slurp(output);
        ASSERT_EQ(started, 0) << slurp(output);

        // The users cannot reach the build folder (it may sit under /root): the program and its
        // languages go into a folder of theirs.
        work_ = dir_.file("work");
        ASSERT_EQ(::mkdir(work_.c_str(), 0777), 0);
        ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
        ASSERT_EQ(::chmod(work_.c_str(), 01777), 0);
        ASSERT_EQ(runProgram({"cp", "-r", VESK_CLI_PATH, std::string(VESK_BINARY_DIR) + "/bin/Lang", work_}), 0);
    }

    void TearDown() override {
        if (!servicesState_.empty()) {
            const std::string output = dir_.file("services-stop.out");
            EXPECT_EQ(runProgram({"bash", VESK_SERVICES_SCRIPT, "stop", servicesState_}, output), 0) << slurp(output);
        }
    }

    // vesk-cli as `user`; what it printed on both streams.
    Printed cliAs(const char* user, std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {"runuser", "-u", user, "--", work_ + "/vesk-cli"});
        const std::string output = dir_.file("cli" + std::to_string(++runs_) + ".out");
        Printed printed;
        printed.status = runProgram(arguments, output);
        printed.text = slurp(output);
        return printed;
    }

    TempDir dir_;
    std::string source_;
    std::unique_ptr<LoopDevice> sourceDevice_;
    std::unique_ptr<LoopDevice> targetDevice_;
    std::string servicesState_;
    std::string work_;
    int runs_ = 0;
};

TEST_F(UserDiskAccess, AnAllowedUserClonesImagesAndRestoresThroughVeskCli) {
    Printed clone = cliAs(kAllowed, {"clone", sourceDevice_->path(), targetDevice_->path(), "--yes", "--verify"});
    EXPECT_EQ(clone.status, 0) << clone.text;
    EXPECT_NE(clone.text.find("Verified: the copy matches"), std::string::npos) << clone.text;
    EXPECT_TRUE(slurp(dir_.file("target")) == source_);

    const std::string image = work_ + "/disk.img";
    Printed imaged = cliAs(kAllowed, {"image", sourceDevice_->path(), image, "--compress"});
    EXPECT_EQ(imaged.status, 0) << imaged.text;
    writeFileBytes(dir_.file("target"), std::string(kDiskBytes, '\x11'));
    Printed restored = cliAs(kAllowed, {"restore", image, targetDevice_->path(), "--yes"});
    EXPECT_EQ(restored.status, 0) << restored.text;
    EXPECT_TRUE(slurp(dir_.file("target")) == source_);
}

TEST_F(UserDiskAccess, AUserWithoutTheRuleIsRefusedAndNothingIsWritten) {
    Printed clone = cliAs(kDenied, {"clone", sourceDevice_->path(), targetDevice_->path(), "--yes"});
    EXPECT_EQ(clone.status, 64) << clone.text;
    EXPECT_NE(clone.text.find("the system did not allow access to the disk"), std::string::npos) << clone.text;
    Printed imaged = cliAs(kDenied, {"image", sourceDevice_->path(), work_ + "/denied.img"});
    EXPECT_EQ(imaged.status, 64) << imaged.text;
    EXPECT_NE(imaged.text.find("the system did not allow access to the disk"), std::string::npos) << imaged.text;
    EXPECT_TRUE(slurp(dir_.file("target")) == std::string(kDiskBytes, '\xEE'));
}

// The list a user sees names the disks as root's does: model, serial number and size.
TEST_F(UserDiskAccess, AUserListsTheDisksAsRootDoes) {
    const std::string rootOutput = dir_.file("root-list.out");
    ASSERT_EQ(runProgram({work_ + "/vesk-cli", "list"}, rootOutput), 0);
    Printed listed = cliAs(kDenied, {"list"});
    EXPECT_EQ(listed.status, 0) << listed.text;
    EXPECT_EQ(listed.text, slurp(rootOutput));
    EXPECT_NE(listed.text.find("Loop device (source)    "), std::string::npos) << listed.text;
    EXPECT_NE(listed.text.find("8.000 MB"), std::string::npos) << "a size read by the user" << listed.text;
}

// The engine itself, in a child process that has become the allowed user: the planner probes the
// disks as that user, the handles come from UDisks2, and the verification reads the copy back
// through it as well.
TEST_F(UserDiskAccess, TheEngineRunsAsAnAllowedUser) {
    writeFileBytes(dir_.file("target"), std::string(kDiskBytes, '\x22'));
    const passwd* user = ::getpwnam(kAllowed);
    ASSERT_NE(user, nullptr);
    const uid_t uid = user->pw_uid;
    const gid_t gid = user->pw_gid;
    const std::string source = sourceDevice_->path(), target = targetDevice_->path();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) ::_exit(3);
        int argc = 1;
        char name[] = "engine-as-user";
        char* argv[] = {name, nullptr};
        QCoreApplication application(argc, argv);
        platform::setDeviceOpener(udisks::openDevice);
        auto choice = [](const std::string& path) {
            engine::DiskChoice disk;
            disk.probe = platform::probeStorage(path);
            disk.geometry = {disk.probe.sizeBytes, disk.probe.bytesPerSector, disk.probe.sectorsPerTrack};
            return disk;
        };
        engine::PlanResult planned = engine::planClone(choice(source), choice(target));
        if (!planned.plan) ::_exit(4);
        engine::TransferJob job;
        engine::applyPlan(*planned.plan, {false, true}, job);
        if (engine::openPlannedHandles(*planned.plan, job)) ::_exit(5);
        RecordingObserver observer;
        engine::Checkpoint checkpoint;
        engine::TransferEngine run(job, observer, checkpoint, {});
        run.start();
        const bool good = run.run() == engine::RunOutcome::Completed && observer.summary.exact() &&
                          observer.summary.verify == engine::VerifyResult::Matches;
        ::_exit(good ? 0 : 6);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "3 no user, 4 refused by the planner, 5 not opened, 6 not an exact copy";
    EXPECT_TRUE(slurp(dir_.file("target")) == source_);
}

}  // namespace
}  // namespace vesk::test
