#pragma once

#include <QCheckBox>
#include <QFont>
#include <QLabel>
#include <vector>

#include "config/TextLookup.h"
#include "pages/SmallDialog.h"
#include "engine/RunChoices.h"
#include "engine/TransferJob.h"
#include "engine/TransferObserver.h"

namespace vesk::shell {
class CXCmdBtn;
class CXListCtrl;
}  // namespace vesk::shell

namespace vesk::pages {

// `text` with its file system paths kept whole when the text is wrapped.
QString keepPathsWhole(const QString& text);

// The confirmation before a job: what is read and what is written, the operation's warning, for
// an image the choice of a compressed one, the choice to verify the copy, and in red above the
// buttons how the system uses the destination (the dialog grows by their height). Proceeding keeps
// the user's choices (choices()); the job is not changed.
class CDisplayInfo : public SmallDialog {
    Q_OBJECT
public:
    static constexpr int kProceedId = 1;
    static constexpr int kCancelId = 40050;

    static constexpr quint32 kUseWarningsId = 111256;

    CDisplayInfo(engine::TransferJob& job, config::Texts texts, const std::vector<engine::MessageText>& warnings = {},
                 QWidget* parent = nullptr);

    shell::CXCmdBtn* proceedButton() const { return proceed_; }
    shell::CXCmdBtn* cancelButton() const { return cancel_; }
    QCheckBox* optionBox() const { return optionBox_; }
    QCheckBox* verifyBox() const { return verifyBox_; }
    shell::CXListCtrl* sourceTable() const { return sourceTable_; }
    shell::CXListCtrl* destinationTable() const { return destinationTable_; }
    // Null when the system does not use the destination.
    QLabel* useWarnings() const { return useWarnings_; }

    void accept() override;
    engine::RunChoices choices() const { return choices_; }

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
    QLabel* useWarnings_ = nullptr;
    engine::RunChoices choices_;
};

}  // namespace vesk::pages
