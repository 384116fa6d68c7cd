// A clone from a dying disk (faultyfs through a loop device) retried over its unreadable sectors
// from the window, and retried again once the source is pulled. A clone of 1 GiB between loop devices, chosen by clicks and run by the process page under the
// window's own event loop. A timer on the window's thread measures the longest time it waited
// for its turn during the run. An image location on a mounted ext4 volume with blocks reserved
// for root. Needs root; skips without loop devices.

#include <QElapsedTimer>
#include <algorithm>
#include <set>
#include <sstream>
#include <tuple>
#include <fstream>
#include <sys/mount.h>
#include <sys/statvfs.h>

#include "disks/Enumeration.h"
#include "pages/CDriveCopy.h"
#include "pages/CDriveImage.h"
#include "pages/CProgressBar.h"
#include "tests/cli/CliProcess.h"
#include "tests/devices/Ext4Mount.h"
#include "tests/devices/FuseMount.h"
#include "tests/devices/LoopDevice.h"
#include "tests/pages/PageFixture.h"

using namespace vesk;
using namespace vesk::test::pagefixture;
using pages::CDriveCopy;
using pages::CDriveImage;
using pages::CProgressBar;

class ProcessPageDeviceTest : public QObject {
    Q_OBJECT
private slots:
    void cloneOfOneGibibyteBetweenLoopDevices();
    void anImageLocationShowsWhatTheUserMayWriteAndLeavesTheVolumeFreeToUnmount();
    void retryOfADyingDiskReadsOnlyItsBadSectorsAndAPulledSourceIsTold();
};

void ProcessPageDeviceTest::cloneOfOneGibibyteBetweenLoopDevices() {
    std::string why;
    if (!test::loopDevicesAvailable(why)) QSKIP(qPrintable(QString::fromStdString("no loop devices: " + why)));
    constexpr std::uint64_t kBytes = std::uint64_t{1} << 30;
    test::TempDir dir;
    const std::string content = test::diskContent(kBytes, 11);
    test::writeFileBytes(dir.file("source"), content);
    test::writeFileBytes(dir.file("destination"), "");
    std::filesystem::resize_file(dir.file("destination"), kBytes);
    auto source = test::LoopDevice::attach(dir.file("source"), {true, 512, false}, why);
    QVERIFY2(source != nullptr, why.c_str());
    auto destination = test::LoopDevice::attach(dir.file("destination"), {true, 512, false}, why);
    QVERIFY2(destination != nullptr, why.c_str());

    Fixture f;
    f.realProcessPage = true;
    platform::setRawDiskRoot("/dev");  // these disks are real devices
    f.facts.facts = {test::fact(source->path(), "Loop source", "", kBytes),
                     test::fact(destination->path(), "Loop destination", "", kBytes)};
    auto* page = f.open<CDriveCopy>(kShowClonePage);
    QVERIFY(page != nullptr);
    f.tick(page->sourceList(), 0);
    f.tick(page->destinationList(), 0);
    SeenConfirmation seen;
    answerConfirmation(seen, true);

    // The probe: a 10 ms timer on the window's thread; a late tick is a stall.
    QElapsedTimer clock;
    qint64 last = 0, longest = 0;
    QTimer probe;
    probe.setInterval(10);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    f.press(page->proceedButton());
    QCOMPARE(seen.shown, 1);
    auto* run = qobject_cast<CProgressBar*>(f.frame->currentPage());
    QVERIFY(run != nullptr);
    clock.start();
    probe.start();
    QVERIFY(QTest::qWaitFor([run] { return run->state() != CProgressBar::State::Running; }, 300000));
    probe.stop();
    const qint64 runMs = clock.elapsed();
    QCOMPARE(run->state(), CProgressBar::State::Completed);
    qInfo("1 GiB clone from the window: %lld ms; the window's thread waited at most %lld ms for a 10 ms timer",
          static_cast<long long>(runMs), static_cast<long long>(longest));
    std::ofstream(std::string(VESK_BINARY_DIR) + "/ui-stall.txt")
        << "1 GiB clone: " << runMs << " ms, longest wait of a 10 ms timer: " << longest << " ms\n";
    // The copy runs on its own thread: the window answers within a scheduler's hiccup, even on a
    // machine busy with other builds; a copy step on the window's thread holds it far longer.
    QVERIFY2(longest < 500, qPrintable(QStringLiteral("the window's thread stood still for %1 ms").arg(longest)));

    source.reset();
    destination.reset();
    QVERIFY(test::readFileBytes(dir.file("destination")) == content);
}

