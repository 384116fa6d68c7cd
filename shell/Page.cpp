#include "shell/Page.h"

#include "shell/CMainfrm.h"

namespace vesk::shell {

Page::Page(CMainfrm& frame) : QWidget(&frame), frame_(frame) {}

}  // namespace vesk::shell
