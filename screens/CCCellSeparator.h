#pragma once

#include "common/CCFilledView.h"

#include <cmath>

// The thin line along the top of a list cell: RGB(151,151,151) at alpha 0.1, seen through the
// separator's opacity of 0.84. Its owner lays it out.
inline QWidget* makeCellSeparator(QWidget* cell) {
    static const QColor separator(151, 151, 151, int(std::lround(255 * 0.1 * 0.84)));
    return makeFilledView(cell, separator);
}
