#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QFont>
#include <QLabel>
#include <memory>
#include <vector>

#include "config/TextLookup.h"
#include "pages/ConfirmationRows.h"
#include "pages/RunChoiceControls.h"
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

// The confirmation before a job: what is read and what is written, the operation's warning, the
// run's choices (RunChoiceControls), and in red above the buttons how the system uses the
// destination (the dialog grows by their height). Proceeding keeps the user's choices
// (choices()); the job is not changed.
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
    // The image's format; null unless the run makes an image.
    QComboBox* formatBox() const { return choiceControls_->formatBox(); }
    QCheckBox* verifyBox() const { return choiceControls_->verifyBox(); }
    QCheckBox* hashBox() const { return choiceControls_->hashBox(); }
    // Null for a restore.
    QCheckBox* usedOnlyBox() const { return choiceControls_->usedOnlyBox(); }
    // Null unless the run is a clone.
    QLabel* cloneNote() const { return choiceControls_->cloneNote(); }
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
    void addAnswerButtons();
    void fillTables(const ConfirmationContent& content);

    engine::TransferJob& job_;
    config::Texts texts_;
    QFont normalFont_;
    QFont boldFont_;
    shell::CXCmdBtn* proceed_ = nullptr;
    shell::CXCmdBtn* cancel_ = nullptr;
    shell::CXListCtrl* sourceTable_ = nullptr;
    shell::CXListCtrl* destinationTable_ = nullptr;
    std::unique_ptr<RunChoiceControls> choiceControls_;
    QLabel* useWarnings_ = nullptr;
    engine::RunChoices choices_;
};

}  // namespace vesk::pages
