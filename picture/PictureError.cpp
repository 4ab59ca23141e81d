#include "PictureError.h"

QString trimSystemText(QString text)
{
    while (!text.isEmpty()) {
        const QChar c = text.back();
        if (c != u' ' && c != u'\t' && c != u'\r' && c != u'\n' && c != u'.')
            break;
        text.chop(1);
    }
    return text;
}

QString fileErrorMessage(const char *what, const QString &fileName, const QString &systemText)
{
    return QStringLiteral("%1 \"%2\". %3")
        .arg(QLatin1String(what), fileName, trimSystemText(systemText));
}