void ProcessPageDeviceTest::anImageLocationShowsWhatTheUserMayWriteAndLeavesTheVolumeFreeToUnmount() {
    std::string why;
    if (!test::loopDevicesAvailable(why)) QSKIP(qPrintable(QString::fromStdString("no loop devices: " + why)));
    test::TempDir dir;
    test::writeFileBytes(dir.file("volume"), "");
    std::filesystem::resize_file(dir.file("volume"), 64 << 20);
    auto device = test::LoopDevice::attach(dir.file("volume"), {}, why);
    QVERIFY2(device != nullptr, why.c_str());
    // mkfs.ext4 keeps 5 % of the blocks for root: free and available differ.
    auto mount = test::Ext4Mount::make(device->path(), dir.file("stick"), why);
    if (mount == nullptr) QSKIP(why.c_str());
    struct statvfs volume {};
    QCOMPARE(::statvfs(mount->folder().c_str(), &volume), 0);
    const std::uint64_t available = std::uint64_t{volume.f_bavail} * volume.f_frsize;
    QVERIFY(volume.f_bfree > volume.f_bavail);

    const QString startFolder = QDir::currentPath();
    Fixture f;
    f.addDisk("sda", "Alpha", 1000 * kSector);
    auto* page = f.open<CDriveImage>(kShowImagePage);
    QVERIFY(page != nullptr);
    page->chooseSavePath = [&] { return QString::fromStdString(mount->folder() + "/backup.img"); };
    f.tick(page->sourceList(), 0);
    f.press(page->browseButton());
    QCOMPARE(page->availableSpaceLabel()->text(),
             QStringLiteral("Free space: ") + QString::fromStdString(disks::FormatSizeText(available)));
    QCOMPARE(QDir::currentPath(), startFolder);
    // The page is still open on the image's volume, and the volume can be unmounted as it is.
    QCOMPARE(::umount(mount->folder().c_str()), 0);
}

namespace {

// The reads faultyfs served since the last call: offset, length, whether it gave data.
std::vector<std::tuple<std::uint64_t, std::uint64_t, bool>> takeReads(const std::string& log) {
    std::vector<std::tuple<std::uint64_t, std::uint64_t, bool>> reads;
    std::istringstream in(test::readFileBytes(log));
    std::uint64_t offset = 0, length = 0;
    std::string status;
    while (in >> offset >> length >> status) reads.emplace_back(offset, length, status == "ok");
    test::writeFileBytes(log, "");
    return reads;
}

}  // namespace

