// What platform/ lends the layer below it: core/ knows nothing above it,
// so the log and the pool call these through hooks set here.
#ifndef MARIGOLD_PLATFORM_CONNECT_H_
#define MARIGOLD_PLATFORM_CONNECT_H_

// Registers with the log the progress line's room on the console, the
// end-of-run hooks (output files drop their temporaries, the progress line
// goes) and the interrupts (SIGINT, SIGTERM), and gives the pool its
// huge-page hint.  Called once at start by
// the run and by the test set-up; calling it again changes nothing.
void ConnectPlatform();

#endif  // MARIGOLD_PLATFORM_CONNECT_H_
