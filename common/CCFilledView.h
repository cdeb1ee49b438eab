#pragma once

#include <QColor>
#include <QPalette>
#include <QRect>
#include <QWidget>

// Plain views painted in one colour: separators, bars and the parts of a progress bar.

// Paints the whole background of `view` in `colour`.
inline void fillBackground(QWidget* view, const QColor& colour) {
    QPalette colours = view->palette();
    colours.setColor(QPalette::Window, colour);
    view->setPalette(colours);
    view->setAutoFillBackground(true);
}

// A shown child of `parent` in `colour`, at the default place until its owner lays it out.
inline QWidget* makeFilledView(QWidget* parent, const QColor& colour) {
    auto* view = new QWidget(parent);
    fillBackground(view, colour);
    view->show();
    return view;
}

// A shown child of `parent` in `colour` at `frame`.
inline QWidget* makeFilledView(QWidget* parent, const QColor& colour, const QRect& frame) {
    auto* view = new QWidget(parent);
    fillBackground(view, colour);
    view->setGeometry(frame);
    view->show();
    return view;
}
