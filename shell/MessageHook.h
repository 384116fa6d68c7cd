#pragma once

#include <QMessageBox>
#include <QString>
#include <concepts>
#include <functional>
#include <utility>

namespace vesk::shell {

// How a message box is shown: text, caption and icon (none unless given). Tests put a recorder in
// its place; a recorder of (text, caption) alone is taken as well and never sees the icon.
class MessageHook {
public:
    using Show = std::function<void(const QString& text, const QString& caption, QMessageBox::Icon icon)>;

    MessageHook() = default;

    template <typename F>
        requires std::invocable<F&, const QString&, const QString&, QMessageBox::Icon>
    MessageHook(F show) : show_(std::move(show)) {}

    template <typename F>
        requires(!std::invocable<F&, const QString&, const QString&, QMessageBox::Icon> &&
                 std::invocable<F&, const QString&, const QString&>)
    MessageHook(F show)
        : show_([show = std::move(show)](const QString& text, const QString& caption, QMessageBox::Icon) mutable {
              show(text, caption);
          }) {}

    void operator()(const QString& text, const QString& caption,
                    QMessageBox::Icon icon = QMessageBox::NoIcon) const {
        if (show_) show_(text, caption, icon);
    }

private:
    Show show_;
};

}  // namespace vesk::shell
