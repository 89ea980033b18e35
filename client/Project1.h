// The program's start and end.
//
// `ProgramBlock` starts the application ("KORVANT", the help file "zarnik.hlp" beside the
// program), creates the windows in their fixed order (the main window first), shows the
// loading notice and lets it paint, then runs the message loop, which shows the main window
// (whose showing opens the catalogue). When the loop ends (the main window was closed) the
// notice is hidden, the windows are freed and the program ends. Files are those of the
// current folder.
#pragma once

// Runs the program; returns its exit status.
int ProgramBlock();
