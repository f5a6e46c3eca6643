// brinsql: the reference administration tool for VOR repositories.
#include "cli/cli.h"

int main(int argc, char** argv) { return brinsql::tool::main_cli(argc, argv); }
