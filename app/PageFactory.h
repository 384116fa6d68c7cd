#pragma once

#include "shell/CMainfrm.h"

namespace vesk::shell {

// The pages the navigation commands lead to; null for a page this build does not have.
Page* createPage(quint32 command, CMainfrm& frame);

}  // namespace vesk::shell
