#pragma once
#include <QDialog>
#include <string>

class QLineEdit;

namespace ui {

// The modal password prompt: one masked line holding at most maxBytes bytes of
// code page 936 text, OK (the default) and Cancel.
class PasswordPrompt : public QDialog {
    Q_OBJECT
public:
    PasswordPrompt(const QString& caption, const QString& label, int maxBytes, QWidget* parent = nullptr);
    // The typed text as code page 936 bytes; the empty text on Cancel, Escape or close.
    std::string ask();
    QLineEdit* input() const { return input_; }

private:
    void keepWithinLimit();

    QLineEdit* input_;
    int maxBytes_;
    QString accepted_;
};

}  // namespace ui
