// news: the news subscription robot for FidoNet-technology netmail.
#include "app/program.h"
#include "platform/console.h"

// The robot's arguments are paths and words in code page 866, the control
// file's.
int main(int argc, char** argv) {
  app::runProgram(argc > 0 ? argv[0] : "news", platform::programArguments(argc, argv, false));
}
