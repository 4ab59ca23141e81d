#pragma once

#include <QSpinBox>

// The zoom spin edit: arrows and the Up and Down keys step within its range,
// while the field takes any whole number as typed. changed() reports every
// change of the text, each keystroke included; typedValue() reads the text as the
// handler sees it: a whole number as typed, even one outside the range, and
// anything else (an empty field, a lone sign) as the minimum. When the field
// is left, a number outside the range is brought back to the nearer limit,
// which reports again.
class TZoomSpinEdit : public QSpinBox
{
    Q_OBJECT

public:
    explicit TZoomSpinEdit(QWidget *parent = nullptr);

    int typedValue() const;

signals:
    void changed();

protected:
    QValidator::State validate(QString &input, int &pos) const override;
    int valueFromText(const QString &text) const override;

private:
    void reportIfChanged();

    QString m_reported;
};
