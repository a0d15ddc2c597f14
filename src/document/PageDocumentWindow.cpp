// The part of the document access that finds a browser among widgets; the
// rest needs no widgets and is what the run core links.

#include "document/PageDocument.h"

#include <QWebEngineView>

namespace zd {

bool PageDocument::bindToWindow(QWidget* window) {
    QWebEngineView* view = findServerWindow(window);
    return bindToPage(view ? view->page() : nullptr);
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

} // namespace zd
