/*
 * Checks PageDocument against a real QWebEngineView holding a small fixed page. The fixture nests
 * the view two levels below an outer widget and loads HTML with one element whose id is media, two
 * elements named media and an empty span. Each read binds a fresh document to the outer widget and
 * waits until its asynchronous callback has fired. The tests cover finding the view beneath a
 * widget, reading an element by name or by id, and the immediate empty answer of an unbound
 * document.
 */
#include "document/PageDocument.h"
#include "text/Codec.h"

#include "support/QtEnvironment.h"

#include <QSignalSpy>
#include <QWebEngineView>

#include <optional>

namespace zd {
namespace {

using test::waitFor;

class PageDocumentTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The spy is attached before setHtml, so a loadFinished that is emitted quickly is still
        // counted. The base URL is what reads later report as documentUrl.
        QSignalSpy loaded(view, &QWebEngineView::loadFinished);
        view->setHtml(QStringLiteral("<html><body>"
                                     "<div id='media'>by id</div>"
                                     "<div name='media'><a href=\"/iosp/p.htm?http://m.example/1.mp4\">一</a></div>"
                                     "<div name='media'>second</div>"
                                     "<span name='empty'></span>"
                                     "</body></html>"),
                      QUrl(QStringLiteral("http://page.example/play/1.html")));
        // A fatal failure in SetUp skips the test body, so no test runs against a page that never
        // loaded.
        ASSERT_TRUE(waitFor([&] { return loaded.count() > 0; }, 60000));
    }

    // If the wait times out, the EXPECT records the failure and a default-constructed ElementRead
    // is returned, so the caller's checks still run.
    PageDocument::ElementRead read(const Text& name, int32_t lookup) {
        std::optional<PageDocument::ElementRead> result;
        PageDocument document;
        document.bind(&outer);
        document.readInnerHtml(name, lookup, [&](const PageDocument::ElementRead& r) { result = r; });
        EXPECT_TRUE(waitFor([&] { return result.has_value(); }));
        return result.value_or(PageDocument::ElementRead{});
    }

    // Qt parent ownership: outer owns middle, which owns view. Destroying outer deletes both
    // children, so the raw pointers need no delete.
    QWidget outer;
    QWidget* middle = new QWidget(&outer);
    QWebEngineView* view = new QWebEngineView(middle);
};

TEST_F(PageDocumentTest, FindsTheBrowserBelowAWindow) {
    // The search goes downward: from outer it finds the view two levels below, and a view passed
    // in is returned as it is.
    EXPECT_EQ(PageDocument::findServerWindow(&outer), view);
    EXPECT_EQ(PageDocument::findServerWindow(view), view);
    QWidget empty;
    EXPECT_EQ(PageDocument::findServerWindow(&empty), nullptr);
    PageDocument document;
    // bind fails when no view lies below the widget.
    EXPECT_FALSE(document.bind(&empty));
    EXPECT_TRUE(document.bind(&outer));
}

TEST_F(PageDocumentTest, ReadsTheFirstElementOfThatNameOrById) {
    // Of the two elements named media, the first is read. Its inner HTML comes back in CP936,
    // hence the conversion before comparing.
    const PageDocument::ElementRead byName = read("media", PageDocument::lookupByName);
    EXPECT_EQ(cp936ToUtf8(byName.innerHtml), "<a href=\"/iosp/p.htm?http://m.example/1.mp4\">一</a>");
    EXPECT_EQ(byName.documentUrl, QStringLiteral("http://page.example/play/1.html"));
    // With lookup 2 the element whose id is media is read instead.
    EXPECT_EQ(read("media", 2).innerHtml, "by id");
    // An empty element and an absent one both read as an empty string.
    EXPECT_EQ(read("empty", PageDocument::lookupByName).innerHtml, "");
    EXPECT_EQ(read("none", PageDocument::lookupByName).innerHtml, "");
    // A name is data to the page, never code.
    EXPECT_EQ(read("'];alert(1);['", PageDocument::lookupByName).innerHtml, "");
}

// elementByName and innerHtml split a read into two asynchronous steps. An absent element still
// yields an Element, with found false, and its inner HTML is answered as an empty string.
TEST_F(PageDocumentTest, ElementThenItsInnerHtml) {
    PageDocument document;
    document.bind(&outer);
    std::optional<PageDocument::Element> found, missing;
    document.elementByName("media", PageDocument::lookupByName, [&](const auto& e) { found = e; });
    document.elementByName("nothing", PageDocument::lookupByName, [&](const auto& e) { missing = e; });
    ASSERT_TRUE(waitFor([&] { return found && missing; }));
    EXPECT_TRUE(found->found);
    EXPECT_FALSE(missing->found);

    std::optional<Text> html, emptyHtml;
    document.innerHtml(*found, [&](const auto& r) { html = r.innerHtml; });
    document.innerHtml(*missing, [&](const auto& r) { emptyHtml = r.innerHtml; });
    ASSERT_TRUE(waitFor([&] { return html && emptyHtml; }));
    EXPECT_NE(html->find("/iosp/p.htm?"), Text::npos);
    EXPECT_EQ(*emptyHtml, "");
}

// Without bind, the callback runs before readInnerHtml returns, so the check needs no wait.
TEST(PageDocumentUnbound, AnswersEmptyAtOnce) {
    PageDocument document;
    std::optional<PageDocument::ElementRead> result;
    document.readInnerHtml("media", PageDocument::lookupByName, [&](const auto& r) { result = r; });
    ASSERT_TRUE(result);
    EXPECT_EQ(result->innerHtml, "");
}

} // namespace
} // namespace zd
