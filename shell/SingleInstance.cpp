#include "shell/SingleInstance.h"

#include <QLocalSocket>

namespace vesk::shell {
namespace {
constexpr int kAnswerWaitMs = 2000;
}

SingleInstance::SingleInstance(QString lockPath, QString serverName)
    : serverName_(std::move(serverName)), lock_(lockPath) {
    lock_.setStaleLockTime(0);  // a lock left by a crashed copy is taken over once its process is gone
}

SingleInstance::~SingleInstance() = default;

SingleInstance::Claim SingleInstance::claim(quint32 data, const QString& request) {
    if (!lock_.tryLock(0)) {
        return sendRequest(serverName_, data, request).has_value() ? Claim::OtherAsked : Claim::OtherSilent;
    }
    QLocalServer::removeServer(serverName_);
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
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

}  // namespace vesk::shell
