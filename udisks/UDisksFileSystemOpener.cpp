#include "udisks/UDisksFileSystemOpener.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QThread>
#include <QVariantMap>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "udisks/UDisksOpener.h"

namespace vesk::udisks {
namespace {

const QString kService = QStringLiteral("org.freedesktop.UDisks2");
const QString kBlockObjects = QStringLiteral("/org/freedesktop/UDisks2/block_devices/");
// Above D-Bus's 25 s: polkit may wait for a person to type a password.
constexpr int kCallTimeoutMs = 10 * 60 * 1000;

QDBusMessage call(const QString& object, const QString& interface, const QString& method, const QVariantList& arguments) {
    QDBusMessage message = QDBusMessage::createMethodCall(kService, object, interface, method);
    message.setArguments(arguments);
    message.setInteractiveAuthorizationAllowed(true);
    return QDBusConnection::systemBus().call(message, QDBus::Block, kCallTimeoutMs);
}

std::string failureOf(const QDBusMessage& reply) {
    if (reply.errorName().startsWith(QStringLiteral("org.freedesktop.UDisks2.Error.NotAuthorized")))
        return "the system did not allow it (" + reply.errorMessage().toStdString() + ")";
    if (reply.type() != QDBusMessage::ErrorMessage) return "the disk service gave no answer";
    return reply.errorMessage().toStdString();
}

// The service's object for "/dev/loop7", and back.
QString objectOf(const std::string& device) {
    return kBlockObjects + QString::fromStdString(device.substr(device.rfind('/') + 1));
}
std::string deviceOf(const QString& object) { return "/dev/" + object.mid(kBlockObjects.size()).toStdString(); }

// The kernel takes a loop device's size from its file as the process that sets it up, here the
// service; the file lies in this user's FUSE mount, which answers no other user, so the size
// can come out as 0. Asked again from this process, through a descriptor the service opens for
// it, it comes out right. Nothing when the size was right already.
std::string fixLoopSize(const std::string& device) {
    std::ifstream sectors("/sys/block/" + device.substr(device.rfind('/') + 1) + "/size");
    unsigned long long size = 0;
    if (!(sectors >> size) || size != 0) return {};
    const int fd = openDevice(device, O_RDWR);  // writes are refused all the same: it is read-only
    if (fd < 0) return "cannot open " + device + " to learn its size: " + std::strerror(errno);
    const bool resized = ::ioctl(fd, LOOP_SET_CAPACITY, 0) == 0;
    const int error = errno;
    ::close(fd);
    return resized ? std::string() : "cannot set the size of " + device + ": " + std::strerror(error);
}

std::string deleteLoop(const QString& object) {
    const QDBusMessage reply = call(object, QStringLiteral("org.freedesktop.UDisks2.Loop"), QStringLiteral("Delete"),
                                    {QVariantMap()});
    return reply.type() == QDBusMessage::ReplyMessage ? std::string() : failureOf(reply);
}

}  // namespace

explore::FileSystemOpener::Opened UDisksFileSystemOpener::open(const std::string& partitionFile, const std::string&) {
    Opened opened;
    if (!QDBusConnection::systemBus().isConnected()) {
        opened.problem = "the system bus cannot be reached";
        return opened;
    }
    const int fd = ::open(partitionFile.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        opened.problem = "cannot open " + partitionFile + ": " + std::strerror(errno);
        return opened;
    }
    QVariantMap options;
    options.insert(QStringLiteral("read-only"), true);
    const QDBusMessage setUp = call(QStringLiteral("/org/freedesktop/UDisks2/Manager"),
                                    QStringLiteral("org.freedesktop.UDisks2.Manager"), QStringLiteral("LoopSetup"),
                                    {QVariant::fromValue(QDBusUnixFileDescriptor(fd)), options});
    ::close(fd);  // the message holds its own copy
    if (setUp.type() != QDBusMessage::ReplyMessage || setUp.arguments().isEmpty()) {
        opened.problem = "no loop device: " + failureOf(setUp);
        return opened;
    }
    const QString object = qvariant_cast<QDBusObjectPath>(setUp.arguments().first()).path();
    if (!object.startsWith(kBlockObjects)) {
        opened.problem = "the disk service named no loop device";
        return opened;
    }
    opened.device = deviceOf(object);
    if (std::string problem = fixLoopSize(opened.device); !problem.empty()) {
        opened.problem = problem;
        deleteLoop(object);
        return opened;
    }
    // The service may learn the file system a moment after the loop device: ask again briefly
    // while the object does not yet offer Filesystem.
    QDBusMessage mounted;
    for (int attempt = 0; attempt < 50; ++attempt) {
        mounted = call(object, QStringLiteral("org.freedesktop.UDisks2.Filesystem"), QStringLiteral("Mount"),
                       {QVariantMap()});
        if (mounted.type() == QDBusMessage::ReplyMessage ||
            (mounted.errorName() != QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod") &&
             mounted.errorName() != QStringLiteral("org.freedesktop.DBus.Error.UnknownInterface")))
            break;
        QThread::msleep(100);
    }
    if (mounted.type() != QDBusMessage::ReplyMessage || mounted.arguments().isEmpty()) {
        opened.problem = "the system cannot mount it: " + failureOf(mounted);
        deleteLoop(object);
        return opened;
    }
    opened.folder = mounted.arguments().first().toString().toStdString();
    return opened;
}

std::string UDisksFileSystemOpener::close(const std::string& device, const std::vector<std::string>& mountPoints) {
    const QString object = objectOf(device);
    if (!mountPoints.empty()) {
        const QDBusMessage reply = call(object, QStringLiteral("org.freedesktop.UDisks2.Filesystem"),
                                        QStringLiteral("Unmount"), {QVariantMap()});
        if (reply.type() != QDBusMessage::ReplyMessage)
            return "cannot unmount " + mountPoints.front() + ": " + failureOf(reply);
    }
    if (std::string problem = deleteLoop(object); !problem.empty()) return "cannot detach " + device + ": " + problem;
    return {};
}

}  // namespace vesk::udisks
