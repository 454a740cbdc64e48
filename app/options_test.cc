// Switch parsing, the affix list, directory values, the switch check and
// the help texts.
#include "app/options.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/run.h"
#include "core/log.h"
#include "database/config.h"
#include "tests/unit/test_support.h"

namespace {

// The texts the help switches must print, byte for byte: the golden
// files in app/help/, which the manual page's check reads too.
std::string HelpText(const char* name) {
  // The golden files are read from the source directory, so the test binary needs the source tree
  // when it runs.
  return ReadFile(std::string(MARIGOLD_SOURCE_DIR) + "/app/help/" + name);
}
const std::string kMainHelpText = HelpText("main.txt");
const std::string kReportsHelpText = HelpText("reports.txt");
const std::string kTradingHelpText = HelpText("trading.txt");
const std::string kModelHelpText = HelpText("model.txt");
const std::string kClubHelpText = HelpText("club.txt");
// These pointers lead into the strings above, so the strings must come first: objects at namespace
// scope in one file are initialized in the order of their definition.
const char* const kExpectedMainHelp = kMainHelpText.c_str();
const char* const kExpectedReportsHelp = kReportsHelpText.c_str();
const char* const kExpectedTradingHelp = kTradingHelpText.c_str();
const char* const kExpectedModelHelp = kModelHelpText.c_str();
const char* const kExpectedClubHelp = kClubHelpText.c_str();

// A switch that wrongly ends the process with a help text would end the
// whole test binary with exit code 0 and look like a pass; Parse marks the
// calls that must return, and the exit handler turns such an end into a
// failure.
bool g_must_return = false;

// Registered with atexit, so it runs on a normal end of the process too; the flag is clear then
// and nothing happens.
void FailOnUnexpectedExit() {
  if (g_must_return) {
    fprintf(stderr, "FAIL: a switch ended the process where it must return\n");
    // exit must not be called again from an exit handler. _exit ends the process at once and
    // replaces the exit code 0 of the help text with 1.
    _exit(1);
  }
}

void Parse(const std::string& word) {
  // The static initializer runs at the first call alone, so the handler is registered once however
  // many words are parsed. The comma operator makes the result of the expression true.
  static bool registered = (atexit(FailOnUnexpectedExit), true);
  (void)registered;
  // The flag is set just around the one call. If ParseSwitch ends the process, the line that
  // clears it is not reached, and FailOnUnexpectedExit finds it set.
  g_must_return = true;
  ParseSwitch(word.c_str());
  g_must_return = false;
}

// Every integer and text setting, so that a case can check that a switch
// changed what it should and nothing else.
struct IntField {
  const char* name;
  // A pointer to member, so one table entry can read the same setting from the defaults and from
  // the current settings.
  int RunOptions::*member;
};
// Makes the printed name and the member pointer from the same word, so a failure message cannot
// name another setting than the one compared.
#define F(m) {#m, &RunOptions::m}
// RunCases loops over this table, so a setting takes part in its comparison by having an entry
// here.
const IntField kIntFields[] = {
    F(move_files), F(verbose), F(all_files), F(no_log), F(write_havelist),
    F(binary_havelist), F(skip_havelists), F(binary_havelist_in),
    F(bad_size_limit), F(always_delete_bad), F(ignore_bad), F(remove_extra),
    F(kill_duplicate_csv), F(rename_csv), F(lower_case_names),
    F(upper_short_names), F(use_wastebasket), F(no_recursion),
    F(keep_file_time), F(debug), F(keep_names), F(singles_seen), F(first_dC),
    F(last_dC), F(reports), F(ledgerwise), F(report_have), F(report_miss),
    F(report_incorrect), F(report_extra), F(report_summary), F(report_all),
    F(report_brief), F(crc_check), F(descript_ion), F(no_empty_reports),
    F(freshen), F(report_havelist), F(havelist_no_comments), F(news_check),
    F(report_numbers), F(news_filters), F(summary_file), F(r_count),
    F(recurse_collections), F(verbose_summary), F(html_tables),
    F(export_missing), F(export_missing_each), F(trading), F(ask_list),
    F(offer_list), F(missing_list), F(give_count), F(verbose_give_names),
    F(zip_size), F(give_order), F(fake_giving), F(trade_whole), F(model),
    F(fuzzy_threshold), F(model_csv), F(model_copy), F(model_ais),
    F(rename_model), F(make_csv), F(make_ecsv), F(csv_existing_only),
    F(csv_rebuild_crcs), F(csv_update_crcs), F(csv_all_files),
    F(csv_recurse), F(split_club), F(split_decade), F(split_year),
    F(split_category), F(split_ecsv), F(split_original_names),
    F(find_club_csv), F(index_subdirs), F(list_unused),
    F(bad_min_name_length),
};
#undef F

struct TextField {
  const char* name;
  // The array size is part of the type, so a text setting with another buffer size would not
  // compile in this table.
  char (RunOptions::*member)[kPathSize];
};
#define T(m) {#m, &RunOptions::m}
const TextField kTextFields[] = {
    T(default_ext), T(report_dir), T(picture_dir), T(bad_dir),
    T(wastebasket_dir), T(trading_dir), T(news_dir), T(zip_base),
    T(model_name), T(new_name), T(club_csv),
};
#undef T

struct IntExpect {
  int RunOptions::*member;
  // The value the setting must have after the last word of the case, not the change made by one
  // word.
  int value;
};
struct TextExpect {
  char (RunOptions::*member)[kPathSize];
  std::string value;
};

// Switch words applied in order, and the settings they must leave changed;
// every other setting must keep its default.
struct SwitchCase {
  std::vector<std::string> words;
  std::vector<IntExpect> ints;
  // Defaults to an empty list, so cases that change just integers can leave it out.
  std::vector<TextExpect> texts = {};
};

// Repeats the constant of the same name in options.cc, which is local to that file; the two have
// to be changed together.
constexpr int kGiveAll = 10000000;

// Each test gets fresh globals and its own temporary directory. RunCases covers words that must
// return, ExpectEnd and ExpectSwitchEnd those that must end the run.
class OptionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetUpGlobals();
    dir_ = MakeTempDir();
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override {
    // googletest calls TearDown even when an assertion in SetUp has failed, so dir_ can still be
    // empty here.
    if (!dir_.empty()) RemoveTempDir(dir_);
    TearDownGlobals();
  }

