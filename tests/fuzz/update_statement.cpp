// The signed statement of a release and tar's listing held against it: any
// text is a statement or nothing; a statement reads back from its own text,
// names only safe relative paths, and accepts a listing of exactly its files.
// The second field is a listing, which never crashes the check.
#include "tests/fuzz/FuzzSupport.h"

#include "app/core/desktop/UpdateStaging.h"
#include "app/core/desktop/UpdateStatement.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto parts = qx::fuzz::fields(qx::fuzz::asText(data, size), 2);
    std::string why;
    const auto s = qx::UpdateStatement::parse(parts[0], &why);
    if (!s) {
        QX_FUZZ_CHECK(!why.empty());
        return 0;
    }
    QX_FUZZ_CHECK(s->text() == parts[0]);
    QX_FUZZ_CHECK(qx::UpdateStatement::parse(s->text()) == s);
    QX_FUZZ_CHECK(!s->files.empty());
    std::string listing;
    for (const auto& f : s->files) {
        QX_FUZZ_CHECK(!f.path.empty() && f.path.front() != '/' && f.path.back() != '/');
        QX_FUZZ_CHECK(f.path.find('\\') == std::string::npos && f.path.find(':') == std::string::npos);
        QX_FUZZ_CHECK(("/" + f.path + "/").find("/../") == std::string::npos);
        QX_FUZZ_CHECK(("/" + f.path + "/").find("/./") == std::string::npos);
        listing += f.path + "\n";
    }
    const qx::SignedFiles signedFiles(*s);
    QX_FUZZ_CHECK(!signedFiles.listingProblem(listing));
    (void)signedFiles.listingProblem(parts[1]);
    return 0;
}
