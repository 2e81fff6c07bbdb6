#include "runner/win/EngineWindow.h"

#include <iostream>

#include "platform/win/common/Utf16.h"
#include "runner/common/EngineStart.h"

namespace qx::runner {

EngineWindow::EngineWindow(const EngineProject& project, bool startHidden)
    : project_(project), startHidden_(startHidden) {}

EngineWindow::~EngineWindow() { viewController_.reset(); }

bool EngineWindow::AfterCreate() {
    if (!Win32Window::AfterCreate()) return false;
    const RECT frame = ClientArea();
    EngineViewHost host;
    host.embedContent = [this](NativeWindow content) { EmbedContent(static_cast<HWND>(content)); };
    host.showHost = [this] { return ShowHost(); };
    host.reportFatal = [](const std::string& message) {
        MessageBoxW(nullptr, win::widen(message).c_str(), L"Quorvex", MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
    };
    return StartEngineView(DefaultUiEngine(), project_, frame.right - frame.left, frame.bottom - frame.top,
                           startHidden_, host, viewController_, std::cerr);
}

LRESULT EngineWindow::HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept {
    // Plug-ins that watch the host window (the window manager) see messages first.
    if (viewController_) {
        if (const auto result = viewController_->HandleTopLevelWindowProc(
                window, message, static_cast<std::uintptr_t>(wparam), static_cast<std::intptr_t>(lparam))) {
            return static_cast<LRESULT>(*result);
        }
    }
    if (message == WM_FONTCHANGE && viewController_ && viewController_->engine()) {
        viewController_->engine()->ReloadSystemFonts();
    }
    return Win32Window::HandleMessage(window, message, wparam, lparam);
}

void EngineWindow::BeforeDestroy() {
    if (viewController_) {
        // The field is clear before the engine goes, in case it sends messages while dying.
        std::unique_ptr<UiViewController> controller = std::move(viewController_);
        controller.reset();
    }
}

}  // namespace qx::runner