void ProcessPageDeviceTest::retryOfADyingDiskReadsOnlyItsBadSectorsAndAPulledSourceIsTold() {
    std::string why;
    if (!test::loopDevicesAvailable(why)) QSKIP(qPrintable(QString::fromStdString("no loop devices: " + why)));
    if (!test::fuseAvailable(why)) QSKIP(qPrintable(QString::fromStdString(why)));
    constexpr std::uint64_t kBytes = 4u << 20;
    const std::vector<std::uint64_t> bad = {100, 101, 5000};
    test::TempDir dir;
    const std::string content = test::diskContent(kBytes, 23);
    test::writeFileBytes(dir.file("source"), content);
    test::writeFileBytes(dir.file("destination"), std::string(kBytes, '\0'));
    test::FuseMount::Options options;
    options.badSectors = bad;
    options.readLog = dir.file("reads.log");
    auto mount = test::FuseMount::mount(dir.file("source"), options, why);
    QVERIFY2(mount != nullptr, why.c_str());
    auto source = test::LoopDevice::attach(mount->file(), {true, 512, true}, why);
    QVERIFY2(source != nullptr, why.c_str());
    if (!source->directIo()) QSKIP("the kernel refuses direct I/O for a loop device over FUSE here");
    auto destination = test::LoopDevice::attach(dir.file("destination"), {true, 512, false}, why);
    QVERIFY2(destination != nullptr, why.c_str());

    Fixture f;
    f.realProcessPage = true;
    platform::setRawDiskRoot("/dev");  // these disks are real devices
    f.facts.facts = {test::fact(source->path(), "Dying source", "", kBytes),
                     test::fact(destination->path(), "Loop destination", "", kBytes)};
    auto* page = f.open<CDriveCopy>(kShowClonePage);
    QVERIFY(page != nullptr);
    f.tick(page->sourceList(), 0);
    f.tick(page->destinationList(), 0);
    SeenConfirmation seen;
    answerConfirmation(seen, true);
    f.press(page->proceedButton());
    QCOMPARE(seen.shown, 1);
    auto* run = qobject_cast<CProgressBar*>(f.frame->currentPage());
    QVERIFY(run != nullptr);
    QVERIFY(QTest::qWaitFor([run] { return run->state() != CProgressBar::State::Running; }, 60000));
    QCOMPARE(run->state(), CProgressBar::State::Completed);
    shell::CXCmdBtn* retry = run->button(CProgressBar::kRetryUnreadableButton);
    QVERIFY(retry->isVisible());
    takeReads(dir.file("reads.log"));

    // The disks are opened again as planned: the new run reads the bad sectors, each once
    // (no retries set: one), and nothing else, not even to check the copy when that was asked.
    f.job.verifyAfterWriting = true;
    f.press(retry);
    QVERIFY(QTest::qWaitFor([run] { return run->state() != CProgressBar::State::Running; }, 60000));
    QCOMPARE(run->state(), CProgressBar::State::Completed);
    std::set<std::uint64_t> readAgain;
    for (const auto& [offset, length, ok] : takeReads(dir.file("reads.log"))) {
        QCOMPARE(length, std::uint64_t{512});
        QVERIFY(!ok);
        QVERIFY2(readAgain.insert(offset / 512).second, "a sector read twice");
    }
    QCOMPARE(readAgain, std::set<std::uint64_t>(bad.begin(), bad.end()));
    QVERIFY(retry->isVisible());
    QVERIFY(f.job.verifyAfterWriting);
    const std::string copy = test::readFileBytes(dir.file("destination"));
    for (std::uint64_t at = 0; at < kBytes; at += 512)
        if (!std::count(bad.begin(), bad.end(), at / 512))
            QVERIFY2(copy.compare(at, 512, content, at, 512) == 0, qPrintable(QStringLiteral("sector %1").arg(at / 512)));

    // The source is pulled: the retry says it cannot open it, and the run stays as it ended.
    source.reset();
    f.messages.clear();
    f.press(retry);
    QCOMPARE(run->state(), CProgressBar::State::Completed);
    QCOMPARE(f.messages.size(), 1);
    QVERIFY2(f.messages.front().startsWith("|The disk could not be opened"), qPrintable(f.messages.front()));
    QVERIFY(retry->isVisible());
    QVERIFY(run->button(CProgressBar::kFinishButton)->isVisible());
    QVERIFY(!f.job.sourceHandle && !f.job.destinationHandle);  // nothing left open
}

int main(int argc, char** argv) {
    Q_INIT_RESOURCE(pictures);
    QApplication application(argc, argv);
    ProcessPageDeviceTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "ProcessPageDeviceTest.moc"
