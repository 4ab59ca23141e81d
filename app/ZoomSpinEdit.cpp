#include "app/ZoomSpinEdit.h"

#include <QLineEdit>

namespace {

// A whole number, signed or not, that fits an int; nothing else.
bool readWholeNumber(const QString &text, int &value)
{
    bool ok = false;
    value = text.toInt(&ok);
    return ok;
}

} // namespace

TZoomSpinEdit::TZoomSpinEdit(QWidget *parent)
    : QSpinBox(parent)
{
    // Typed text arrives through the field; steps and values set in code
    // arrive as value changes, with the field's own signals held back. The
    // field is left through editingFinished, after the spin box has put the
    // corrected number in place.
    connect(lineEdit(), &QLineEdit::textChanged, this, &TZoomSpinEdit::reportIfChanged);
    connect(this, &QSpinBox::valueChanged, this, &TZoomSpinEdit::reportIfChanged);
    connect(this, &QAbstractSpinBox::editingFinished, this, &TZoomSpinEdit::reportIfChanged);
}

int TZoomSpinEdit::typedValue() const
{
    int value = 0;
    return readWholeNumber(lineEdit()->text(), value) ? value : minimum();
}

// Digits with an optional leading sign, or nothing: whatever can become a
// whole number is accepted as it stands, so the spin box neither refuses the
// key nor restores the previous value when the field is left.
QValidator::State TZoomSpinEdit::validate(QString &input, int &) const
{
    for (qsizetype i = 0; i < input.size(); ++i) {
        const QChar c = input.at(i);
        if (!c.isDigit() && !(i == 0 && (c == u'-' || c == u'+')))
            return QValidator::Invalid;
    }
    return QValidator::Acceptable;
}

// The spin box keeps its value within the range by itself; the nearer
// limit is where a number typed outside it ends up.
int TZoomSpinEdit::valueFromText(const QString &text) const
{
    int value = 0;
    return readWholeNumber(text, value) ? value : minimum();
}

void TZoomSpinEdit::reportIfChanged()
{
    const QString text = lineEdit()->text();
    if (text == m_reported)
        return;
    m_reported = text;
    emit changed();
}
