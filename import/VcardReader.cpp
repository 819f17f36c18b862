/*
 * Turns the text of a contact file into rows of fixed columns, one for each finished card. The
 * constructor does all the parsing: folded lines are joined, each line is split into name,
 * parameters and value, and the values fill the card open between BEGIN and END. Reading rows
 * afterwards only walks the stored cards. Backslash escapes stay in a value until its property is
 * known, because a structured value has to be split at its semicolons before they are undone.
 */
#include "import/VcardReader.h"

#include <QRegularExpression>
#include <QStringDecoder>

#include "import/ImportTexts.h"

namespace importing {

namespace {

// The order must match that of header_ in the constructor; kColumns is the number of cells in a
// card.
enum Column { kName, kTel, kMobile, kEmail, kAddress, kPostcode, kQQ, kRemark, kColumns };

struct Property {
    QString name;                  // upper case, without group
    QMap<QString, QString> params; // upper-case keys; TYPE values joined by ","
    QString value;                 // as written (escapes still in it)
};

QString unescapeValue(QStringView value) {
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept as it is.
        if (value.at(i) == QLatin1Char('\\') && i + 1 < value.size()) {
            const QChar c = value.at(++i);
            if (c == QLatin1Char('n') || c == QLatin1Char('N')) out += QLatin1Char('\n');
            else out += c;  // \, \; \\ and anything else stand for themselves
        } else {
            out += value.at(i);
        }
    }
    return out;
}

// Splits a structured value at unescaped semicolons.
QStringList components(const QString& value) {
    QStringList parts;
    QString current;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value.at(i) == QLatin1Char('\\') && i + 1 < value.size()) {
            // The pair is copied whole, so an escaped semicolon does not split: "a\;b;c" gives
            // "a;b" and "c".
            current += value.at(i);
            current += value.at(++i);
        } else if (value.at(i) == QLatin1Char(';')) {
            parts << unescapeValue(current);
            current.clear();
        } else {
            current += value.at(i);
        }
    }
    parts << unescapeValue(current);
    return parts;
}

// Gives bytes, not text, since one character may be spread over several escapes: "=E4=BD=A0" is
// three bytes and a single character in UTF-8. An "=" without a hexadecimal digit next, or with
// fewer than two characters after it, is dropped.
QByteArray quotedPrintable(const QString& value) {
    const QByteArray in = value.toLatin1();
    QByteArray out;
    for (qsizetype i = 0; i < in.size(); ++i) {
        if (in.at(i) == '=' && i + 2 < in.size() + 0 && QByteArray("0123456789ABCDEFabcdef").contains(in.at(i + 1))) {
            out += static_cast<char>(QByteArray(in.mid(i + 1, 2)).toInt(nullptr, 16));
            i += 2;
        } else if (in.at(i) != '=') {
            out += in.at(i);
        }
    }
    return out;
}

// For example "item1.tel;type=cell;type=voice:123" gives the name "TEL", the parameter TYPE as
// "CELL,VOICE" and the value "123".
Property parseLine(const QString& line) {
    Property p;
    // The value begins after the first colon that is not inside a quoted parameter.
    bool quoted = false;
    qsizetype colon = -1;
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line.at(i) == QLatin1Char('"')) quoted = !quoted;
        else if (line.at(i) == QLatin1Char(':') && !quoted) {
            colon = i;
            break;
        }
    }
    // Without a colon the name stays empty, which matches no property, so the caller passes over
    // the line.
    if (colon < 0) return p;
    const QStringList head = line.left(colon).split(QLatin1Char(';'));
    p.name = head.front().section(QLatin1Char('.'), -1).trimmed().toUpper();
    for (qsizetype i = 1; i < head.size(); ++i) {
        const QString& param = head.at(i);
        const qsizetype eq = param.indexOf(QLatin1Char('='));
        // vCard 2.1 writes bare types: TEL;CELL;HOME.
        const QString key = eq < 0 ? QStringLiteral("TYPE") : param.left(eq).trimmed().toUpper();
        QString value = eq < 0 ? param : param.mid(eq + 1);
        value.remove(QLatin1Char('"'));
        QString& joined = p.params[key];
        joined += (joined.isEmpty() ? QString() : QStringLiteral(",")) + value.toUpper();
    }
    p.value = line.mid(colon + 1);
    if (p.params.value(QStringLiteral("ENCODING")) == u"QUOTED-PRINTABLE") {
        const QByteArray bytes = quotedPrintable(p.value);
        const QString charset = p.params.value(QStringLiteral("CHARSET"), QStringLiteral("UTF-8"));
        QStringDecoder decoder(charset.toLatin1().constData());
        // A character set with no decoder is read as UTF-8 rather than losing the value.
        p.value = decoder.isValid() ? decoder.decode(bytes) : QString::fromUtf8(bytes);
    }
    return p;
}

