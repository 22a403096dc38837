/*
 * Passes the command line on and returns the application's exit code.
 */
#include "app/startup/application.h"

int main(int argc, char** argv) { return tramelo::app::main(argc, argv); }
