#pragma once

#include <QDialog>
#include <QPlainTextEdit>
#include <QPushButton>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "config/TextLookup.h"
#include "filesystems/ByteRange.h"

namespace vesk::pages {

// What to look up: the sectors a run could not copy, and the disk (or raw copy) whose file
// systems say what lay on them.
struct DamagedFilesQuery {
    std::string sourceName;  // named in the report's heading
    std::string readFrom;
    std::vector<filesystems::ByteRange> damaged;
    std::uint64_t sectorBytes = 512;
};

// The files, folders and structures on the sectors a run could not copy, as vesk-cli's
// --damaged-files writes them, with Save. The file systems are read on a thread of its own (a
// large disk's may take a while); the list says so until it is there. Closing waits for that
// thread.
class DamagedFilesDialog : public QDialog {
    Q_OBJECT
public:
    DamagedFilesDialog(DamagedFilesQuery query, const config::Texts& texts, QWidget* parent = nullptr);
    ~DamagedFilesDialog() override;

    // Where the report is saved (the suggested name given); empty when the user cancels.
    std::function<QString(const QString& suggested)> chooseSavePath;
    // Tells the user a save failed; the text names the file and the reason.
    std::function<void(const QString& text)> showFailure;

    QPlainTextEdit* reportView() const { return reportView_; }
    QPushButton* saveButton() const { return saveButton_; }
    QPushButton* closeButton() const { return closeButton_; }
    // Empty until the file systems have been read.
    const std::string& report() const { return report_; }

    void save();

signals:
    void reportReady();

private:
    void showReport(const std::string& report);

    config::Texts texts_;
    QPlainTextEdit* reportView_ = nullptr;
    QPushButton* saveButton_ = nullptr;
    QPushButton* closeButton_ = nullptr;
    std::string report_;
    std::thread worker_;
};

}  // namespace vesk::pages