// The physical lines joined where a line is folded: a line beginning with a
// blank continues the one before (3.0, 4.0); a quoted-printable line ending
// in "=" continues on the next (2.1).
QStringList unfold(const QString& text) {
    QStringList lines;
    const QStringList raw = text.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
    bool softBreak = false;
    for (const QString& line : raw) {
        // Tested before the leading blank: after a soft break a blank belongs to the text and must
        // stay, while in the other kind of fold it is only the marker and is removed.
        if (!lines.isEmpty() && softBreak) {
            lines.last().chop(1);
            lines.last() += line;
        } else if (!lines.isEmpty() && (line.startsWith(QLatin1Char(' ')) || line.startsWith(QLatin1Char('\t')))) {
            lines.last() += line.mid(1);
        } else {
            lines << line;
        }
        // Looks at the joined line, not the physical one, because only the first piece names the
        // encoding; a value folded over three lines is thus followed to its end. The encoding is
        // required because other values, such as base64, may also end in "=".
        softBreak = lines.last().endsWith(QLatin1Char('=')) &&
                    lines.last().contains(QLatin1String("QUOTED-PRINTABLE"), Qt::CaseInsensitive);
    }
    return lines;
}

void appendLine(QString& to, const QString& line) {
    if (line.isEmpty()) return;
    if (!to.isEmpty()) to += QLatin1Char('\n');
    to += line;
}

}  // namespace

bool looksLikeVcard(const QByteArray& head) {
    // Works on bytes that read as ASCII, so UTF-16 has to be decoded before the call.
    QByteArray start = head.left(64).trimmed();
    if (start.startsWith("\xEF\xBB\xBF")) start = start.mid(3);
    return start.toUpper().startsWith("BEGIN:VCARD");
}

VcardReader::VcardReader(const QString& text) {
    header_ = {texts::kHeaderName, texts::kHeaderTel, texts::kHeaderMobile, texts::kHeaderEmail,
               texts::kHeaderAddress, texts::kHeaderPostcode, texts::kHeaderQQ, texts::kHeaderRemark};
    QStringList card;
    bool inCard = false;
    QStringList extraNumbers;
    QString formatted;
    QString structured;
    for (const QString& line : unfold(text)) {
        if (line.trimmed().isEmpty()) continue;
        const Property p = parseLine(line);
        if (p.name == u"BEGIN" && p.value.trimmed().toUpper() == u"VCARD") {
            // Everything gathered so far is reset, so a card that never reached its END leaves
            // nothing behind in the next one.
            card = QStringList(kColumns, QString());
            inCard = true;
            extraNumbers.clear();
            formatted.clear();
            structured.clear();
            continue;
        }
        if (!inCard) continue;
        if (p.name == u"END") {
            // Decided only at the end, as FN and N may come in either order; FN wins when it has
            // text. The surplus numbers likewise go in now, below all the notes.
            card[kName] = formatted.isEmpty() ? structured : formatted;
            for (const QString& number : extraNumbers) appendLine(card[kRemark], number);
            cards_.push_back(card);
            inCard = false;
            continue;
        }
        const QString types = p.params.value(QStringLiteral("TYPE"));
        if (p.name == u"FN") {
            formatted = unescapeValue(p.value);
        } else if (p.name == u"N") {
            // Family name, given name: written together, as Chinese names are.
            const QStringList parts = components(p.value);
            // value() gives an empty string for a missing component, so an N with the family name
            // alone is fine.
            structured = parts.value(0) + parts.value(1);
        } else if (p.name == u"TEL") {
            QString number = unescapeValue(p.value);
            if (number.startsWith(QLatin1String("tel:"), Qt::CaseInsensitive)) number = number.mid(4);
            // The types are already in upper case and joined, so "CELL,VOICE" is found as well.
            const bool mobile = types.contains(QLatin1String("CELL"));
            QString& target = card[mobile ? kMobile : kTel];
            // The first number of each sort takes the cell and later ones are kept with their
            // label: a second mobile number ends up as a labelled line in the remark.
            if (target.isEmpty()) target = number;
            else extraNumbers << (mobile ? texts::kHeaderMobile : texts::kHeaderTel) + QLatin1Char(':') + number;
        } else if (p.name == u"EMAIL") {
            const QString mail = unescapeValue(p.value);
            if (card[kEmail].isEmpty()) card[kEmail] = mail;
            else extraNumbers << texts::kHeaderEmail + QLatin1Char(':') + mail;
        } else if (p.name == u"ADR") {
            // PO box; extended; street; locality; region; postal code; country.
            const QStringList parts = components(p.value);
            if (card[kAddress].isEmpty()) {
                // Written from the largest unit to the smallest: ";;Street
                // 5;City;Region;12345;Country" becomes "CountryRegionCityStreet 5", with 12345
                // going to the postcode. Once an address has text, later ones are ignored.
                card[kAddress] = parts.value(6) + parts.value(4) + parts.value(3) + parts.value(2) + parts.value(1) + parts.value(0);
                card[kPostcode] = parts.value(5);
            }
        } else if (p.name == u"NOTE") {
            appendLine(card[kRemark], unescapeValue(p.value));
        } else if (p.name == u"X-QQ") {
            card[kQQ] = unescapeValue(p.value);
        }
    }
    // Only cards closed by END count, so a file that breaks off inside its single card is refused
    // too.
    if (cards_.empty()) throw ImportError(texts::kNoCards);
}

bool VcardReader::next(QStringList& cells) {
    // At the end `cells` is left as the caller passed it.
    if (row_ >= static_cast<qint64>(cards_.size())) return false;
    cells = cards_[static_cast<std::size_t>(row_)];
    ++row_;
    return true;
}

int VcardReader::permille() const {
    // Counts the cards handed out, so 3 of 8 gives 375; the test for none avoids a division by
    // zero.
    return cards_.empty() ? 1000 : static_cast<int>(row_ * 1000 / static_cast<qint64>(cards_.size()));
}

}  // namespace importing
