#pragma once

// Interrupt, terminate and hang-up (Ctrl-C, Ctrl-Break and closing the
// console on Windows) raise the stop flag: the transfer ends at its next
// read poll with "User Stop!" and the port is closed as after every job.
void StopOnSignals();
