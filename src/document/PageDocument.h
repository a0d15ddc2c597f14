#pragma once
// Read access to the HTML document that the embedded browser shows. The
// browser answers page script asynchronously; each read hands its answer to a
// callback on the UI thread, and an answer that has not come within 1000 ms
// counts as empty, so a hung page never stalls the caller.

#include "text/Text.h"

#include <QPointer>
#include <QString>
#include <functional>

class QWidget;
class QWebEnginePage;
class QWebEngineView;

namespace zd {

class PageDocument {
public:
    // How elementByName looks an element up.
    static constexpr int32_t lookupByName = 1; // the first element getElementsByName(name) yields
    static constexpr int32_t answerTimeoutMs = 1000;

    // What one read finds: the element's inner HTML and the address of the
    // document it was read from (so a caller can tell a page that is still
    // showing from the one it asked for).
    struct ElementRead {
        Text innerHtml;
        QString documentUrl;
    };
    using ReadCallback = std::function<void(const ElementRead& read)>;

    // An element of the page, held as the lookup that finds it: the page
    // lives in another process, so no reference to the element itself can be
    // kept. found is false for the empty element of a failed lookup.
    struct Element {
        Text name;
        int32_t lookup = lookupByName;
        bool found = false;
    };
    using ElementCallback = std::function<void(const Element& element)>;

    // Binds to the document of the browser that owns window: the window itself
    // when it is a browser view, otherwise the first browser view below it.
    // (These two live in zd_document_window, which links the widgets.)
    bool bind(QWidget* window) { return bindToWindow(window); }
    bool bindToWindow(QWidget* window);
    // Binds to the document of a browser page that no view shows.
    bool bindToPage(QWebEnginePage* page);
    bool isBound() const { return !page_.isNull(); }

    // The first browser view at or below parent, depth first, a widget before
    // its own children; nullptr when there is none.
    static QWebEngineView* findServerWindow(QWidget* parent);

    // Every callback below is called once, on the UI thread, possibly before
    // the call returns (never when the browser itself goes away first).

    // Looks an element up: with lookupByName the first element that
    // getElementsByName(name) yields, otherwise getElementById(name).
    void elementByName(const Text& name, int32_t elementLookup, ElementCallback done) const;
    // The element's inner HTML, converted to code page 936; an empty text for
    // the empty element, a document without it, or no answer in time.
    void innerHtml(const Element& element, ReadCallback done) const;
    // Both in one exchange with the page: what the media-link poll reads.
    void readInnerHtml(const Text& name, int32_t elementLookup, ReadCallback done) const;

private:
    // Runs script in the page and hands its answer to done, or an invalid
    // value when there is no page or no answer within answerTimeoutMs.
    void answer(const QString& script, std::function<void(const QVariant&)> done) const;

    QPointer<QWebEnginePage> page_;
};

} // namespace zd
