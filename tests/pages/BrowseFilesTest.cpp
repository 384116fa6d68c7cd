// "Browse files" on the restore page, offscreen, as root: once an image is chosen it mounts the
// image's file systems read-only (vesk-cli mount --open) and opens the file manager, a recorded
// call here, at each; a file system that cannot be opened is named in a message; leaving the
// page unmounts everything, so that no mount, loop device or folder of it is left.

#include <QPushButton>
#include <QSignalSpy>
#include <fstream>

#include "pages/CRestoreImage.h"
#include "tests/cli/CliProcess.h"
#include "tests/devices/FileSystemsDisk.h"
#include "tests/devices/FuseMount.h"
#include "tests/devices/LoopDevice.h"
#include "tests/pages/PageFixture.h"

using namespace vesk;
using namespace vesk::shell;
using pages::CRestoreImage;

namespace {
using namespace vesk::test::pagefixture;

// Loop devices over the files of the window's image views, and mounts that name one.
QStringList viewTraces() {
    QStringList traces;
    // Only block devices that are loop devices have a loop/backing_file entry; for any other
    // device the stream does not open, getline fails, and the device is skipped.
    for (const auto& entry : std::filesystem::directory_iterator("/sys/block")) {
        std::ifstream backing(entry.path() / "loop/backing_file");
        std::string file;
        // A loop device counts as a trace when its backing file path contains the view name
        // fragment, wherever it appears in the path.
        if (std::getline(backing, file) && file.find("vesk-plenmar-view-") != std::string::npos)
            traces << QString::fromStdString(entry.path().filename().string() + " over " + file);
    }
    // Every mount this process can see is listed here, one per line; a line counts as a trace when
    // the fragment appears in it, whether in the mount point or the source.
    std::ifstream table("/proc/self/mountinfo");
    for (std::string line; std::getline(table, line);)
        if (line.find("vesk-plenmar-view-") != std::string::npos) traces << QString::fromStdString(line);
    return traces;
}

}  // namespace

// Qt Test runs each private slot as a test case, and runs init before each of them.
class BrowseFilesTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void browseFilesOpensEachFileSystemAndLeavingThePageUnmounts();
    void aFileSystemThatCannotBeOpenedIsNamedAndTheOthersOpen();
    void anImageWithoutFileSystemsSaysSoAndOpensNothing();
    void checkImageSaysWholeOrNamesTheFirstDamagedRecord();

private:
    // The restore page with `image` chosen, in a fixture that records the URLs it opens.
    CRestoreImage* restorePageWith(Fixture& f, const std::string& image, QList<QUrl>& opened);
    // Returns an empty path on any failure, so each caller's QVERIFY on a non-empty path is what
    // stops the test.
    std::string image(bool refusedThirdFileSystem);

    // A fresh temporary folder is made by each init; replacing the pointer destroys the previous
    // test's folder.
    std::unique_ptr<test::TempDir> dir_;
    // The folder paths are kept so the tests can compare the files seen through a mount with the
    // files that were put on the disk.
    test::FileSystemsDiskFiles files_;
};

void BrowseFilesTest::init() {
    std::string why;
    // The check short-circuits, so FUSE is only probed when loop devices are available; `why`
    // holds the reason from whichever check failed.
    if (!test::loopDevicesAvailable(why) || !test::fuseAvailable(why)) QSKIP(why.c_str());
    // Traces left by an earlier test or run would make the later checks for an empty list
    // meaningless, so the test stops here when any are found.
    QVERIFY2(viewTraces().isEmpty(), qPrintable(viewTraces().join('\n')));
    dir_ = std::make_unique<test::TempDir>();
}

std::string BrowseFilesTest::image(bool refusedThirdFileSystem) {
    files_ = {dir_->file("disk.bin"), dir_->file("p1-files"), dir_->file("p3-files")};
    const std::string why = test::makeFileSystemsDisk(files_, refusedThirdFileSystem);
    // A non-empty reason means the disk could not be built, and no image is made.
    if (!why.empty()) return {};
    const std::string path = dir_->file("disk.vimg");
    test::ProcessResult made = test::runCli({"image", files_.disk, path, "--compress"}, dir_->path());
    return made.exitStatus == 0 ? path : std::string();
}

