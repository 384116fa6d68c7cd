#pragma once

#include <QCheckBox>
#include <QFont>

#include "config/TextLookup.h"
#include "pages/SmallDialog.h"
#include "engine/TransferJob.h"

namespace vesk::shell {
class CXCmdBtn;
class CXListCtrl;
}  // namespace vesk::shell

namespace vesk::pages {

// The confirmation before a job: what is read and what is written, the operation's warning,
// for an image the choice of a compressed one, and the choice to verify the copy. Proceeding
// sets the job's compressImage and verifyAfterWriting from them; nothing else of the job changes.
class CDisplayInfo : public SmallDialog {
    Q_OBJECT
public:
    static constexpr int kProceedId = 1;
    static constexpr int kCancelId = 40050;

    CDisplayInfo(engine::TransferJob& job, config::Texts texts, QWidget* parent = nullptr);

    shell::CXCmdBtn* proceedButton() const { return proceed_; }
    shell::CXCmdBtn* cancelButton() const { return cancel_; }
    QCheckBox* optionBox() const { return optionBox_; }
    QCheckBox* verifyBox() const { return verifyBox_; }
    shell::CXListCtrl* sourceTable() const { return sourceTable_; }
    shell::CXListCtrl* destinationTable() const { return destinationTable_; }

    void accept() override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text(const char* key) const;
    shell::CXListCtrl* addTable(quint32 id, const QRect& rect);

    engine::TransferJob& job_;
    config::Texts texts_;
    QFont normalFont_;
    QFont boldFont_;
    shell::CXCmdBtn* proceed_ = nullptr;
    shell::CXCmdBtn* cancel_ = nullptr;
    shell::CXListCtrl* sourceTable_ = nullptr;
    shell::CXListCtrl* destinationTable_ = nullptr;
    QCheckBox* optionBox_ = nullptr;
    QCheckBox* verifyBox_ = nullptr;
};

}  // namespace vesk::pages
