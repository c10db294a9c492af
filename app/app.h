// The news robot: the program `news` and everything it is made of.
//
//   program.h               identity (title, version), run mode, control-file
//                           name and the start of a run (runProgram)
//   report.h                console messages that also reach the log, the
//                           end of every run (terminateRun), cp866()
//   activity_log.h          the optional log file and the clock texts
//   control_file.h          the control file: ControlSettings, ownAddresses,
//                           findKeyword, parseAddressText
//   news_poster.h           the /NEWS mode
//   subscription_tracker.h  the /TRACK mode
//
// The robot is single-threaded and runs one mode per start. Every failure
// that stops a run shows its message in colour 12 and ends in terminateRun,
// which closes the log and exits with 0 (the mode ran to its end) or 1.
// Settings are filled once by readControlFile and never change afterwards.
#pragma once

#include "app/activity_log.h"
#include "app/control_file.h"
#include "app/news_poster.h"
#include "app/program.h"
#include "app/report.h"
#include "app/subscription_tracker.h"
