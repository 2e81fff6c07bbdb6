#pragma once
// Resource ids shared by Runner.rc and the code (plain defines: windres reads this too).
#define QX_APP_ICON 101
