#include "shell/SingleInstance.h"

#include <QFileInfo>
#include <QLocalSocket>

#include "platform/RuntimeFolder.h"
#include "platform/SystemText.h"
#include "shell/Navigation.h"

namespace vesk::shell {
namespace {

constexpr int kAnswerWaitMs = 2000;
// Socket paths are short (108 bytes with the folder); no display name needs more.
constexpr qsizetype kMaxSessionChars = 40;

// The display or session as a file-name part: letters, digits, '-' and '.' kept, the rest '_'.
QString fileNamePart(QString text) {
    for (QChar& c : text)
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QLatin1Char('-') && c != QLatin1Char('.'))
            c = QLatin1Char('_');
    return text.right(kMaxSessionChars);
}

QString environment(const char* name) { return QString::fromStdString(platform::environmentValue(name)); }

}  // namespace

SingleInstance::SingleInstance(QString lockPath, QString serverName)
    : lockPath_(std::move(lockPath)), serverName_(std::move(serverName)), lock_(lockPath_) {
    // Never stale by age: a copy may run for days. A lock whose process is gone is still taken
    // over, since QLockFile checks the PID written in it whatever this time is.
    lock_.setStaleLockTime(0);
}

SingleInstance::~SingleInstance() = default;

SingleInstance::Claim SingleInstance::claim(quint32 data, const QString& request) {
    // The lock and the socket live where no other user can replace them.
    if (!platform::makePrivateFolder(QFileInfo(lockPath_).absolutePath().toStdString())) return Claim::Failed;
    if (!lock_.tryLock(0)) {
        if (lock_.error() != QLockFile::LockFailedError) return Claim::Failed;
        return sendRequest(serverName_, data, request).has_value() ? Claim::OtherAsked : Claim::OtherSilent;
    }
    QLocalServer::removeServer(serverName_);
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    // Without the server this copy still runs; a later one then ends without bringing it forward.
    server_->listen(serverName_);
    connect(server_.get(), &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                if (!socket->canReadLine()) return;
                const QStringList parts = QString::fromUtf8(socket->readLine()).trimmed().split(QLatin1Char(' '));
                bool ok = false;
                const quint32 requestData = parts.value(0).toUInt(&ok);
                const bool answer = ok && onRequest && onRequest(requestData, parts.value(1));
                socket->write(answer ? "1\n" : "0\n");
                socket->flush();
            });
        }
    });
    return Claim::First;
}

std::optional<bool> SingleInstance::sendRequest(const QString& serverName, quint32 data, const QString& text) {
    QLocalSocket socket;
    socket.connectToServer(serverName);
    if (!socket.waitForConnected(kAnswerWaitMs)) return std::nullopt;
    socket.write(QString(QStringLiteral("%1 %2\n")).arg(data).arg(text).toUtf8());
    socket.flush();
    if (!socket.waitForReadyRead(kAnswerWaitMs)) return std::nullopt;
    return socket.readLine().trimmed() == "1";
}

InstanceLocation instanceLocation(const QString& folder, const SessionIdentity& session) {
    // The Wayland display first: an X client of a Wayland session sees both, and every copy of
    // that session must choose the same. A session id alone is not passed to programs that a
    // terminal started by the user's service manager runs, so it comes last.
    QString display = !session.waylandDisplay.isEmpty() ? session.waylandDisplay
                      : !session.x11Display.isEmpty()   ? session.x11Display
                      : !session.sessionId.isEmpty()    ? QStringLiteral("session-") + session.sessionId
                                                        : QStringLiteral("console");
    const QString base = folder + QLatin1Char('/') + QLatin1String(kInstanceLockName) + QLatin1Char('-') +
                         QString::number(session.userId) + QLatin1Char('-') + fileNamePart(display);
    return {base + QStringLiteral(".lock"), base + QStringLiteral(".socket")};
}

InstanceLocation currentInstanceLocation() {
    // A fixed temporary root rather than TMPDIR: copies started with different TMPDIRs still meet.
    const std::string folder =
        platform::userRuntimeFolder(platform::environmentValue("XDG_RUNTIME_DIR"), "/tmp", "vesk-plenmar");
    return instanceLocation(QString::fromStdString(folder),
                            {platform::currentUserId(), environment("WAYLAND_DISPLAY"), environment("DISPLAY"),
                             environment("XDG_SESSION_ID")});
}

SingleInstance::Claim claimSingleCopy(SingleInstance& instance, const config::Texts& texts, const MessageHook& show) {
    const SingleInstance::Claim claim =
        instance.claim(kBringToFrontData, QString::fromLatin1(kBringToFrontText));
    if (claim == SingleInstance::Claim::Failed) {
        const QString title = QString::fromStdString(texts.get("IDS_DRIVE_IMAGE_PRO"));
        const QString already = QString::fromStdString(texts.get("IDS_DRIVE_IMAGE_ALREADY"));
        show(title + QLatin1Char(' ') + already, QString::fromStdString(texts.get("IDS_RUNNING3")),
             QMessageBox::Critical);
    }
    return claim;
}

}  // namespace vesk::shell
