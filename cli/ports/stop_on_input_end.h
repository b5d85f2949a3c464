#pragma once

// Raises the stop flag when standard input ends: how the command line stops
// the job it runs for one of several ports, the same on every system. The
// watch is a thread of its own that lives as long as the process.
void StopOnInputEnd();
