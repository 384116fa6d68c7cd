#pragma once

#include <QStyle>
#include <QStyleOptionViewItem>
#include <QStyledItemDelegate>

#include "shell/controls/CXListCtrl.h"

namespace vesk::test {

// The centre of a row's tick box in the list's viewport, where a person clicks to tick it.
inline QPoint tickBoxCentre(const shell::CXListCtrl* list, int row) {
    struct OptionDelegate : QStyledItemDelegate {
        using QStyledItemDelegate::initStyleOption;
    };
    const QModelIndex index = list->model()->index(row, 0);
    QStyleOptionViewItem option;
    option.initFrom(list->viewport());
    option.rect = list->visualRect(index);
    OptionDelegate delegate;
    delegate.initStyleOption(&option, index);
    return list->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, list).center();
}

}  // namespace vesk::test
