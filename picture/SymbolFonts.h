#pragma once

#include <QString>
#include <QVector>

// Fonts whose code points stand for symbols rather than letters. They are
// recognised by face name alone: files declare any character set for them.
enum class SymbolFont { None, Symbol, MtExtra, Wingdings, Wingdings2, Wingdings3 };

SymbolFont symbolFontOf(const QString &face);

// Text drawn in a symbol font, as the Unicode symbols its codes stand for.
// A code is a unit in U+0020..U+00FF or the same codes at U+F020..U+F0FF
// (where the fonts keep them for UTF-16 text); other units pass unchanged.
// A symbol outside the Basic Multilingual Plane takes two units: advances
// are per unit, so a zero advance is inserted after its first one.
QString symbolFontText(const QString &text, SymbolFont font, QVector<double> *advances);
