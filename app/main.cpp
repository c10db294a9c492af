// news: the news subscription robot for FidoNet-technology netmail.
#include "app/program.h"

int main(int argc, char** argv) { app::runProgram(argc, argv); }
