#pragma once
// Where this build talks to: every built-in host in one place. Each value is a
// compile-time default that an environment variable can replace (local running
// against the simulator, tests), in a development build only: a shipped build
// talks to its own hosts and trusts the system's authorities alone.
#include <string>

namespace qx {

struct Deployment {
    std::string apiHost;        // QX_API_HOST: default backend host ("host" or "host:port")
    std::string apiHost2;       // QX_API_HOST2: second built-in backend host
    std::string geoIpHost;      // QX_GEOIP_HOST: answers GET /v1/ip/geo.json
    std::string probeHost;      // QX_PROBE_HOST: answers 204 on /generate_204
    std::string traceUrl;       // QX_TRACE_URL: the trace text probe
    std::string ipEchoHost;     // QX_IPECHO_HOST: answers the caller's public IP as text
    std::string flagCdn;        // QX_FLAG_CDN: base URL of the flag images
    std::string webHost;        // QX_WEB_HOST: legal pages and the update manifest
    std::string browserHome;    // QX_BROWSER_HOME: browser home page
    // The download tools, each verified against the checksum list its publisher
    // releases beside it (same folder, same release).
    std::string ytDlpUrl;       // QX_YTDLP_URL: yt-dlp.exe of the latest yt-dlp release
    std::string ffmpegUrl;      // QX_FFMPEG_URL: the ffmpeg build's archive
    std::string extraCaFile;    // QX_CA_FILE: PEM file of extra trusted CAs (simulator)
    std::string updatePublicKey;  // QX_UPDATE_PUBKEY: base64 Ed25519 key that signs update statements

    // The built-in defaults, ignoring the environment.
    static Deployment builtIn();
    // Whether this build honours the QX_* variables (configured with QX_DEVELOPMENT).
    static bool overridesAllowed();
    // builtIn() with every QX_* variable that is set and not empty applied; in a
    // build that allows no overrides, builtIn() itself.
    static Deployment fromEnvironment();
    // The process-wide value, read from the environment once.
    static const Deployment& current();
    // Replaces the process-wide value (tests).
    static void setCurrent(const Deployment& d);
};

}  // namespace qx