CRestoreImage* BrowseFilesTest::restorePageWith(Fixture& f, const std::string& image, QList<QUrl>& opened) {
    // Records each URL instead of launching a file manager; returning true reports the open as
    // having succeeded.
    f.frame->openUrl = [&opened](const QUrl& url) {
        opened << url;
        return true;
    };
    auto* page = f.open<CRestoreImage>(kShowRestorePage);
    if (page == nullptr) return nullptr;
    // Browse files must stay disabled until an image is chosen; when it is already enabled, null
    // is returned so the caller's check fails.
    if (page->browseFilesButton()->isEnabled()) return nullptr;  // no image yet: nothing to browse
    // Pressing the browse button then gets this path without any file dialog opening.
    page->chooseImageFile = [image] { return QString::fromStdString(image); };
    // The spy exists before the press, so a signal emitted during the press itself is still
    // counted, and the count check below does not wait for a second one.
    QSignalSpy read(page, &pages::SelectionPage::backgroundWorkDone);
    f.press(page->browseButton());
    if (read.count() == 0 && !read.wait(20000)) return nullptr;
    return page;
}

void BrowseFilesTest::browseFilesOpensEachFileSystemAndLeavingThePageUnmounts() {
    const std::string path = image(false);
    QVERIFY(!path.empty());
    Fixture f;
    QList<QUrl> opened;
    CRestoreImage* page = restorePageWith(f, path, opened);
    QVERIFY(page != nullptr);
    QPushButton* button = page->browseFilesButton();
    QVERIFY(button->isEnabled());
    QCOMPARE(button->accessibleName(), QStringLiteral("Browse files"));
    QCOMPARE(button->text(), QStringLiteral("Browse files"));

    QSignalSpy shown(page, &pages::SelectionPage::backgroundWorkDone);
    QTest::mouseClick(button, Qt::LeftButton);
    // The work is done either when the signal already came during the click or when it comes
    // within 60 s.
    QVERIFY(shown.count() == 1 || shown.wait(60000));
    QCOMPARE(f.messages, QStringList());
    // There is one URL per mounted file system, first the one holding p1's files, then the one
    // holding p3's.
    QCOMPARE(opened.size(), 2);
    const std::string p1 = opened[0].toLocalFile().toStdString(), p3 = opened[1].toLocalFile().toStdString();
    for (const char* name : {"d0/f0.bin", "d1/f1.bin", "d0/f4.bin"}) {
        QVERIFY(test::readFileBytes(p1 + "/" + name) == test::readFileBytes(files_.p1Files + "/" + name));
        QVERIFY(test::readFileBytes(p3 + "/" + name) == test::readFileBytes(files_.p3Files + "/" + name));
    }
    QVERIFY(!viewTraces().isEmpty());

    // Browsing again shows what is open without mounting anything more.
    const QStringList traces = viewTraces();
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(shown.count() == 2 || shown.wait(60000));
    QCOMPARE(opened.size(), 4);
    QCOMPARE(opened.mid(2), opened.mid(0, 2));
    QCOMPARE(viewTraces(), traces);

    // Leaving the page unmounts all of it.
    f.frame->handleCommand(kShowHomePage);
    QTRY_VERIFY_WITH_TIMEOUT(f.frame->currentPage() != page, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(viewTraces(), QStringList(), 20000);
    // The mount folders are removed as well, not only unmounted.
    QVERIFY(!std::filesystem::exists(p1));
    QVERIFY(!std::filesystem::exists(p3));
}

void BrowseFilesTest::aFileSystemThatCannotBeOpenedIsNamedAndTheOthersOpen() {
    // With the third file system made refused, p1 still opens and p3 is the one named in the
    // message.
    const std::string path = image(true);
    QVERIFY(!path.empty());
    {
        Fixture f;
        QList<QUrl> opened;
        CRestoreImage* page = restorePageWith(f, path, opened);
        QVERIFY(page != nullptr);
        QSignalSpy shown(page, &pages::SelectionPage::backgroundWorkDone);
        QTest::mouseClick(page->browseFilesButton(), Qt::LeftButton);
        QVERIFY(shown.count() == 1 || shown.wait(60000));
        QCOMPARE(opened.size(), 1);
        QCOMPARE(f.messages.size(), 1);
        QVERIFY2(f.messages[0].startsWith(QStringLiteral("Browse files|The file systems of the image could not all be opened:")),
                 qPrintable(f.messages[0]));
        QVERIFY2(f.messages[0].contains(QStringLiteral("/p3: the system cannot mount it")), qPrintable(f.messages[0]));
    }
    // Closing the program (the frame goes) unmounts as well.
    QCOMPARE(viewTraces(), QStringList());
}

void BrowseFilesTest::anImageWithoutFileSystemsSaysSoAndOpensNothing() {
    // The disk gets a GPT holding a single 4 MiB partition that starts at sector 2048 and has no
    // file system on it, so there is nothing to mount.
    const std::string disk = dir_->file("empty.bin"), path = dir_->file("empty.vimg");
    QCOMPARE(test::runProgram("truncate", {"-s", "8M", disk}, dir_->path()).exitStatus, 0);
    QCOMPARE(test::runProgram("sgdisk", {"-n1:2048:+4M", disk}, dir_->path()).exitStatus, 0);
    QCOMPARE(test::runCli({"image", disk, path, "--compress"}, dir_->path()).exitStatus, 0);
    {
        Fixture f;
        QList<QUrl> opened;
        CRestoreImage* page = restorePageWith(f, path, opened);
        QVERIFY(page != nullptr);
        QSignalSpy shown(page, &pages::SelectionPage::backgroundWorkDone);
        QTest::mouseClick(page->browseFilesButton(), Qt::LeftButton);
        QVERIFY(shown.count() == 1 || shown.wait(60000));
        QCOMPARE(opened, QList<QUrl>());
        QCOMPARE(f.messages, QStringList{QStringLiteral("Browse files|The image holds no file system that can be opened.")});
    }
    QCOMPARE(viewTraces(), QStringList());
}

// "Check image" reads and unpacks every record, as vesk-cli check does: a whole image is said to
// be whole, a flipped byte in a record's data names that record.
void BrowseFilesTest::checkImageSaysWholeOrNamesTheFirstDamagedRecord() {
    const std::string disk = dir_->file("plain.bin"), path = dir_->file("plain.vimg");
    // 4u << 20 is 4194304 bytes, the count that the message for a whole image gives.
    test::writeFileBytes(disk, test::diskContent(4u << 20, 9));
    QCOMPARE(test::runCli({"image", disk, path, "--compress"}, dir_->path()).exitStatus, 0);
    // Each call builds a new Fixture and page, so the second check reads the image file as it was
    // rewritten on disk.
    auto pressCheck = [&](QStringList& messages) {
        Fixture f;
        QList<QUrl> opened;
        CRestoreImage* page = restorePageWith(f, path, opened);
        QVERIFY(page != nullptr);
        QPushButton* button = page->checkImageButton();
        QVERIFY(button->isEnabled());
        QCOMPARE(button->accessibleName(), QStringLiteral("Check image"));
        QSignalSpy checked(page, &pages::SelectionPage::backgroundWorkDone);
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(checked.count() == 1 || checked.wait(60000));
        messages = f.messages;
    };
    QStringList messages;
    pressCheck(messages);
    QCOMPARE(messages, QStringList{QStringLiteral("Check image|The image is whole: it holds 4194304 bytes of data.")});

    // The fourth record's deflated data, one byte flipped.
    std::string bytes = test::readFileBytes(path);
    // Records start after the file's first 4 bytes; each record is a 4-byte length followed by
    // that many bytes, as the loop below steps through.
    std::uint64_t at = 4;
    auto length = [&](std::uint64_t position) {
        std::uint32_t value = 0;
        // The length is read little-endian: bytes 00 10 00 00 give 0x1000, which is 4096.
        for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[position + i]);
        return value;
    };
    // Skipping records 0, 1 and 2 leaves `at` at the length field of record 3, the fourth record,
    // which is the number the message uses.
    for (int record = 0; record < 3; ++record) at += 4 + length(at);
    // 0x5A has four bits set, so the XOR always changes the byte.
    bytes[at + 4 + 30 + 20] = static_cast<char>(bytes[at + 4 + 30 + 20] ^ 0x5A);
    test::writeFileBytes(path, bytes);
    pressCheck(messages);
    QCOMPARE(messages.size(), 1);
    // The byte offset expected in the message is where record 3's length field starts, not where
    // the flipped byte is.
    QVERIFY2(messages[0].startsWith(QStringLiteral("Check image|The image is damaged at record 3 (byte ") +
                                    QString::number(at) + QStringLiteral(" of the file).")),
             qPrintable(messages[0]));
}

int main(int argc, char** argv) {
    // The resources compiled under the name pictures are registered before any page is built.
    Q_INIT_RESOURCE(pictures);
    QApplication application(argc, argv);
    BrowseFilesTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "BrowseFilesTest.moc"
