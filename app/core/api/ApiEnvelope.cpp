// The backend's JSON envelope: {success, data, message, code}.
#include "app/core/api/Api.h"
#include "app/core/models/JsonText.h"

#include <QStringDecoder>

namespace qx {

namespace {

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
    if (!dec.isValid()) return a.body.toStdString();
    const QString text = dec.decode(a.body);
    return text.toStdString();
}

// trimmed: the raw body without surrounding blanks; parsed: the guarded parse of it.
bool backendMade(int status, const QByteArray& trimmed, const nlohmann::json& parsed) {
    if (status == 401 && trimmed == "Unauthorized") return true;
    if (status == 403 && trimmed == "Forbidden") return true;
    return parsed.is_object() && parsed.contains("success");
}

bool isSuccess(const nlohmann::json& v) {
    if (v.is_boolean()) return v.get<bool>();
    if (v.is_number()) return v.get<double>() == 1.0;
    return false;
}

}  // namespace

bool Api::laPhanHoiBackend(int status, const QByteArray& body) {
    const QByteArray t = body.trimmed();
    const std::string_view text(t.constData(), static_cast<std::size_t>(t.size()));
    return backendMade(status, t, json::parseOutside(text));
}

Api::Json Api::_parse(const ApiAnswer& answer) const {
    // One parse, under the nesting limit, serves both the envelope and its origin.
    const std::string text = decodedBody(answer);
    const auto j = json::parseOutside(text);
    const bool fromBackend = backendMade(answer.status, answer.body.trimmed(), j);
    if (!j.is_object()) {
        if (answer.status == 401 && fromBackend)
            throw ApiException(lookupText(opt_.tr, "err_session_expired"), 401, "SESSION_EXPIRED", true);
        throw ApiException(lookupText(opt_.tr, "err_conn_generic"), answer.status, "", fromBackend);
    }
    if (const auto it = j.find("success"); it != j.end() && isSuccess(*it)) {
        const auto d = j.find("data");
        return d == j.end() ? Json() : *d;
    }
    std::string message = "Lỗi không xác định";
    if (const Json* m = json::member(j, "message")) message = json::textOf(*m);
    std::string code;
    if (const Json* d = json::member(j, "data"); d && d->is_object()) code = json::memberText(*d, "code");
    if (code.empty()) code = json::memberText(j, "code");
    throw ApiException(message, answer.status, code, fromBackend);
}

}  // namespace qx
