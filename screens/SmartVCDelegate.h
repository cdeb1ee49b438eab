#pragma once

// What the smart-mode page tells after it switched smart mode.
class SmartVCDelegate {
public:
    virtual ~SmartVCDelegate() = default;

    // `open` is the new state (true for on).
    virtual void smartVCSmartModelSwitch(bool open) = 0;
};
