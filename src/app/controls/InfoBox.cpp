#include "app/controls/InfoBox.h"

#include "core/QtText.h"

#include <QMessageBox>

#include <utility>

namespace zd {
namespace {

InfoBox::Handler& handler() {
    static InfoBox::Handler current;
    return current;
}

void showMessageBox(const Text& message) {
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("信息："), toQString(message), QMessageBox::Ok, nullptr);
    // A message may quote an address or a name from the site: text, never markup.
    box.setTextFormat(Qt::PlainText);
    // No owner, yet it must block the whole application like a task-modal box.
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

} // namespace

void InfoBox::show(const Text& message) {
    if (handler())
        handler()(message);
    else
        showMessageBox(message);
}

InfoBox::Handler InfoBox::setHandler(Handler replacement) {
    return std::exchange(handler(), std::move(replacement));
}

} // namespace zd
