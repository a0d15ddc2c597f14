/*
 * Shows a folder dialog and answers the chosen path with the spaces around it removed.
 * browseForFolder records the initial folder, then asks the dialog set by setFolderDialog when
 * there is one, or a QFileDialog otherwise. setFolderDialog answers the dialog it replaced.
 * chooseSaveFolder puts a chosen folder, with "/" appended, into the save-folder box.
 */
#include "app/controls/FolderChooser.h"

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

QString& keptFolder() {
    static QString folder;
    return folder;
}

// The path without the half- and full-width spaces around it: trimSpaces's two, and no other blank.
QString withoutSpaces(const QString& path) {
    const auto isSpace = [](QChar c) { return c == QLatin1Char(' ') || c == QChar(0x3000); };
    qsizetype begin = 0, end = path.size();
    // For example, a full-width space, a space, "D:/歌" and a space trim to "D:/歌", but a tab at
    // either end stays.
    while (begin < end && isSpace(path[begin]))
        ++begin;
    while (end > begin && isSpace(path[end - 1]))
        --end;
    return path.mid(begin, end - begin);
}

QString showQtFolderDialog(const FolderRequest& request) {
    QFileDialog dialog(request.owner, toQString(request.title), request.initialFolder);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, !request.includeFiles);
    if (!request.owner)
        dialog.setWindowModality(Qt::ApplicationModal);
    // A cancelled dialog answers empty, which chooseSaveFolder takes as leaving the box unchanged.
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedFiles().value(0);
}

} // namespace

FolderDialog setFolderDialog(FolderDialog dialog) {
    return std::exchange(replacedDialog(), std::move(dialog));
}

QString browseForFolder(const Text& title, bool includeFiles, const QString& initialFolder, bool showEditBox,
                        bool newDialogStyle, QWidget* owner) {
    // The folder is kept before the dialog opens, so keptInitialFolder reports it both while a
    // replaced dialog runs and afterwards.
    keptFolder() = initialFolder;
    const FolderRequest request{title, includeFiles, keptFolder(), showEditBox, newDialogStyle, owner};
    const QString chosen = replacedDialog() ? replacedDialog()(request) : showQtFolderDialog(request);
    return withoutSpaces(chosen);
}

const QString& keptInitialFolder() {
    return keptFolder();
}

void chooseSaveFolder(QLineEdit& saveFolderEdit) {
    const QString path = browseForFolder(saveFolderTitle, false, saveFolderEdit.text());
    if (path.isEmpty())
        return;
    saveFolderEdit.setText(path + QLatin1Char('/'));
}

} // namespace zd