  // For each case the settings are reset and copied, the words are parsed in order, and then each
  // field in the two tables is compared. A field the case does not list must still have its
  // default, so a switch that also changes something else fails the case.
  void RunCases(const std::vector<SwitchCase>& cases) {
    for (const SwitchCase& c : cases) {
      std::string trace;
      for (const std::string& w : c.words) trace += w + " ";
      SCOPED_TRACE(trace);
      // Without the reset a case would start from what the case before it had set.
      SetSwitchDefaults();
      // Must be taken between the reset and the first word, since it supplies the expected value
      // for the fields a case does not name. The copy holds the list pointers, not the lists, so
      // lists are checked in tests of their own.
      RunOptions defaults = g_options;
      for (const std::string& w : c.words) Parse(w);
      for (const IntField& f : kIntFields) {
        // Starts from the default and is replaced when the case lists the field. For "-Kr" that
        // gives 1 for kill_duplicate_csv and rename_csv, and the default for the other fields.
        int expected = defaults.*f.member;
        for (const IntExpect& e : c.ints) {
          if (e.member == f.member) expected = e.value;
        }
        EXPECT_EQ(g_options.*f.member, expected) << f.name;
      }
      for (const TextField& f : kTextFields) {
        std::string expected = defaults.*f.member;
        for (const TextExpect& e : c.texts) {
          if (e.member == f.member) expected = e.value;
        }
        EXPECT_EQ(std::string(g_options.*f.member), expected) << f.name;
      }
    }
  }

  // Runs |fn|, which must end the run with |code| and print exactly
  // |expected| on standard output (in this process: RunToEnd), from fresh
  // globals.
  void ExpectEnd(const std::function<void()>& fn, int code,
                 const std::string& expected) {
    SetUpGlobals();  // each end starts from the defaults
    std::string out;
    // The code and the output are both compared with EXPECT, so a wrong code does not hide a wrong
    // text.
    EXPECT_EQ(RunToEnd(fn, &out), code);
    EXPECT_EQ(out, expected);
  }

  void ExpectSwitchEnd(const std::string& word, int code,
                       const std::string& expected) {
    SCOPED_TRACE(word);
    // Calls ParseSwitch directly: Parse is for words that must return, and its flag would stay set
    // when the run ends in the middle of it.
    ExpectEnd([&] { ParseSwitch(word.c_str()); }, code, expected);
  }

  // Relative directory values are qualified against the current directory, so the expected paths
  // have to be built from it at run time.
  std::string Cwd() {
    char buffer[4096];
    EXPECT_NE(getcwd(buffer, sizeof buffer), nullptr);
    return buffer;
  }

  std::string dir_;  // fresh directory of this test
};

TEST_F(OptionsTest, DefaultsAndLists) {
  EXPECT_STREQ(g_options.default_ext, "jpg");
  EXPECT_EQ(g_options.fuzzy_threshold, 60);
  EXPECT_EQ(g_options.use_wastebasket, 1);
  EXPECT_EQ(g_options.upper_short_names, 1);
  EXPECT_EQ(g_options.find_club_csv, 1);
  EXPECT_EQ(g_options.first_dC, -1);
  EXPECT_EQ(g_options.last_dC, -1);
  EXPECT_STREQ(g_options.zip_base, "give");
  EXPECT_STREQ(g_options.wastebasket_dir, "MarigoldWaste/");
  EXPECT_STREQ(g_options.model_name, "Nora Whitcomb");
  EXPECT_STREQ(g_options.report_dir, "");
  EXPECT_EQ(g_options.give_count, 0);
  EXPECT_EQ(g_options.zip_size, 0);

  // The order is part of the check, because affixes are matched in the order of the list. Longer
  // forms stand before the shorter ones they contain, such as "LWCM_" before "LWCM".
  const char* affixes[] = {
      "LWCM_",  "LWCM",     "Vantrel_",   "Vantrel",    "_finished", "finished",
      "_(finished)", "(finished)", "_final", "final", "_(final)", "(final)",
      "_ongoing", "ongoing", "_(ongoing)", "(ongoing)"};
  // ASSERT instead of EXPECT, since the loop below indexes both lists up to 15 and must not run on
  // shorter ones.
  ASSERT_EQ(g_options.affixes->count, 16);
  ASSERT_EQ(g_options.affix_remove->count, 16);
  for (int i = 0; i < 16; i++) {
    EXPECT_STREQ(g_options.affixes->items[i], affixes[i]);
    EXPECT_EQ(g_options.affix_remove->items[i][0], 0);
  }
  EXPECT_EQ(g_options.affixes->capacity, 24);
  EXPECT_EQ(g_options.affix_remove->capacity, 24);
  EXPECT_EQ(g_options.havelist_files->capacity, 10);
  EXPECT_EQ(g_options.give_source_dirs->capacity, 5);
  EXPECT_EQ(g_options.csv_dirs->capacity, 5);
  EXPECT_EQ(g_options.singles->capacity, 5);
  EXPECT_EQ(g_options.havelist_files->count, 0);
  EXPECT_EQ(g_options.csv_dirs->count, 0);
  EXPECT_EQ(g_options.singles->count, 0);

  // A second call starts over: settings and lists are fresh.
  Parse("-m");
  // Changes a flag, a list that was empty and a list with default entries, so the reset is seen
  // for all three kinds.
  Parse("-sOne");
  Parse("-pExtra");
  SetSwitchDefaults();
  EXPECT_EQ(g_options.move_files, 0);
  EXPECT_EQ(g_options.singles->count, 0);
  EXPECT_EQ(g_options.affixes->count, 16);
}

