/*
 * Runs the clone selection page: a source list of all disks, a destination list rebuilt for each
 * ticked source, a note on smaller disks left out, and a Copy button enabled only once both a
 * source and a destination are chosen. Ticking keeps at most one row ticked per list, and
 * sourceLabel_ names the ticked source across rebuilds. Copy hands the two ticked labels to
 * prepareCloneJob.
 */
#include "pages/CDriveCopy.h"

#include "disks/JobPreparation.h"
#include "disks/SelectionChecks.h"
#include "pages/PageLayout.h"
#include "shell/CMainfrm.h"
#include "shell/controls/CXCmdBtn.h"
#include "shell/controls/CXListCtrl.h"

namespace vesk::pages {
namespace {
constexpr quint32 kSourceTitle = 111211;
constexpr quint32 kDestinationTitle = 111212;
constexpr quint32 kCutNote = 111216;
}  // namespace

CDriveCopy::CDriveCopy(shell::CMainfrm& frame) : SelectionPage(frame, "IDS_DRIVECOPY") {
    job().operationKind = engine::OperationKind::Clone;
    sourceList_ = addDiskList(shell::CXListCtrl::kSourceListId, selection::kUpperList, "IDS_SOURCE_DRIVE");
    destinationList_ = addDiskList(shell::CXListCtrl::kDestinationListId, selection::kLowerList, "IDS_DEST_DRIVE");
    // Stays disabled until a source is ticked.
    destinationList_->setEnabled(false);
    proceed_ = addProceedButton(kProceedButton, "IDS_COPY");
    addTitle(kSourceTitle, selection::kUpperTitle, "IDS_SOURCE_DRIVE", QColor(12, 206, 106));
    addTitle(kDestinationTitle, selection::kLowerTitle, "IDS_DEST_DRIVE", QColor(255, 78, 67));
    cutNote_ = addTextLabel(kCutNote, selection::kBottomBand.adjusted(4, 0, -4, 0));
    connect(sourceList_, &shell::CXListCtrl::tickChanged, this, [this](int row) { sourceClicked(row); });
    connect(destinationList_, &shell::CXListCtrl::tickChanged, this, [this](int row) { destinationClicked(row); });
    gatherDisks(true);
}

bool CDriveCopy::handlePageCommand(quint32 command) {
    if (command != kProceedCommand) return false;
    proceed();
    return true;
}

// Refilling the sources voids any earlier tick, so the choices and the destination list are reset
// with them.
void CDriveCopy::fillLists() {
    fillRows(sourceList_, allDisks());
    clearSource();
}

void CDriveCopy::clearSource() {
    destinationList_->setEnabled(false);
    sourceChosen_ = false;
    destinationChosen_ = false;
    sourceLabel_.clear();
    rebuildDestinationList();
}

void CDriveCopy::sourceClicked(int row) {
    if (row < 0) return;
    // A new tick unticks every other source and rebuilds the destinations for it; an untick that
    // leaves no source ticked resets everything.
    if (sourceList_->isChecked(row)) {
        destinationList_->setEnabled(true);
        sourceLabel_ = sourceList_->rowText(row, 0).toStdString();
        untickAllBut(sourceList_, row);
        rebuildDestinationList();
    }
    if (anyTicked(sourceList_))
        sourceChosen_ = true;
    else
        clearSource();
    updateProceed();
}

void CDriveCopy::rebuildDestinationList() {
    const disks::DiskRecord* source = diskList().find(sourceLabel_);
    // A smaller disk qualifies when the source's partitions all end within it; the note names the
    // partition that keeps each other smaller disk out.
    const disks::PartitionFit fit = source ? disks::partitionFitOf(*source) : disks::PartitionFit{};
    fillRows(destinationList_, disks::eligibleCloneDestinations(diskList(), source, fit));
    QStringList notes;
    for (const engine::MessageText& note : disks::destinationsCuttingAPartition(diskList(), source, fit))
        notes << QString::fromStdString(engine::shownText(note, frame().context().language.texts()));
    cutNote_->setText(notes.join(QStringLiteral("; ")));
    cutNote_->setToolTip(cutNote_->text());
    // A destination picked for the earlier source does not carry over to the rebuilt list.
    destinationChosen_ = false;
    updateProceed();
}

void CDriveCopy::destinationClicked(int row) {
    if (row < 0) return;
    if (destinationList_->isChecked(row)) {
        destinationChosen_ = true;
        untickAllBut(destinationList_, row);
    } else if (destinationChosen_) {
        if (anyTicked(destinationList_)) return;
        destinationChosen_ = false;
    } else {
        return;
    }
    updateProceed();
}

void CDriveCopy::updateProceed() { proceed_->EnableButton(sourceChosen_ && destinationChosen_); }

void CDriveCopy::proceed() {
    // The labels come from the ticks at this moment, not from sourceLabel_.
    if (!sourceChosen_ || !destinationChosen_) return;
    const std::string source = tickedLabel(sourceList_);
    const std::string destination = tickedLabel(destinationList_);
    disks::prepareCloneJob(job(), diskList(), source, destination, callbacks());
}

}  // namespace vesk::pages
