#pragma once

#include <QIcon>

// The program's own pictures: the five action images (open, save, exit, view, about),
// the reload glyph and the application icon, drawn in code.
enum class TGlyph { Open, Save, Exit, View, About, Reload };

QIcon glyphIcon(TGlyph glyph);
QIcon applicationIcon();
