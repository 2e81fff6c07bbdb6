// The lookups on every view rebuild must not allocate: count operator new around them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "app/core/i18n/Plural.h"
#include "app/core/i18n/Translate.h"
#include "LangGuard.h"

namespace {
// Per thread, so that Qt's own threads cannot disturb the count.
thread_local long tAllocations = 0;
}

void* operator new(std::size_t n) {
    ++tAllocations;
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

TEST(Lookup, HitsDoNotAllocate) {
    LangGuard g("ru");
    const long before = tAllocations;
    std::size_t total = 0;
    for (int i = 0; i < 1000; ++i) {
        total += qx::tr("err_conn_generic").size();
        total += qx::tr("no_such_key").size();
        total += qx::trNForm("locations_count", i).size();
    }
    EXPECT_EQ(tAllocations, before);
    EXPECT_GT(total, 0u);
}
