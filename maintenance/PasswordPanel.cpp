#include "PasswordPanel.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <optional>
#include <string>

#include "Dataset.h"
#include "Gbk.h"
#include "Handlers.h"
#include "Messages.h"
#include "PasswordDigest.h"
#include "Schema.h"
#include "Texts.h"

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

PasswordPanel::PasswordPanel(db::Dataset& query, QAbstractButton& refreshdata, QWidget* parent)
    : QFrame(parent), query_(query), refreshdata_(refreshdata) {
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
    Label15 = MakeLabel(QString(), "Label15", QRect(0, 0, 233, 25), this);
    QPalette band = Label15->palette();
    band.setColor(QPalette::Window, band.color(QPalette::Active, QPalette::Highlight));
    Label15->setPalette(band);
    Label15->setAutoFillBackground(true);
    Label17 = MakeLabel(texts::PasswordTitle(), "Label17", QRect(8, 4, 120, 17), this);
    QPalette silver = Label17->palette();
    silver.setColor(QPalette::WindowText, QColor(192, 192, 192));
    Label17->setPalette(silver);
    Button11 = new QPushButton(texts::CloseCaption(), this);
    Button11->setObjectName(QStringLiteral("Button11"));
    Button11->setGeometry(209, 3, 20, 19);

    Label9 = MakeLabel(texts::PasswordLabel(), "Label9", QRect(16, 42, 64, 17), this);
    Pass1 = MakeMaskedEdit("Pass1", QRect(84, 40, 129, 21), this);
    Label16 = MakeLabel(texts::ConfirmLabel(), "Label16", QRect(16, 74, 64, 17), this);
    Pass2 = MakeMaskedEdit("Pass2", QRect(84, 72, 129, 21), this);
    Button10 = new QPushButton(texts::ConfirmCaption(), this);
    Button10->setObjectName(QStringLiteral("Button10"));
    Button10->setGeometry(84, 106, 75, 25);

    setTabOrder(Pass1, Pass2);
    setTabOrder(Pass2, Button10);
    setTabOrder(Button10, Button11);

    services::OnClick(Button10, this, [this] { Button10Click(); });
    services::OnClick(Button11, this, [this] { Button11Click(); });
    hide();
}

void PasswordPanel::N14Click() {
    show();
    raise();
}

void PasswordPanel::Button11Click() { hide(); }

void PasswordPanel::Button10Click() {
    const QString first = Pass1->text();
    const QString second = Pass2->text();
    if (first.isEmpty() && second.isEmpty()) {
        services::ShowMessage(texts::PasswordMissing());
        return;
    }
    // Exactly as typed: letter case counts and nothing is trimmed.
    if (first != second) {
        services::ShowMessage(texts::PasswordsDiffer());
        return;
    }
    const std::optional<std::string> bytes = text::ToGbk(second);
    if (!bytes) {
        services::ShowMessage(texts::PasswordNotStorable());
        return;
    }
    if (bytes->size() > static_cast<std::size_t>(text::kPasswordMaxBytes)) {
        services::ShowMessage(texts::PasswordTooLong(text::kPasswordMaxBytes));
        return;
    }

    // Only the digest is stored, and it goes to the engine as a bound value.
    query_.Close();
    query_.SetSQL(db::schema::kUpdatePassword);
    query_.SetParams({text::PasswordDigest(*bytes)});
    query_.Open();

    Pass1->clear();
    Pass2->clear();
    hide();
    services::ShowMessage(texts::PasswordChanged());
    refreshdata_.click();
}

}  // namespace maintenance
