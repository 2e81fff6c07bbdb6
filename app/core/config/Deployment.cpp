#include "app/core/config/Deployment.h"

#include "platform/ports/Environment.h"

#include <optional>

#ifndef QX_DEVELOPMENT_BUILD
#define QX_DEVELOPMENT_BUILD 0
#endif
// The maker's update key is a setting of the build (CMake QX_UPDATE_PUBKEY),
// never part of the source.
#ifndef QX_UPDATE_PUBKEY_SETTING
#define QX_UPDATE_PUBKEY_SETTING ""
#endif

namespace qx {

bool Deployment::overridesAllowed() { return QX_DEVELOPMENT_BUILD != 0; }

Deployment Deployment::builtIn() {
    Deployment d;
    d.apiHost = "api.quorvex.app";
    d.apiHost2 = "api2.quorvex.net";
    d.geoIpHost = "geo.quorvex.app";
    d.probeHost = "connectivity.quorvex.app";
    d.traceUrl = "https://1.1.1.1/cdn-cgi/trace";
    d.ipEchoHost = "ip.quorvex.app";
    d.flagCdn = "https://cdn.quorvex.app/flags";
    d.webHost = "quorvex.app";
    d.browserHome = "https://www.google.com";
    d.ytDlpUrl = "https://github.com/yt-dlp/yt-dlp/releases/latest/download/yt-dlp.exe";
    d.ffmpegUrl = "https://github.com/BtbN/FFmpeg-Builds/releases/download/latest/ffmpeg-master-latest-win64-gpl.zip";
    // Without a key no update verifies, so none is offered.
    d.updatePublicKey = QX_UPDATE_PUBKEY_SETTING;
    return d;
}

namespace {
void apply(std::string& field, const char* name) {
    if (std::string v = environmentValue(name); !v.empty()) field = std::move(v);
}
std::optional<Deployment>& slot() {
    static std::optional<Deployment> d;
    return d;
}
}  // namespace

Deployment Deployment::fromEnvironment() {
    Deployment d = builtIn();
    if (!overridesAllowed()) return d;
    apply(d.apiHost, "QX_API_HOST");
    apply(d.apiHost2, "QX_API_HOST2");
    apply(d.geoIpHost, "QX_GEOIP_HOST");
    apply(d.probeHost, "QX_PROBE_HOST");
    apply(d.traceUrl, "QX_TRACE_URL");
    apply(d.ipEchoHost, "QX_IPECHO_HOST");
    apply(d.flagCdn, "QX_FLAG_CDN");
    apply(d.webHost, "QX_WEB_HOST");
    apply(d.browserHome, "QX_BROWSER_HOME");
    apply(d.ytDlpUrl, "QX_YTDLP_URL");
    apply(d.ffmpegUrl, "QX_FFMPEG_URL");
    apply(d.extraCaFile, "QX_CA_FILE");
    apply(d.updatePublicKey, "QX_UPDATE_PUBKEY");
    return d;
}

const Deployment& Deployment::current() {
    auto& d = slot();
    if (!d) d = fromEnvironment();
    return *d;
}

void Deployment::setCurrent(const Deployment& d) { slot() = d; }

}  // namespace qx
