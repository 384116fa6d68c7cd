/*
 * Maps a navigation command to a new page bound to the main frame, and gives every page it makes
 * the same two actions: opening the About dialog and opening the settings dialog, each modal over
 * that frame.
 */
#include "app/PageFactory.h"

#include "pages/CDriveCopy.h"
#include "pages/CDriveImage.h"
#include "pages/CProgressBar.h"
#include "pages/CSettings.h"
#include "pages/CRestoreImage.h"
#include "shell/CAboutDlg.h"
#include "shell/controls/CParentWindowOverlay.h"
#include "shell/CBaseWndStep.h"
#include "shell/Navigation.h"

namespace vesk::app {

using namespace vesk::shell;

namespace {

// Any command not listed gives null, and createPage passes that on without attaching actions.
Page* makePage(quint32 command, CMainfrm& frame) {
    switch (command) {
        case kShowHomePage:
            return new CBaseWndStep(frame);
        case kShowClonePage:
            return new pages::CDriveCopy(frame);
        case kShowImagePage:
            return new pages::CDriveImage(frame);
        case kShowRestorePage:
            return new pages::CRestoreImage(frame);
        case kShowProcessPage:
            return new pages::CProgressBar(frame);
        default:
            return nullptr;
    }
}

}  // namespace

Page* createPage(quint32 command, CMainfrm& frame) {
    Page* page = makePage(command, frame);
    if (page == nullptr) return nullptr;
    // Both lambdas hold the frame by reference, so they are only good while that frame lives. Each
    // call builds a fresh dialog with the texts of the language that is current at that moment.
    page->runAbout = [&frame] {
        CAboutDlg about(frame.context().language.texts(), &frame);
        about.exec();
    };
    page->runSettings = [&frame] {
        pages::CSettings settings(frame.context().job, frame.context().language.texts(), &frame);
        settings.exec();
    };
    return page;
}

}  // namespace vesk::app
