/*
 * Mounts an image read-only through the separate vesk-cli program and keeps at most one image
 * mounted at a time. run starts the program and waits for it, and problemsIn keeps only the lines
 * of its error output that report a failure. show unmounts any previous image, makes a fresh
 * temporary folder, mounts into it and remembers the folder, the image and the result. unmount
 * reverses this, and the destructor calls it.
 */
#include "pages/ImageBrowser.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <cstdio>
#include <cstdlib>

namespace vesk::pages {
namespace {

struct Ran {
    // Also -1 when the process crashed instead of exiting.
    int status = -1;  // -1: did not run or did not end
    QString out;
    QString err;
};

Ran run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    Ran ran;
    // A compressed image is indexed when it is mounted, and UDisks2 may wait for a password.
    if (!process.waitForFinished(10 * 60 * 1000)) {
        process.kill();
        process.waitForFinished();
        ran.err = process.errorString();
        return ran;
    }
    ran.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    ran.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    ran.err = QString::fromLocal8Bit(process.readAllStandardError());
    return ran;
}

// vesk-cli's lines that say what went wrong, without its name.
QString problemsIn(const QString& err) {
    QStringList lines;
    for (const QString& line : err.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        if (line.startsWith(QLatin1String("vesk-cli: cannot "))) lines << line.mid(10);
    return lines.join(QLatin1Char('\n'));
}

}  // namespace

ImageBrowser::~ImageBrowser() {
    QString problem;
    // A destructor cannot report back, so a failed unmount is only written to standard error.
    if (!unmount(&problem)) std::fprintf(stderr, "vesk-plenmar: %s\n", qPrintable(problem));
}

ImageBrowser::Shown ImageBrowser::show(const QString& imagePath) {
    // The cached result is returned only while a mount is still recorded for that same path.
    if (!viewFolder_.isEmpty() && imagePath == imagePath_) return shown_;
    Shown shown;
    // If the old mount cannot be undone, nothing new is mounted and its reason is returned.
    if (!unmount(&shown.problem)) return shown;
    QString folder = QDir::temp().filePath(QStringLiteral("vesk-plenmar-view-XXXXXX"));
    QByteArray pattern = QFile::encodeName(folder);
    // mkdtemp replaces the XXXXXX in the buffer itself, so the real name is decoded back from
    // pattern.
    if (::mkdtemp(pattern.data()) == nullptr) {
        shown.problem = QStringLiteral("cannot make a folder in %1").arg(QDir::tempPath());
        return shown;
    }
    folder = QFile::decodeName(pattern);
    const Ran mounted = run(cliPath_, {QStringLiteral("mount"), imagePath, folder, QStringLiteral("--open")});
    shown.problem = problemsIn(mounted.err);
    // An exit status of 0 or 1 counts as mounted. Any other status removes the folder again and
    // reports the filtered problem lines, then the raw error output, then a fixed text.
    if (mounted.status != 0 && mounted.status != 1) {
        if (shown.problem.isEmpty()) shown.problem = mounted.err.isEmpty() ? QStringLiteral("vesk-cli did not run") : mounted.err;
        QDir().rmdir(folder);
        return shown;
    }
    // Each non-empty line of standard output is one opened folder.
    shown.folders = mounted.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    viewFolder_ = folder;
    imagePath_ = imagePath;
    shown_ = shown;
    return shown;
}

bool ImageBrowser::unmount(QString* problem) {
    if (viewFolder_.isEmpty()) return true;
    const Ran unmounted = run(cliPath_, {QStringLiteral("unmount"), viewFolder_});
    // On failure the folder stays recorded, so a later unmount or show tries again.
    if (unmounted.status != 0) {
        // Prefers the filtered problem lines and falls back to the whole error output.
        if (problem != nullptr) *problem = problemsIn(unmounted.err).isEmpty() ? unmounted.err : problemsIn(unmounted.err);
        return false;
    }
    QDir().rmdir(viewFolder_);
    viewFolder_.clear();
    imagePath_.clear();
    shown_ = {};
    return true;
}

}  // namespace vesk::pages
