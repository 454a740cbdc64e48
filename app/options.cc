// Switches: defaults, the parser for every switch family, the CSV-name
// affix list, directory values, the consistency check and the help texts.
#include "app/options.h"

#include <ctype.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "core/log.h"
#include "core/names.h"
#include "core/run.h"
#include "platform/fileops.h"
#include "platform/listing.h"


namespace {

// The help texts; "%s" is the program name and version.
const char kMainHelp[] =
    "\n"
    "%s - sort pictures from CSV-Files into paths\n"
    "Homepage: https://marigold.example.org/ \n"
    "marigold [switches] configfile [sourcepaths]\n"
    "Switches:\n"
    "  -m     'm'ove files (erase source files)\n"
    "  -v     more messages ('v'erbose)\n"
    "  -a     check 'a'll files (regardless of extension)\n"
    "  -l     don't write 'l'ogfile\n"
    "  -H[vb] write list of files you 'h'ave to \"have.txt\" (no copy/move)\n"
    "  -hNAME import list of files you 'h'ave (multiple possible)\n"
    "  -sNAME process 's'ingle collection NAME (no config file)\n"
    "  -exyz  set file 'e'xtension to xyz (instead of jpg)\n"
    "  -b /-B always delete 'b'ad files / ignore them completely\n"
    "  -E     remove 'e'xtra files from collection (after trying to identify them)\n"
    "  -K[r]  'k'ill duplicate CSV-Files (-Kr: rename al CSVs to correct names)\n"
    "  -L[e]  'L'owercase file names (-Le: lowercase only file extensions)\n"
    "  -dcDIR set directory for CSV-files    to DIR (instead of path of config file)\n"
    "  -drDIR set directory for report files to DIR (instead of current path)\n"
    "  -dpDIR set target directory for pics  to DIR (instead of current path)\n"
    "  -dbDIR set target directory for bad pics to DIR (instead of \"BadPictures\")\n"
    "  -dwDIR set target directory for wastebasket,  -w don't delete to wastebasket\n"
    "  -r /-t help on 'r'eports / 't'rading |  a: all files  u: update only CRCs)\n"
    "  -M /-F help on 'M'odel Collections and CSV creation / splitting Talon-CSVs";

// options_test.cc compares the printed form with app/help/reports.txt byte for byte, so a change
// to this text needs the same change there. The same holds for the other help texts and their
// files.
const char kReportsHelp[] =
    "\n"
    "%s - sort pictures from CSV-Files into paths\n"
    "Switches for reports:\n"
    "  -r[...] create reports:\n"
    "  -rM     Ledgerwise-Style\n"
    "  -rh -rm Files you have / miss\n"
    "  -ri -re incorrect / extra Files\n"
    "  -rs     Summary\n"
    "  -ra   = -rhmies\n"
    "  -rA     report ALL collections (even empty ones)\n"
    "  -rb     brief (don't include picture descriptions)\n"
    "  -rc     perform CRC-Check (NOT necessary usually !)\n"
    "  -rf     freshen reports (write only those with pics copied)\n"
    "  -rd -rD create descript.ion for ACDSee / as hidden files\n"
    "  -rE     don't create empty reports\n"
    "  -rH     write list of files you have to \"have.txt\"\n"
    "  -rHv      \"  (include descriptions)\n"
    "  -rHs      \"  (no comments for database import)\n"
    "  -rHb      \"  create binary havelist \"have.bin\"\n"
    "  -rR     recurse collection for report (not recommended !)\n"
    "  -rS     print verbose summary\n"
    "  -ro     output summary to summary.txt\n"
    "  -rx -rX export all missings to \"missing.csv\" / \"missing_COLLECTION.csv\"\n"
    "  -rT     create HTML tables (for my homepage ;-) )\n"
    "  -rn     add numbers of have/all to the report names";

const char kTradingHelp[] =
    "\n"
    "%s - sort pictures from CSV-Files into paths\n"
    "\n"
    "marigold [switches] configfile tradingfile\n"
    "Switches for trading:\n"
    "  -t[aomgzAOMGZrbfFw]  trading mode:\n"
    "  -t      give help on trading\n"
    "  -dt     set output directory for trading\n"
    "  -ds     set source directory for giving\n"
    "  -ta     make list of files to 'a'sk for\n"
    "  -to     make list of files to 'o'ffer\n"
    "  -tm     make list of files 'm'issing in both collections\n"
    "  -tgNR   copy NR files for 'g'iving\n"
    "  -tzNR   put these files in Zips with NR pics each\n"
    "          (NR >= 500: make Zips of max NR kilobyte)\n"
    "  -tZname set basename for Zips (default: \"give\")\n"
    "  -tA, -tO, -tM, -tG   use verbose names for files created\n"
    "  -tr     choose pics at 'r'andom\n"
    "  -tb     choose pics 'b'ackwards (from the end of collection)\n"
    "  -tf     'f'ake: don't copy pics\n"
    "  -tF      \" (don't check if source files can be found)\n"
    "  -tw     trade 'w'hole collections by names (not trading files)\n"
    "\n";

// The range 20-100 and the default 60 quoted here repeat the check in ParseModelLetters and the
// value in SetSwitchDefaults; change them together.
const char kModelHelp[] =
    "\n"
    "%s - sort pictures from CSV-Files into paths\n"
    "\n"
    "marigold [switches] configfile\n"
    "Switches for model collections:\n"
    "  -M[acCp123456789m\"Model name\"]\n"
    "  -M      give help on model collection\n"
    "  -Ma     create a AIS file for ACDSee 2.4\n"
    "  -Mc     create a CSV (without CRCs)\n"
    "  -MC     create a CSV (with CRCs)\n"
    "  -Mp     copy pictures that fit\n"
    "  -dt     set target directory for copy\n"
    "  -M50    set fuzzy threshold to 50%% (20-100, default 60)\n"
    "  -MmVera_Castellano    specify model to search for\n"
    "  -Mm\"Vera Castellano\"  (use quotes for spaces)\n"
    "  -MnNEWNAME  rename pictures to NEWNAMExxx.jpg\n"
    "\n"
    "  -C[ecar] NAME PATH  create/update CSV file NAME from PATH\n"
    "  -Ce        existing pics only\n"
    "  -Cc        rebuild all CRCs\n"
    "  -Ca        all files (not only jpg)\n"
    "  -Cr        recurse path (without creating an E-CSV)\n"
    "  -CE     create E-CSV (no update)   -CEa  (all files)\n"
    "\n";

const char kClubHelp[] =
    "\n"
    "%s - sort pictures from CSV-Files into paths\n"
    "\n"
    "marigold [switches] base_CSV\n"
    "Switches for splitting Talon Cyberclub CSV:\n"
    "\n"
    "  -F      give help on splitting Talon Cyberclub CSV\n"
    "  -Fd     split by decade\n"
    "  -Fy     split by year\n"
    "  -Fc     split by category (L-Port, L-Head, Cover, Big Centerfold, Dapple-Data\n"
    "  -Fcd    split by category and L-Port by decade\n"
    "  -Fo     create L-Port CSV with original names\n"
    "  -Fod     \" , split by decade\n"
    "  -Fe     create a E-CSV (\\decade\\year)\n"
    "  -Fed    create a E-CSV (\\decade)\n"
    "  -Fey    create a E-CSV (\\year)\n"
    "  -FnCSV_NAME   define CSV to split (default: find automatically)\n"
    "\n"
    "  base_CSV    remove all portfolios that are identical in the base CSV\n"
    "\n";


// The give count of -tg and -tG without a number: no limit in practice.
constexpr int kGiveAll = 10000000;
// The zip size of -tz without a number: pictures per zip.
constexpr int kDefaultZipSize = 5;

// The affixes every run starts with, in matching order.
const char* const kDefaultAffixes[] = {
    "LWCM_",       "LWCM",       "Vantrel_",    "Vantrel",
    "_finished",   "finished",   "_(finished)", "(finished)",
    "_final",      "final",      "_(final)",    "(final)",
    "_ongoing",    "ongoing",    "_(ongoing)",  "(ongoing)",
};

// Names and directories live in kPathSize buffers; a value that does not
// fit is refused rather than cut, since a cut name or directory would
// silently point somewhere else.  |name| is the switch's literal.
[[noreturn]] void ValueTooLong(const char* name) {
  // One byte of the buffer belongs to the terminating zero, so the limit named in the message is
  // one less than the buffer size: 249 for 250 bytes.
  FatalError("Value of switch %s is too long (at most %d characters)", name,
             kPathSize - 1);
}

// Copies the rest of a switch word into a kPathSize setting.
void CopySetting(char* dest, const char* value, const char* name) {
  // The length is checked before anything is written, so a refused value leaves |dest| as it was.
  // The n + 1 bytes copied include the terminating zero.
  size_t n = strlen(value);
  if (n >= static_cast<size_t>(kPathSize)) ValueTooLong(name);
  memcpy(dest, value, n + 1);
}

// Reads an optional decimal number at |text| as sscanf "%d" does.
// Returns true with |value| set and |used| the characters it took.
bool ReadNumber(const char* text, int* value, int* used) {
  int n = 0;
  // "%n" stores how many characters were taken and does not count in sscanf's result, so 1 means a
  // number was found. "20z3a" gives value 20 and used 2. With no number, |value| and |used| stay
  // untouched and callers keep their fallback.
  if (sscanf(text, "%d%n", value, &n) != 1) return false;
  *used = n;
  return true;
}

// "-Mm" and the like, for messages: the switch character, the family and
// the letter that takes the name.
const char* LetterSwitchName(const char* word, char letter) {
  // The static buffer is overwritten by the next call, so the result must be used at once, as
  // CopySetting does. Letters in between are dropped: a name that is too long in "-Mcm..." is
  // reported as "-Mm".
  static char name[4];
  name[0] = word[0];
  name[1] = word[1];
  name[2] = letter;
  name[3] = 0;
  return name;
}

// Letters add up within a word and across several -r words; none of them switches a setting back
// to 0. Whatever the letters are, the word turns reports on, which CheckSwitches later holds
// against -H.
void ParseReportLetters(const char* word) {
  g_settings.reports = 1;
  const char* p = word + 2;
  // A bare "-r" asks for the help page. ShowReportsHelp ends the run, so the loop below starts
  // with at least one letter.
  if (*p == 0) ShowReportsHelp();
  for (; *p; p++) {
    switch (*p) {
      case 'M':
      case 'C': g_settings.ledgerwise = 1; break;
      case 'h': g_settings.report_have = 1; break;
      case 'm': g_settings.report_miss = 1; break;
      case 'i': g_settings.report_incorrect = 1; break;
      case 'e': g_settings.report_extra = 1; break;
      case 's': g_settings.report_summary = 1; break;
      case 'a':
        g_settings.report_have = 1;
        g_settings.report_miss = 1;
        g_settings.report_incorrect = 1;
        g_settings.report_extra = 1;
        g_settings.report_summary = 1;
        break;
      case 'A': g_settings.report_all = 1; break;
      case 'b': g_settings.report_brief = 1; break;
      case 'c': g_settings.crc_check = 1; break;
      case 'd': g_settings.descript_ion = 1; break;
      // The later of 'd' and 'D' wins, since both write the same setting.
      case 'D': g_settings.descript_ion = 2; break;
      case 'E': g_settings.no_empty_reports = 1; break;
      case 'f': g_settings.freshen = 1; break;
      case 'H':
        g_settings.report_havelist = kFormPlain;
        // The letters behind 'H' are read one ahead through p[1], which at the end of the word is
        // the terminating zero. A 'b' counts as "binary" just directly behind the 'H'; later it
        // goes back to the outer switch and means report_brief.
        if (p[1] == 'b') {
          g_settings.binary_havelist = 1;
          p++;
        }
        // Takes a run of 'v' and 's' in either order and leaves p on the last one, so that the p++
        // of the outer loop moves to the next letter. In "-rHbsv" the 'b' is taken above, then 's'
        // and 'v' here.
        while (p[1] == 'v' || p[1] == 's') {
          p++;
          if (*p == 'v') {
            g_settings.report_havelist = kFormVerbose;
          } else {
            g_settings.havelist_no_comments = 1;
          }
        }
        break;
      case 'L': g_settings.news_check = 1; break;
      case 'n': g_settings.report_numbers = 1; break;
      case 'N': g_settings.news_filters = 1; break;
      case 'o': g_settings.summary_file = 1; break;
      // Counts instead of setting a flag, across words too: "-rrr" adds 2, since the first 'r' is
      // the family letter, and a following "-rrf" adds 1, which makes 3.
      case 'r': g_settings.r_count++; break;
      case 'R': g_settings.recurse_collections = 1; break;
      case 'S': g_settings.verbose_summary = 1; break;
      case 'T':
        g_settings.html_tables = kFormPlain;
        // Takes one 'v' at most. A second one, as in "-rTvv", reaches the outer switch, where 'v'
        // is unknown, and ends in the help text.
        if (p[1] == 'v') {
          g_settings.html_tables = kFormVerbose;
          p++;
        }
        break;
      case 'x': g_settings.export_missing = 1; break;
      case 'X': g_settings.export_missing_each = 1; break;
      // Refused wherever it stands among the letters, so "-rhI" ends the run just as "-rI" does.
      case 'I': FatalError("-rI must stand in a line of its own");
      default: ShowReportsHelp();
    }
  }
}

// -tg, -tG and -tz: the number behind the letter at |*p|, or |fallback|;
// leaves |*p| on the last character taken.
int LetterNumber(const char** p, int fallback) {
  // Reads from the character behind the letter. In "-tg20z3a" two characters are taken and |*p|
  // ends on the '0', so the caller's p++ reaches 'z'. Without a number |*p| stays on the letter
  // itself.
  int value = 0;
  int used = 0;
  // The fallback stands for a missing number, not for zero: "-tg0" gives 0, while "-tg" gives
  // kGiveAll.
  if (!ReadNumber(*p + 1, &value, &used)) return fallback;
  *p += used;
  return value;
}

// For the lists, a small letter chooses the plain form and the capital the verbose one; both write
// the same setting, so the later letter wins. Numbers behind 'g', 'G' and 'z' are consumed by
// LetterNumber, which moves p forward.
void ParseTradingLetters(const char* word) {
  g_settings.trading = 1;
  const char* p = word + 2;
  if (*p == 0) ShowTradingHelp();
  for (; *p; p++) {
    switch (*p) {
      case 'a': g_settings.ask_list = kFormPlain; break;
      case 'A': g_settings.ask_list = kFormVerbose; break;
      case 'o': g_settings.offer_list = kFormPlain; break;
      case 'O': g_settings.offer_list = kFormVerbose; break;
      case 'm': g_settings.missing_list = kFormPlain; break;
      case 'M': g_settings.missing_list = kFormVerbose; break;
      case 'g': g_settings.give_count = LetterNumber(&p, kGiveAll); break;
      case 'G':
        g_settings.verbose_give_names = 1;
        g_settings.give_count = LetterNumber(&p, kGiveAll);
        break;
      case 'z': g_settings.zip_size = LetterNumber(&p, kDefaultZipSize); break;
      case 'Z':
        // The name takes the rest of the word, so 'Z' has to be the last letter and the function
        // returns here. "-taZoffer_mr" applies 'a' and then sets the base name to "offer_mr".
        CopySetting(g_settings.zip_base, p + 1, LetterSwitchName(word, 'Z'));
        return;
      case 'r': g_settings.give_order = kGiveAtRandom; break;
      case 'b': g_settings.give_order = kGiveBackwards; break;
      case 'f': g_settings.fake_giving = 1; break;
      case 'F': g_settings.fake_giving = 2; break;
      case 'w': g_settings.trade_whole = 1; break;
      default: ShowTradingHelp();
    }
  }
}

// Letters and a threshold can be mixed in one word until 'm' or 'n' takes the rest as a name.
// "-Mc50mAnna 7" sets model_csv to 1, the threshold to 50 and the name to "Anna 7"; the 7 is no
// threshold, because the loop has ended by then.
void ParseModelLetters(const char* word) {
  g_settings.model = 1;
  const char* p = word + 2;
  if (*p == 0) ShowModelHelp();
  for (; *p; p++) {
    if (*p >= '0' && *p <= '9') {
      int used = 0;
      // *p is a digit here, so at least one character is taken and a sign never gets this far.
      ReadNumber(p, &g_settings.fuzzy_threshold, &used);
      // Leaves p on the last digit, because the p++ of the loop also runs after continue. For
      // "-M75a" |used| is 2, p stops on '5' and the next round sees 'a'.
      p += used - 1;
      // Both limits are included: 20 and 100 pass, 19 and 101 end in the help text.
      if (g_settings.fuzzy_threshold < 20 || g_settings.fuzzy_threshold > 100) {
        ShowModelHelp();
      }
      continue;
    }
    switch (*p) {
      case 'c': g_settings.model_csv = 1; break;
      case 'C': g_settings.model_csv = 2; break;
      // Copying, like 'a' below, also turns reports on. That is why CheckSwitches refuses -H
      // together with -Mp or -Ma, but accepts -H with -M75.
      case 'p':
        g_settings.model_copy = 1;
        g_settings.reports = 1;
        break;
      case 'a':
        g_settings.model_ais = 1;
        g_settings.reports = 1;
        break;
      case 'm':
        CopySetting(g_settings.model_name, p + 1, LetterSwitchName(word, 'm'));
        return;
      case 'n':
        // CopySetting ends the run for a name that does not fit, so rename_model is set just when
        // new_name holds the complete name.
        CopySetting(g_settings.new_name, p + 1, LetterSwitchName(word, 'n'));
        g_settings.rename_model = 1;
        return;
      default: ShowModelHelp();
    }
  }
}

// A bare "-C" is valid, unlike "-r", "-t" and "-M", and merely sets make_csv. NAME and PATH are
// words of their own and are not read here.
void ParseCsvLetters(const char* word) {
  g_settings.make_csv = 1;
  for (const char* p = word + 2; *p; p++) {
    switch (*p) {
      case 'E': g_settings.make_ecsv = 1; break;
      case 'e': g_settings.csv_existing_only = 1; break;
      case 'c': g_settings.csv_rebuild_crcs = 1; break;
      case 'u': g_settings.csv_update_crcs = 1; break;
      case 'a': g_settings.csv_all_files = 1; break;
      case 'r': g_settings.csv_recurse = 1; break;
      default: ShowMainHelp();
    }
  }
}

void ParseClubLetters(const char* word) {
  g_settings.split_club = 1;
  for (const char* p = word + 2; *p; p++) {
    switch (*p) {
      case 'd': g_settings.split_decade = 1; break;
      case 'y': g_settings.split_year = 1; break;
      case 'c': g_settings.split_category = 1; break;
      case 'e': g_settings.split_ecsv = 1; break;
      case 'o': g_settings.split_original_names = 1; break;
      // A named CSV replaces the automatic search, which is on by default, so find_club_csv goes
      // to 0. The name takes the rest of the word: "-FdnClub d.csv" splits by decade and names
      // "Club d.csv".
      case 'n':
        CopySetting(g_settings.club_csv, p + 1, LetterSwitchName(word, 'n'));
        g_settings.find_club_csv = 0;
        return;
      default: ShowClubHelp();
    }
  }
}

// This family has no flag of its own, so a bare "-x" changes nothing.
void ParseExtraLetters(const char* word) {
  for (const char* p = word + 2; *p; p++) {
    switch (*p) {
      case 'i': g_settings.index_subdirs = 1; break;
      case 'u': g_settings.list_unused = 1; break;
      case 'b':
        // Digits append to the value across switches (-xb3 -xb4 is 34).
        // A value beyond any name length stays at INT_MAX instead of
        // overflowing; it means the same: no name is long enough.
        while (IsDigit(static_cast<unsigned char>(p[1]))) {
          // ++p consumes the digit, so the outer loop goes on behind the number: "-xb12i" gives 12
          // and then applies 'i'.
          int digit = *++p - '0';
          int& value = g_settings.bad_min_name_length;
          // The test comes before the multiplication, so the sum cannot overflow. With 214748364
          // stored, a 7 still gives 2147483647; for an 8 the bound is (2147483647 - 8) / 10 =
          // 214748363, so the value goes to INT_MAX. Once there it exceeds the bound for each
          // further digit and stays.
          value = value > (INT_MAX - digit) / 10 ? INT_MAX : value * 10 + digit;
        }
        break;
      default: break;  // unknown extra letters are ignored
    }
  }
}

// The letters 'c', 'C' and 's' append to lists, so repeated switches add up. The other directories
// are single settings, where a later switch replaces the earlier value. A bare "-d" has 0 as its
// letter and ends in the main help.
void ParseDirectoryFamily(const char* word) {
  char dir[kPathSize];
  switch (word[2]) {
    case 'c':
    case 'C':
    case 's': {
      ParseDirectorySwitch(word, dir);
      StringList* list =
          word[2] == 's' ? g_settings.give_source_dirs : g_settings.csv_dirs;
      // 'c' and 'C' share csv_dirs; for 'C' the position is kept as well. It is taken before the
      // Add below, when the count is still the index the new entry will get. For -dc/a -dC/b -dc/c
      // -dC/d first_dC becomes 1 and last_dC 3.
      if (word[2] == 'C') {
        // A negative value means no -dC so far, so later ones leave first_dC alone.
        if (g_settings.first_dC < 0) g_settings.first_dC = list->count;
        g_settings.last_dC = list->count;
      }
      StringList::Add(list, dir);
      break;
    }
    case 'r': ParseDirectorySwitch(word, g_settings.report_dir); break;
    case 'p': ParseDirectorySwitch(word, g_settings.picture_dir); break;
    case 'b': ParseDirectorySwitch(word, g_settings.bad_dir); break;
    case 'w': ParseDirectorySwitch(word, g_settings.wastebasket_dir); break;
    case 't': ParseDirectorySwitch(word, g_settings.trading_dir); break;
    case 'N': ParseDirectorySwitch(word, g_settings.news_dir); break;
    default: ShowMainHelp();
  }
}

// "x" and "b" are flags just when they are the whole value; "-hxy" is a pattern. Patterns from
// several -h switches collect in the same list, and one that matches nothing ends the run.
void ParseHavelistSwitch(const char* word) {
  const char* value = word + 2;
  if (strcmp(value, "x") == 0) {
    g_settings.skip_havelists = 1;
  } else if (strcmp(value, "b") == 0) {
    g_settings.binary_havelist_in = 1;
  } else if (*value == 0 ||
             ListMatching(g_settings.havelist_files, value, false) == 0) {
    // An empty pattern names no file at all.
    FatalError("No havelists found matching %s\n", word);
  }
}

void ParseBadSwitch(const char* word) {
  int limit = 0;
  // sscanf gives EOF for an empty value and 0 for one that is no number. Both lead to the else
  // branch, as do zero and negative numbers: "-b40" sets a limit, while "-b", "-bx", "-b0" and
  // "-b-5" set always_delete_bad.
  if (sscanf(word + 2, "%d", &limit) == 1 && limit > 0) {
    g_settings.bad_size_limit = limit;
  } else {
    g_settings.always_delete_bad = 1;
  }
}

// A directory value as every directory setting holds it: '~' for HOME,
// fully qualified, ending in the separator.  |name| is the switch, for the
// message about a value that does not fit.
void QualifyDirectory(const char* value, char* dest, const char* name) {
  // The path is put together in a std::string, so the home directory and the value may have any
  // length; the limit is applied once the path is qualified.
  std::string dir;
  if (*value == '~') {
    // HomeDirectory gets the whole value, which its message quotes when HOME is not set. Adding
    // value + 1 drops just the '~', so "~/pics" keeps its separator and a lone "~" adds nothing.
    dir = HomeDirectory(value);
    dir += value + 1;
  } else {
    dir = value;
  }
  // Backslashes become separators before the path is qualified, so that
  // "..\\csv" folds like "../csv" does.
  for (char& c : dir) {
    if (c == kAltSeparator) c = kPathSeparator;
  }
  if (FullPath(dir.c_str(), kPathSize, dest) != 0) ValueTooLong(name);
  size_t n = strlen(dest);
  // A path that already ends in the separator, such as the root "/", is left as it is.
  if (n == 0 || dest[n - 1] != kPathSeparator) {
    // Room is needed for the separator and the terminating zero. With 250 bytes a path of 248
    // characters still fits, and one of 249 is refused.
    if (n + 1 >= static_cast<size_t>(kPathSize)) ValueTooLong(name);
    dest[n] = kPathSeparator;
    dest[n + 1] = 0;
  }
}

// Help texts are console-only messages; each holds one "%s" for the
// program name and "%%" for a percent sign.
[[noreturn]] void ShowHelp(const char* text) {
  LogMessage(kConsoleOnly, text, kProgramName);
  // Standard output may be buffered; the flush puts the text out before the run is ended.
  fflush(stdout);
  EndRun();
}

// The Apply functions share the one signature that kLongSwitches stores. Those for switches
// without a value leave the parameter unnamed; ParseLongSwitch passes them null.
void ApplyVersion(const char*) { ShowVersion(); }

void ApplyLink(const char* value) {
  // The position in this array is the number stored in link_mode, so the order has to follow
  // kLinkCopy, kLinkReflink, kLinkHard and kLinkSymbolic, and the 4 in the loop has to follow the
  // array's length.
  static const char* const kModes[] = {"copy", "reflink", "hard", "symbolic"};
  for (int mode = 0; mode < 4; mode++) {
    // |value| is not null here, because the table lists "link" as kValue. "--link=" passes an
    // empty text, which matches no mode and ends in the error below.
    if (strcmp(value, kModes[mode]) == 0) {
      g_settings.link_mode = mode;
      return;
    }
  }
  FatalError("Unknown link mode %s (copy, reflink, hard or symbolic)", value);
}

// The link mode is not looked at yet; CheckSwitches does that when the switches are known, so
// --relink may stand before --link=hard.
void ApplyRelink(const char*) { g_settings.relink = 1; }

// "--gallery" or "--gallery=DIR".
void ApplyGallery(const char* value) {
  g_settings.gallery = 1;
  // Cleared first, so a later bare --gallery drops the directory an earlier --gallery=DIR had set.
  g_settings.gallery_dir[0] = 0;
  if (!value) return;
  if (*value == 0) FatalError("--gallery= needs a directory behind the '='");
  QualifyDirectory(value, g_settings.gallery_dir, "--gallery");
}

void ApplyDryRun(const char*) { g_long.dry_run = true; }
void ApplyJson(const char*) { g_long.json = true; }
void ApplyRuns(const char*) { g_long.runs = true; }
// "--undo" or "--undo=RUN" (the run driver also takes "--undo RUN").
void ApplyUndo(const char* value) {
  g_long.undo = true;
  // Points into the switch word itself instead of holding a copy, so the word must stay alive for
  // as long as undo_run is read.
  if (value) g_long.undo_run = value;
}
// "--empty-wastebasket" or "--empty-wastebasket=DAYS" (default 30).
void ApplyEmptyWastebasket(const char* value) {
  g_long.empty_wastebasket = true;
  g_long.wastebasket_days = 30;
  if (!value) return;
  char* end = nullptr;
  // |end| equal to |value| means no digits at all, and a character left at |end| means text behind
  // the number. A number too large for long comes back as LONG_MAX and fails the upper limit,
  // which also makes the cast to int below lossless. 0 is accepted.
  long days = strtol(value, &end, 10);
  if (end == value || *end != 0 || days < 0 || days > 100000)
    FatalError("--empty-wastebasket takes a number of days, not %s", value);
  g_long.wastebasket_days = static_cast<int>(days);
}

// Whether a long switch takes "=VALUE" behind its name.
enum LongValue { kNoValue, kValue, kOptionalValue };

// The long switches, "--NAME" or "--NAME=VALUE": new behaviour that the
// letters never had.  |apply| gets the value, or null for none.
struct LongSwitch {
  // Without the leading dashes, since ParseLongSwitch skips them before it compares.
  const char* name;
  LongValue value;
  void (*apply)(const char* value);
};
// The order of the entries is free: ParseLongSwitch accepts a name just when the word ends or has
// '=' right behind it, so one name may begin with another.
const LongSwitch kLongSwitches[] = {
    {"version", kNoValue, ApplyVersion},
    {"link", kValue, ApplyLink},
    {"relink", kNoValue, ApplyRelink},
    {"gallery", kOptionalValue, ApplyGallery},
    {"dry-run", kNoValue, ApplyDryRun},
    {"json", kNoValue, ApplyJson},
    {"runs", kNoValue, ApplyRuns},
    {"undo", kOptionalValue, ApplyUndo},
    {"empty-wastebasket", kOptionalValue, ApplyEmptyWastebasket},
};

// "--help" and every other unknown "--" word fall to the main help like
// any unknown switch.
void ParseLongSwitch(const char* word) {
  const char* rest = word + 2;
  for (const LongSwitch& known : kLongSwitches) {
    size_t n = strlen(known.name);
    // Compares just the length of the known name; the character behind it decides. "--linked=hard"
    // agrees with "link" for four characters, but then has 'e' instead of '=' or the end, and the
    // search goes on.
    if (strncmp(rest, known.name, n) != 0) continue;
    // A switch that needs a value is not accepted bare, nor one without a value with '='. "--link"
    // and "--version=1" both run through the loop and end in the main help.
    if (rest[n] == 0 && known.value != kValue) return known.apply(nullptr);
    if (rest[n] == '=' && known.value != kNoValue) return known.apply(rest + n + 1);
  }
  ShowMainHelp();
}

}  // namespace

