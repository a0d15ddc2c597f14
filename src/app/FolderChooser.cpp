/*
 * Asks for a folder through a QFileDialog in directory mode, unless setFolderDialog has put in a
 * replacement, which then gets the same request. The initial folder is kept for keptInitialFolder,
 * and the answer comes back with its spaces trimmed.
 */
#include "app/FolderChooser.h"

#include "core/QtText.h"

#include <QFileDialog>
#include <QLineEdit>

#include <utility>

namespace zd {
namespace {

FolderDialog& replacedDialog() {
    static FolderDialog dialog;
    return dialog;
}

Text& keptFolder() {
    static Text folder;
    return folder;
}

Text showQtFolderDialog(const FolderRequest& request) {
    QFileDialog dialog(request.owner, toQString(request.title), toQString(request.initialFolder));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, !request.includeFiles);
    if (!request.owner)
        dialog.setWindowModality(Qt::ApplicationModal);
    // A cancelled dialog gives an empty text, which chooseSaveFolder takes as no choice.
    if (dialog.exec() != QDialog::Accepted)
        return {};
    const QString chosen = dialog.selectedFiles().value(0);
    const Text path = fromQString(chosen);
    // A path that does not survive the code page would name another folder.
    return toQString(path) == chosen ? path : Text{};
}

} // namespace

FolderDialog setFolderDialog(FolderDialog dialog) {
    // Returns the dialog it replaces, so a caller can put it back later; an empty function brings
    // back the Qt dialog.
    return std::exchange(replacedDialog(), std::move(dialog));
}

Text browseForFolder(const Text& title, bool includeFiles, const Text& initialFolder, bool showEditBox,
                     bool newDialogStyle, QWidget* owner) {
    keptFolder() = initialFolder;
    const FolderRequest request{title, includeFiles, keptFolder(), showEditBox, newDialogStyle, owner};
    const Text chosen = replacedDialog() ? replacedDialog()(request) : showQtFolderDialog(request);
    return trimSpaces(chosen);
}

const Text& keptInitialFolder() {
    return keptFolder();
}

void chooseSaveFolder(QLineEdit& saveFolderEdit) {
    const Text path = browseForFolder(saveFolderTitle, false, fromQString(saveFolderEdit.text()));
    if (path.empty())
        return;
    // The added slash makes the edit hold a folder prefix; e.g. /music becomes /music/.
    saveFolderEdit.setText(toQString(path + "/"));
}

} // namespace zd
