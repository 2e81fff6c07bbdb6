#!/usr/bin/env python3
"""scripts/check-sources on small trees: each construct the Visual Studio
compiler refuses is found in every folder it compiles and nowhere else, the
look-alikes of standard C++ (text in strings, braced lists in parentheses,
digit separators) are left alone, and the rooms' include rule holds."""
import os
import subprocess
import sys
import tempfile
import unittest
from importlib.machinery import SourceFileLoader
from importlib.util import module_from_spec, spec_from_loader

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "check-sources")

# (rule, a source line that breaks it)
REFUSED = [
    ("builtin", "bool o = __builtin_sub_overflow(a, b, &c);"),
    ("builtin", "#if __has_builtin(__builtin_expect)\n#endif"),
    ("builtin", "int v = __atomic_load_n(&x, 0);"),
    ("attribute", "int f() __attribute__((pure));"),
    ("attribute", "struct __attribute__((packed)) S { int a; };"),
    ("extension", "long long x = __extension__ 1LL;"),
    ("typeof", "typeof(a) b = a;"),
    ("typeof", "__typeof__(a) b = a;"),
    ("int128", "unsigned __int128 wide = 0;"),
    ("int128", "__uint128_t wide = 0;"),
    ("auto-type", "__auto_type x = 1;"),
    ("asm", "__asm__(\"nop\");"),
    ("asm", "asm volatile(\"\" ::: \"memory\");"),
    ("thread-local", "static __thread int n;"),
    ("restrict", "void f(int* __restrict__ p);"),
    ("pretty-function", "log(__PRETTY_FUNCTION__);"),
    ("alloca", "char* p = static_cast<char*>(alloca(n));"),
    ("elvis", "int x = a ?: b;"),
    ("case-range", "switch (c) { case 'a' ... 'z': break; }"),
    ("computed-goto", "goto *where;"),
    ("statement-expression", "int x = ({ int y = f(); y * 2; });"),
    ("statement-expression", "auto m = std::max(({ g(); 1; }), 2);"),
    ("vla", "void f(int n) { char buf[n]; }"),
    ("vla", "void f(std::size_t size) { std::uint8_t out[size + 1]; }"),
    ("posix-type", "ssize_t n = read();"),
    ("posix-type", "pid_t child = 0;"),
    ("posix-function", "setenv(\"A\", \"b\", 1);"),
    ("posix-function", "::unsetenv(\"A\");"),
    ("posix-function", "localtime_r(&t, &tm);"),
    ("posix-function", "if (strcasecmp(a, b) == 0) return;"),
    ("pragma", "#pragma GCC diagnostic ignored \"-Wpedantic\""),
    ("pragma", "#pragma clang diagnostic push"),
    ("directive", "#warning not yet"),
    ("directive", "#include_next <string.h>"),
    ("posix-header", "#include <unistd.h>"),
    ("posix-header", "#include <sys/socket.h>"),
    ("posix-header", "#include <netinet/in.h>"),
    ("posix-header", "#  include <pthread.h>"),
    ("gnu-header", "#include <cxxabi.h>"),
    ("gnu-header", "#include <execinfo.h>"),
    ("posix-header", "#include <bits/stdc++.h>"),
]

# Standard C++ that looks like the above.
ACCEPTED = [
    'const char* js = "if(typeof window.fetch===\'function\'){}";',
    'const char* js = R"JS(typeof x; __builtin_y; ({ a; }))JS";',
    'const char* s = R"(a "quoted" typeof)";',
    "// typeof and __builtin_expect in a comment\nint a = 1;",
    "/* __attribute__((packed)) */ int b = 2;",
    "const long big = 1'000'000; char c = 'x'; wchar_t w = L'\\'';",
    "f({1, 2, 3});",
    "g({[] { return 1; }, [] { return 2; }});",
    "h(std::vector<int>({1, 2}));",
    "auto v = c ? ::f() : g();",
    "int r = a ? b : c;",
    "char buf[kSize]; unsigned char key[crypto_box_KEYBYTES]; wchar_t path[MAX_PATH];",
    "std::vector<int> v(n); return items[i];",
    "delete[] p; x = y[n];",
    "#include <sys/stat.h>\n#include <sys/types.h>\n#include <cstdint>",
    "[[nodiscard]] int f(); [[maybe_unused]] int g;",
    "thread_local int t = 0; auto y = decltype(x){};",
    "int mode_count = 0; void tunsetenv(); obj.setenv(1); p->fork();",
    "#pragma once\n#pragma comment(lib, \"user32\")\n#pragma warning(disable : 4996)",
    "const char* e = \"a\\\"b __int128 \\\\\"; int after = 0;",
]

