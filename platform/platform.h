// The platform module: everything this system needs from the operating
// system, behind one wall.
//
//   env.h      platform::Env and platform::File: DOS-style paths resolved
//              without regard to case, files opened with share modes,
//              region locks (open-file-description locks), directory
//              search with DOS wildcards and attribute filters, DOS-style
//              status numbers, clock, sleep and the random generator.
//              Env::install lets a test put a wrapper in front of it.
//   console.h  platform::Console: the 80 by 25 text screen, as ANSI on a
//              terminal and as plain code page 866 lines elsewhere.
//
// Only this folder includes POSIX or Windows headers (env_win32.cpp and
// its neighbours say where Windows differs). Message bases and the robot do
// not use Env directly but the files layer above it (files/files.h).
#pragma once

#include "platform/console.h"
#include "platform/env.h"
