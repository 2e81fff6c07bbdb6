# What every Windows build compiles with, whichever toolchain: the wide API,
# no min/max macros, Windows 10 as the oldest system the headers target.
add_compile_definitions(UNICODE _UNICODE NOMINMAX _WIN32_WINNT=0x0A00 WINVER=0x0A00)
enable_language(RC)
