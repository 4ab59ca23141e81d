#pragma once

#include <QString>

#include <stdexcept>

// A failure of reading or writing a picture, carrying the text the user reads.
class EPictureError : public std::runtime_error
{
public:
    explicit EPictureError(const QString &message)
        : std::runtime_error(message.toStdString())
    {
    }
};

// "Cannot open file "%s". %s" and the like: the file's full path and the
// system's reason for the last failed call on it.
QString fileErrorMessage(const char *what, const QString &fileName, const QString &systemText);
