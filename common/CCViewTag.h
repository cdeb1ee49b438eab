#pragma once

class QWidget;

// Integer tags on widgets: the screens find the parts of a composed view by tag.
class CCViewTag {
public:
    static void setTag(QWidget* view, int tag);

    // 0 for a view without a tag.
    static int tag(const QWidget* view);

    // The view itself when it has the tag, else its first descendant with it (depth first, in
    // child order); none when no view has it.
    static QWidget* viewWithTag(QWidget* root, int tag);
};
