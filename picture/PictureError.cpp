#include "picture/PictureError.h"

namespace {

// Texts of the operating system lose their trailing blanks, line breaks and
// full stops before they go into a message.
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

} // namespace

QString fileErrorMessage(const char *what, const QString &fileName, const QString &systemText)
{
    return QStringLiteral("%1 \"%2\". %3")
        .arg(QLatin1String(what), fileName, trimSystemText(systemText));
}
