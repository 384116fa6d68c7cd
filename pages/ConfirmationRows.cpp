/*
 * Builds the two tables and the warning key that the confirmation shows for a job, using the texts
 * the pages stored in the job. Clone shows two disks, Image shows a disk and a target path with
 * its free space, and Restore shows an image path and size above the destination disk.
 */
#include "pages/ConfirmationRows.h"

namespace vesk::pages {

ConfirmationContent confirmationContent(const engine::TransferJob& job) {
    using engine::OperationKind;
    const std::vector<ConfirmationRow> sourceDisk = {
        {"IDS_DRIVE", job.sourceTitle}, {"IDS_MODEL", job.sourceDetail}, {"IDS_SIZE", job.sourceSizeText}};
    const std::vector<ConfirmationRow> destinationDisk = {{"IDS_DRIVE", job.destinationTitle},
                                                          {"IDS_MODEL", job.destinationDetail},
                                                          {"IDS_SIZE", job.destinationSizeText}};
    // Restore and any kind not listed here share the last layout.
    switch (job.operationKind) {
        case OperationKind::Clone:
            return {sourceDisk, destinationDisk, "IDS_CONFIRM1"};
        case OperationKind::Image:
            // For Image, the destination fields hold the target path and its free space rather
            // than a disk.
            return {sourceDisk,
                    {{"IDS_PATH", job.destinationDetail}, {"IDS_FREESPACE", job.destinationSizeText}},
                    "IDS_CONFIRM2"};
        case OperationKind::Restore:
        default:
            return {{{"IDS_PATH", job.sourceDetail}, {"IDS_IMAGESIZE", job.sourceSizeText}},
                    destinationDisk,
                    "IDS_CONFIRM3"};
    }
}

}  // namespace vesk::pages
