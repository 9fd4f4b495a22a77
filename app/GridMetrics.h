#pragma once

#include <QRect>

class QFontMetrics;

// The sizes the grid and its parts (the cells, the indicator column and the
// footer) are laid out by, all taken from the grid's font in one place, so
// that a row, a footer cell and the text in them always agree.
struct GridMetrics {
    // The height of every row: the title row, each data row and the footer.
    int rowHeight = 18;
    // The line box of the grid's text: how far it reaches above the baseline,
    // and its whole height.
    int lineAbove = 14;
    int lineHeight = 14;
    // The font's own ascent and height, which place the text on that baseline.
    int ascent = 11;
    int fontHeight = 14;
    // The indicator column keeps its width whatever the font.
    int indicatorWidth = 11;

    static GridMetrics of(const QFontMetrics &font);

    // Where the text of `cell` is drawn: one line, its line box centred in
    // the cell.
    QRect textLine(const QRect &cell) const;
};