TEST_F(OptionsTest, TopLevelSwitches) {
  // Several cases pin what is tolerated. "-Hq" has an unknown letter and still asks for the plain
  // list, "-x" alone changes nothing, and "-b-5" reads -5, which is not above 0, and so counts as
  // a plain -b. An empty "-e" is accepted too, as the length is checked later by CheckSwitches.
  RunCases({
      {{"-m"}, {{&RunOptions::move_files, 1}}},
      {{"-v"}, {{&RunOptions::verbose, 1}}},
      {{"-a"}, {{&RunOptions::all_files, 1}}},
      {{"-l"}, {{&RunOptions::no_log, 1}}},
      {{"/m"}, {{&RunOptions::move_files, 1}}},
      {{"-H"}, {{&RunOptions::write_havelist, 1}}},
      {{"-Hv"}, {{&RunOptions::write_havelist, 2}}},
      {{"-Hb"}, {{&RunOptions::write_havelist, 1}, {&RunOptions::binary_havelist, 1}}},
      {{"-Hq"}, {{&RunOptions::write_havelist, 1}}},
      {{"-hx"}, {{&RunOptions::skip_havelists, 1}}},
      {{"-hb"}, {{&RunOptions::binary_havelist_in, 1}}},
      {{"-b"}, {{&RunOptions::always_delete_bad, 1}}},
      {{"-b0"}, {{&RunOptions::always_delete_bad, 1}}},
      {{"-b-5"}, {{&RunOptions::always_delete_bad, 1}}},
      {{"-bx"}, {{&RunOptions::always_delete_bad, 1}}},
      {{"-b40"}, {{&RunOptions::bad_size_limit, 40}}},
      {{"-b1"}, {{&RunOptions::bad_size_limit, 1}}},
      {{"-B"}, {{&RunOptions::ignore_bad, 1}}},
      {{"-E"}, {{&RunOptions::remove_extra, 1}}},
      {{"-K"}, {{&RunOptions::kill_duplicate_csv, 1}}},
      {{"-Kr"}, {{&RunOptions::kill_duplicate_csv, 1}, {&RunOptions::rename_csv, 1}}},
      {{"-L"}, {{&RunOptions::lower_case_names, 1}, {&RunOptions::upper_short_names, 0}}},
      {{"-Le"}, {{&RunOptions::lower_case_names, 2}, {&RunOptions::upper_short_names, 0}}},
      {{"-u"}, {{&RunOptions::upper_short_names, 0}}},
      {{"-w"}, {{&RunOptions::use_wastebasket, 0}}},
      {{"-R"}, {{&RunOptions::no_recursion, 1}}},
      {{"-T"}, {{&RunOptions::keep_file_time, 1}}},
      {{"-D"}, {{&RunOptions::debug, 1}}},
      {{"-_"}, {{&RunOptions::keep_names, 1}}},
      {{"-x"}, {}},
      {{"-eJPEG"}, {}, {{&RunOptions::default_ext, "JPEG"}}},
      {{"-e"}, {}, {{&RunOptions::default_ext, ""}}},
      // A later switch overwrites an earlier setting.
      {{"-b40", "-b70"}, {{&RunOptions::bad_size_limit, 70}}},
      {{"-Hv", "-H"}, {{&RunOptions::write_havelist, 1}}},
      {{"-egif", "-epng"}, {}, {{&RunOptions::default_ext, "png"}}},
  });
}

TEST_F(OptionsTest, SingleCollectionsAreListedInOrder) {
  Parse("-sSunset");
  Parse("-sFoo Bar");
  // The same name again: singles is a plain list without a check for duplicates, so three switches
  // must give three entries in the order given.
  Parse("-sSunset");
  EXPECT_EQ(g_options.singles_seen, 1);
  ASSERT_EQ(g_options.singles->count, 3);
  EXPECT_STREQ(g_options.singles->items[0], "Sunset");
  EXPECT_STREQ(g_options.singles->items[1], "Foo Bar");
  EXPECT_STREQ(g_options.singles->items[2], "Sunset");
}

TEST_F(OptionsTest, ReportLetters) {
  // Shared by three spellings that must come to the same result. It has six entries, because the
  // word itself also sets reports.
  std::vector<IntExpect> five = {
      {&RunOptions::reports, 1},        {&RunOptions::report_have, 1},
      {&RunOptions::report_miss, 1},    {&RunOptions::report_incorrect, 1},
      {&RunOptions::report_extra, 1},   {&RunOptions::report_summary, 1}};
  // The cases with several letters show who consumes what. In "-rHbsv" the 'H' takes all three
  // letters behind it, while in "-rTs" the 's' is not taken by 'T' and stays the summary letter.
  // "-rrr" and "-rrf" count 2 and 1, together 3.
  RunCases({
      {{"-ra"}, five},
      {{"-rha"}, five},
      {{"-rhmies"}, five},
      {{"-rM"}, {{&RunOptions::reports, 1}, {&RunOptions::ledgerwise, 1}}},
      {{"-rC"}, {{&RunOptions::reports, 1}, {&RunOptions::ledgerwise, 1}}},
      {{"-rh"}, {{&RunOptions::reports, 1}, {&RunOptions::report_have, 1}}},
      {{"-rm"}, {{&RunOptions::reports, 1}, {&RunOptions::report_miss, 1}}},
      {{"-ri"}, {{&RunOptions::reports, 1}, {&RunOptions::report_incorrect, 1}}},
      {{"-re"}, {{&RunOptions::reports, 1}, {&RunOptions::report_extra, 1}}},
      {{"-rs"}, {{&RunOptions::reports, 1}, {&RunOptions::report_summary, 1}}},
      {{"-rA"}, {{&RunOptions::reports, 1}, {&RunOptions::report_all, 1}}},
      {{"-rb"}, {{&RunOptions::reports, 1}, {&RunOptions::report_brief, 1}}},
      {{"-rc"}, {{&RunOptions::reports, 1}, {&RunOptions::crc_check, 1}}},
      {{"-rd"}, {{&RunOptions::reports, 1}, {&RunOptions::descript_ion, 1}}},
      {{"-rD"}, {{&RunOptions::reports, 1}, {&RunOptions::descript_ion, 2}}},
      {{"-rE"}, {{&RunOptions::reports, 1}, {&RunOptions::no_empty_reports, 1}}},
      {{"-rf"}, {{&RunOptions::reports, 1}, {&RunOptions::freshen, 1}}},
      {{"-rH"}, {{&RunOptions::reports, 1}, {&RunOptions::report_havelist, 1}}},
      {{"-rHb"}, {{&RunOptions::reports, 1}, {&RunOptions::report_havelist, 1},
                  {&RunOptions::binary_havelist, 1}}},
      {{"-rHv"}, {{&RunOptions::reports, 1}, {&RunOptions::report_havelist, 2}}},
      {{"-rHs"}, {{&RunOptions::reports, 1}, {&RunOptions::report_havelist, 1},
                  {&RunOptions::havelist_no_comments, 1}}},
      {{"-rHbsv"}, {{&RunOptions::reports, 1}, {&RunOptions::report_havelist, 2},
                    {&RunOptions::binary_havelist, 1},
                    {&RunOptions::havelist_no_comments, 1}}},
      // A 'b' behind the v/s letters of H is the brief letter again.
      {{"-rHvb"}, {{&RunOptions::reports, 1}, {&RunOptions::report_havelist, 2},
                   {&RunOptions::report_brief, 1}}},
      {{"-rL"}, {{&RunOptions::reports, 1}, {&RunOptions::news_check, 1}}},
      {{"-rn"}, {{&RunOptions::reports, 1}, {&RunOptions::report_numbers, 1}}},
      {{"-rN"}, {{&RunOptions::reports, 1}, {&RunOptions::news_filters, 1}}},
      {{"-ro"}, {{&RunOptions::reports, 1}, {&RunOptions::summary_file, 1}}},
      {{"-rr"}, {{&RunOptions::reports, 1}, {&RunOptions::r_count, 1}}},
      {{"-rrr", "-rrf"}, {{&RunOptions::reports, 1}, {&RunOptions::r_count, 3},
                          {&RunOptions::freshen, 1}}},
      {{"-rR"}, {{&RunOptions::reports, 1}, {&RunOptions::recurse_collections, 1}}},
      {{"-rS"}, {{&RunOptions::reports, 1}, {&RunOptions::verbose_summary, 1}}},
      {{"-rT"}, {{&RunOptions::reports, 1}, {&RunOptions::html_tables, 1}}},
      {{"-rTv"}, {{&RunOptions::reports, 1}, {&RunOptions::html_tables, 2}}},
      {{"-rTs"}, {{&RunOptions::reports, 1}, {&RunOptions::html_tables, 1},
                  {&RunOptions::report_summary, 1}}},
      {{"-rx"}, {{&RunOptions::reports, 1}, {&RunOptions::export_missing, 1}}},
      {{"-rX"}, {{&RunOptions::reports, 1}, {&RunOptions::export_missing_each, 1}}},
  });
}

