#include "maintenance/PasswordPanel.h"

#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <optional>
#include <string>

#include "db/Dataset.h"
#include "db/Schema.h"
#include "maintenance/MaintenanceTexts.h"
#include "text/Gbk.h"
#include "text/PasswordDigest.h"
#include "ui/Handlers.h"
#include "ui/Messages.h"
#include "ui/RecordsView.h"
#include "ui/Widgets.h"

namespace maintenance {

namespace {

QLabel* MakeLabel(const QString& caption, const char* name, const QRect& geometry, QWidget* parent) {
    auto* label = new QLabel(caption, parent);
    label->setObjectName(QLatin1String(name));
    label->setGeometry(geometry);
    return label;
}

QLineEdit* MakeMaskedEdit(const char* name, const QRect& geometry, QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    edit->setGeometry(geometry);
    edit->setEchoMode(QLineEdit::Password);
    return edit;
}

}  // namespace

PasswordPanel::PasswordPanel(db::Dataset& query, ui::RecordsView& view, QWidget* parent)
    : QFrame(parent), query_(query), view_(view) {
    setObjectName(QStringLiteral("SetPassPanel"));
    resize(233, 145);
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setLineWidth(1);
    // The face of a button as the panel's background.
    QPalette face = palette();
    face.setColor(QPalette::Window, face.color(QPalette::Active, QPalette::Button));
    setPalette(face);
    setAutoFillBackground(true);

    // The title band in the colour of an active window's caption, its title in silver.
    titleBand_ = MakeLabel(QString(), "Label15", QRect(0, 0, 233, 25), this);
    QPalette band = titleBand_->palette();
    // Dark enough for the silver title to be read.
    band.setColor(QPalette::Window,
                  ui::captionBand(band.color(QPalette::Active, QPalette::Highlight), QColor(192, 192, 192)));
    titleBand_->setPalette(band);
    titleBand_->setAutoFillBackground(true);
    title_ = MakeLabel(texts::kPasswordTitle, "Label17", QRect(8, 4, 120, 17), this);
    QPalette silver = title_->palette();
    silver.setColor(QPalette::WindowText, QColor(192, 192, 192));
    title_->setPalette(silver);
    closeButton_ = ui::makeButton(this, "Button11", texts::kCloseCaption, QRect(209, 3, 20, 19));

    QLabel* passwordLabel = MakeLabel(texts::kPasswordLabel, "Label9", QRect(16, 42, 64, 17), this);
    passwordEdit_ = MakeMaskedEdit("Pass1", QRect(84, 40, 129, 21), this);
    QLabel* confirmLabel = MakeLabel(texts::kConfirmLabel, "Label16", QRect(16, 74, 64, 17), this);
    confirmEdit_ = MakeMaskedEdit("Pass2", QRect(84, 72, 129, 21), this);
    // Screen readers name each field by its label.
    passwordLabel->setBuddy(passwordEdit_);
    confirmLabel->setBuddy(confirmEdit_);
    setAccessibleName(texts::kPasswordTitle);
    confirmButton_ = ui::makeButton(this, "Button10", texts::kConfirmCaption, QRect(84, 106, 75, 25));

    setTabOrder(passwordEdit_, confirmEdit_);
    setTabOrder(confirmEdit_, confirmButton_);
    setTabOrder(confirmButton_, closeButton_);
    // Opened from the menu, the panel hands the focus to its first field.
    setFocusProxy(passwordEdit_);

    ui::onClick(confirmButton_, this, [this] { changePassword(); });
    connect(closeButton_, &QPushButton::clicked, this, &QWidget::hide);
    hide();
}

void PasswordPanel::changePassword() {
    const QString first = passwordEdit_->text();
    const QString second = confirmEdit_->text();
    if (first.isEmpty() && second.isEmpty()) {
        ui::showMessage(texts::kPasswordMissing);
        return;
    }
    // Exactly as typed: letter case counts and nothing is trimmed.
    if (first != second) {
        ui::showMessage(texts::kPasswordsDiffer);
        return;
    }
    const std::optional<std::string> bytes = text::toGbk(second);
    if (!bytes) {
        ui::showMessage(texts::kPasswordNotStorable);
        return;
    }
    if (bytes->size() > static_cast<std::size_t>(text::kPasswordMaxBytes)) {
        ui::showMessage(texts::PasswordTooLong(text::kPasswordMaxBytes));
        return;
    }

    // Only the digest is stored, and it goes to the engine as a bound value.
    query_.Close();
    query_.SetSQL(db::schema::kUpdatePassword);
    query_.SetParams({text::passwordDigest(*bytes)});
    query_.Open();

    passwordEdit_->clear();
    confirmEdit_->clear();
    hide();
    ui::showMessage(texts::kPasswordChanged);
    view_.reload();
}

}  // namespace maintenance