void SetSwitchDefaults() {
  // Zeroes the whole record first, so just the defaults other than zero are set below. The list
  // pointers are null until the Create calls, so affixes can be added only after those.
  g_settings = RunOptions{};
  g_long = LongOptions{};
  snprintf(g_settings.default_ext, sizeof g_settings.default_ext, "jpg");
  g_settings.fuzzy_threshold = 60;
  g_settings.use_wastebasket = 1;
  g_settings.upper_short_names = 1;
  g_settings.find_club_csv = 1;
  // -1 stands for "no -dC seen", because 0 is a valid index into csv_dirs.
  g_settings.first_dC = -1;
  g_settings.last_dC = -1;
  snprintf(g_settings.zip_base, sizeof g_settings.zip_base, "give");
  snprintf(g_settings.wastebasket_dir, sizeof g_settings.wastebasket_dir,
           "MarigoldWaste%c", kPathSeparator);
  snprintf(g_settings.model_name, sizeof g_settings.model_name, "Nora Whitcomb");

  // The two affix lists run in parallel: entry i of affix_remove holds the removal flag for entry
  // i of affixes. AddCsvAffix keeps them in step.
  g_settings.affixes = StringList::Create(g_pool, 24);
  g_settings.affix_remove = StringList::Create(g_pool, 24);
  g_settings.havelist_files = StringList::Create(g_pool, 10);
  g_settings.give_source_dirs = StringList::Create(g_pool, 5);
  g_settings.csv_dirs = StringList::Create(g_pool, 5);
  g_settings.singles = StringList::Create(g_pool, 5);
  for (const char* affix : kDefaultAffixes) AddCsvAffix(affix, 0);
}