TEST_F(OptionsTest, TradingLetters) {
  // The numbers are followed by letters in some cases to show where reading goes on. In "-tg20z3a"
  // the count takes 20, 'z' takes 3 and 'a' is still applied; in "-tgz" no number follows either
  // letter, so both fall back to their defaults. "-tg0" must stay 0 and not become kGiveAll.
  RunCases({
      {{"-ta"}, {{&RunOptions::trading, 1}, {&RunOptions::ask_list, 1}}},
      {{"-tA"}, {{&RunOptions::trading, 1}, {&RunOptions::ask_list, 2}}},
      {{"-to"}, {{&RunOptions::trading, 1}, {&RunOptions::offer_list, 1}}},
      {{"-tO"}, {{&RunOptions::trading, 1}, {&RunOptions::offer_list, 2}}},
      {{"-tm"}, {{&RunOptions::trading, 1}, {&RunOptions::missing_list, 1}}},
      {{"-tM"}, {{&RunOptions::trading, 1}, {&RunOptions::missing_list, 2}}},
      {{"-tg"}, {{&RunOptions::trading, 1}, {&RunOptions::give_count, kGiveAll}}},
      {{"-tg20"}, {{&RunOptions::trading, 1}, {&RunOptions::give_count, 20}}},
      {{"-tg0"}, {{&RunOptions::trading, 1}, {&RunOptions::give_count, 0}}},
      {{"-tG"}, {{&RunOptions::trading, 1}, {&RunOptions::give_count, kGiveAll},
                 {&RunOptions::verbose_give_names, 1}}},
      {{"-tG7"}, {{&RunOptions::trading, 1}, {&RunOptions::give_count, 7},
                  {&RunOptions::verbose_give_names, 1}}},
      {{"-tz"}, {{&RunOptions::trading, 1}, {&RunOptions::zip_size, 5}}},
      {{"-tz600"}, {{&RunOptions::trading, 1}, {&RunOptions::zip_size, 600}}},
      // The digits are consumed; the letters behind them still apply.
      {{"-tg20z3a"}, {{&RunOptions::trading, 1}, {&RunOptions::give_count, 20},
                      {&RunOptions::zip_size, 3}, {&RunOptions::ask_list, 1}}},
      {{"-tgz"}, {{&RunOptions::trading, 1}, {&RunOptions::give_count, kGiveAll},
                  {&RunOptions::zip_size, 5}}},
      {{"-tr"}, {{&RunOptions::trading, 1}, {&RunOptions::give_order, 1}}},
      {{"-tb"}, {{&RunOptions::trading, 1}, {&RunOptions::give_order, 3}}},
      {{"-tf"}, {{&RunOptions::trading, 1}, {&RunOptions::fake_giving, 1}}},
      {{"-tF"}, {{&RunOptions::trading, 1}, {&RunOptions::fake_giving, 2}}},
      {{"-tw"}, {{&RunOptions::trading, 1}, {&RunOptions::trade_whole, 1}}},
      {{"-tZpacket"}, {{&RunOptions::trading, 1}},
       {{&RunOptions::zip_base, "packet"}}},
      // A name takes the rest of the word, letters included.
      {{"-taZoffer_mr"}, {{&RunOptions::trading, 1}, {&RunOptions::ask_list, 1}},
       {{&RunOptions::zip_base, "offer_mr"}}},
  });
}

