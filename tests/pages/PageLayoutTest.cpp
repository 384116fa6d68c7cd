// Where the pages put things, and what the confirmation lists for each operation.

#include <gtest/gtest.h>

#include "pages/ConfirmationRows.h"
#include "pages/PageLayout.h"

namespace vesk::test {
namespace {

using namespace vesk::pages;

TEST(PageLayout, EdgesBecomeRectanglesThatEndBeforeTheirRightAndBottom) {
    // Width and height are checked rather than right() and bottom(), so the rectangle covers x
    // from 848 through 951 and y from 454 through 479.
    const QRect proceed = selection::kProceed;
    EXPECT_EQ(proceed.left(), 848);
    EXPECT_EQ(proceed.top(), 454);
    EXPECT_EQ(proceed.width(), 104);
    EXPECT_EQ(proceed.height(), 26);
    // The source list ends where the destination title begins.
    EXPECT_EQ(selection::kUpperList.y() + selection::kUpperList.height(), selection::kLowerTitle.y());
}

TEST(PageLayout, TheFrameFollowsTheClientSize) {
    // One client size and the frame rectangle expected for it.
    struct Case {
        QSize client;
        QRect frame;
    } cases[] = {
        {QSize(1018, 550), edges(59, 75, 962, 476)},  // 1018 - 55.5 truncated
        {QSize(1019, 551), edges(59, 75, 963, 477)},
    };
    // Left and top stay at 59 and 75 while the right edge follows the width less 55.5, truncated
    // (1018 gives 962, 1019 gives 963), and the bottom follows the height less 74 (550 gives 476,
    // 551 gives 477); streaming the width names a failing case.
    for (const Case& c : cases) EXPECT_EQ(selection::frameRect(c.client), c.frame) << c.client.width();
    EXPECT_EQ(selection::linkButtonRect(2, QSize(1018, 550)), QRect(87, 512, 16, 16));
}

TEST(PageLayout, ConfirmationButtonsSitInTheBottomRightCorner) {
    // The dialog's own client size is used, so every button position is measured from the corner
    // it is anchored to.
    const QSize client = confirmation::kClientSize;
    // 224 and 120 from the right, 36 and 10 from the bottom: a 104 by 26 button, the same size as
    // the selection page's kProceed.
    EXPECT_EQ(confirmation::proceedRect(client), edges(client.width() - 224, client.height() - 36,
                                                       client.width() - 120, client.height() - 10));
    // QRect::right() is the last pixel inside, left plus width minus one.
    EXPECT_EQ(confirmation::cancelRect(client).right(), client.width() - 11);
    // Nothing overlaps: the option box ends above the buttons, the tables inside their frames.
    EXPECT_LT(confirmation::kOptionBox.bottom(), confirmation::proceedRect(client).top());
    EXPECT_TRUE(confirmation::kSourceFrame.contains(confirmation::kSourceTable));
    EXPECT_TRUE(confirmation::kDestinationFrame.contains(confirmation::kDestinationTable));
    EXPECT_FALSE(confirmation::proceedRect(client).intersects(confirmation::cancelRect(client)));
}

TEST(PageLayout, ConfirmationFontsShrinkFrom120DotsPerInch) {
    struct Case {
        int dpi, points;
    } cases[] = {{96, 10}, {119, 10}, {120, 8}, {144, 8}};
    for (const Case& c : cases) EXPECT_EQ(confirmation::fontPointSize(c.dpi), c.points) << c.dpi;
}

TEST(ConfirmationContent, EachOperationListsWhatIsReadAndWritten) {
    // Every text field holds a distinct value, so each expected row shows which field of the job
    // it was taken from.
    engine::TransferJob job;
    job.sourceTitle = "Drive# 0";
    job.sourceDetail = "Source model";
    job.sourceSizeText = "  7.452 GB";
    job.destinationTitle = "Drive# 1";
    job.destinationDetail = "Destination model";
    job.destinationSizeText = " 14.905 GB";
    using Rows = std::vector<std::pair<std::string, std::string>>;
    // The rows are flattened to key and value pairs so EXPECT_EQ can compare whole tables and
    // print them on failure.
    auto rows = [](const std::vector<ConfirmationRow>& table) {
        Rows out;
        for (const ConfirmationRow& row : table) out.emplace_back(row.labelKey, row.value);
        return out;
    };
    // Image reuses the destination's detail and size texts under the path and free-space keys,
    // Restore the source's under the path and image-size keys; drive and model rows appear only on
    // a side that is a disk.
    struct Case {
        engine::OperationKind operation;
        Rows source, destination;
        std::string warning;
    } cases[] = {
        {engine::OperationKind::Clone,
         {{"IDS_DRIVE", "Drive# 0"}, {"IDS_MODEL", "Source model"}, {"IDS_SIZE", "  7.452 GB"}},
         {{"IDS_DRIVE", "Drive# 1"}, {"IDS_MODEL", "Destination model"}, {"IDS_SIZE", " 14.905 GB"}},
         "IDS_CONFIRM1"},
        {engine::OperationKind::Image,
         {{"IDS_DRIVE", "Drive# 0"}, {"IDS_MODEL", "Source model"}, {"IDS_SIZE", "  7.452 GB"}},
         {{"IDS_PATH", "Destination model"}, {"IDS_FREESPACE", " 14.905 GB"}},
         "IDS_CONFIRM2"},
        {engine::OperationKind::Restore,
         {{"IDS_PATH", "Source model"}, {"IDS_IMAGESIZE", "  7.452 GB"}},
         {{"IDS_DRIVE", "Drive# 1"}, {"IDS_MODEL", "Destination model"}, {"IDS_SIZE", " 14.905 GB"}},
         "IDS_CONFIRM3"},
    };
    for (const Case& c : cases) {
        // The one job is reused and only its operation kind changes, so any difference between the
        // cases comes from confirmationContent alone.
        job.operationKind = c.operation;
        const ConfirmationContent content = confirmationContent(job);
        // The operation's number is streamed so a failure names its case.
        EXPECT_EQ(rows(content.source), c.source) << static_cast<int>(c.operation);
        EXPECT_EQ(rows(content.destination), c.destination) << static_cast<int>(c.operation);
        EXPECT_EQ(content.warningKey, c.warning);
    }
}

}  // namespace
}  // namespace vesk::test
