#pragma once

class QWidget;
class ServerLineInfo;

// What the line chooser hands a clicked line to; the chooser never changes the current line itself.
class ChooseServerLineInfoDelegate {
public:
    virtual ~ChooseServerLineInfoDelegate() = default;

    // `chooseVC` is the chooser page that offered the line, or null (a line of the status menu).
    virtual void chooseServerLineInfo(const ServerLineInfo& line, QWidget* chooseVC) = 0;
};
