#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QFont>
#include <QLabel>
#include <QWidget>

#include "config/TextLookup.h"
#include "engine/RunChoices.h"
#include "engine/TransferJob.h"

namespace vesk::pages {

// The choices the confirmation offers for a run, one row each under its warning: the image's
// format (an image run), the verification and the SHA-256 (every run), and the used space only
// (clone and image; for a clone, a note that free blocks are not written appears while it is
// ticked). Every control takes its language's text whole: a face too wide for its row gets
// smaller, down to a floor.
class RunChoiceControls {
public:
    // The formats in the order the list shows them.
    enum Format { Compressed = 0, Raw = 1, Plain = 2 };

    RunChoiceControls(QWidget* dialog, engine::OperationKind operation, const config::Texts& texts, const QFont& font);

    // Lays the rows out from `top` down; returns where the last one ends.
    int layOut(int top);

    // What is asked for as shown; nothing a hidden control holds.
    engine::RunChoices choices() const;

    // Null for an operation that does not offer it.
    QComboBox* formatBox() const { return formatBox_; }
    QCheckBox* verifyBox() const { return verifyBox_; }
    QCheckBox* hashBox() const { return hashBox_; }
    QCheckBox* usedOnlyBox() const { return usedOnlyBox_; }
    QLabel* cloneNote() const { return cloneNote_; }
    // In the order Tab reaches them.
    QList<QWidget*> controls() const;

private:
    QCheckBox* addBox(const char* key);
    QString text(const char* key) const;

    QWidget* dialog_;
    config::Texts texts_;
    QFont font_;
    QLabel* formatLabel_ = nullptr;
    QComboBox* formatBox_ = nullptr;
    QCheckBox* verifyBox_ = nullptr;
    QCheckBox* hashBox_ = nullptr;
    QCheckBox* usedOnlyBox_ = nullptr;
    QLabel* cloneNote_ = nullptr;
};

}  // namespace vesk::pages