TEST_F(OptionsTest, ModelLetters) {
  // The limits 20 and 100 are included in the range, so both appear as accepted values; 19 and 101
  // are in HelpEnds. -Mp and -Ma also expect reports to be 1, which the conflict cases for -H in
  // CheckSwitchesRefusesContradictions build on.
  RunCases({
      {{"-M75a"}, {{&RunOptions::model, 1}, {&RunOptions::fuzzy_threshold, 75},
                   {&RunOptions::model_ais, 1}, {&RunOptions::reports, 1}}},
      {{"-M20"}, {{&RunOptions::model, 1}, {&RunOptions::fuzzy_threshold, 20}}},
      {{"-M100"}, {{&RunOptions::model, 1}, {&RunOptions::fuzzy_threshold, 100}}},
      {{"-Mc"}, {{&RunOptions::model, 1}, {&RunOptions::model_csv, 1}}},
      {{"-MC"}, {{&RunOptions::model, 1}, {&RunOptions::model_csv, 2}}},
      {{"-Mp"}, {{&RunOptions::model, 1}, {&RunOptions::model_copy, 1},
                 {&RunOptions::reports, 1}}},
      {{"-Ma"}, {{&RunOptions::model, 1}, {&RunOptions::model_ais, 1},
                 {&RunOptions::reports, 1}}},
      {{"-MmVera_Castellano"}, {{&RunOptions::model, 1}},
       {{&RunOptions::model_name, "Vera_Castellano"}}},
      {{"-MmVera Castellano"}, {{&RunOptions::model, 1}},
       {{&RunOptions::model_name, "Vera Castellano"}}},
      {{"-Mc50mAnna 7"}, {{&RunOptions::model, 1}, {&RunOptions::model_csv, 1},
                          {&RunOptions::fuzzy_threshold, 50}},
       {{&RunOptions::model_name, "Anna 7"}}},
      {{"-MnNEWNAME"}, {{&RunOptions::model, 1}, {&RunOptions::rename_model, 1}},
       {{&RunOptions::new_name, "NEWNAME"}}},
      {{"-MpnVera"}, {{&RunOptions::model, 1}, {&RunOptions::model_copy, 1},
                      {&RunOptions::reports, 1}, {&RunOptions::rename_model, 1}},
       {{&RunOptions::new_name, "Vera"}}},
  });
}

TEST_F(OptionsTest, CsvAndClubLetters) {
  // A bare "-C" and a bare "-F" must return with just their own flag set. With 'n' the rest of the
  // word is the name, so the second 'd' in "-FdnClub d.csv" is part of the name, and find_club_csv
  // drops from its default 1 to 0.
  RunCases({
      {{"-C"}, {{&RunOptions::make_csv, 1}}},
      {{"-CE"}, {{&RunOptions::make_csv, 1}, {&RunOptions::make_ecsv, 1}}},
      {{"-Ce"}, {{&RunOptions::make_csv, 1}, {&RunOptions::csv_existing_only, 1}}},
      {{"-Cc"}, {{&RunOptions::make_csv, 1}, {&RunOptions::csv_rebuild_crcs, 1}}},
      {{"-Cu"}, {{&RunOptions::make_csv, 1}, {&RunOptions::csv_update_crcs, 1}}},
      {{"-Ca"}, {{&RunOptions::make_csv, 1}, {&RunOptions::csv_all_files, 1}}},
      {{"-Cr"}, {{&RunOptions::make_csv, 1}, {&RunOptions::csv_recurse, 1}}},
      {{"-CEa"}, {{&RunOptions::make_csv, 1}, {&RunOptions::make_ecsv, 1},
                  {&RunOptions::csv_all_files, 1}}},
      {{"-F"}, {{&RunOptions::split_club, 1}}},
      {{"-Fd"}, {{&RunOptions::split_club, 1}, {&RunOptions::split_decade, 1}}},
      {{"-Fy"}, {{&RunOptions::split_club, 1}, {&RunOptions::split_year, 1}}},
      {{"-Fc"}, {{&RunOptions::split_club, 1}, {&RunOptions::split_category, 1}}},
      {{"-Fe"}, {{&RunOptions::split_club, 1}, {&RunOptions::split_ecsv, 1}}},
      {{"-Fo"}, {{&RunOptions::split_club, 1}, {&RunOptions::split_original_names, 1}}},
      {{"-Fcd"}, {{&RunOptions::split_club, 1}, {&RunOptions::split_category, 1},
                  {&RunOptions::split_decade, 1}}},
      {{"-FnTalon_PCC_0001_7.csv"},
       {{&RunOptions::split_club, 1}, {&RunOptions::find_club_csv, 0}},
       {{&RunOptions::club_csv, "Talon_PCC_0001_7.csv"}}},
      {{"-FdnClub d.csv"},
       {{&RunOptions::split_club, 1}, {&RunOptions::split_decade, 1},
        {&RunOptions::find_club_csv, 0}},
       {{&RunOptions::club_csv, "Club d.csv"}}},
  });
}

TEST_F(OptionsTest, ExtraLetters) {
  // Digits carry over between words, so "-xb3" and "-xb4" give 34. In the last case nine digits
  // give 999999999; the tenth would pass the limit, so the value becomes 2147483647 and the
  // remaining digits leave it there.
  RunCases({
      {{"-xi"}, {{&RunOptions::index_subdirs, 1}}},
      {{"-xu"}, {{&RunOptions::list_unused, 1}}},
      {{"-xiu"}, {{&RunOptions::index_subdirs, 1}, {&RunOptions::list_unused, 1}}},
      {{"-xb8"}, {{&RunOptions::bad_min_name_length, 8}}},
      {{"-xb3", "-xb4"}, {{&RunOptions::bad_min_name_length, 34}}},
      {{"-xb12i"}, {{&RunOptions::bad_min_name_length, 12},
                    {&RunOptions::index_subdirs, 1}}},
      {{"-xb"}, {}},
      {{"-xqZ"}, {}},
      // Far more digits than any name has: the value stops growing.
      {{"-xb99999999999999"}, {{&RunOptions::bad_min_name_length, 2147483647}}},
  });
}

// The long switches: a value only where one is taken, the last one wins.
TEST_F(OptionsTest, LongSwitches) {
  RunCases({
      {{"--link=copy"}, {{&RunOptions::link_mode, kLinkCopy}}},
      {{"--link=reflink"}, {{&RunOptions::link_mode, kLinkReflink}}},
      {{"--link=hard"}, {{&RunOptions::link_mode, kLinkHard}}},
      {{"--link=symbolic"}, {{&RunOptions::link_mode, kLinkSymbolic}}},
      {{"--link=hard", "--link=copy"}, {{&RunOptions::link_mode, kLinkCopy}}},
      {{"--relink", "--link=hard"},
       {{&RunOptions::relink, 1}, {&RunOptions::link_mode, kLinkHard}}},
  });
}

