// A child program for the launcher tests, driven by its first argument:
//   args           prints each further argument's UTF-8 bytes in hex, one per line
//   spew N CODE    writes N bytes to standard output and N/2 to standard error, exits CODE
//   hang           never ends (until killed)
//   parent         starts itself with "hang", prints that child's process id, then hangs
//   crash          ends with an access-violation status
//   record FILE    writes each further argument's UTF-8 to FILE, one per line
//                  (a program the shell starts, whose output nobody reads)
//   split HEX K    writes 64 KiB to standard output that end in the first K bytes
//                  of the letter whose bytes are HEX, waits, then the letter's
//                  rest and a line feed (one read of 64 KiB ends inside it)
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/win/common/Utf16.h"

int wmain(int argc, wchar_t** argv) {
    const std::wstring mode = argc > 1 ? argv[1] : L"";
    if (mode == L"args") {
        for (int i = 2; i < argc; ++i) {
            const std::string utf8 = qx::win::narrow(argv[i]);
            std::string line = "[";
            for (unsigned char c : utf8) {
                char hex[3];
                std::snprintf(hex, sizeof hex, "%02x", c);
                line += hex;
            }
            line += "]\n";
            std::fwrite(line.data(), 1, line.size(), stdout);
        }
        return 0;
    }
    if (mode == L"spew" && argc > 3) {
        const long n = std::wcstol(argv[2], nullptr, 10);
        // The C runtime takes the null device for a terminal and would write byte by byte.
        std::setvbuf(stdout, nullptr, _IOFBF, 65536);
        std::setvbuf(stderr, nullptr, _IOFBF, 65536);
        std::string chunk(4096, 'o');
        std::string errChunk(4096, 'e');
        // Interleaved, so a parent that drains one pipe only would block us.
        for (long done = 0; done < n; done += 4096) {
            const long k = std::min<long>(4096, n - done);
            std::fwrite(chunk.data(), 1, static_cast<std::size_t>(k), stdout);
            std::fwrite(errChunk.data(), 1, static_cast<std::size_t>(k / 2), stderr);
        }
        std::fflush(stdout);
        std::fflush(stderr);
        return static_cast<int>(std::wcstol(argv[3], nullptr, 10));
    }
    if (mode == L"split" && argc > 3) {
        std::string letter;
        const std::string hex = qx::win::narrow(argv[2]);
        for (std::size_t i = 0; i + 1 < hex.size(); i += 2) letter += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
        const std::size_t k = static_cast<std::size_t>(std::wcstol(argv[3], nullptr, 10));
        if (k == 0 || k >= letter.size()) return 2;
        const std::string first = std::string(65536 - k, 'a') + letter.substr(0, k);
        const std::string rest = letter.substr(k) + "\n";
        HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
        DWORD n = 0;
        if (!WriteFile(out, first.data(), static_cast<DWORD>(first.size()), &n, nullptr)) return 3;
        Sleep(300);
        if (!WriteFile(out, rest.data(), static_cast<DWORD>(rest.size()), &n, nullptr)) return 3;
        return 0;
    }
    if (mode == L"record" && argc > 2) {
        std::string text;
        for (int i = 3; i < argc; ++i) text += qx::win::narrow(argv[i]) + "\n";
        // Written under another name and moved into place, so a reader never sees half of it.
        const std::wstring part = std::wstring(argv[2]) + L".part";
        if (FILE* f = _wfopen(part.c_str(), L"wb")) {
            std::fwrite(text.data(), 1, text.size(), f);
            std::fclose(f);
            MoveFileExW(part.c_str(), argv[2], MOVEFILE_REPLACE_EXISTING);
        }
        return 0;
    }
    if (mode == L"parent") {
        wchar_t self[MAX_PATH] = {};
        GetModuleFileNameW(nullptr, self, MAX_PATH);
        std::wstring line = L"\"" + std::wstring(self) + L"\" hang";
        STARTUPINFOW si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        if (!CreateProcessW(self, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi))
            return 3;
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
        std::printf("%lu\n", static_cast<unsigned long>(pi.dwProcessId));
        std::fflush(stdout);
        for (;;) Sleep(1000);
    }
    if (mode == L"hang") {
        for (;;) Sleep(1000);
    }
    if (mode == L"crash") {
        // Ends with an access-violation status without a real fault, so no
        // debugger or crash dialog starts.
        TerminateProcess(GetCurrentProcess(), 0xC0000005u);
    }
    return 2;
}
