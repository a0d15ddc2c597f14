#pragma once
// A proxy of the machine's own, started for one test: every connection it
// makes to the site leaves from its own loopback address, so the site can
// tell what came through it. The http one asks for the user "me" with the
// password "s3cret". Qt's, like QtEnvironment.h: for the Qt tests only.

#include "support/FreePort.h"
#include "support/TempFolder.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QTest>

#include <fstream>
#include <string>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zd::test {

class LoopbackProxy {
public:
    // kind: "http" (tinyproxy) or "socks5" (microsocks); outgoing: the address it connects from.
    LoopbackProxy(const std::string& kind, const std::string& outgoing) : port_(freeLoopbackPort()) {
        QStringList arguments;
        QString program;
        if (kind == "http") {
            const std::filesystem::path config = folder_.path() / "tinyproxy.conf";
            std::ofstream(config) << "Port " << port_ << "\nListen 127.0.0.1\nBind " << outgoing
                                  << "\nTimeout 60\nMaxClients 50\nAllow 127.0.0.1\nLogLevel Info\n"
                                  << "BasicAuth me s3cret\n";
            program = QStringLiteral("tinyproxy");
            arguments = {QStringLiteral("-d"), QStringLiteral("-c"), QString::fromStdString(config.string())};
        } else {
            program = QStringLiteral("microsocks");
            arguments = {QStringLiteral("-i"),   QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                         QString::number(port_), QStringLiteral("-b"),        QString::fromStdString(outgoing)};
        }
        process_.setStandardOutputFile(QProcess::nullDevice());
        process_.setStandardErrorFile(QProcess::nullDevice());
        process_.start(program, arguments);
        ready_ = process_.waitForStarted(10000) && waitUntilListening();
    }
    ~LoopbackProxy() {
        process_.kill();
        process_.waitForFinished(10000);
    }
    bool ready() const { return ready_; }
    int port() const { return port_; }

private:
    bool waitUntilListening() {
        QDeadlineTimer deadline(20000);
        while (!deadline.hasExpired() && process_.state() == QProcess::Running) {
            if (accepts())
                return true;
            QTest::qWait(50);
        }
        return false;
    }
    bool accepts() const {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port_));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        return connected;
    }

    TempFolder folder_;
    int port_;
    QProcess process_;
    bool ready_ = false;
};

} // namespace zd::test
