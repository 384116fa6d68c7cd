#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace vesk::shell {

// Only one copy of the program runs. The first holds a lock file and listens on a local server;
// a later copy finds the lock held, asks the first to come to the front and ends.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Claim {
        First,          // this copy runs; requests arrive through onRequest
        OtherAsked,     // another copy runs and was asked to come to the front
        OtherSilent,    // the lock is held but nobody answers: end quietly
    };

    SingleInstance(QString lockPath, QString serverName);
    ~SingleInstance() override;

    Claim claim(quint32 data, const QString& request);

    // (data, text) of a later copy's request; the answer goes back to it.
    std::function<bool(quint32 data, const QString& text)> onRequest;

    // Sends a request to the copy listening on `serverName`; nothing when none answers.
    static std::optional<bool> sendRequest(const QString& serverName, quint32 data, const QString& text);

private:
    QString serverName_;
    QLockFile lock_;
    std::unique_ptr<QLocalServer> server_;
};

inline constexpr const char* kInstanceLockName = "GLOBAL-VESKDISKIMAGECLONE";
inline constexpr const char* kInstanceServerName = "VESKDISKIMAGECLONE_CLASS";

}  // namespace vesk::shell