// The second character picks the family, and the family's function gets the whole word. The first
// character is not checked, so "/m" works like "-m".
void ParseSwitch(const char* word) {
  // Keeps an empty word from being read behind its end. An empty word and a lone "-" both give 0,
  // which no case takes, and end in the main help.
  char family = word[0] ? word[1] : 0;
  switch (family) {
    case 'm': g_settings.move_files = 1; break;
    case 'v': g_settings.verbose = 1; break;
    case 'a': g_settings.all_files = 1; break;
    case 'l': g_settings.no_log = 1; break;
    case 'H':
      // Starts from the plain form with each -H, so "-Hv -H" ends up plain. Another letter behind
      // the H is ignored.
      g_settings.write_havelist = kFormPlain;
      if (word[2] == 'v') g_settings.write_havelist = kFormVerbose;
      if (word[2] == 'b') g_settings.binary_havelist = 1;
      break;
    case 'h': ParseHavelistSwitch(word); break;
    case 's':
      StringList::Add(g_settings.singles, word + 2);
      g_settings.singles_seen = 1;
      break;
    case 'e':
      // Any length that fits is taken here, even an empty one; CheckSwitches insists on three
      // characters once the config head has been read.
      CopySetting(g_settings.default_ext, word + 2, "-e");
      g_settings.ext_given = 1;
      break;
    case 'b': ParseBadSwitch(word); break;
    case 'B': g_settings.ignore_bad = 1; break;
    case 'E': g_settings.remove_extra = 1; break;
    case 'K':
      g_settings.kill_duplicate_csv = 1;
      if (word[2] == 'r') g_settings.rename_csv = 1;
      break;
    case 'L':
      // 1 lowers whole names and 2 just the extensions; both turn upper_short_names off, as does
      // -u.
      g_settings.lower_case_names = word[2] == 'e' ? 2 : 1;
      g_settings.upper_short_names = 0;
      break;
    case 'u': g_settings.upper_short_names = 0; break;
    case 'w': g_settings.use_wastebasket = 0; break;
    case 'R': g_settings.no_recursion = 1; break;
    case 'T': g_settings.keep_file_time = 1; break;
    case 'D': g_settings.debug = 1; break;
    case '_': g_settings.keep_names = 1; break;
    case 'p': AddCsvAffix(word + 2, 0); break;
    case 'P': AddCsvAffix(word + 2, 1); break;
    case 'd': ParseDirectoryFamily(word); break;
    case 'r': ParseReportLetters(word); break;
    case 't': ParseTradingLetters(word); break;
    case 'M': ParseModelLetters(word); break;
    case 'C': ParseCsvLetters(word); break;
    case 'F': ParseClubLetters(word); break;
    case 'x': ParseExtraLetters(word); break;
    case '-': ParseLongSwitch(word); break;
    default: ShowMainHelp();
  }
}

