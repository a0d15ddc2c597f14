#include "document/PageDocument.h"

#include "text/Codec.h"

#include <QJsonDocument>
#include <QJsonValue>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <memory>

namespace zd {
namespace {

QString lookupScript(const Text& name, int32_t elementLookup) {
    const QString quotedName =
        QString::fromUtf8(QJsonDocument::fromVariant(QVariantList{QString::fromStdU16String(cp936ToUtf16(name))})
                              .toJson(QJsonDocument::Compact));
    // quotedName is a one-element JSON array, so the name reaches the page as data, never as code.
    const QString lookup = elementLookup == PageDocument::lookupByName
                               ? QStringLiteral("document.getElementsByName(n)[0]")
                               : QStringLiteral("document.getElementById(n)");
    return QStringLiteral("(function(){var n=%1[0];var e=%2;return [String(document.URL),e?String(e.innerHTML):''];})()")
        .arg(quotedName, lookup);
}

} // namespace

bool PageDocument::bindToWindow(QWidget* window) {
    view_ = findServerWindow(window);
    return isBound();
}

QWebEngineView* PageDocument::findServerWindow(QWidget* parent) {
    if (!parent)
        return nullptr;
    if (auto* view = qobject_cast<QWebEngineView*>(parent))
        return view;
    for (QObject* child : parent->children()) {
        if (auto* widget = qobject_cast<QWidget*>(child)) {
            if (QWebEngineView* found = findServerWindow(widget))
                return found;
        }
    }
    return nullptr;
}

void PageDocument::readInnerHtml(const Text& name, int32_t elementLookup, ReadCallback done) const {
    if (!view_ || !view_->page()) {
        done({});
        return;
    }
    // Whichever comes first, the answer or the time-out, is the one reported.
    auto pending = std::make_shared<ReadCallback>(std::move(done));
    auto finish = [pending](const ElementRead& read) {
        if (*pending) {
            ReadCallback callback = std::move(*pending);
            *pending = nullptr;
            callback(read);
        }
    };
    QTimer::singleShot(answerTimeoutMs, view_, [finish] { finish({}); });
    view_->page()->runJavaScript(lookupScript(name, elementLookup), [finish](const QVariant& result) {
        const QVariantList answer = result.toList();
        if (answer.size() != 2) {
            finish({});
            return;
        }
        finish({utf16ToCp936(answer[1].toString().toStdU16String()), answer[0].toString()});
    });
}

} // namespace zd
