// The program's entry point. Everything happens in GameMain, which tests can run in-process
// on the headless host.
#include "game.h"

int main()
{
    return GameMain();
}
