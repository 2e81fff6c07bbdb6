// Rendering cost of the tunnel configuration texts (written on the UI loop
// just before every tunnel start).
#include "app/core/tunnel/EngineConfigs.h"
#include "app/core/tunnel/WgPeer.h"
#include "app/core/tunnel/WgPeerCheck.h"

#include <benchmark/benchmark.h>

namespace {

const qx::WgPeer kPeer{"cGVlcnByaXZhdGVrZXlwZWVycHJpdmF0ZWtleTAwMDA=", "10.8.0.7/32", "10.8.0.1",
                       "c2VydmVycHVibGlja2V5c2VydmVycHVibGlja2V5MDA=", "vpn.example.net:51820", "", ""};
const qx::EngineConfigs::Probe kProbe{39123, "qxabc", "0123456789abcdefghijklmn", "probe.example"};
const std::string kTun = "quorvex-abc123";

void WireGuardText(benchmark::State& s) {
    qx::WgPeer p = kPeer;
    p.obfs = "Jc = 4\nJmin = 40\nJmax = 70\nS1 = 0\nS2 = 0\nH1 = 1\nH2 = 2\nH3 = 3\nH4 = 4";
    for (auto _ : s) benchmark::DoNotOptimize(p.toConfig());
}
BENCHMARK(WireGuardText);

void WireGuardTextWithCheck(benchmark::State& s) {
    for (auto _ : s) {
        benchmark::DoNotOptimize(qx::checkWgPeer(kPeer));
        benchmark::DoNotOptimize(kPeer.toConfig());
    }
}
BENCHMARK(WireGuardTextWithCheck);

void RealityDocument(benchmark::State& s) {
    const std::string link = "vless://0b1c2d3e-4f50-6172-8394-a5b6c7d8e9f0@reality.example.com:443?security=reality"
                             "&pbk=Z84J2IelR9ch3k8VtlVhhs5ycBUlXA7wHBWcBrjqnAw&sni=www.example.org&fp=chrome&sid=6ba85179";
    for (auto _ : s) benchmark::DoNotOptimize(qx::EngineConfigs::reality(link, kTun));
}
BENCHMARK(RealityDocument);

void PerAppDocument(benchmark::State& s) {
    const std::vector<std::string> apps = {"chrome.exe", "Telegram.exe", "Discord.exe", "steam.exe"};
    for (auto _ : s) benchmark::DoNotOptimize(qx::EngineConfigs::perApp(kPeer, apps, kProbe, kTun));
}
BENCHMARK(PerAppDocument);

void GameByRangesDocument(benchmark::State& s) {
    std::vector<std::string> ranges;
    for (int i = 0; i < 40; ++i) ranges.push_back("203.0." + std::to_string(i) + ".0/24");
    for (auto _ : s) benchmark::DoNotOptimize(qx::EngineConfigs::gameByRanges(kPeer, ranges, kProbe, kTun));
}
BENCHMARK(GameByRangesDocument);

void GameByProcessDocument(benchmark::State& s) {
    const std::vector<std::string> ranges = {"203.0.113.0/24", "198.51.100.0/24"};
    const std::vector<std::string> games = {"VALORANT-Win64-Shipping.exe", "RiotClientServices.exe", "cs2.exe"};
    for (auto _ : s)
        benchmark::DoNotOptimize(qx::EngineConfigs::gameByProcess(kPeer, ranges, games, kProbe, kTun));
}
BENCHMARK(GameByProcessDocument);

}  // namespace

BENCHMARK_MAIN();
