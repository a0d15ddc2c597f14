#pragma once
// A real aria2c --enable-rpc on 127.0.0.1 and a free port, for the life of the
// object, with the token the test gives. It ends with the test program too
// (--stop-with-process). Qt's, like QtEnvironment.h: for the Qt tests only.

#include "support/FreePort.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

#include <httplib.h>

#include <filesystem>
#include <string>

namespace zd::test {

class Aria2Daemon {
public:
    // scratch: its default folder, which no download handed to it should use;
    // settings: more of its options, as a user's daemon may have them.
    Aria2Daemon(const std::filesystem::path& scratch, std::string secret, const QStringList& settings = {})
        : port_(freeLoopbackPort()), secret_(std::move(secret)) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The fake site is on this machine: no proxy of the environment stands between.
        for (const char* name : {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"})
            environment.remove(QString::fromLatin1(name));
        process_.setProcessEnvironment(environment);
        process_.start(QStringLiteral("aria2c"),
                       QStringList{QStringLiteral("--enable-rpc"), QStringLiteral("--rpc-listen-port=%1").arg(port_),
                                   QString::fromStdString("--rpc-secret=" + secret_),
                                   QString::fromStdString("--dir=" + scratch.string()), QStringLiteral("--no-conf"),
                                   QStringLiteral("--quiet"), QStringLiteral("--file-allocation=none"),
                                   QStringLiteral("--stop-with-process=%1").arg(QCoreApplication::applicationPid())} +
                           settings);
        // Ready once it answers.
        QDeadlineTimer deadline(30000);
        while (!deadline.hasExpired() && call("aria2.getVersion", {}).isUndefined())
            QTest::qWait(50);
    }
    ~Aria2Daemon() {
        process_.terminate();
        if (!process_.waitForFinished(10000))
            process_.kill();
        process_.waitForFinished(10000);
    }

    std::string address() const { return "http://127.0.0.1:" + std::to_string(port_) + "/jsonrpc"; }

    // The result of a call with the right token; undefined when there is none.
    QJsonValue call(const char* method, QJsonArray params) const {
        params.prepend(QString::fromStdString("token:" + secret_));
        const QJsonObject request{{"jsonrpc", "2.0"}, {"id", "t"}, {"method", method}, {"params", params}};
        httplib::Client client("127.0.0.1", port_);
        client.set_connection_timeout(5);
        client.set_read_timeout(10);
        const auto reply = client.Post("/jsonrpc", QJsonDocument(request).toJson().toStdString(), "application/json");
        if (!reply)
            return QJsonValue(QJsonValue::Undefined);
        return QJsonDocument::fromJson(QByteArray::fromStdString(reply->body)).object().value("result");
    }

    // Waits until aria2 has ended the download gid: true when it completed it.
    bool waitForComplete(const QString& gid) const {
        QDeadlineTimer deadline(60000);
        while (!deadline.hasExpired()) {
            const QString status = call("aria2.tellStatus", {gid, QJsonArray{"status"}})["status"].toString();
            if (status == QLatin1String("complete"))
                return true;
            if (status == QLatin1String("error") || status == QLatin1String("removed"))
                return false;
            QTest::qWait(100);
        }
        return false;
    }

private:
    int port_;
    std::string secret_;
    QProcess process_;
};

} // namespace zd::test
