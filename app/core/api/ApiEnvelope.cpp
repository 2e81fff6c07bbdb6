// The backend's JSON envelope: {success, data, message, code}.
#include "app/core/api/Api.h"
#include "app/core/models/JsonText.h"
#include "app/core/models/ServerListReader.h"

#include <QStringDecoder>

namespace qx {

namespace {

// For `application/json; charset="UTF-8"` this gives UTF-8 without the quotes. The first charset
// parameter wins; the result is empty when there is none.
QByteArray charsetOf(const ApiAnswer& a) {
    const QByteArray ct = a.header("Content-Type");
    for (QByteArray part : ct.split(';')) {
        part = part.trimmed();
        if (part.toLower().startsWith("charset=")) {
            QByteArray cs = part.mid(8).trimmed();
            if (cs.size() >= 2 && cs.startsWith('"') && cs.endsWith('"')) cs = cs.mid(1, cs.size() - 2);
            return cs;
        }
    }
    return {};
}

// JSON is UTF-8 unless the answer names another character set.
std::string decodedBody(const ApiAnswer& a) {
    const QByteArray cs = charsetOf(a);
    if (cs.isEmpty() || cs.compare("utf-8", Qt::CaseInsensitive) == 0 || cs.compare("utf8", Qt::CaseInsensitive) == 0)
        return a.body.toStdString();
    QStringDecoder dec(cs.constData());
    // An unknown character set name is not an error: the bytes are used as they came.
    if (!dec.isValid()) return a.body.toStdString();
    const QString text = dec.decode(a.body);
    return text.toStdString();
}

// trimmed: the raw body without surrounding blanks; withSuccess: its parse is an object with `success`.
bool backendMade(int status, const QByteArray& trimmed, bool withSuccess) {
    // These two plain-text bodies must match exactly after trimming. The status alone proves
    // nothing, so a 401 with an HTML page is not taken for the backend's.
    if (status == 401 && trimmed == "Unauthorized") return true;
    if (status == 403 && trimmed == "Forbidden") return true;
    return withSuccess;
}

// Presence is enough; {"success": false} also marks the answer as the backend's.
bool withSuccess(const nlohmann::json& parsed) { return parsed.is_object() && parsed.contains("success"); }

// What a failed envelope says.
struct Failure {
    // When false, fail ignores the other fields and chooses by status and origin.
    bool object = false;
    std::optional<std::string> message;
    std::string dataCode;
    std::string code;
};

// A body of "Unauthorized" with 401 gives SESSION_EXPIRED; an HTML page with 502 gives the generic
// connection error. For an object, the code inside data wins over the outer one. Being noreturn,
// it lets both parsers end without a return.
[[noreturn]] void fail(const TextLookup& tr, int status, bool fromBackend, const Failure& f) {
    if (!f.object) {
        if (status == 401 && fromBackend)
            throw ApiException(lookupText(tr, "err_session_expired"), 401, "SESSION_EXPIRED", true);
        throw ApiException(lookupText(tr, "err_conn_generic"), status, "", fromBackend);
    }
    throw ApiException(f.message.value_or("Lỗi không xác định"), status, f.dataCode.empty() ? f.code : f.dataCode,
                       fromBackend);
}

// Accepts true and the number 1; the string "true" is a failure.
bool isSuccess(const nlohmann::json& v) {
    if (v.is_boolean()) return v.get<bool>();
    if (v.is_number()) return v.get<double>() == 1.0;
    return false;
}

}  // namespace

bool Api::laPhanHoiBackend(int status, const QByteArray& body) {
    const QByteArray t = body.trimmed();
    const std::string_view text(t.constData(), static_cast<std::size_t>(t.size()));
    return backendMade(status, t, withSuccess(json::parseOutside(text)));
}

Api::Json Api::_parse(const ApiAnswer& answer) const {
    // One parse, under the nesting limit, serves both the envelope and its origin.
    const std::string text = decodedBody(answer);
    const auto j = json::parseOutside(text);
    // The origin check compares the raw body, while the envelope is read from the decoded text.
    const bool fromBackend = backendMade(answer.status, answer.body.trimmed(), withSuccess(j));
    Failure f;
    f.object = j.is_object();
    if (f.object) {
        // The envelope decides, not the HTTP status: a true `success` returns the data even with a
        // 500.
        if (const auto it = j.find("success"); it != j.end() && isSuccess(*it)) {
            const auto d = j.find("data");
            // Success without `data` returns null, so callers check the shape before reading
            // fields.
            return d == j.end() ? Json() : *d;
        }
        if (const Json* m = json::member(j, "message")) f.message = json::textOf(*m);
        if (const Json* d = json::member(j, "data"); d && d->is_object()) f.dataCode = json::memberText(*d, "code");
        f.code = json::memberText(j, "code");
    }
    fail(opt_.tr, answer.status, fromBackend, f);
}

// Must keep the same success and failure rules as _parse; sharing backendMade and fail keeps the
// exceptions alike.
std::vector<ServerModel> Api::_parseServers(const ApiAnswer& answer, bool needAddress, std::string* dataText) const {
    // Large lists skip the tree: the reader takes the envelope and the servers in one pass.
    const std::string text = decodedBody(answer);
    ServerListAnswer r = readServerListAnswer(text, needAddress);
    const bool fromBackend = backendMade(answer.status, answer.body.trimmed(), r.object && r.hasSuccess);
    if (r.object && r.success) {
        // The offsets count within the decoded text, so they must not be applied to answer.body.
        if (dataText) dataText->assign(text, r.dataAt, r.dataLength);
        // Returning a member of a local would copy the whole list without the move.
        return std::move(r.servers);
    }
    Failure f;
    f.object = r.object;
    f.message = std::move(r.message);
    f.dataCode = std::move(r.dataCode);
    f.code = std::move(r.code);
    fail(opt_.tr, answer.status, fromBackend, f);
}

}  // namespace qx
