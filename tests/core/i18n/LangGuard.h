#pragma once
#include <string>

#include "app/core/i18n/Languages.h"

// Sets gLang for one test and restores the previous language afterwards.
class LangGuard {
public:
    explicit LangGuard(std::string_view code) : _saved(qx::gLang()) { qx::setGLang(code); }
    ~LangGuard() { qx::setGLang(_saved); }
    LangGuard(const LangGuard&) = delete;
    LangGuard& operator=(const LangGuard&) = delete;

private:
    std::string _saved;
};
