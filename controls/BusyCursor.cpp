/*
 * Guards share one plain static count; the cursor changes only when it leaves 0 or returns to it.
 */
#include "controls/BusyCursor.h"

#include <QCursor>
#include <QGuiApplication>

int TBusyCursor::s_depth = 0;

TBusyCursor::TBusyCursor()
{
    if (s_depth++ == 0)
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
}

TBusyCursor::~TBusyCursor()
{
    if (--s_depth == 0)
        QGuiApplication::restoreOverrideCursor();
}

bool TBusyCursor::active()
{
    return s_depth > 0;
}
