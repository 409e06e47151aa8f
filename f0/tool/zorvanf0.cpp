// The f0 tool: estimates the fundamental frequency of every spectrum of a binary
// spectrum file (see `zorvanf0 -h`).
#include "f0/F0.h"

int main(int argc, char** argv) { return ZorvanF0::run_tool(argc, argv); }
