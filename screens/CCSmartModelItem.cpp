/*
 * Turns a press and release on a tile into one signal carrying the section and index last given to
 * setPlace, with a lazily made picture label kept at the tile's full size.
 */
#include "screens/CCSmartModelItem.h"

#include <QLabel>
#include <QMouseEvent>

CCSmartModelItem::CCSmartModelItem(QWidget* parent) : QWidget(parent) {}

QLabel* CCSmartModelItem::iconImage() {
    if (!m_iconImage) {
        m_iconImage = new QLabel(this);
        m_iconImage->setScaledContents(true);
        m_iconImage->setGeometry(rect());
        // The label covers the whole tile, so mouse events are let through to the tile, which does
        // the click tracking.
        m_iconImage->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_iconImage->show();
    }
    return m_iconImage;
}

void CCSmartModelItem::setPlace(int section, int index) {
    m_section = section;
    m_index = index;
}

void CCSmartModelItem::mousePressEvent(QMouseEvent* event) {
    if (!m_clicks.press(event))
        QWidget::mousePressEvent(event);
}

void CCSmartModelItem::mouseReleaseEvent(QMouseEvent* event) {
    const CCClickRecognizer::Release release = m_clicks.release(event, this);
    if (release == CCClickRecognizer::Release::OtherButton)
        return QWidget::mouseReleaseEvent(event);
    if (release == CCClickRecognizer::Release::Click)
        emit clicked(m_section, m_index);
}

void CCSmartModelItem::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Until iconImage() is first called there is no label to resize.
    if (m_iconImage)
        m_iconImage->setGeometry(rect());
}
