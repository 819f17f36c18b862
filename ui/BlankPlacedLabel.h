#pragma once
// Labels of the form whose blanks place parts of their text beside other
// controls.
#include <QLabel>
#include <QEvent>
#include <QFontInfo>
#include <QFontMetrics>
#include <QList>
#include <QPainter>

namespace ui {

// A label that keeps the size of its text when the window's font reaches it
// later (the panel is built before the main window sets its font).
class AutoSizeLabel : public QLabel {
public:
    AutoSizeLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
        setTextFormat(Qt::PlainText);
    }
    virtual void fit() { adjustSize(); }

protected:
    void changeEvent(QEvent* event) override {
        QLabel::changeEvent(event);
        if (event->type() == QEvent::FontChange) fit();
    }
};

// A label whose runs of blanks place its later parts beside the fields
// (Label8, Label3, Label19). The runs were measured in a font whose blank is
// half as wide as a Chinese character; each part is drawn where those blanks
// put it, so it lands beside its field whatever font the desktop substitutes.
// The text itself stays as it is.
class BlankPlacedLabel : public AutoSizeLabel {
public:
    using AutoSizeLabel::AutoSizeLabel;

    void fit() override { resize(sizeHint()); }

    QSize sizeHint() const override {
        const QFontMetrics fm(font());
        const auto laidOut = parts();
        if (laidOut.isEmpty()) return QLabel::sizeHint();
        const Part& last = laidOut.back();
        return QSize(last.x + fm.horizontalAdvance(last.text) + 1, fm.height());
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(palette().color(foregroundRole()));
        const int baseline = QFontMetrics(font()).ascent();
        for (const Part& part : parts()) painter.drawText(part.x, baseline, part.text);
    }

private:
    struct Part {
        int x;
        QString text;
    };

    // The text between blank runs, each at the place the characters before it
    // take: a Chinese character the font's pixel size, any other half of it.
    QList<Part> parts() const {
        const int px = QFontInfo(font()).pixelSize();
        QList<Part> laidOut;
        int x = 0;
        const QString all = text();
        for (qsizetype i = 0; i < all.size();) {
            if (all[i] == QLatin1Char(' ')) {
                x += (px + 1) / 2;
                ++i;
                continue;
            }
            qsizetype end = i;
            while (end < all.size() && all[end] != QLatin1Char(' ')) ++end;
            const QString piece = all.mid(i, end - i);
            laidOut.append({x, piece});
            for (const QChar c : piece) x += c.unicode() < 0x80 ? (px + 1) / 2 : px;
            i = end;
        }
        return laidOut;
    }
};

}  // namespace ui
