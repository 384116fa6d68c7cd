#pragma once

#include <QString>
#include <QStringList>

namespace vesk::pages {

// An image's file systems shown read-only for the file manager: `vesk-cli mount IMG DIR --open`
// in a folder of its own, unmounted again (`vesk-cli unmount DIR`) when another image is shown
// or this goes. It runs vesk-cli rather than the mount code itself because the image's server is
// a fork of the process that mounts, and a fork of the window's many threads is not safe.
class ImageBrowser {
public:
    explicit ImageBrowser(QString cliPath) : cliPath_(std::move(cliPath)) {}
    ~ImageBrowser();
    ImageBrowser(const ImageBrowser&) = delete;
    ImageBrowser& operator=(const ImageBrowser&) = delete;

    struct Shown {
        QStringList folders;  // of the file systems that are open, in the partitions' order
        QString problem;      // what vesk-cli said went wrong; may come with folders
    };

    // Blocks until vesk-cli is done; may run off the window's thread. The same image twice
    // gives the folders it already has.
    Shown show(const QString& imagePath);

    // True when nothing is mounted any more; else the reason stays in `problem`.
    bool unmount(QString* problem = nullptr);

private:
    QString cliPath_;
    QString imagePath_;
    QString viewFolder_;
    Shown shown_;
};

}  // namespace vesk::pages
