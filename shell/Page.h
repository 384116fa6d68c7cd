#pragma once

#include <QWidget>

namespace vesk::shell {

class CMainfrm;

// A page fills the frame's client area; the frame owns exactly one at a time.
class Page : public QWidget {
    Q_OBJECT
public:
    explicit Page(CMainfrm& frame);

    // The system reported disks arriving, leaving or changing.
    virtual void onDeviceChange() {}

protected:
    CMainfrm& frame() { return frame_; }

private:
    CMainfrm& frame_;
};

}  // namespace vesk::shell
