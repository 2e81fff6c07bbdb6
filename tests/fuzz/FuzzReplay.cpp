// Replays a fuzz target's seed corpus and its kept crash inputs through the same
// entry function the fuzzer calls, so every build runs them under ctest.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

std::vector<std::filesystem::path> filesIn(const std::filesystem::path& dir) {
    std::vector<std::filesystem::path> out;
    if (!std::filesystem::is_directory(dir)) return out;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.is_regular_file() && e.path().filename().string().front() != '.') out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

void replay(const std::filesystem::path& file) {
    SCOPED_TRACE(file.string());
    std::ifstream in(file, std::ios::binary);
    ASSERT_TRUE(in) << "cannot read " << file;
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), 0);
}

}  // namespace

TEST(FuzzReplay, SeedCorpus) {
    const auto files = filesIn(QX_FUZZ_CORPUS);
    ASSERT_FALSE(files.empty()) << "no seed corpus in " << QX_FUZZ_CORPUS;
    for (const auto& f : files) replay(f);
}

TEST(FuzzReplay, KeptCrashInputs) {
    for (const auto& f : filesIn(QX_FUZZ_REGRESSIONS)) replay(f);
}

TEST(FuzzReplay, EmptyAndTinyInputs) {
    for (const std::string& s : {std::string(), std::string(1, '\0'), std::string("\x1f\x1f\x1f"), std::string("{")})
        EXPECT_EQ(LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()), 0);
}
