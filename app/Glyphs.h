#pragma once

#include <QIcon>

// The program's own pictures: the five action images (in image-list order),
// the reload glyph and the application icon, drawn in code.
enum class TGlyph { Open, Save, Exit, View, About, Reload };

QIcon glyphIcon(TGlyph glyph);
QIcon applicationIcon();
