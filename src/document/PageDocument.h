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

    // Binds to the document of the browser that owns window: the window itself
    // when it is a browser view, otherwise the first browser view below it.
    bool bind(QWidget* window) { return bindToWindow(window); }
    bool bindToWindow(QWidget* window);
    bool isBound() const { return !view_.isNull(); }

    // The first browser view at or below parent, depth first, a widget before
    // its own children; nullptr when there is none.
    static QWebEngineView* findServerWindow(QWidget* parent);

    // Looks the element up (by name with lookupByName, otherwise by id) and
    // hands its inner HTML to done, converted to code page 936; an empty text
    // when there is no document, no such element, or no answer in time. done
    // is called once, on the UI thread, possibly before this returns (never
    // when the browser itself goes away first).
    void readInnerHtml(const Text& name, int32_t elementLookup, ReadCallback done) const;

private:
    QPointer<QWebEngineView> view_;
};

} // namespace zd