LongOptions g_long = {};

bool LongOptionTakesArgument(const char* word) {
  // Matches the bare word alone; "--undo=RUN" already carries its value and must not take the next
  // argument as well.
  return strcmp(word, "--undo") == 0;
}

void AddCsvAffix(const char* text, int remove) {
  if (*text == 0) {
    FatalError("Empty prefix not allowed (probably space inserted after -p)");
  }
  StringList* affixes = g_settings.affixes;
  for (int i = 0; i < affixes->count; i++) {
    // A match under folding keeps the spelling already stored: -PFinal marks the default "final"
    // and adds nothing.
    if (FoldedCompare(affixes->items[i], text) == 0) {
      // Never duplicated, and -p never clears a mark set by -P.
      if (remove) g_settings.affix_remove->items[i][0] = static_cast<char>(remove);
      return;
    }
  }
  char flag = static_cast<char>(remove);
  // Both lists grow together, or the flags would belong to the wrong affixes. The flag entry is a
  // single byte without a terminating zero, so it must not be read as a string.
  StringList::Add(affixes, text);
  StringList::AddBytes(g_settings.affix_remove, &flag, 1);
}

void ParseDirectorySwitch(const char* word, char* dest) {
  const char* value = word + 3;
  // word[2] is tested first, so a word that ends there is not read at word + 3.
  // ParseDirectoryFamily sends a bare "-d" to the help before it gets here.
  if (word[2] == 0 || *value == 0) {
    FatalError("no space is allowed between -dx switch and directory");
  }
  char name[4] = {word[0], word[1], word[2], 0};
  QualifyDirectory(value, dest, name);
}

