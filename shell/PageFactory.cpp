/*
 * Makes the page for a navigation command: the home command gives a CBaseWndStep whose About hook
 * runs a modal about dialog over the frame, and every other command gives null.
 */
#include "shell/PageFactory.h"

#include "shell/CAboutDlg.h"
#include "shell/controls/CParentWindowOverlay.h"
#include "shell/CBaseWndStep.h"
#include "shell/Navigation.h"

namespace vesk::shell {

Page* createPage(quint32 command, CMainfrm& frame) {
    switch (command) {
        case kShowHomePage: {
            auto* home = new CBaseWndStep(frame);
            home->runAbout = [&frame] {
                CAboutDlg about(frame.context().language.texts(), &frame);
                about.exec();
            };
            return home;
        }
        default:
            return nullptr;  // the operation pages are not part of this build yet
    }
}

}  // namespace vesk::shell
