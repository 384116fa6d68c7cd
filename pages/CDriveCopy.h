#pragma once

#include <string>

#include "pages/SelectionPage.h"

namespace vesk::pages {

// The clone page: every disk in a source list and, once a source is ticked, the disks that can
// hold it in a destination list; Clone confirms, plans and opens the job.
class CDriveCopy : public SelectionPage {
    Q_OBJECT
public:
    static constexpr quint32 kProceedButton = 111214;
    static constexpr quint32 kProceedCommand = kProceedButton & 0xFFFF;

    explicit CDriveCopy(shell::CMainfrm& frame);

    shell::CXListCtrl* sourceList() const { return sourceList_; }
    shell::CXListCtrl* destinationList() const { return destinationList_; }
    shell::CXCmdBtn* proceedButton() const { return proceed_; }
    // Why the smaller disks left out of the destinations cannot take the source, or empty.
    QLabel* cutNote() const { return cutNote_; }
    bool sourceChosen() const { return sourceChosen_; }
    bool destinationChosen() const { return destinationChosen_; }

    void sourceClicked(int row);
    void destinationClicked(int row);
    void proceed();

protected:
    void fillLists() override;
    bool handlePageCommand(quint32 command) override;

private:
    void rebuildDestinationList();
    void clearSource();
    void updateProceed();

    shell::CXListCtrl* sourceList_ = nullptr;
    shell::CXListCtrl* destinationList_ = nullptr;
    shell::CXCmdBtn* proceed_ = nullptr;
    QLabel* cutNote_ = nullptr;
    bool sourceChosen_ = false;
    bool destinationChosen_ = false;
    std::string sourceLabel_;  // the ticked source's label; empty without one
};

}  // namespace vesk::pages
