#pragma once
// Haptic feedback requests of the UI: a selection click before a tappable row or
// bar item acts, a medium impact for the power button. Windows desktops have no
// haptic device, so the default is a no-op; tests install a recording fake.
namespace qx {

class Haptics {
public:
    virtual ~Haptics() = default;
    virtual void selectionClick() = 0;
    virtual void mediumImpact() = 0;

    // The process-wide instance (the no-op unless replaced).
    static Haptics& instance();
    static void setInstance(Haptics* haptics);  // nullptr restores the no-op
};

class NoHaptics final : public Haptics {
public:
    void selectionClick() override {}
    void mediumImpact() override {}
};

}  // namespace qx
