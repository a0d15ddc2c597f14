#pragma once
// The subscriptions, in a box of their own (订阅框) opened from 订阅按钮: the
// categories the window keeps current, each with its folder and how its last
// check went, and the buttons to add the address in 编辑框1, remove one and
// check now. Only controls: Application fills the table and acts on the buttons.

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace zd {

class SubscriptionBox : public QDialog {
    Q_OBJECT
public:
    enum Column { addressColumn = 0, folderColumn, lastCheckColumn, freshColumn, failedColumn };
    static constexpr int columns = 5;

    // One line of the table, in the words it shows.
    struct Line {
        QString address;
        QString folder;
        QString lastCheck; // "14:30", empty before this window checked it
        QString fresh;     // new tracks downloaded at the last check
        QString failed;    // failed tracks, or why it was not read
    };

    explicit SubscriptionBox(QWidget* parent = nullptr);

    void showLines(const std::vector<Line>& lines);
    // The selected line; -1 for none.
    int selectedLine() const;

    QTableWidget* 订阅列表 = nullptr;
    QLabel* 订阅目录标签 = nullptr;
    QLineEdit* 订阅目录框 = nullptr;     // the new subscription's folder; filled once the category's title is read
    QPushButton* 订阅目录按钮 = nullptr; // 选择目录
    QPushButton* 添加按钮 = nullptr;     // 添加当前地址
    QPushButton* 删除按钮 = nullptr;
    QPushButton* 立即检查按钮 = nullptr;
    QLabel* 订阅说明 = nullptr; // what an action could not do, or is waiting for

signals:
    void addClicked();
    void removeClicked();
    void checkNowClicked();
    void chooseFolderClicked();
    // The box is opened: the folder of the address in 编辑框1 is worked out anew.
    void opened();

protected:
    void showEvent(QShowEvent* event) override;
};

} // namespace zd