void ParseEntryDirectory(const char* word) {
  // Each letter other than 'p' or 'P' counts as the report directory, so the caller must pass
  // nothing but -dp and -dr words.
  bool pictures = word[2] == 'p' || word[2] == 'P';
  ParseDirectorySwitch(word, pictures ? g_settings.picture_dir : g_settings.report_dir);
}

void CheckSwitches() {
  // The log may already be open when -l turns up in the config file, so it is removed here
  // afterwards.
  if (g_settings.no_log && LogIsOpen()) DropLog();
  // The config file's head may have changed the extension since the run
  // checked it and started the extension list with it.
  if (strlen(g_settings.default_ext) != 3)
    FatalError("Illegal default extension %s : length must be %d", g_settings.default_ext, 3);
  // The first entry of the extension list stands for the default extension, so just that one is
  // replaced and the rest stay. The new text is allocated from the list's own pool.
  if (g_run.extensions && g_run.extensions->count > 0 &&
      strcmp(g_run.extensions->items[0], g_settings.default_ext) != 0)
    g_run.extensions->items[0] = mm_strdup(g_run.extensions->pool, g_settings.default_ext);
  if (g_settings.write_havelist && (g_settings.move_files || g_settings.reports)) {
    FatalError("Cannot report or move when making list of files you have");
  }
  // With --relink alone link_mode is still 0, which is copy, so it is refused as well.
  if (g_settings.relink && g_settings.link_mode != kLinkHard &&
      g_settings.link_mode != kLinkReflink)
    FatalError("--relink needs --link=hard or --link=reflink");
  if (g_settings.relink && g_settings.write_havelist)
    FatalError("Cannot relink when making list of files you have");
  // report_all is not among these, so -rMA is accepted, while -rM with -ra is refused.
  if (g_settings.ledgerwise &&
      (g_settings.report_have || g_settings.report_miss ||
       g_settings.report_incorrect || g_settings.report_extra ||
       g_settings.report_summary)) {
    FatalError("Cannot use Marigold-Style report options on Ledgerwise reports");
  }
  // Extra files go only where -m sorts them and -rR does not keep the
  // check from it; say so rather than let -E pass without effect.
  if (g_settings.remove_extra && !g_settings.move_files)
    LogMessage(kLogConsole, "-E without -m: extra files are listed, none is removed\n");
  else if (g_settings.remove_extra && g_settings.recurse_collections)
    LogMessage(kLogConsole, "-E with -rR: extra files are listed, none is removed\n");
}

