/*
 * Implements openDevice by asking UDisks2 on the system bus. ResolveDevice turns the path into the
 * service's block object, then Block.OpenDevice on that object hands back a descriptor, which is
 * duplicated for the caller. Every failure sets errno and returns -1, and errorOf maps D-Bus error
 * names onto EACCES, ENODEV or EIO. Lookups wait at most 30 s, and the open waits up to ten
 * minutes.
 */
#include "udisks/UDisksOpener.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QVariantMap>

#include <cerrno>
#include <fcntl.h>

namespace vesk::udisks {
namespace {

const QString kService = QStringLiteral("org.freedesktop.UDisks2");
// Above D-Bus's 25 s: polkit may wait for a person to type a password.
constexpr int kOpenTimeoutMs = 10 * 60 * 1000;
constexpr int kLookupTimeoutMs = 30 * 1000;

int errorOf(const QDBusMessage& reply) {
    const QString name = reply.errorName();
    // A prefix match, so longer error names that begin with NotAuthorized also give EACCES.
    if (name.startsWith(QStringLiteral("org.freedesktop.UDisks2.Error.NotAuthorized"))) return EACCES;
    if (name == QStringLiteral("org.freedesktop.DBus.Error.UnknownObject") ||
        name == QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"))
        return ENODEV;
    // Any other error, a timeout included, becomes EIO.
    return EIO;
}

// The service's object for the device node, or an empty path.
QString blockObjectOf(QDBusConnection& bus, const std::string& path) {
    QDBusMessage call = QDBusMessage::createMethodCall(kService, QStringLiteral("/org/freedesktop/UDisks2/Manager"),
                                                       QStringLiteral("org.freedesktop.UDisks2.Manager"),
                                                       QStringLiteral("ResolveDevice"));
    QVariantMap spec;
    spec.insert(QStringLiteral("path"), QString::fromStdString(path));
    // The second argument is an empty options dictionary.
    call << spec << QVariantMap();
    const QDBusMessage reply = bus.call(call, QDBus::Block, kLookupTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
    const auto objects = qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().first());
    // Only the first match is used. No match gives an empty path, which openDevice reports as
    // ENODEV.
    return objects.isEmpty() ? QString() : objects.first().path();
}

QString modeOf(int flags) {
    // O_ACCMODE keeps only the access bits, so O_RDWR|O_DIRECT gives "rw".
    switch (flags & O_ACCMODE) {
        case O_WRONLY: return QStringLiteral("w");
        case O_RDWR: return QStringLiteral("rw");
        default: return QStringLiteral("r");
    }
}

}  // namespace

int openDevice(const std::string& path, int flags) {
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        errno = EIO;
        return -1;
    }
    const QString object = blockObjectOf(bus, path);
    if (object.isEmpty()) {
        errno = ENODEV;
        return -1;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kService, object, QStringLiteral("org.freedesktop.UDisks2.Block"),
                                                       QStringLiteral("OpenDevice"));
    QVariantMap options;
    // The access mode travels as the mode string, so only these two bits go into the options.
    options.insert(QStringLiteral("flags"), static_cast<int>(flags & (O_DIRECT | O_EXCL)));
    call << modeOf(flags) << options;
    // Lets polkit ask the user rather than refuse at once.
    call.setInteractiveAuthorizationAllowed(true);
    const QDBusMessage reply = bus.call(call, QDBus::Block, kOpenTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        errno = reply.type() == QDBusMessage::ErrorMessage ? errorOf(reply) : EIO;
        return -1;
    }
    const auto descriptor = qvariant_cast<QDBusUnixFileDescriptor>(reply.arguments().first());
    if (!descriptor.isValid()) {
        errno = EIO;
        return -1;
    }
    // The descriptor object closes its own copy when it goes.
    const int fd = ::fcntl(descriptor.fileDescriptor(), F_DUPFD_CLOEXEC, 0);
    // On failure fcntl has set errno itself.
    if (fd < 0) return -1;
    return fd;
}

}  // namespace vesk::udisks