TEST_F(OptionsTest, AffixesAreAddedOnceAndMarkedForRemoval) {
  Parse("-pNew_");
  // Matches the default "LWCM_" at index 0 and must not touch "LWCM" at index 1, which differs by
  // the underscore.
  Parse("-plwcm_");       // present under folding: nothing added
  Parse("-PVANTREL");     // present: marked for removal
  Parse("-pVantrel");     // -p never clears the mark
  Parse("-PGone Now");
  Parse("-pgone_now");    // a space folds like an underscore
  Parse("-pnew_");
  AddCsvAffix("Extra", 0);
  const char* texts[] = {"New_", "Gone Now", "Extra"};
  const int flags[] = {0, 1, 0};
  // Sixteen defaults plus "New_", "Gone Now" and "Extra". The other words match an entry that is
  // already there, so they add nothing, and both lists must have the same length.
  ASSERT_EQ(g_options.affixes->count, 19);
  ASSERT_EQ(g_options.affix_remove->count, 19);
  for (int i = 0; i < 3; i++) {
    EXPECT_STREQ(g_options.affixes->items[16 + i], texts[i]);
    EXPECT_EQ(g_options.affix_remove->items[16 + i][0], flags[i]);
  }
  for (int i = 0; i < 16; i++) {
    // Index 3 is the default "Vantrel", marked by -PVANTREL. The -pVantrel after it must leave the
    // mark alone.
    EXPECT_EQ(g_options.affix_remove->items[i][0], i == 3 ? 1 : 0) << i;
  }
}

TEST_F(OptionsTest, DirectorySwitches) {
  std::string cwd = Cwd();
  struct DirCase {
    const char* word;
    char (RunOptions::*member)[kPathSize];
    // Absolute values are expected as they stand, relative ones below the current directory.
    // Backslashes become separators before the path is folded, so "\\data\\..\\out\\" turns into
    // "/data/../out/" and then "/out/". The root must stay a single "/".
    std::string expected;
  } cases[] = {
      {"-dr/data/reports", &RunOptions::report_dir, "/data/reports/"},
      {"-dp/data/pics/", &RunOptions::picture_dir, "/data/pics/"},
      {"-dbbad", &RunOptions::bad_dir, cwd + "/bad/"},
      {"-dwbin\\old", &RunOptions::wastebasket_dir, cwd + "/bin/old/"},
      {"-dt\\data\\..\\out\\", &RunOptions::trading_dir, "/out/"},
      {"-dN/data/./news/../filters", &RunOptions::news_dir, "/data/filters/"},
      {"-dr/", &RunOptions::report_dir, "/"},
  };
  for (const DirCase& c : cases) {
    SCOPED_TRACE(c.word);
    // Reset for each case, so that a directory set by the case before does not show up as a change
    // in another field.
    SetSwitchDefaults();
    RunOptions defaults = g_options;
    Parse(c.word);
    for (const TextField& f : kTextFields) {
      // The other text settings must keep their defaults, which catches a letter that writes to
      // the wrong directory.
      std::string expected =
          f.member == c.member ? c.expected : std::string(defaults.*f.member);
      EXPECT_EQ(std::string(g_options.*f.member), expected) << f.name;
    }
  }
}

TEST_F(OptionsTest, DirectoryListsAndDcPositions) {
  // -dc and -dC are mixed on purpose: they share one list, and the -dC entries land at positions 1
  // and 3, which is what first_dC and last_dC must hold. The -ds entries go to a list of their own
  // and must not move these positions.
  Parse("-dc/a");
  Parse("-dC/b");
  Parse("-dc/c");
  Parse("-dC/d\\e");
  Parse("-ds/give/one");
  Parse("-dsrel");
  const char* csv[] = {"/a/", "/b/", "/c/", "/d/e/"};
  ASSERT_EQ(g_options.csv_dirs->count, 4);
  for (int i = 0; i < 4; i++) EXPECT_STREQ(g_options.csv_dirs->items[i], csv[i]);
  EXPECT_EQ(g_options.first_dC, 1);
  EXPECT_EQ(g_options.last_dC, 3);
  ASSERT_EQ(g_options.give_source_dirs->count, 2);
  EXPECT_STREQ(g_options.give_source_dirs->items[0], "/give/one/");
  EXPECT_EQ(std::string(g_options.give_source_dirs->items[1]), Cwd() + "/rel/");
}

TEST_F(OptionsTest, TildeStandsForHome) {
  const char* old = getenv("HOME");
  // Copied before setenv, because the pointer from getenv may no longer be valid once the variable
  // is changed.
  std::string saved = old ? old : "";
  setenv("HOME", dir_.c_str(), 1);
  Parse("-dp~/pics");
  // A lone tilde is the home directory itself, and just the closing separator is added.
  Parse("-dr~");
  Parse("-dc~\\csv");
  // HOME is put back before the checks, so a failing ASSERT below cannot leave it changed for
  // later tests. If it was not set before, it is removed again.
  if (old) setenv("HOME", saved.c_str(), 1); else unsetenv("HOME");
  EXPECT_EQ(std::string(g_options.picture_dir), dir_ + "/pics/");
  EXPECT_EQ(std::string(g_options.report_dir), dir_ + "/");
  ASSERT_EQ(g_options.csv_dirs->count, 1);
  EXPECT_EQ(std::string(g_options.csv_dirs->items[0]), dir_ + "/csv/");
}

