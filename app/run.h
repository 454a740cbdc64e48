// The program run: the driver that calls every module in a fixed order.
#ifndef MARIGOLD_APP_RUN_H_
#define MARIGOLD_APP_RUN_H_

struct ConfigHooks;

// What the config reader hands back to the switch parser in a run: the
// head's switches, the -dp / -dr lines, and the check, the trading files
// and the affix lists once the head is read.
const ConfigHooks& RunConfigHooks();

// The whole run; never returns.
[[noreturn]] void RunMarigold(int argc, char** argv);

#endif  // MARIGOLD_APP_RUN_H_
