#pragma once

#include <QTreeWidget>
#include <string>
#include <vector>

#include "config/TextLookup.h"
#include "engine/TransferObserver.h"

namespace vesk::pages {

// The process page's log: the rows as the run gave them (their keys and values, not their
// texts), shown in the page's language and shown anew when it changes, and written into the log
// a person saves.
class ProcessLogList : public QTreeWidget {
    Q_OBJECT
public:
    ProcessLogList(const QFont& font, QWidget* parent);

    void append(const std::vector<engine::LogRow>& rows, const config::Texts& texts);
    // The headings and every row in `texts`' language.
    void showIn(const config::Texts& texts);
    // The rows as the saved log holds them, in `texts`' language.
    std::string logRows(const config::Texts& texts) const;

    std::size_t rowCount() const { return rows_.size(); }
    // How many times rows were added: a failing disk's thousands of rows come in batches.
    int batches() const { return batches_; }

private:
    std::vector<engine::LogRow> rows_;
    int batches_ = 0;
};

}  // namespace vesk::pages