TEST_F(OptionsTest, LongValuesFitOrAreRefused) {
  // 249 characters fit a 250-byte buffer; a directory needs room for its
  // trailing separator.
  std::string name249(249, 'n');
  Parse("-Mm" + name249);
  EXPECT_EQ(std::string(g_options.model_name), name249);
  // "/" and 247 letters are 248 characters. With the separator that makes 249, and with the
  // terminating zero the buffer of 250 bytes is exactly full.
  std::string dir248 = "/" + std::string(247, 'd');
  Parse("-dp" + dir248);
  EXPECT_EQ(std::string(g_options.picture_dir), dir248 + "/");
  // The same directory with its separator already there must fit too, as no second one is added.
  Parse("-dr" + dir248 + "/");
  EXPECT_EQ(std::string(g_options.report_dir), dir248 + "/");

  // One character more than the buffer can hold next to its terminating zero.
  std::string name250(250, 'n');
  struct LongCase {
    std::string word;
    const char* name;
  } cases[] = {
      {"-Mm" + name250, "-Mm"},
      {"-Mcm" + name250, "-Mm"},
      {"-Mn" + name250, "-Mn"},
      {"-Fn" + name250, "-Fn"},
      {"-tZ" + name250, "-tZ"},
      {"-e" + name250, "-e"},
      {"-dp" + dir248 + "d", "-dp"},
      {"-dc" + dir248 + "d/", "-dc"},
      {"-ds/" + std::string(600, 's'), "-ds"},
      {"-dw" + std::string(300, 'w'), "-dw"},
  };
  // The message names the switch by family and last letter, so "-Mcm" is reported as "-Mm". The
  // directory cases fail in two ways: 249 characters without a separator leave no room to add one,
  // and the longer values do not fit to begin with.
  for (const LongCase& c : cases) {
    ExpectSwitchEnd(c.word, 1,
                    std::string("ERROR: Value of switch ") + c.name +
                        " is too long (at most 249 characters)\n");
  }
}

TEST_F(OptionsTest, HavelistPatterns) {
  // Created out of alphabetical order, so the sorted result below cannot come from the order of
  // creation.
  for (const char* name : {"b.txt", "a.txt", "c.dat"}) {
    std::ofstream(dir_ + "/" + name) << "x\n";
  }
  // A directory whose name fits the pattern; the expected list contains it, so matching goes by
  // name alone.
  std::filesystem::create_directory(dir_ + "/d.txt");
  Parse("-h" + dir_ + "/*.txt");
  Parse("-h" + dir_ + "/c.dat");
  // Sorted within one pattern, while the patterns themselves keep the order of the switches. That
  // is why c.dat comes after d.txt.
  const char* expected[] = {"a.txt", "b.txt", "d.txt", "c.dat"};
  ASSERT_EQ(g_options.havelist_files->count, 4);
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(std::string(g_options.havelist_files->items[i]),
              dir_ + "/" + expected[i]);
  }
  EXPECT_EQ(g_options.skip_havelists, 0);

  const char* old = getenv("HOME");
  std::string saved = old ? old : "";
  setenv("HOME", dir_.c_str(), 1);
  // For a havelist the tilde is resolved by ListMatching, not by QualifyDirectory, so it needs a
  // check of its own.
  Parse("-h~/a.*");
  if (old) setenv("HOME", saved.c_str(), 1); else unsetenv("HOME");
  // The fifth entry: a.txt is listed again although the first pattern had already found it, so
  // matches are not compared with earlier ones.
  ASSERT_EQ(g_options.havelist_files->count, 5);
  EXPECT_EQ(std::string(g_options.havelist_files->items[4]), dir_ + "/a.txt");
}

TEST_F(OptionsTest, HelpEnds) {
  // Each word must end with its family's page and exit code 0. "--linked=hard" begins like
  // "--link" but is another name, "--link" lacks its value and "--relink=hard" has one too many.
  // In "-tg-" the '-' is no number, so it is read as the next letter and is unknown; in "-rTvv"
  // the second 'v' is.
  struct HelpCase {
    const char* word;
    const char* text;
  } cases[] = {
      {"-q", kExpectedMainHelp},
      {"-", kExpectedMainHelp},
      {"-9", kExpectedMainHelp},
      {"--help", kExpectedMainHelp},
      {"--versions", kExpectedMainHelp},
      {"--version", "Marigold 1.81\n"},
      {"--version=1", kExpectedMainHelp},
      {"--link", kExpectedMainHelp},
      {"--linked=hard", kExpectedMainHelp},
      {"--relink=hard", kExpectedMainHelp},
      {"-Cx", kExpectedMainHelp},
      {"-CEq", kExpectedMainHelp},
      {"-d", kExpectedMainHelp},
      {"-dz/tmp", kExpectedMainHelp},
      {"-r", kExpectedReportsHelp},
      {"-rq", kExpectedReportsHelp},
      {"-rhmZ", kExpectedReportsHelp},
      {"-rTvv", kExpectedReportsHelp},
      {"-t", kExpectedTradingHelp},
      {"-tq", kExpectedTradingHelp},
      {"-tg-", kExpectedTradingHelp},
      {"-M", kExpectedModelHelp},
      {"-Mq", kExpectedModelHelp},
      {"-M5", kExpectedModelHelp},
      {"-M19", kExpectedModelHelp},
      {"-M101", kExpectedModelHelp},
      {"-Mc75x", kExpectedModelHelp},
      {"-Fx", kExpectedClubHelp},
      {"-Fdq", kExpectedClubHelp},
  };
  for (const HelpCase& c : cases) ExpectSwitchEnd(c.word, 0, c.text);
}

TEST_F(OptionsTest, FatalSwitchErrors) {
  // |text| leaves out the "ERROR: " in front and the line break behind, which the loop adds. The
  // havelist messages bring a line break of their own, so two are expected there. "--link=" has
  // two spaces in its message, because the empty value is printed between them.
  struct FatalCase {
    std::string word;
    std::string text;
  } cases[] = {
      {"-rI", "-rI must stand in a line of its own"},
      {"-rhI", "-rI must stand in a line of its own"},
      {"-dc", "no space is allowed between -dx switch and directory"},
      {"-dC", "no space is allowed between -dx switch and directory"},
      {"-ds", "no space is allowed between -dx switch and directory"},
      {"-dr", "no space is allowed between -dx switch and directory"},
      {"-dN", "no space is allowed between -dx switch and directory"},
      {"-p", "Empty prefix not allowed (probably space inserted after -p)"},
      {"-P", "Empty prefix not allowed (probably space inserted after -p)"},
      {"-h" + dir_ + "/*.none", "No havelists found matching -h" + dir_ + "/*.none\n"},
      {"-hxy", "No havelists found matching -hxy\n"},
      {"-h", "No havelists found matching -h\n"},
      {"--link=", "Unknown link mode  (copy, reflink, hard or symbolic)"},
      {"--link=soft", "Unknown link mode soft (copy, reflink, hard or symbolic)"},
  };
  for (const FatalCase& c : cases) {
    ExpectSwitchEnd(c.word, 1, "ERROR: " + c.text + "\n");
  }
}

