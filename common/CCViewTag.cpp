/*
 * Keeps the tag in a dynamic property of the widget, so a view never tagged reads the same as one
 * tagged 0, and a search for 0 stops at the first such view.
 */
#include "common/CCViewTag.h"

#include <QVariant>
#include <QWidget>

namespace {
const char* const kTagProperty = "ccTag";
}

void CCViewTag::setTag(QWidget* view, int tag) {
    if (view)
        view->setProperty(kTagProperty, tag);
}

int CCViewTag::tag(const QWidget* view) {
    return view ? view->property(kTagProperty).toInt() : 0;
}

QWidget* CCViewTag::viewWithTag(QWidget* root, int tag) {
    if (!root)
        return nullptr;
    if (CCViewTag::tag(root) == tag)
        return root;
    for (QObject* child : root->children()) {
        if (auto* widget = qobject_cast<QWidget*>(child))
            if (QWidget* found = viewWithTag(widget, tag))
                return found;
    }
    return nullptr;
}
