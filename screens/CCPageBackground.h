#pragma once

#include "common/CCImage.h"

#include <QLabel>
#include <QWidget>

// The picture "Home_Background" stretched over the whole of a page, shown. The page keeps it at
// its own size when it is resized.
inline QLabel* makePageBackground(QWidget* page) {
    auto* background = new QLabel(page);
    background->setScaledContents(true);
    background->setPixmap(CCImage::imageNamed("Home_Background").pixmap(page->size(), page->devicePixelRatioF()));
    background->setGeometry(page->rect());
    background->show();
    return background;
}