TEST_F(OptionsTest, TildeWithoutHome) {
  const char* old = getenv("HOME");
  std::string saved = old ? old : "";
  ExpectEnd(
      [] {
        // Unset inside the function, so the fixture and SetUpGlobals still run with the original
        // HOME.
        unsetenv("HOME");
        ParseSwitch("-dc~/csv");
      },
      1, "ERROR: Can't resolve directory name ~/csv - HOME not set ?\n");
  // The call ran in this process, so the change has to be undone here. If HOME was not set before,
  // there is nothing to restore.
  if (old) setenv("HOME", saved.c_str(), 1);
}

TEST_F(OptionsTest, CheckSwitchesRefusesContradictions) {
  const std::string havelist =
      "ERROR: Cannot report or move when making list of files you have\n";
  const std::string ledgerwise =
      "ERROR: Cannot use Marigold-Style report options on Ledgerwise reports\n";
  // Trading without a trading file.
  const std::string trading = "ERROR: no reports found for trading\n";
  // The words of a case are harmless one by one and are parsed without complaint; the refusal
  // comes when the config head has been read. This is why the order of the words makes no
  // difference, as with "-rM -ra" and "-rh -rC".
  struct CheckCase {
    std::vector<const char*> words;
    std::string output;  // "" for a check that passes
  } cases[] = {
      {{"-H", "-m"}, havelist},
      {{"-Hv", "-rA"}, havelist},
      {{"-Hb", "-Mp"}, havelist},
      {{"-Ma", "-H"}, havelist},
      {{"-H", "-rMh"}, havelist},
      {{"-rM", "-ra"}, ledgerwise},
      {{"-rCs"}, ledgerwise},
      {{"-rh", "-rC"}, ledgerwise},
      {{"-rMi"}, ledgerwise},
      {{"-rMe"}, ledgerwise},
      {{"-rMm"}, ledgerwise},
      {{"-H"}, ""},
      // -M75 turns no reports on: no havelist conflict.
      {{"-H", "-M75"}, ""},
      {{"-ta"}, trading},
      {{"-H", "-m", "-tg20"}, havelist},  // the contradictions come first
      {{"-rMAbcdEfHLnNorRSTxX"}, ""},
      {{"-m", "-ra"}, ""},
      {{"--relink"}, "ERROR: --relink needs --link=hard or --link=reflink\n"},
      {{"--relink", "--link=symbolic"}, "ERROR: --relink needs --link=hard or --link=reflink\n"},
      {{"--relink", "--link=reflink", "-H"},
       "ERROR: Cannot relink when making list of files you have\n"},
      {{"--relink", "--link=reflink"}, ""},
  };
  for (const CheckCase& c : cases) {
    SCOPED_TRACE(c.words[0]);
    ExpectEnd(
        [&] {
          // ParseSwitch instead of Parse, because the whole function is meant to end the run and
          // the exit must not be taken for an unexpected one.
          for (const char* w : c.words) ParseSwitch(w);
          // Goes through the run driver's hook instead of calling CheckSwitches. The message for
          // trading without a trading file is not one of CheckSwitches, and the hook also shows
          // that the contradictions are reported before it.
          RunConfigHooks().head_read();
          // Reached when the switches are accepted. It gives such cases an end with code 0 and no
          // output, which is what ExpectEnd waits for.
          EndRun();
        },
        c.output.empty() ? 0 : 1, c.output);
  }
}

TEST_F(OptionsTest, CheckSwitchesLogsTheAffixes) {
  ExpectEnd(
      [&] {
        // The log is expected in the test's own directory, so the function changes there first.
        // The code 98 tells a failed chdir apart from the codes 0 and 1 that a run ends with.
        if (chdir(dir_.c_str()) != 0) _exit(98);
        // Matches the default "final" under folding, so the log must show the stored spelling and
        // not "Final".
        ParseSwitch("-PFinal");
        ParseSwitch("-pMine");
        ParseSwitch("-PLWCM");
        // Opened before the hook runs, since the affix lines go to the log alone and nothing is
        // expected on standard output.
        OpenLog();
        RunConfigHooks().head_read();
        // Closed before the run ends, so that the file is complete when it is read back below.
        CloseLog();
        EndRun();
      },
      0, "");
  // Each list is one line with two spaces before each name. "Mine" is new and comes last. The
  // removed names follow the order of the list, so "LWCM" stands before "final" although -PFinal
  // was given first.
  EXPECT_EQ(ReadFile(dir_ + "/marigold.log"),
            "Prefixes / Suffixes for CSV files:  LWCM_  LWCM  Vantrel_  Vantrel"
            "  _finished  finished  _(finished)  (finished)  _final  final"
            "  _(final)  (final)  _ongoing  ongoing  _(ongoing)  (ongoing)"
            "  Mine\n"
            "Prefixes / Suffixes for CSV files which will be removed:"
            "  LWCM  final\n");
}

TEST_F(OptionsTest, CheckSwitchesDropsTheLogForL) {
  ExpectEnd(
      [&] {
        if (chdir(dir_.c_str()) != 0) _exit(98);
        // The log is open and already has a line in it when -l arrives, as happens when the switch
        // stands in the config file. -l alone just sets a flag; CheckSwitches acts on it.
        OpenLog();
        LogMessage(kLogOnly, "written before the config file's -l\n");
        ParseSwitch("-l");
        CheckSwitches();
        // Standard output is what ExpectEnd compares, so the state of the log is reported through
        // it as a word.
        printf("%s", LogIsOpen() ? "open" : "closed");
        EndRun();
      },
      0, "closed");
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/marigold.log"));
}

TEST_F(OptionsTest, HelpTextsByteForByte) {
  // Calls the functions directly, without a switch word, so a mismatch here points to the text or
  // its golden file and not to the parser.
  ExpectEnd([] { ShowMainHelp(); }, 0, kExpectedMainHelp);
  ExpectEnd([] { ShowReportsHelp(); }, 0, kExpectedReportsHelp);
  ExpectEnd([] { ShowTradingHelp(); }, 0, kExpectedTradingHelp);
  ExpectEnd([] { ShowModelHelp(); }, 0, kExpectedModelHelp);
  ExpectEnd([] { ShowClubHelp(); }, 0, kExpectedClubHelp);
}

}  // namespace