void LogCsvAffixes() {
  const StringList* affixes = g_settings.affixes;
  LogMessage(kLogOnly, "Prefixes / Suffixes for CSV files:");
  for (int i = 0; i < affixes->count; i++) {
    LogMessage(kLogOnly, "  %s", affixes->items[i]);
  }
  LogMessage(kLogOnly, "\n");
  LogMessage(kLogOnly, "Prefixes / Suffixes for CSV files which will be removed:");
  for (int i = 0; i < affixes->count; i++) {
    // Uses the index from affixes on affix_remove, which relies on AddCsvAffix extending both
    // lists together.
    if (g_settings.affix_remove->items[i][0]) {
      LogMessage(kLogOnly, "  %s", affixes->items[i]);
    }
  }
  LogMessage(kLogOnly, "\n");
}

void DropLog() {
  // The log is let go first, so that no later message goes to the file deleted below.
  ForgetLog();
  ForceDelete(LogFileName());
}

// Uses the same path as the help pages, with a text that is nothing but the program name and
// version.
void ShowVersion() { ShowHelp("%s\n"); }
void ShowMainHelp() { ShowHelp(kMainHelp); }
void ShowReportsHelp() { ShowHelp(kReportsHelp); }
void ShowTradingHelp() { ShowHelp(kTradingHelp); }
void ShowModelHelp() { ShowHelp(kModelHelp); }
void ShowClubHelp() { ShowHelp(kClubHelp); }
