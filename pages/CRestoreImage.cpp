/*
 * Runs the restore page: the user picks an image file, the page reads what kind of image it is,
 * and then the user ticks the one disk it is written to. Reading the image, checking its records
 * and mounting it for browsing each run through runInBackground, with a worker lambda and a
 * finishing lambda that updates the page. imageRead is the only place that enables the disk list
 * and the two extra buttons, so nothing can be chosen or checked before a file has been read.
 * chosenImagePath_ and imageFacts_ hold the current image between steps, and proceed passes them
 * to prepareRestoreJob with the ticked disk.
 */
#include "pages/CRestoreImage.h"

#include <cerrno>

#include <QCoreApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPainter>
#include <QUrl>

#include "config/TextLookup.h"
#include "disks/Enumeration.h"
#include "disks/JobPreparation.h"
#include "engine/ImageCheck.h"
#include "engine/PlainImageFacts.h"
#include "pages/PageLayout.h"
#include "shell/CMainfrm.h"
#include "shell/controls/CXCmdBtn.h"
#include "platform/ImageFile.h"
#include "platform/SystemText.h"
#include "shell/controls/CXListCtrl.h"

namespace vesk::pages {
namespace {
// Control ids for the page's own titles, path box and labels; the Browse and Restore button ids
// are public in the class.
constexpr quint32 kImageTitle = 111211;
constexpr quint32 kDestinationTitle = 111212;
constexpr quint32 kPathBox = 111218;
constexpr quint32 kSizeText = 111219;
constexpr quint32 kKindText = 111221;
constexpr QRect kKindTextRect = edges(220, 220, 470, 237);
constexpr QRect kBrowseFiles = edges(670, 198, 850, 224);
constexpr QRect kCheckImage = edges(480, 198, 660, 224);
}  // namespace

CRestoreImage::CRestoreImage(shell::CMainfrm& frame) : SelectionPage(frame, "IDS_DRIVERESTORE") {
    // Set before anything else, so the confirmation later shows the restore layout: image path and
    // size, then the destination disk.
    job().operationKind = engine::OperationKind::Restore;
    disks_ = addDiskList(shell::CXListCtrl::kDestinationListId, selection::kLowerList, "IDS_DEST_DRIVE");
    // Stays off until imageRead has accepted a file, so no destination can be ticked without an
    // image.
    disks_->setEnabled(false);
    addTitle(kImageTitle, selection::kUpperTitle, "IDS_RESTORE_IMAGE_LOC", QColor(12, 206, 106));
    addTitle(kDestinationTitle, selection::kLowerTitle, "IDS_DEST_DRIVE", QColor(255, 78, 67));
    restore_ = addProceedButton(kRestoreButton, "IDS_RESTORE");
    browse_ = addBrowseButton(kBrowseButton, restore::kBrowse);
    pathBox_ = addPathBox(kPathBox, restore::kPathBox, "IDS_RESTORE_IMAGE_LOC");
    sizeText_ = addTextLabel(kSizeText, restore::kSizeText);
    kindText_ = addTextLabel(kKindText, kKindTextRect);
    connect(disks_, &shell::CXListCtrl::tickChanged, this, [this](int row) { diskClicked(row); });
    browseFiles_ = new QPushButton(text("IDS_BROWSE_FILES"), this);
    browseFiles_->setAccessibleName(text("IDS_BROWSE_FILES"));
    browseFiles_->setGeometry(kBrowseFiles);
    browseFiles_->setFont(pageFont_);
    browseFiles_->setEnabled(false);
    connect(browseFiles_, &QPushButton::clicked, this, [this] { browseFiles(); });
    checkImage_ = new QPushButton(text("IDS_CHECK_IMAGE"), this);
    checkImage_->setAccessibleName(text("IDS_CHECK_IMAGE"));
    checkImage_->setGeometry(kCheckImage);
    checkImage_->setFont(pageFont_);
    checkImage_->setEnabled(false);
    connect(checkImage_, &QPushButton::clicked, this, [this] { checkImage(); });

    // Default answers to the two questions; tests replace these members to avoid real dialogs.
    chooseImageFile = [this] {
        return QFileDialog::getOpenFileName(
            this->window(), QString(), QString(),
            QStringLiteral("Image File(*.img);;Disk images (*.img *.iso *.raw *.bin);;"
                           "Packed disk images (*.gz *.xz *.zst *.bz2);;All Files(*.*)"));
    };
    confirmPlainImage = [this] {
        return QMessageBox::question(this->window(), text("IDS_DRIVERESTORE"), text("IDS_ASK_PLAIN_IMAGE"),
                                     QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    };
    gatherDisks(true);
}

// Returns false for any other command, which leaves it unhandled by this page.
bool CRestoreImage::handlePageCommand(quint32 command) {
    switch (command) {
        case kBrowseCommand:
            browse();
            return true;
        case kRestoreCommand:
            proceed();
            return true;
        default:
            return false;
    }
}

// A fresh list has no chosen destination, so Restore is switched off with it.
void CRestoreImage::refillDisks() {
    fillRows(disks_, allDisks());
    destinationChosen_ = false;
    restore_->EnableButton(false);
}

void CRestoreImage::fillLists() { refillDisks(); }

void CRestoreImage::diskClicked(int row) {
    // A negative row carries no tick and is ignored.
    if (row < 0) return;
    // Ticking a row unticks every other one, so at most one destination is ever ticked.
    if (disks_->isChecked(row)) untickAllBut(disks_, row);
    if (anyTicked(disks_)) {
        destinationChosen_ = true;
        restore_->EnableButton(true);
    } else {
        refillDisks();
    }
}

void CRestoreImage::browse() {
    const QString chosen = chooseImageFile();
    // The pointer left the button for the dialog without the button hearing of it.
    browse_->resetHover();
    if (chosen.isEmpty()) return;
    // Copied into both lambdas, so the work does not depend on the QString after browse returns.
    const std::string path = chosen.toStdString();
    // A compressed image's records are walked to learn what it holds: seconds for a large one.
    auto facts = std::make_shared<engine::ImageFacts>();
    // Ours, or packed by a compressor (told by content); a bare file as a plain image only once
    // the user says so.
    runInBackground([path, facts] { *facts = engine::readRestoreFactsAt(path, false); },
                    [this, path, facts] {
                        // The question is asked only when the file was read, is long enough, and
                        // matched no known kind. If the user says No, the Unknown facts go on to
                        // imageRead unchanged and the kind line shows the 'none' text.
                        if (facts->readError == 0 && !facts->tooShort && facts->kind == engine::ImageKind::Unknown &&
                            confirmPlainImage())
                            *facts = engine::readPlainImageFactsAt(path);
                        // Called for every outcome, read errors included, so the path box and size
                        // always show the last chosen file.
                        imageRead(path, *facts);
                    },
                    text("IDS_CHECKING_IMAGE"));
}

void CRestoreImage::imageRead(const std::string& path, const engine::ImageFacts& facts) {
    chosenImagePath_ = path;
    imageFacts_ = facts;
    disks_->setEnabled(true);
    pathBox_->setText(QString::fromStdString(path));
    // sourceDetail and sourceSizeText are the rows the restore confirmation shows as path and
    // image size.
    job().sourceDetail = path;
    const std::string size = disks::FormatSizeText(facts.fileBytes);
    sizeText_->setText(text("IDS_IMAGE_SIZE") + QString::fromStdString(size));
    job().sourceSizeText = size;
    const ImageKindText kind = imageKindText(facts);
    kindText_->setText(QString::fromStdString(
        config::fillIn(frame().context().language.texts().get(kind.key), {{"packing", kind.packing}})));
    browseFiles_->setEnabled(true);
    checkImage_->setEnabled(true);
}

void CRestoreImage::checkImage() {
    // Guards direct calls; the button itself stays disabled until an image has been read.
    if (chosenImagePath_.empty()) return;
    auto checked = std::make_shared<engine::ImageCheck>();
    runInBackground(
        [path = chosenImagePath_, checked] {
            if (auto image = platform::openImageFile(path))
                *checked = engine::checkImage(*image, false);
            else
                checked->readError = errno;
        },
        [this, checked] { imageChecked(*checked); }, text("IDS_CHECKING_RECORDS"));
}

void CRestoreImage::imageChecked(const engine::ImageCheck& check) {
    QString shown;
    // Checked in order: an open failure, then not an image, then the first damage, and only
    // otherwise a whole image with its data byte count.
    if (check.readError != 0) {
        shown = text("IDS_IMAGE_OPEN_FAIL") + QStringLiteral("\n\n") +
                QString::fromStdString(platform::describeError(check.readError));
    } else if (check.notAnImage) {
        shown = text("IDS_NOT_IMAGE");
    } else if (check.damage) {
        shown = QString::fromStdString(config::fillIn(
            frame().context().language.texts().get("IDS_IMAGE_DAMAGED_AT"),
            {{"record", std::to_string(check.damage->record)},
             {"position", std::to_string(check.damage->filePosition)},
             {"sound", std::to_string(check.damage->dataOffset)}}));
    } else {
        shown = QString::fromStdString(config::fillIn(frame().context().language.texts().get("IDS_IMAGE_WHOLE"),
                                                      {{"bytes", std::to_string(check.facts.dataBytes)}}));
    }
    frame().showMessage(shown, text("IDS_CHECK_IMAGE"));
}

void CRestoreImage::browseFiles() {
    if (chosenImagePath_.empty()) return;
    // vesk-cli lies beside the window's program, installed or built.
    if (!imageBrowser_)
        imageBrowser_ = std::make_shared<ImageBrowser>(QCoreApplication::applicationDirPath() + QStringLiteral("/vesk-cli"));
    auto shown = std::make_shared<ImageBrowser::Shown>();
    // The shared pointer is captured, so the browser outlives the background work even if the
    // page's member is replaced.
    runInBackground([browser = imageBrowser_, image = QString::fromStdString(chosenImagePath_),
                     shown] { *shown = browser->show(image); },
                    [this, shown] { filesShown(*shown); }, text("IDS_OPENING_FILES"));
}

void CRestoreImage::filesShown(const ImageBrowser::Shown& shown) {
    // Folders that did open are shown even when a problem is also reported.
    for (const QString& folder : shown.folders) frame().openUrl(QUrl::fromLocalFile(folder));
    if (!shown.problem.isEmpty())
        frame().showMessage(text("IDS_BROWSE_FILES_FAILED") + QStringLiteral("\n\n") + shown.problem, text("IDS_BROWSE_FILES"));
    else if (shown.folders.isEmpty())
        frame().showMessage(text("IDS_BROWSE_FILES_NONE"), text("IDS_BROWSE_FILES"));
}

void CRestoreImage::proceed() {
    const std::string destination = tickedLabel(disks_);
    // Both a ticked disk and a read image are needed; otherwise Restore does nothing.
    if (destination.empty() || chosenImagePath_.empty()) return;
    disks::prepareRestoreJob(job(), diskList(), destination, chosenImagePath_, imageFacts_, callbacks());
}

void CRestoreImage::paintContent(QPainter& painter) {
    painter.fillRect(selection::kContent, Qt::white);
    const QFontMetrics metrics(pageFont_);
    // The prompt box is 600 pixels wide and one line of the page font high.
    painter.drawText(QRect(restore::kPrompt, QSize(600, metrics.height())), Qt::AlignLeft | Qt::AlignTop,
                     text("IDS_RESTORE_IMAGE_STATIC_LOC"));
}

}  // namespace vesk::pages
