/*
 * Hands control to ProgramBlock and returns its result as the exit status.
 */
#include "client/Project1.h"

int main() { return ProgramBlock(); }
