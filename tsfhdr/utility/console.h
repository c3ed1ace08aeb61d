// The console line printer: all progress text goes through it so that lines printed by the
// main thread and by worker threads never mix.
#pragma once
#include <string>

// Prints the text and a line feed on standard output and flushes, under one process-wide lock.
void consolePrint(const std::string& text);
