#pragma once

#include <QObject>
#include <QPointer>

// A controller's delegate. A delegate that is also a QObject is watched: once it is gone, the
// controller has no delegate any more; any other delegate is held as it was given.
template <typename Delegate> class CCDelegatePointer {
public:
    void set(Delegate* delegate) {
        m_delegate = delegate;
        m_object = dynamic_cast<QObject*>(delegate);
        m_isObject = m_object != nullptr;
    }

    Delegate* get() const { return m_isObject && !m_object ? nullptr : m_delegate; }

private:
    Delegate* m_delegate = nullptr;
    QPointer<QObject> m_object;
    bool m_isObject = false;
};
