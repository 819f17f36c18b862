#pragma once
// The floating password panel `SetPassPanel`: the new management password is
// typed twice and its digest replaces the stored one in passinfo. It takes
// effect at the next start.
#include <QFrame>

class QAbstractButton;
class QLabel;
class QLineEdit;
class QPushButton;

namespace db {
class Dataset;
}

namespace maintenance {

class PasswordPanel : public QFrame {
    Q_OBJECT
public:
    // `query` is the grid's dataset (ASQLite3Query1), which runs the update;
    // `refreshdata` gives the grid its records back afterwards.
    PasswordPanel(db::Dataset& query, QAbstractButton& refreshdata, QWidget* parent);

    // Controls, named as on the form.
    QLabel* Label15;        // title band
    QLabel* Label17;        // "设置密码"
    QPushButton* Button11;  // "X"
    QLabel* Label9;         // "密码:"
    QLineEdit* Pass1;
    QLabel* Label16;        // "确认密码:"
    QLineEdit* Pass2;
    QPushButton* Button10;  // "确定"

    // Handlers.
    void N14Click();  // the main menu's "设置密码"
    void Button10Click();
    void Button11Click();

private:
    db::Dataset& query_;
    QAbstractButton& refreshdata_;
};

}  // namespace maintenance
