#include "document/PageDocument.h"

#include "text/Codec.h"

#include <QJsonDocument>
#include <QTimer>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <memory>

namespace zd {
namespace {

// A script expression for the element, or null when there is none. The name
// reaches the page inside a JSON array, as data, never as code.
QString elementExpression(const Text& name, int32_t elementLookup) {
    const QString quotedName =
        QString::fromUtf8(QJsonDocument::fromVariant(QVariantList{QString::fromStdU16String(cp936ToUtf16(name))})
                              .toJson(QJsonDocument::Compact));
    const QString lookup = elementLookup == PageDocument::lookupByName
                               ? QStringLiteral("document.getElementsByName(n)[0]")
                               : QStringLiteral("document.getElementById(n)");
    return QStringLiteral("(function(){var n=%1[0];return %2||null;})()").arg(quotedName, lookup);
}

// [the document's address, the element's inner HTML or ""]
QString innerHtmlScript(const Text& name, int32_t elementLookup) {
    return QStringLiteral("(function(){var e=%1;return [String(document.URL),e?String(e.innerHTML):''];})()")
        .arg(elementExpression(name, elementLookup));
}

PageDocument::ElementRead readOf(const QVariant& result) {
    const QVariantList answer = result.toList();
    if (answer.size() != 2)
        return {};
    return {utf16ToCp936(answer[1].toString().toStdU16String()), answer[0].toString()};
}

} // namespace

bool PageDocument::bindToPage(QWebEnginePage* page) {
    page_ = page;
    return isBound();
}

void PageDocument::answer(const QString& script, std::function<void(const QVariant&)> done) const {
    if (!page_) {
        done(QVariant());
        return;
    }
    // Whichever comes first, the answer or the time-out, is the one reported.
    auto pending = std::make_shared<std::function<void(const QVariant&)>>(std::move(done));
    auto finish = [pending](const QVariant& result) {
        if (*pending) {
            auto callback = std::move(*pending);
            *pending = nullptr;
            callback(result);
        }
    };
    QTimer::singleShot(answerTimeoutMs, page_, [finish] { finish(QVariant()); });
    // A world of its own: the page shares its document with the script but
    // not its script objects, so a page cannot replace what the script calls.
    page_->runJavaScript(script, QWebEngineScript::ApplicationWorld, finish);
}

void PageDocument::elementByName(const Text& name, int32_t elementLookup, ElementCallback done) const {
    const QString script = QStringLiteral("%1!==null").arg(elementExpression(name, elementLookup));
    answer(script, [name, elementLookup, done = std::move(done)](const QVariant& result) {
        done(Element{name, elementLookup, result.toBool()});
    });
}

void PageDocument::innerHtml(const Element& element, ReadCallback done) const {
    if (!element.found) {
        done({});
        return;
    }
    answer(innerHtmlScript(element.name, element.lookup),
           [done = std::move(done)](const QVariant& result) { done(readOf(result)); });
}

void PageDocument::readInnerHtml(const Text& name, int32_t elementLookup, ReadCallback done) const {
    answer(innerHtmlScript(name, elementLookup),
           [done = std::move(done)](const QVariant& result) { done(readOf(result)); });
}

} // namespace zd
