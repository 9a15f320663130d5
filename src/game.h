// The program's start-up and its client window: connects to the window system, builds the main
// window and the Targetting box, runs the message loop and routes every client message.
#pragma once

#include "header.h"

// Hands the platform the command line main was given, before GameMain: the map file it may name
// is loaded at start; --help and --version, or an option that is not known, end the process.
void GameCommandLine(int argc, char* argv[]);

// Start-up up to the message loop: connects to the window system and creates the main window,
// whose creation runs the one-time initialisation, sizes it to a CLIENT_WIDTH x CLIENT_HEIGHT
// client, places the Targetting box beside it, restores the last run's zoom and loads the map
// named at start or kept from an unclean end. Ends the process with code 1 and a line on
// standard error when the main window cannot be set up. Main thread, once before GameEnd.
void GameStart();
// Shutdown after the message loop: the pictures, the targeting's presentation spaces, the main
// window, the message queue and the connection, in that order.
void GameEnd();
// Runs the whole program: GameStart, the message loop until the frame is closed, and GameEnd.
// Returns 0 after a normal close.
int GameMain();

// The client window procedure: the one-time initialisation on WM_CREATE, map painting, menu
// commands, mouse button 1 by input mode, and the question about unsaved edits before a close
// (WM_CLOSE) goes on and when the desktop's session is saved (WM_SAVEAPPLICATION, answered TRUE
// when the person cancelled, so that the session does not end). Returns 0 for what else it
// handles, else the default.
MRESULT WinProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
