#pragma once
// The built program (ZD_PROGRAM) run headless for an end-to-end test: its
// JSON events read as they come, its exit status, its standard error.

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>

#include <csignal>
#include <functional>
#include <string>
#include <vector>

namespace zd {

class Program {
public:
    // extraEnvironment: NAME=VALUE pairs added to the program's environment.
    explicit Program(const QStringList& arguments, const QStringList& extraEnvironment = {}) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // It must need neither a display nor a session bus.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "QT_QPA_PLATFORM"})
            environment.remove(QString::fromLatin1(name));
        for (const QString& pair : extraEnvironment)
            environment.insert(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));
        process_.setProcessEnvironment(environment);
        process_.start(QStringLiteral(ZD_PROGRAM), QStringList{QStringLiteral("--headless")} + arguments);
    }
    ~Program() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(10000);
        }
    }

    // Reads the standard output until an event satisfies condition.
    bool waitForEvent(const std::function<bool(const QJsonObject&)>& condition, int timeoutMs = 60000) {
        QDeadlineTimer deadline(timeoutMs);
        size_t seen = 0;
        for (;;) {
            readLines();
            for (; seen < events_.size(); ++seen)
                if (condition(events_[seen]))
                    return true;
            if (deadline.hasExpired() || process_.state() == QProcess::NotRunning)
                return false;
            process_.waitForReadyRead(100);
        }
    }

    // The exit status once it has ended on its own; -1 when it does not.
    int finish(int timeoutMs = 120000) {
        QDeadlineTimer deadline(timeoutMs);
        while (process_.state() != QProcess::NotRunning && !deadline.hasExpired()) {
            process_.waitForFinished(100);
            readLines();
        }
        readLines();
        errors_ += QString::fromUtf8(process_.readAllStandardError());
        if (process_.state() != QProcess::NotRunning || process_.exitStatus() != QProcess::NormalExit)
            return -1;
        return process_.exitCode();
    }

    void signal(int number) { ::kill(static_cast<pid_t>(process_.processId()), number); }

    // Its arguments as every local user reads them in the process list
    // (/proc/PID/cmdline: the strings, each ending in a NUL); empty once it has ended.
    QByteArray shownArguments() const {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(process_.processId()));
        return cmdline.open(QIODevice::ReadOnly) ? cmdline.readAll() : QByteArray();
    }

    const std::vector<QJsonObject>& events() const { return events_; }
    std::vector<QJsonObject> eventsOf(const char* kind) const {
        std::vector<QJsonObject> found;
        for (const QJsonObject& event : events_)
            if (event.value(QStringLiteral("event")).toString() == QLatin1String(kind))
                found.push_back(event);
        return found;
    }
    const QString& errors() const { return errors_; }
    const QString& output() const { return output_; }

private:
    void readLines() {
        buffer_ += process_.readAllStandardOutput();
        for (qsizetype end; (end = buffer_.indexOf('\n')) >= 0; buffer_.remove(0, end + 1)) {
            const QByteArray line = buffer_.left(end);
            output_ += QString::fromUtf8(line) + QLatin1Char('\n');
            const QJsonDocument document = QJsonDocument::fromJson(line);
            if (document.isObject())
                events_.push_back(document.object());
        }
        errors_ += QString::fromUtf8(process_.readAllStandardError());
    }

    QProcess process_;
    QByteArray buffer_;
    QString output_, errors_;
    std::vector<QJsonObject> events_;
};

inline QString qs(const std::string& utf8) {
    return QString::fromStdString(utf8);
}

inline std::string str(const QJsonObject& event, const char* key) {
    return event.value(QLatin1String(key)).toString().toStdString();
}

} // namespace zd
