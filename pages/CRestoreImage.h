#pragma once

#include <QLineEdit>
#include <QPushButton>
#include <functional>
#include <memory>
#include <string>

#include "engine/ImageCheck.h"
#include "engine/ImageFacts.h"
#include "pages/ImageBrowser.h"
#include "pages/ImageKindText.h"
#include "pages/SelectionPage.h"

namespace vesk::pages {

// The restore page: the image file, its size, and the disk it goes onto; Restore checks that the
// image's data fits, confirms, plans and opens the job.
class CRestoreImage : public SelectionPage {
    Q_OBJECT
public:
    static constexpr quint32 kBrowseButton = 111217;
    static constexpr quint32 kBrowseCommand = kBrowseButton & 0xFFFF;
    static constexpr quint32 kRestoreButton = 111220;
    static constexpr quint32 kRestoreCommand = kRestoreButton & 0xFFFF;

    explicit CRestoreImage(shell::CMainfrm& frame);

    // Asks for the image file; an empty answer is a cancelled dialog. Tests answer it in code.
    std::function<QString()> chooseImageFile;
    // Asks, once per chosen file, whether a file without our header is a plain disk image to
    // restore as it is. Tests answer it in code.
    std::function<bool()> confirmPlainImage;

    shell::CXListCtrl* diskListControl() const { return disks_; }
    shell::CXCmdBtn* browseButton() const { return browse_; }
    shell::CXCmdBtn* restoreButton() const { return restore_; }
    QLineEdit* pathBox() const { return pathBox_; }
    QLabel* sizeText() const { return sizeText_; }
    // Which kind of image the chosen file is.
    QLabel* kindText() const { return kindText_; }
    QPushButton* browseFilesButton() const { return browseFiles_; }
    QPushButton* checkImageButton() const { return checkImage_; }

    void diskClicked(int row);
    // Reads the chosen image's records behind the please-wait window; the page is usable again
    // when backgroundWorkDone is emitted.
    void browse();
    void proceed();
    // Mounts the chosen image's file systems read-only and opens the file manager at them; they
    // stay until another image is browsed or the page goes.
    void browseFiles();
    // Reads and unpacks every record of the chosen image, as vesk-cli check does, and says
    // whether it is whole or where its first damage lies.
    void checkImage();
    void imageChecked(const engine::ImageCheck& check);

protected:
    void fillLists() override;
    bool handlePageCommand(quint32 command) override;
    void paintContent(QPainter& painter) override;

private:
    void imageRead(const std::string& path, const engine::ImageFacts& facts);
    void refillDisks();
    void filesShown(const ImageBrowser::Shown& shown);

    shell::CXListCtrl* disks_ = nullptr;
    shell::CXCmdBtn* restore_ = nullptr;
    shell::CXCmdBtn* browse_ = nullptr;
    QLineEdit* pathBox_ = nullptr;
    QLabel* sizeText_ = nullptr;
    QLabel* kindText_ = nullptr;
    QPushButton* browseFiles_ = nullptr;
    QPushButton* checkImage_ = nullptr;
    std::shared_ptr<ImageBrowser> imageBrowser_;  // shared with the background work
    bool destinationChosen_ = false;
    std::string chosenImagePath_;
    engine::ImageFacts imageFacts_;
};

}  // namespace vesk::pages
