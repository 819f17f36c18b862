#pragma once
// The floating password panel `SetPassPanel`: the new management password is
// typed twice and its digest replaces the stored one in passinfo. It takes
// effect at the next start.
#include <QFrame>

class QLabel;
class QLineEdit;
class QPushButton;

namespace db {
class Dataset;
}
namespace ui {
class RecordsView;
}

namespace maintenance {

class PasswordPanel : public QFrame {
    Q_OBJECT
public:
    // `query` is the grid's dataset, which runs the update; `view` gives the
    // grid its records back afterwards.
    PasswordPanel(db::Dataset& query, ui::RecordsView& view, QWidget* parent);

    // Stores the digest of the password typed twice.
    void changePassword();

private:
    QLabel* titleBand_;        // Label15
    QLabel* title_;            // Label17 "设置密码"
    QPushButton* closeButton_; // Button11 "X"
    QLineEdit* passwordEdit_;  // Pass1
    QLineEdit* confirmEdit_;   // Pass2
    QPushButton* confirmButton_;  // Button10 "确定"

    db::Dataset& query_;
    ui::RecordsView& view_;
};

}  // namespace maintenance
