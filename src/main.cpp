// The program's entry point. Everything happens in GameMain, which tests can run in-process
// on the headless host.
#include "game.h"

int main(int argc, char* argv[])
{
    GameCommandLine(argc, argv);
    return GameMain();
}
