#pragma once
// A contact file (vCard 2.1, 3.0 and 4.0, as phones and address books export
// them) as rows with fixed columns: 姓名 from FN (or N), 电话 and 手机 from the
// TEL lines by their type, 邮箱, 地址 and 邮编 from ADR, QQ from X-QQ, 备注
// from NOTE, with further numbers of a card added to 备注 rather than lost.
// Folded lines, escapes, quoted-printable values and charset parameters are
// understood. The text is decoded as a whole first: contact files are small.
#include <QString>
#include <QStringList>
#include <vector>

#include "import/RowSource.h"

namespace importing {

class VcardReader : public RowSource {
public:
    // `text` is the decoded file. Throws ImportError when it holds no card.
    explicit VcardReader(const QString& text);

    const QStringList& header() const override { return header_; }
    bool next(QStringList& cells) override;
    qint64 rowNumber() const override { return row_; }
    int permille() const override;

private:
    QStringList header_;
    std::vector<QStringList> cards_;
    qint64 row_ = 0;
};

// Whether the bytes start like a contact file.
bool looksLikeVcard(const QByteArray& head);

}  // namespace importing
