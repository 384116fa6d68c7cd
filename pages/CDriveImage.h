#pragma once

#include <QLineEdit>
#include <functional>

#include "disks/ImageLocation.h"
#include "pages/SelectionPage.h"

namespace vesk::pages {

// The image page: the source disk, where the image goes and the free space there; Start checks,
// confirms (with the choice of a compressed image), plans and opens the job.
class CDriveImage : public SelectionPage {
    Q_OBJECT
public:
    static constexpr quint32 kBrowseButton = 111217;
    static constexpr quint32 kBrowseCommand = kBrowseButton & 0xFFFF;
    static constexpr quint32 kStartButton = 111215;
    static constexpr quint32 kStartCommand = kStartButton & 0xFFFF;

    explicit CDriveImage(shell::CMainfrm& frame);

    // Asks where the image goes; an empty answer is a cancelled dialog. Tests answer it in code.
    std::function<QString()> chooseSavePath;

    shell::CXListCtrl* sourceList() const { return sourceList_; }
    shell::CXCmdBtn* browseButton() const { return browse_; }
    shell::CXCmdBtn* startButton() const { return start_; }
    QLineEdit* locationBox() const { return locationBox_; }
    QLabel* availableSpaceLabel() const { return availableSpace_; }

    void sourceClicked(int row);
    void browse();
    void start();

protected:
    void fillLists() override;
    void listsRefilled() override;
    bool handlePageCommand(quint32 command) override;
    void paintContent(QPainter& painter) override;

private:
    void clearSource();

    shell::CXListCtrl* sourceList_ = nullptr;
    QLineEdit* locationBox_ = nullptr;
    shell::CXCmdBtn* browse_ = nullptr;
    QLabel* availableSpace_ = nullptr;
    shell::CXCmdBtn* start_ = nullptr;
    bool sourceChosen_ = false;
    disks::ImageLocation location_;
};

}  // namespace vesk::pages
