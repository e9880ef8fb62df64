/*
 * Passes the command line to the shell and returns its result as the exit status.
 */
#include "shell/app.h"

int main(int argc, char** argv) { return tindlewick::shell::run(argc, argv); }
