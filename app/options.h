// Switches: the parser, the help texts and the consistency check.  The
// settings record they fill is core/options.h.
#ifndef MARIGOLD_APP_OPTIONS_H_
#define MARIGOLD_APP_OPTIONS_H_

#include "core/options.h"

// The settings record itself, writable: only the switch parser and the
// run driver write it, before and while the config head is read.
extern RunOptions g_settings;

// What the long options ask for besides the switches' settings: modes
// of the run that only the run driver reads.
struct LongOptions {
  bool dry_run;           // --dry-run: nothing is changed on disk
  bool json;              // --json: standard output carries JSON Lines only
  bool runs;              // --runs: list the recent runs here
  bool undo;              // --undo [RUN]
  const char* undo_run;   // the run named, null for the last one
  bool empty_wastebasket; // --empty-wastebasket[=DAYS]
  int wastebasket_days;   // DAYS, 30 unless given
};
extern LongOptions g_long;

// True for a long option that takes the next argument as its value when
// that is no switch (--undo RUN).
bool LongOptionTakesArgument(const char* word);

// Resets every setting to its default and creates the lists in g_pool
// (the affix list with its sixteen entries).  Needs g_pool and the fold
// table.  Call once per run, before any switch is parsed.
void SetSwitchDefaults();
// Applies one switch word ("-x..." or "/x...").  Returns normally, or ends
// the process with a help text (exit code 0) or a fatal error (exit 1).
void ParseSwitch(const char* word);
// Adds a CSV-name affix, or marks an existing one (under FoldedCompare)
// for removal when |remove| is not 0.  An empty text is a fatal error.
void AddCsvAffix(const char* text, int remove);
// Writes the directory of a -dx word, fully qualified and ending in the
// separator, into |dest| (kPathSize bytes).  An empty value or one that
// does not fit is a fatal error.
void ParseDirectorySwitch(const char* word, char* dest);
// A -dp or -dr line among a config file's collections: the picture or
// report directory of the entries below it.
void ParseEntryDirectory(const char* word);
// The check once all switches are known (the run driver calls it when the
// config head is read): drops the log for -l and refuses contradicting
// switches with a fatal error.
void CheckSwitches();
// Logs the CSV-name affix lists (after the trading files are collected).
void LogCsvAffixes();
// Closes the log, deletes "marigold.log" and stops logging (-l in a config).
void DropLog();

// Each prints its text to standard output and ends the process (exit 0).
// ShowVersion (--version) prints the program name and version alone.
[[noreturn]] void ShowVersion();
[[noreturn]] void ShowMainHelp();
[[noreturn]] void ShowReportsHelp();
[[noreturn]] void ShowTradingHelp();
[[noreturn]] void ShowModelHelp();
[[noreturn]] void ShowClubHelp();

#endif  // MARIGOLD_APP_OPTIONS_H_
