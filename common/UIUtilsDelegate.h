#pragma once

// A screen that the navigation bar of UIUtils can send back.
class UIUtilsDelegate {
public:
    virtual ~UIUtilsDelegate() = default;

    // The navigation bar was clicked.
    virtual void back() = 0;
};
