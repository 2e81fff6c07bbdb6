#pragma once
// What the runner's UI engine hands the application library, as properties of
// the Qt application object it makes before the library's entry runs. Without
// them (the Linux stand-in, tests) the entry makes its own application and window.
namespace qx::engine_host {

// QObject*: the engine's view, a native child window of the runner's host
// window; the application's root view goes inside it.
inline constexpr char kViewProperty[] = "qx_engine_view";
// QStringList: the plug-ins the runner registered, in registration order; the
// application installs its port for exactly these.
inline constexpr char kPluginsProperty[] = "qx_engine_plugins";
// QObject*: where the application object sends an exception that left an event
// handler (an invokable uiError(QString)); the application library installs it.
inline constexpr char kUiErrorSinkProperty[] = "qx_ui_error_sink";

}  // namespace qx::engine_host
