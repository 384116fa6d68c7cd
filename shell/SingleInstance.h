#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "config/TextLookup.h"
#include "shell/MessageHook.h"

namespace vesk::shell {

// Only one copy of the program runs in a desktop session. The first holds a lock file and listens
// on a local server; a later copy finds the lock held, asks the first to come to the front and ends.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Claim {
        First,          // this copy runs; requests arrive through onRequest
        OtherAsked,     // another copy runs and was asked to come to the front
        OtherSilent,    // the lock is held but nobody answers: end quietly
        Failed,         // the lock could not be taken for another reason (its folder, say)
    };

    // The lock file's folder is made, private to the user, when it is missing.
    SingleInstance(QString lockPath, QString serverName);
    ~SingleInstance() override;

    Claim claim(quint32 data, const QString& request);

    // (data, text) of a later copy's request; the answer goes back to it.
    std::function<bool(quint32 data, const QString& text)> onRequest;

    // Sends a request to the copy listening on `serverName`; nothing when none answers.
    static std::optional<bool> sendRequest(const QString& serverName, quint32 data, const QString& text);

private:
    QString lockPath_;
    QString serverName_;
    QLockFile lock_;
    std::unique_ptr<QLocalServer> server_;
};

// What tells one desktop session of a user from another.
struct SessionIdentity {
    unsigned userId = 0;
    QString waylandDisplay;  // WAYLAND_DISPLAY
    QString x11Display;      // DISPLAY
    QString sessionId;       // XDG_SESSION_ID
};

// Where the copies of one session meet: the lock file and the server's socket.
struct InstanceLocation {
    QString lockPath;
    QString serverName;
};

// The lock file and socket of `session` in `folder`. Their names carry the user id and the display
// (the session id without one), so that two sessions of one user do not block each other.
InstanceLocation instanceLocation(const QString& folder, const SessionIdentity& session);

// The same for this process: in the user's runtime folder, from its environment.
InstanceLocation currentInstanceLocation();

// Claims the single copy, asking a running copy to come to the front. A lock that cannot be taken
// for any reason but a running copy is reported through `show` with the already-running message,
// its caption and the error icon, rather than the program ending without a word.
SingleInstance::Claim claimSingleCopy(SingleInstance& instance, const config::Texts& texts, const MessageHook& show);

inline constexpr const char* kInstanceLockName = "GLOBAL-VESKDISKIMAGECLONE";

}  // namespace vesk::shell
