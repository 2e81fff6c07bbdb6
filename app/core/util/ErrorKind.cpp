#include "app/core/util/ErrorKind.h"

#include <cstdlib>
#include <memory>

#if __has_include(<cxxabi.h>)
#include <cxxabi.h>
#define QX_HAVE_CXXABI 1
#endif

namespace qx {

namespace {

// "qx::detail::Foo" -> "Foo"; the namespaces of template arguments stay.
std::string withoutNamespaces(std::string name) {
    for (const char* prefix : {"class ", "struct "})
        if (name.rfind(prefix, 0) == 0) name.erase(0, std::char_traits<char>::length(prefix));
    int depth = 0;
    std::size_t cut = 0;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (c == '<') ++depth;
        if (c == '>') --depth;
        if (depth == 0 && c == ':' && i + 1 < name.size() && name[i + 1] == ':') cut = i + 2;
    }
    return name.substr(cut);
}

std::string readable(const std::type_info& type) {
#ifdef QX_HAVE_CXXABI
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> plain(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
    if (status == 0 && plain) return withoutNamespaces(plain.get());
#endif
    return withoutNamespaces(type.name());
}

}  // namespace

std::string errorKindName(const std::exception& error) { return readable(typeid(error)); }

std::string currentErrorKindName() {
#ifdef QX_HAVE_CXXABI
    if (const std::type_info* type = abi::__cxa_current_exception_type()) return readable(*type);
#endif
    return "exception";
}

}  // namespace qx
