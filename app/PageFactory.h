#pragma once

#include "shell/CMainfrm.h"

namespace vesk::app {

// The pages the navigation commands lead to; null for a page this build does not have. It stands
// above the shell and the pages, which the shell must not know.
shell::Page* createPage(quint32 command, shell::CMainfrm& frame);

}  // namespace vesk::app
