#pragma once
// How a program writes its text, so that a runner on Windows can decode it to
// UTF-8. Elsewhere programs write the locale's UTF-8 and this is not read.

namespace qx {

enum class OutputCodePage {
    ansi,     // the system's ANSI code page: a program's narrow text (the default)
    console,  // the console's code page: the system's console tools (schtasks, reg)
              // write in it when their output is a pipe
    utf8,     // UTF-8 whatever the system says
};

}  // namespace qx
