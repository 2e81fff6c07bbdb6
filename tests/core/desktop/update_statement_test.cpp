// The signed statement of a release: its text form read back, every text that
// breaks a rule refused, the signature over its exact bytes, and which keys
// can check one at all.
#include "app/core/desktop/UpdateSignature.h"
#include "app/core/desktop/UpdateStatement.h"

#include <gtest/gtest.h>

using namespace qx;

namespace {

// 64 lower-case hex digits, the length of a SHA-256 in hex, which is the form the parser takes.
const std::string kHashA(64, 'a');
const std::string kHashB = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

UpdateStatement sample() {
    // The second file has spaces in both folder and name and a size of 0. Both are legal and must
    // survive the round trip, which is why the path stands last on its line.
    return {"0.0.40", kHashA, 1234, {{"quorvex_app.exe", kHashB, 10}, {"data/web engine/x y.dat", kHashA, 0}}};
}

}  // namespace

TEST(UpdateStatement, TextFormReadsBack) {
    const UpdateStatement s = sample();
    const std::string text = s.text();
    // The text is pinned byte by byte because the signature covers exactly these bytes: a change
    // in spacing or order would make signatures over the old form fail.
    EXPECT_EQ(text, "quorvex-update 1\nversion 0.0.40\narchive " + kHashA + " 1234\nfile " + kHashB +
                        " 10 quorvex_app.exe\nfile " + kHashA + " 0 data/web engine/x y.dat\n");
    EXPECT_EQ(UpdateStatement::parse(text), s);
}

TEST(UpdateStatement, EveryBrokenRuleIsRefused) {
    // Three valid opening lines. Most cases add one bad file line to them, so the refusal can be
    // put down to that line.
    const std::string head = "quorvex-update 1\nversion 0.0.40\narchive " + kHashA + " 1234\n";
    auto withFile = [&](const std::string& line) { return head + line + "\n"; };
    // Gives the line without its end. withFile adds the newline, and cases that join several lines
    // add their own.
    auto file = [](const std::string& path) { return "file " + kHashB + " 10 " + path; };
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"another format", "quorvex-update 2\nversion 0.0.40\narchive " + kHashA + " 1\n" + file("a") + "\n"},
        {"no files", head},
        {"no last line end", head + file("a")},
        {"windows line ends", "quorvex-update 1\r\nversion 0.0.40\r\narchive " + kHashA + " 1\r\n" + file("a") + "\r\n"},
        {"blank line", head + "\n" + file("a") + "\n"},
        {"version with a space", "quorvex-update 1\nversion 0.0 40\narchive " + kHashA + " 1\n" + file("a") + "\n"},
        {"version line missing", "quorvex-update 1\narchive " + kHashA + " 1\n" + file("a") + "\n" + file("b") + "\n"},
        {"upper-case hash", withFile("file " + std::string(64, 'A') + " 10 a")},
        {"short hash", withFile("file " + kHashB.substr(1) + " 10 a")},
        {"size with a leading zero", withFile("file " + kHashB + " 010 a")},
        {"size beyond the limit", withFile("file " + kHashB + " 9999999999999 a")},
        {"negative size", withFile("file " + kHashB + " -1 a")},
        {"no path", withFile("file " + kHashB + " 10")},
        {"empty path", withFile("file " + kHashB + " 10 ")},
        {"parent folder", withFile(file("../quorvex_app.exe"))},
        {"parent inside", withFile(file("data/../../x"))},
        {"dot piece", withFile(file("data/./x"))},
        {"absolute", withFile(file("/etc/x"))},
        {"empty piece", withFile(file("data//x"))},
        {"folder only", withFile(file("data/"))},
        {"backslash", withFile(file("data\\x"))},
        {"drive", withFile(file("C:x"))},
        {"stream", withFile(file("a.exe:zone"))},
        {"wildcard", withFile(file("a*"))},
        {"control character", withFile(file("a\tb"))},
        {"trailing dot", withFile(file("a."))},
        {"trailing space", withFile(file("data /a"))},
        {"same name in another case", head + file("Quorvex.exe") + "\n" + file("quorvex.EXE") + "\n"},
        {"a file that is also a folder", head + file("data") + "\n" + file("data/x") + "\n"},
        {"a folder that is also a file", head + file("Data/x") + "\n" + file("data") + "\n"},
        {"unknown line", head + file("a") + "\nnotes anything\n"},
    };
    for (const auto& c : cases) {
        std::string why;
        EXPECT_FALSE(UpdateStatement::parse(c.text, &why)) << c.name;
        // A refusal must also give its reason through the second argument. The wording is left
        // open here, only that there is one.
        EXPECT_FALSE(why.empty()) << c.name;
    }
    // The limit is inclusive: a path of kMaxPath characters passes and one more is refused. The
    // passing case also proves that head with one good file line parses, so the refusals above do
    // not come from head itself.
    EXPECT_FALSE(UpdateStatement::parse(head + file(std::string(UpdateStatement::kMaxPath + 1, 'a')) + "\n"));
    EXPECT_TRUE(UpdateStatement::parse(head + file(std::string(UpdateStatement::kMaxPath, 'a')) + "\n"));
}

TEST(UpdateSignature, OnlyTheKeysSignatureOfTheExactBytesVerifies) {
    // Two independent pairs, so a signature or a public key of one can be tried against the other.
    const UpdateKeyPair mine = makeUpdateKeyPair(), theirs = makeUpdateKeyPair();
    const std::string& key = mine.publicKey;
    const std::string text = sample().text();
    const std::string sig = signStatement(text, mine.secretKey);
    ASSERT_FALSE(sig.empty());

    std::string why;
    EXPECT_TRUE(verifyStatement(text, sig, key, &why)) << why;
    std::string changed = text;
    // Offset 5 is the last digit of the version, so 0.0.40 becomes 0.0.41. The text keeps its
    // length and is still a well-formed statement, so the signature is what has to catch it.
    changed[text.find("0.0.40") + 5] = '1';
    EXPECT_FALSE(verifyStatement(changed, sig, key, &why));
    EXPECT_EQ(why, "the signature does not verify");
    // The mismatch is tried from both sides: the right signature under a foreign key, then a
    // foreign signature under the right key.
    EXPECT_FALSE(verifyStatement(text, sig, theirs.publicKey));
    EXPECT_FALSE(verifyStatement(text, signStatement(text, theirs.secretKey), key));
    // Text that cannot be decoded gets a message of its own, apart from a signature that decodes
    // but does not match.
    EXPECT_FALSE(verifyStatement(text, "not base64!", key, &why));
    EXPECT_EQ(why, "the signature is not valid text");
    EXPECT_FALSE(verifyStatement(text, sig, "", &why));
    EXPECT_EQ(why, "no valid update signing key");
}

TEST(UpdateSignature, UsableKeys) {
    // Length alone does not make a key usable. One refused entry decodes to the full length and
    // still fails, because its bytes are no valid point. A pair made from a seed must give a
    // usable key as well.
    const struct {
        std::string key;
        bool usable;
    } cases[] = {
        {"11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=", true},
        {makeUpdateKeyPair("a seed").publicKey, true},
        {"", false},
        {"11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHUR", false},        // 31 bytes
        {"11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=AAAA", false},  // 35 bytes
        {"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=", false},       // not a point a key can be
        {"not a key", false},
    };
    // The key is printed on failure, as the cases carry no names.
    for (const auto& c : cases) EXPECT_EQ(usableUpdateKey(c.key), c.usable) << c.key;
}
