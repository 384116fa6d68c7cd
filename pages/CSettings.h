#pragma once

#include <QFont>
#include <QSpinBox>

#include "config/TextLookup.h"
#include "pages/SmallDialog.h"
#include "engine/TransferJob.h"

namespace vesk::shell {
class CXCmdBtn;
}

namespace vesk::pages {

// The bad-sector policy: read retries per failed unit and how many units are filled after one
// stays unreadable. OK stores both into the job at once (a running transfer reads them at its
// next failed read); Cancel leaves them.
class CSettings : public SmallDialog {
    Q_OBJECT
public:
    static constexpr int kOkId = 1;
    static constexpr int kCancelId = 40050;
    // What the dialog offers while the job still holds 0.
    static constexpr int kDefaultRetries = 2;
    static constexpr int kDefaultSkipRange = 32;

    CSettings(engine::TransferJob& job, config::Texts texts, QWidget* parent = nullptr);

    QSpinBox* retryBox() const { return retry_; }
    QSpinBox* skipBox() const { return skip_; }
    shell::CXCmdBtn* okButton() const { return ok_; }
    shell::CXCmdBtn* cancelButton() const { return cancel_; }

    void accept() override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text(const char* key) const;
    QSpinBox* addSpin(const QRect& rect, int maximum, int value);

    engine::TransferJob& job_;
    config::Texts texts_;
    QFont font_;
    QSpinBox* retry_ = nullptr;
    QSpinBox* skip_ = nullptr;
    shell::CXCmdBtn* ok_ = nullptr;
    shell::CXCmdBtn* cancel_ = nullptr;
};

}  // namespace vesk::pages