PORTABLE_FOLDERS = ["app/core", "base/async", "platform/win/desktop", "platform/ports", "platform/qt",
                    "runner/common", "runner/win"]
LINUX_FOLDERS = ["platform/linux/store", "runner/linux", "tests/core", "sim/fakes"]


# The script has no .py ending: loaded by its path.
_loader = SourceFileLoader("check_sources", SCRIPT)
checker = module_from_spec(spec_from_loader("check_sources", _loader))
_loader.exec_module(checker)


def findings(path, text):
    return [(f[1], f[2]) for f in checker.check_text(path, text) if not checker.allowed(f)]


def run(root, files=None):
    p = subprocess.run([sys.executable, SCRIPT, "--root", root] + (files or []), capture_output=True, text=True)
    return p.returncode, p.stdout


class CheckSources(unittest.TestCase):
    def tree(self, files):
        d = tempfile.TemporaryDirectory()
        self.addCleanup(d.cleanup)
        for path, text in files.items():
            full = os.path.join(d.name, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w", encoding="utf-8") as f:
                f.write(text + "\n")
        return d.name

    def test_each_refused_construct_is_found_by_its_rule(self):
        for rule, line in REFUSED:
            with self.subTest(line=line):
                self.assertIn((2, rule), findings("app/core/x.cpp", "int before = 0;\n" + line))

    def test_standard_look_alikes_pass(self):
        for line in ACCEPTED:
            with self.subTest(line=line):
                self.assertEqual(findings("app/core/x.cpp", line), [])

    def test_a_builtin_is_found_in_every_folder_the_windows_build_compiles_and_only_there(self):
        builtin = "int f(long a, long b, long* c) { return __builtin_sub_overflow(a, b, c); }"
        for folder in PORTABLE_FOLDERS:
            with self.subTest(folder=folder):
                rc, out = run(self.tree({f"{folder}/Thing.h": builtin, "base/Clean.h": "int ok();"}))
                self.assertEqual(rc, 1, out)
                self.assertIn(f"{folder}/Thing.h:1: compiler builtin", out)
        for folder in LINUX_FOLDERS:
            with self.subTest(folder=folder):
                rc, out = run(self.tree({f"{folder}/Thing.cpp": builtin + "\n#include <unistd.h>"}))
                self.assertEqual(rc, 0, out)

    def test_platform_and_base_include_no_room_above_them(self):
        cases = [
            ("platform/win/desktop/A.cpp", '#include "app/core/desktop/StoredTask.h"', 1),
            ("platform/linux/A.cpp", '#include "app/core/x.h"', 1),
            ("platform/ports/A.h", '#include "runner/common/x.h"', 1),
            ("base/async/A.h", '#include "platform/ports/Clock.h"', 1),
            ("base/async/A.h", '#include "app/core/x.h"', 1),
            ("platform/win/desktop/A.cpp", '#include "platform/ports/StoredTask.h"\n#include "base/async/Task.h"', 0),
            ("app/core/A.cpp", '#include "platform/ports/x.h"\n#include "app/core/y.h"', 0),
            ("platform/ports/A.h", "// not an include: app/core/x.h\n#include <app/x.h>", 0),
        ]
        for path, text, found in cases:
            with self.subTest(path=path, text=text):
                self.assertEqual([rule for _, rule in findings(path, text)], ["layer"] * found)

    def test_the_tree_as_it_stands_passes(self):
        rc, out = run(os.path.join(os.path.dirname(SCRIPT), ".."))
        self.assertEqual(rc, 0, out)


if __name__ == "__main__":
    unittest.main()
