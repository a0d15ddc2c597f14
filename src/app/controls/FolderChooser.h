#pragma once
// Picking a folder with the platform's folder dialog, and the save-folder
// button that uses it.

#include "text/Text.h"

#include <QString>

#include <functional>

class QLineEdit;
class QWidget;

namespace zd {

inline const Text defaultFolderTitle =
    "\xC7\xEB\xD1\xA1\xD4\xF1\xD2\xBB\xB8\xF6\xCE\xC4\xBC\xFE\xBC\xD0"; // 请选择一个文件夹
inline const Text saveFolderTitle =
    "\xD1\xA1\xD4\xF1\xB1\xA3\xB4\xE6\xCE\xE8\xC7\xFA\xB5\xC4\xC4\xBF\xC2\xBC"; // 选择保存舞曲的目录

// What the dialog is asked to show. Folders are paths as Qt holds them, never
// through the code page: a folder it cannot spell is as good as any.
struct FolderRequest {
    Text title;
    bool includeFiles = false;
    QString initialFolder; // preselected when the dialog opens
    bool showEditBox = false;
    bool newDialogStyle = true;
    QWidget* owner = nullptr;
};

// Shows the dialog and answers the chosen folder's path, or an empty one
// when the user cancels.
using FolderDialog = std::function<QString(const FolderRequest&)>;

// Replaces the dialog (tests answer without a user); an empty function brings
// Qt's folder dialog back. Returns the previous one.
FolderDialog setFolderDialog(FolderDialog dialog);

// The chosen folder's path with spaces (half- and full-width) trimmed from both
// ends; empty on cancel. initialFolder is kept for the dialog to preselect. Qt's
// dialog always offers a path field and can always be resized, so showEditBox
// and newDialogStyle only reach a replaced dialog.
QString browseForFolder(const Text& title = defaultFolderTitle, bool includeFiles = false,
                        const QString& initialFolder = {}, bool showEditBox = false, bool newDialogStyle = true,
                        QWidget* owner = nullptr);

// The folder the last browseForFolder call preselected.
const QString& keptInitialFolder();

// The save-folder button: offers the folder named in the edit box and writes
// the chosen one back ending in "/". A cancelled dialog leaves the box alone.
void chooseSaveFolder(QLineEdit& saveFolderEdit);

} // namespace zd
