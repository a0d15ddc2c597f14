/*
 * Sends JSON-RPC 2.0 calls to an aria2 daemon and turns each answer into either a result or an
 * error in plain words. call puts the secret first as a "token:" parameter, posts the request with
 * no proxy and a ten-second bound, and accepts only an object that echoes the same version and id.
 * checkVersion and addUri each make one call and then check the shape of its result. The id
 * counter is the only state kept between calls.
 */
#include "aria2/Aria2Rpc.h"

#include "text/Codec.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cctype>

namespace zd {
namespace {

// A daemon on the user's machine answers at once; one that says nothing for this long is taken as gone.
constexpr int32_t callTimeoutMs = 10000;
// What of a daemon's error message reaches the user.
constexpr qsizetype longestMessage = 200;

// A gid is taken as 1 to 16 ASCII hex digits; the check below 128 keeps wider characters away from
// isxdigit.
bool isGid(const QString& text) {
    return !text.isEmpty() && text.size() <= 16 && std::all_of(text.begin(), text.end(), [](QChar c) {
        return c.unicode() < 128 && std::isxdigit(c.unicode());
    });
}

} // namespace

Aria2Rpc::Aria2Rpc(std::string rpcUrl, std::string secret, CancelFlag cancel)
    : url_(std::move(rpcUrl)), secret_(std::move(secret)), cancel_(std::move(cancel)) {}

Aria2Rpc::Answer Aria2Rpc::call(const QString& method, const QJsonArray& params) {
    QJsonArray allParams;
    if (!secret_.empty())
        allParams.append(QStringLiteral("token:") + QString::fromStdString(secret_));
    for (const QJsonValue& param : params)
        allParams.append(param);
    // Each call gets the next id as text, "1" then "2"; an answer carrying another id is refused
    // as not aria2.
    const QString id = QString::number(++id_);
    const QJsonObject request{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", allParams}};

    HttpTransfer transfer;
    transfer.setProxy(Text());
    transfer.setTimeouts(callTimeoutMs);
    // The stall bound comes from the same limit: 10000 / 1000 gives 10 seconds.
    transfer.setPatience({.stallSeconds = callTimeoutMs / 1000});
    if (cancel_)
        transfer.setCancelFlag(cancel_);
    if (!transfer.open("POST", utf8ToCp936(url_)))
        return {{}, "aria2 at " + url_ + " cannot be asked: " + transfer.lastError()};
    // The transfer adds no headers of its own.
    transfer.addHeader("Content-Type", " application/json");
    transfer.addHeader("Accept", " application/json");
    if (!transfer.send(QJsonDocument(request).toJson(QJsonDocument::Compact).toStdString()))
        return {{}, "aria2 at " + url_ + " cannot be reached: " + transfer.lastError()};
    const int32_t status = transfer.statusCode();
    const Bytes body = transfer.responseBody();
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(body));
    const QJsonObject answer = document.object();
    // The status is kept in the error, so a server that answers 404 with a page shows what it
    // sent.
    const std::string notAria2 = url_ + " did not answer as aria2 does (HTTP " + std::to_string(status) + ")";
    if (!document.isObject() || answer.value("jsonrpc").toString() != QLatin1String("2.0") ||
        answer.value("id").toString() != id)
        return {{}, notAria2};
    if (answer.contains("error")) {
        // A missing error object or message gives an empty text, reported as "no message".
        const QString message = answer.value("error").toObject().value("message").toString().left(longestMessage);
        if (message == QLatin1String("Unauthorized"))
            return {{}, "aria2 at " + url_ + " refused the secret (Unauthorized): check --aria2-secret"};
        return {{}, "aria2 answered with an error: " + (message.isEmpty() ? "no message" : message.toStdString())};
    }
    if (!answer.contains("result"))
        return {{}, notAria2};
    return {answer.value("result"), {}};
}

std::string Aria2Rpc::checkVersion() {
    const Answer answer = call(QStringLiteral("aria2.getVersion"), {});
    if (!answer.error.empty())
        return answer.error;
    if (answer.result.toObject().value("version").toString().isEmpty())
        return url_ + " did not answer as aria2 does (no version)";
    return {};
}

Aria2Rpc::Added Aria2Rpc::addUri(const Aria2Entry& entry) {
    // The headers go as one list; every other option is one text.
    QJsonObject options;
    // Header options are gathered into one array, Referer then User-Agent; any other name repeated
    // would keep only its last value.
    for (const auto& [name, value] : aria2Options(entry)) {
        const QString key = QString::fromStdString(name);
        if (name == "header")
            options[key] = options.value(key).toArray() + QString::fromStdString(value);
        else
            options[key] = QString::fromStdString(value);
    }
    const Answer answer =
        call(QStringLiteral("aria2.addUri"), {QJsonArray{QString::fromStdString(entry.address)}, options});
    if (!answer.error.empty())
        return {{}, answer.error};
    // The result is checked before it is returned, so a caller never keeps a value that is not a
    // download name.
    if (!isGid(answer.result.toString()))
        return {{}, url_ + " did not answer as aria2 does (no download name)"};
    return {answer.result.toString().toStdString(), {}};
}

} // namespace zd
