#include "app/Application.h"
#include "app/FolderChooser.h"
#include "app/MainWindow.h"

#include "support/QtEnvironment.h"
#include "support/TempFolder.h"

#include <QFile>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace zd {
namespace {

QByteArray carriedSheet() {
    QFile sheet(QStringLiteral(":/skin/win8.qss"));
    return sheet.open(QIODevice::ReadOnly) ? sheet.readAll() : QByteArray();
}

class ApplicationTest : public ::testing::Test {
protected:
    void SetUp() override { qApp->setStyleSheet(QString()); }
    void TearDown() override { qApp->setStyleSheet(QString()); }

    QString dataFolder() const { return QString::fromStdString(folder.path().string()); }
    std::filesystem::path sheetFile() const { return folder.path() / "win8.qss"; }

    test::TempFolder folder;
};

TEST_F(ApplicationTest, StartWritesTheSkinAppliesItAndShowsTheWindow) {
    {
        std::ofstream earlier(sheetFile(), std::ios::binary);
        earlier << "left by an earlier start";
    }
    Application app({}, dataFolder());
    app.runState().currentRow = 7;
    app.start();

    ASSERT_FALSE(carriedSheet().isEmpty());
    EXPECT_EQ(test::readWholeFile(sheetFile()), carriedSheet().toStdString()); // replaced, not kept
    EXPECT_EQ(qApp->styleSheet(), QString::fromUtf8(carriedSheet()));
    ASSERT_NE(app.window(), nullptr);
    EXPECT_TRUE(app.window()->isVisible());
    EXPECT_EQ(app.runState().currentRow, 0);
    EXPECT_EQ(app.window()->编辑框1->text(), QStringLiteral("http://www.zarvo.example/sort/c1/1.html"));
}

TEST_F(ApplicationTest, WithoutAWritableDataFolderTheDefaultLookIsKept) {
    // A regular file where a folder should be: not even root can write below it.
    const std::filesystem::path blocker = folder.path() / "blocker";
    std::ofstream(blocker) << "x";
    Application app({}, QString::fromStdString((blocker / "data").string()));
    app.start();

    ASSERT_NE(app.window(), nullptr);
    EXPECT_TRUE(app.window()->isVisible());
    EXPECT_TRUE(qApp->styleSheet().isEmpty());
    EXPECT_EQ(app.runState().currentRow, 0);
}

TEST_F(ApplicationTest, AnAddressOnTheCommandLineReplacesTheDefault) {
    Application app({QStringLiteral("http://music.example/sort/c7/2.html")}, dataFolder());
    app.start();
    EXPECT_EQ(app.window()->编辑框1->text(), QStringLiteral("http://music.example/sort/c7/2.html"));
}

TEST_F(ApplicationTest, ChooseFolderButtonWritesTheChosenFolder) {
    Application app({}, dataFolder());
    app.start();
    app.window()->编辑框5->setText(QStringLiteral("/old/"));
    Text offered;
    const FolderDialog previous = setFolderDialog([&](const FolderRequest& request) {
        offered = request.initialFolder;
        return Text("/srv/music");
    });
    app.window()->按钮8->click();
    setFolderDialog(previous);

    EXPECT_EQ(offered, "/old/");
    EXPECT_EQ(app.window()->编辑框5->text(), QStringLiteral("/srv/music/"));
}

} // namespace
} // namespace zd
