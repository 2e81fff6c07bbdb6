// The public IP echo's answer, from any status and body: an address of 1 to 45
// characters, trimmed, valid UTF-8, or nothing.
#include "tests/fuzz/FuzzSupport.h"

#include "app/core/tunnel/HttpGet.h"

#include <QString>

// Fields: status (decimal text), body.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto f = qx::fuzz::fields(qx::fuzz::asText(data, size), 2);
    qx::HttpAnswer a;
    a.ok = true;
    a.status = QByteArray::fromStdString(f[0]).toInt();
    a.body = f[1];
    if (const auto ip = qx::egressFromAnswer(a)) {
        QX_FUZZ_CHECK(a.status == 200);
        const QString q = QString::fromStdString(*ip);
        QX_FUZZ_CHECK(!q.isEmpty() && q.size() <= 45 && q.trimmed() == q && q.toStdString() == *ip);
    }
    return 0;
}
