#pragma once
// Turns Qt's accessibility on for a test's lifetime, as a screen reader on the bus
// does: events are then sent (to an installed update handler) instead of dropped.
// Qt offers this only through its platform layer.
#include <private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

#include <QAccessible>

namespace qx::test {

class AccessibilityOn {
public:
    AccessibilityOn() {
        if (QPlatformAccessibility* a = platform()) a->setActive(true);
    }
    ~AccessibilityOn() {
        if (QPlatformAccessibility* a = platform()) a->setActive(false);
    }
    AccessibilityOn(const AccessibilityOn&) = delete;
    AccessibilityOn& operator=(const AccessibilityOn&) = delete;

private:
    static QPlatformAccessibility* platform() {
        QPlatformIntegration* pi = QGuiApplicationPrivate::platformIntegration();
        return pi ? pi->accessibility() : nullptr;
    }
};

}  // namespace qx::test
