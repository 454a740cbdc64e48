// The settings record: every setting a switch makes.  The switch parser,
// its help texts and the check of the whole live in app/options.h.
#ifndef MARIGOLD_CORE_OPTIONS_H_
#define MARIGOLD_CORE_OPTIONS_H_

#include "core/names.h"
#include "core/pool.h"

// How a picture that goes to a target is put there (--link=MODE).
enum LinkMode {
  kLinkCopy,     // "copy": its bytes (cloned where the file system shares blocks)
  kLinkReflink,  // "reflink": a clone of the file that holds it, else a copy
  kLinkHard,     // "hard": a hard link to that file, else a copy
  kLinkSymbolic  // "symbolic": further targets link to the first, else a copy
};
// The give order of -tr and -tb, by the numbers it has always had.
enum GiveOrder : int { kGiveInOrder = 0, kGiveAtRandom = 1, kGiveBackwards = 3 };
// The settings with a plain and a verbose form: -H and -Hv, -rH and -rHv
// (havelists with descriptions), -rT and -rTv, -ta/-tA, -to/-tO, -tm/-tM
// (lists named after their collection).  0 is off.
enum VerboseForm : int { kFormPlain = 1, kFormVerbose = 2 };

// Every setting made by a switch (0 = off).  Written only while switches
// are read, read-only afterwards.  Directory settings hold a fully
// qualified directory ending in the separator, or "" when not set.
struct RunOptions {
  // Top-level switches.
  int move_files;           // -m
  int verbose;              // -v
  int all_files;            // -a: the source scan takes every extension
  int no_log;               // -l
  int write_havelist;       // -H: kFormPlain, -Hv: kFormVerbose
  int binary_havelist;      // -Hb, -rHb: write "have.bin"
  int skip_havelists;       // -hx
  int binary_havelist_in;   // -hb
  char default_ext[kPathSize];  // -e, default "jpg"
  int ext_given;            // an -e switch was given (turns the JPEG repairs off)
  int bad_size_limit;       // -bN: bad-file size limit in percent
  int always_delete_bad;    // -b without a positive number
  int ignore_bad;           // -B
  int remove_extra;         // -E
  int kill_duplicate_csv;   // -K
  int rename_csv;           // -Kr
  int lower_case_names;     // -L: 1, -Le: 2 (extensions only)
  int upper_short_names;    // 1 unless -u or -L
  int use_wastebasket;      // 1 unless -w
  int no_recursion;         // -R
  int keep_file_time;       // -T: written files keep the time of writing
  int debug;                // -D
  int keep_names;           // -_
  int singles_seen;         // a -s switch has been parsed

  // Directories (-d family).
  char report_dir[kPathSize];      // -dr
  char picture_dir[kPathSize];     // -dp
  char bad_dir[kPathSize];         // -db
  char wastebasket_dir[kPathSize]; // -dw, default "MarigoldWaste/"
  char trading_dir[kPathSize];     // -dt
  char news_dir[kPathSize];        // -dN
  int first_dC;                    // list position of the first -dC, -1 = none
  int last_dC;                     // list position of the last -dC, -1 = none

  // Reports (-r family).
  int reports;              // -r
  int ledgerwise;           // -rM, -rC
  int report_have;          // -rh
  int report_miss;          // -rm
  int report_incorrect;     // -ri
  int report_extra;         // -re
  int report_summary;       // -rs
  int report_all;           // -rA
  int report_brief;         // -rb
  int crc_check;            // -rc
  int descript_ion;         // -rd: 1, -rD: 2 (hidden)
  int no_empty_reports;     // -rE
  int freshen;              // -rf
  int report_havelist;      // -rH: kFormPlain, -rHv: kFormVerbose
  int havelist_no_comments; // -rHs
  int news_check;           // -rL
  int report_numbers;       // -rn
  int news_filters;         // -rN
  int summary_file;         // -ro
  int r_count;              // number of 'r' letters after -r
  int recurse_collections;  // -rR
  int verbose_summary;      // -rS
  int html_tables;          // -rT: kFormPlain, -rTv: kFormVerbose
  int export_missing;       // -rx
  int export_missing_each;  // -rX

  // Trading (-t family).
  int trading;              // -t
  int ask_list;             // -ta: kFormPlain, -tA: kFormVerbose
  int offer_list;           // -to: kFormPlain, -tO: kFormVerbose
  int missing_list;         // -tm: kFormPlain, -tM: kFormVerbose
  int give_count;           // -tg, -tG
  int verbose_give_names;   // -tG
  int zip_size;             // -tz
  char zip_base[kPathSize]; // -tZ, default "give"
  int give_order;           // a GiveOrder: -tr at random, -tb backwards
  int fake_giving;          // -tf: 1, -tF: 2
  int trade_whole;          // -tw

  // Model collections (-M family).
  int model;                // -M
  int fuzzy_threshold;      // -M<number>, default 60
  int model_csv;            // -Mc: 1, -MC: 2
  int model_copy;           // -Mp
  int model_ais;            // -Ma
  char model_name[kPathSize];  // -Mm, default "Nora Whitcomb"
  char new_name[kPathSize];    // -Mn
  int rename_model;         // -Mn

  // CSV creation (-C family).
  int make_csv;             // -C
  int make_ecsv;            // -CE
  int csv_existing_only;    // -Ce
  int csv_rebuild_crcs;     // -Cc
  int csv_update_crcs;      // -Cu
  int csv_all_files;        // -Ca
  int csv_recurse;          // -Cr

  // Club CSV splitting (-F family).
  int split_club;           // -F
  int split_decade;         // -Fd
  int split_year;           // -Fy
  int split_category;       // -Fc
  int split_ecsv;           // -Fe
  int split_original_names; // -Fo
  char club_csv[kPathSize]; // -Fn
  int find_club_csv;        // 1 unless -Fn

  // Extra letters (-x family).
  int index_subdirs;        // -xi
  int list_unused;          // -xu
  int bad_min_name_length;  // -xb digits

  // Long options.
  int link_mode;            // --link=MODE, a LinkMode
  int relink;               // --relink
  int gallery;                  // --gallery, --gallery=DIR
  char gallery_dir[kPathSize];  // DIR of --gallery=DIR, "" for the default

  // Lists in the global pool.
  StringList* affixes;          // CSV-name prefixes and suffixes, in order
  StringList* affix_remove;     // per affix one byte: 1 = also taken off CSV names
  StringList* havelist_files;   // -h matches, full paths
  StringList* give_source_dirs; // -ds
  StringList* csv_dirs;         // -dc and -dC
  StringList* singles;          // -s collection names
};
// The settings as every module reads them: read-only.  Only the switch
// parser in app/ writes them (app/options.h: g_settings), and only while
// switches are read; a module that needs a value of its own later keeps
// it in its own state.
extern const RunOptions& g_options;

#endif  // MARIGOLD_CORE_OPTIONS_H_
