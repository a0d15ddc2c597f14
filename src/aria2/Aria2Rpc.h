#pragma once
// A client of an aria2 daemon's JSON-RPC interface (aria2c --enable-rpc): one
// POST per call, made on the caller's thread, bounded in time, and over a
// direct connection: the daemon is the user's own, no proxy stands between.
// Answers are small values in plain words; the secret is in none of them.

#include "aria2/Aria2Entry.h"
#include "transfer/HttpTransfer.h"

#include <QJsonArray>
#include <QJsonValue>

#include <string>

namespace zd {

class Aria2Rpc {
public:
    // rpcUrl: an http or https address (UTF-8); an empty secret sends no token.
    Aria2Rpc(std::string rpcUrl, std::string secret, CancelFlag cancel = {});

    // aria2.getVersion: empty when the daemon answers as aria2 does, otherwise why not.
    std::string checkVersion();

    struct Added {
        std::string gid;   // the daemon's name of the download; empty on failure
        std::string error; // why it failed; empty on success
    };
    // aria2.addUri of one entry, with its options (aria2Options).
    Added addUri(const Aria2Entry& entry);

private:
    struct Answer {
        QJsonValue result;
        std::string error; // empty when result holds the answer
    };
    Answer call(const QString& method, const QJsonArray& params);

    std::string url_;
    std::string secret_;
    CancelFlag cancel_;
    int id_ = 0;
};

} // namespace zd
