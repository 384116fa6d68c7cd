/*
 * Runs the imaging page: a source list of all disks, then a save location picked through a file
 * dialog, which chooseImageLocation turns into a path, a free-space label and whether Start may be
 * enabled. The location box and Browse are usable only while a source is ticked. Clearing the
 * source also clears the location, so Start cannot run with a stale one.
 */
#include "pages/CDriveImage.h"

#include <QFileDialog>
#include <QPainter>

#include "disks/JobPreparation.h"
#include "pages/PageLayout.h"
#include "shell/CMainfrm.h"
#include "shell/controls/CXCmdBtn.h"
#include "shell/controls/CXListCtrl.h"

namespace vesk::pages {
namespace {
constexpr quint32 kSourceTitle = 111211;
constexpr quint32 kLocationTitle = 111212;
constexpr quint32 kLocationBox = 111218;
constexpr quint32 kAvailableSpace = 111219;
}  // namespace

CDriveImage::CDriveImage(shell::CMainfrm& frame) : SelectionPage(frame, "IDS_DRIVEIMAGE") {
    job().operationKind = engine::OperationKind::Image;
    sourceList_ = addDiskList(shell::CXListCtrl::kSourceListId, selection::kUpperList, "IDS_SOURCE_DRIVE");
    browse_ = addBrowseButton(kBrowseButton, image::kBrowse);
    browse_->EnableButton(false);
    locationBox_ = addPathBox(kLocationBox, image::kLocationBox, "IDS_IMAGE_LOC");
    locationBox_->setEnabled(false);
    addTitle(kSourceTitle, selection::kUpperTitle, "IDS_SOURCE_DRIVE", QColor(12, 206, 106));
    addTitle(kLocationTitle, selection::kLowerTitle, "IDS_IMAGE_LOC", QColor(255, 78, 67));
    availableSpace_ = addTextLabel(kAvailableSpace, image::kAvailableSpace);
    start_ = addProceedButton(kStartButton, "IDS_START");
    connect(sourceList_, &shell::CXListCtrl::tickChanged, this, [this](int row) { sourceClicked(row); });

    // Held as a member, so browse() calls whatever function is assigned to it; here it is a save
    // dialog filtered to .img files.
    chooseSavePath = [this] {
        return QFileDialog::getSaveFileName(this->window(), QString(), QString(), QStringLiteral("Image File(*.img)"));
    };
    gatherDisks(true);
}

bool CDriveImage::handlePageCommand(quint32 command) {
    switch (command) {
        case kBrowseCommand:
            browse();
            return true;
        case kStartCommand:
            start();
            return true;
        default:
            return false;
    }
}

void CDriveImage::fillLists() {
    fillRows(sourceList_, allDisks());
    // Only the chosen flag is reset here; listsRefilled decides whether the location goes too.
    sourceChosen_ = false;
}

void CDriveImage::listsRefilled() {
    // The location stays with a source that is still there.
    if (!sourceChosen_) clearSource();
}

void CDriveImage::clearSource() {
    sourceChosen_ = false;
    location_ = {};
    locationBox_->setText(QStringLiteral(" "));
    availableSpace_->setText(QStringLiteral(" "));
    locationBox_->setEnabled(false);
    browse_->EnableButton(false);
    start_->EnableButton(false);
}

void CDriveImage::sourceClicked(int row) {
    if (row < 0) return;
    // Ticking unticks every other source; sourceChosen_ then follows whether any tick remains, and
    // losing the last one clears the location.
    if (sourceList_->isChecked(row)) untickAllBut(sourceList_, row);
    sourceChosen_ = anyTicked(sourceList_);
    if (sourceChosen_) {
        locationBox_->setEnabled(true);
        browse_->EnableButton(true);
    } else {
        clearSource();
    }
}

void CDriveImage::browse() {
    const QString chosen = chooseSavePath();
    // The pointer left the button for the dialog without the button hearing of it.
    browse_->resetHover();
    // An empty answer leaves the page as it was, earlier location included.
    if (chosen.isEmpty()) return;
    disks::ImageLocation location = disks::chooseImageLocation(chosen.toStdString(), job(), callbacks());
    // The whole location is kept, since start() needs its chosen flag and freeBytes.
    location_ = location;
    locationBox_->setText(QString::fromStdString(location.imagePath));
    availableSpace_->setText(QString::fromStdString(location.availableSpaceLabel));
    // Start needs both a chosen location and chooseImageLocation's permission.
    start_->EnableButton(location.chosen && location.startEnabled);
}

void CDriveImage::start() {
    const std::string source = tickedLabel(sourceList_);
    // The source is read from the tick now; the free bytes are those measured when the location
    // was chosen.
    if (source.empty() || !location_.chosen) return;
    disks::prepareImageJob(job(), diskList(), source, location_.freeBytes, callbacks());
}

void CDriveImage::paintContent(QPainter& painter) {
    const QFontMetrics metrics(pageFont_);
    // The prompt is one line high in the page font and 600 pixels wide, starting at
    // image::kPrompt.
    painter.drawText(QRect(image::kPrompt, QSize(600, metrics.height())), Qt::AlignLeft | Qt::AlignTop,
                     text("IDS_IMAGE_BROWSE_LOC"));
}

}  // namespace vesk::pages
