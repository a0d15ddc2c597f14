/*
 * Tests the save-folder chooser and browseForFolder by swapping the folder dialog, through
 * setFolderDialog, for StubDialog: the stub records each FolderRequest and returns a fixed answer,
 * and the test then reads what reached the line edit. StubDialog keeps the dialog function it
 * replaced and puts it back when it is destroyed, so each stub stays in force only for its own
 * scope. The last test leaves the real Qt dialog in place. While browseForFolder blocks in that
 * dialog, a polling timer inspects the modal QFileDialog and accepts it.
 */
#include "app/controls/FolderChooser.h"
#include "core/QtText.h"

#include "support/QtEnvironment.h"
#include "support/TempFolder.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

namespace zd {
namespace {

// Answers every dialog with a fixed path and remembers what it was asked.
class StubDialog {
public:
    // The answer is captured by value. Each request overwrites asked, so after one call it holds
    // that call's request.
    explicit StubDialog(QString answer) {
        previous_ = setFolderDialog([this, answer](const FolderRequest& request) {
            asked = request;
            return answer;
        });
    }
    // Inside a loop the stub is destroyed at the end of each pass, so the next case installs its
    // stub over the one that was there before.
    ~StubDialog() { setFolderDialog(previous_); }

    std::optional<FolderRequest> asked;

private:
    FolderDialog previous_;
};

// A blank or all-space answer counts as a cancel. Any other answer is trimmed and gets a slash
// appended: "  /music  " becomes "/music/", and "/" becomes "//".
TEST(ChooseSaveFolder, WritesTheChosenFolderWithASlashAndKeepsTheBoxOnCancel) {
    const struct {
        QString chosen;
        QString shown;
    } cases[] = {
        {"/home/user/DJ", "/home/user/DJ/"},
        {"/home/user/🎵 Café Ñ", "/home/user/🎵 Café Ñ/"}, // a folder code page 936 cannot spell
        {"/", "//"},
        {"  /music  ", "/music/"},
        {"", "/old/place/"}, // cancelled: the box keeps its folder
        {"   ", "/old/place/"},
    };
    for (const auto& c : cases) {
        // Each case starts from a fresh box holding "/old/place/", the folder the dialog must be
        // opened in.
        QLineEdit saveFolder(QStringLiteral("/old/place/"));
        StubDialog dialog(c.chosen);
        chooseSaveFolder(saveFolder);
        EXPECT_EQ(saveFolder.text(), c.shown) << "chosen '" << c.chosen.toStdString() << "'";
        ASSERT_TRUE(dialog.asked);
        EXPECT_EQ(dialog.asked->title, saveFolderTitle);
        EXPECT_EQ(dialog.asked->initialFolder, "/old/place/");
        // The kept initial folder is the box's folder as it was before the call, even when the
        // dialog is cancelled.
        EXPECT_EQ(keptInitialFolder(), "/old/place/");
        EXPECT_EQ(dialog.asked->owner, nullptr);
    }
}

TEST(BrowseForFolder, OmittedOptionsTakeTheirDefaults) {
    StubDialog dialog("/x");
    EXPECT_EQ(browseForFolder(), "/x");
    ASSERT_TRUE(dialog.asked);
    EXPECT_EQ(dialog.asked->title, defaultFolderTitle);
    EXPECT_FALSE(dialog.asked->includeFiles);
    EXPECT_EQ(dialog.asked->initialFolder, "");
    EXPECT_FALSE(dialog.asked->showEditBox);
    EXPECT_TRUE(dialog.asked->newDialogStyle);
    EXPECT_EQ(dialog.asked->owner, nullptr);
}

// The real dialog opens in the preselected folder, lists folders only, and
// answers that folder when accepted as it stands: also one whose name code
// page 936 cannot spell.
TEST(BrowseForFolder, QtDialogOpensInTheInitialFolder) {
    test::TempFolder folder;
    // The first pass uses the temporary folder itself (the empty name); the second uses a
    // subfolder whose name is not plain ASCII.
    for (const char* name : {"", "🎵 Café Ñ"}) {
        const std::filesystem::path place = *name ? folder.path() / name : folder.path();
        std::filesystem::create_directories(place);
        const QString path = QString::fromStdString(place.string());
        SCOPED_TRACE(place.string());
        QString title, directory;
        bool directoryMode = false, dirsOnly = false;

        // If no modal dialog shows within 30 s, the timer stops polling and the captured values
        // stay empty, so the expectations fail.
        QDeadlineTimer deadline(30000);
        QTimer inspector;
        QObject::connect(&inspector, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog) {
                if (deadline.hasExpired())
                    inspector.stop();
                return;
            }
            inspector.stop();
            title = dialog->windowTitle();
            directory = dialog->directory().absolutePath();
            directoryMode = dialog->fileMode() == QFileDialog::Directory;
            dirsOnly = dialog->testOption(QFileDialog::ShowDirsOnly);
            // When the dialog is accepted without the user choosing anything, it answers the
            // folder it opened in.
            static_cast<QDialog*>(dialog)->accept(); // as the user accepts it
        });
        inspector.start(20);

        // The initial folder is passed with a trailing slash. The dialog's directory and the
        // answer both come back without it.
        const QString chosen = browseForFolder(saveFolderTitle, false, path + "/");

        EXPECT_EQ(title, QStringLiteral("选择保存舞曲的目录"));
        EXPECT_EQ(directory, path);
        EXPECT_TRUE(directoryMode);
        EXPECT_TRUE(dirsOnly);
        EXPECT_EQ(chosen, path);
    }
}

} // namespace
} // namespace zd
