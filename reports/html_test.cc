// The HTML page from its template, the CSV zips it links to and the
// requests zip, with zip run for real.
#include "reports/html.h"

#include <stdlib.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "tests/unit/test_database.h"

namespace {

const char kHostile[] = "<b>&\"x:y\\z";

class HtmlTest : public DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    snprintf(g_settings.report_dir, sizeof g_options.report_dir, "%s/", dir_.c_str());
    AddCollection("Alpha", {{"A1.JPG", 10, 0x11, "?", kHave, 0}});
    AddCollection("Beta", {{"B1.JPG", 20, 0x21, "?", kHave, 0},
                           {"B2.JPG", 30, 0x22, "?", kMissing, 0},
                           {"B3.JPG", 40, 0x23, "?", kWrongSize, 41}});
    TestCollectionShape idle;
    idle.make_dir = false;
    idle.inactive = true;
    AddCollection("Gamma", {{"G1.JPG", 50, 0x31, "?", kMissing, 0},
                            {"G2.JPG", 60, 0x32, "?", kMissing, 0}},
                  idle);
    AddCollection("My Coll", {{"M1.JPG", 70, 0x41, "?", kHave, 0},
                              {"M2.JPG", 80, 0x42, "?", kMissing, 0}});
    AddCollection(kHostile, {{"H1.JPG", 90, 0x51, "?", kHave, 0},
                             {"H2.JPG", 99, 0x52, "?", kMissing, 0}});
    // The counters come from the report run, which writes the reports
    // (all but Gamma's: it was never seen and is left out).
    g_settings.report_have = g_settings.report_miss = 1;
    for (int i = 0; i < g_db.collection_count; i++) WriteCollectionReport(i);
    TakeLog();
  }

  // The names zip lists in the archive, sorted, as "a b c".
  std::string ZipNames(const std::string& zip) {
    return OutputLines("unzip -Z1 '" + Path(zip) + "' | LC_ALL=C sort");
  }
};

const char kCompleteRows[] =
    "<TR><TD><A HREF=\"M_Alpha_1.zip\">Alpha</A></TD><TD><CENTER>1</CENTER></TD></TR>\n";
// Beta links the missing and the wrong picture; Gamma has nothing, so its
// number links nowhere; My Coll links a report that has another name.
const char kIncompleteRows[] =
    "<TR><TD><A HREF=\"M_Beta_3.zip\">Beta</A></TD><TD><CENTER>3</CENTER></TD>"
    "<TD><CENTER><A HREF=\"Beta.txt\">2</A></CENTER></TD></TR>\n"
    "<TR><TD><A HREF=\"M_Gamma_2.zip\">Gamma</A></TD><TD><CENTER>2</CENTER></TD>"
    "<TD><CENTER>2</A></CENTER></TD></TR>\n"
    "<TR><TD><A HREF=\"M_My_Coll_2.zip\">My Coll</A></TD><TD><CENTER>2</CENTER></TD>"
    "<TD><CENTER><A HREF=\"My_Coll.txt\">1</A></CENTER></TD></TR>\n"
    "<TR><TD><A HREF=\"M__b___x%3Ay%5Cz_2.zip\">&lt;b&gt;&amp;&quot;x:y\\z</A></TD>"
    "<TD><CENTER>2</CENTER></TD>"
    "<TD><CENTER><A HREF=\"_b___x%3Ay%5Cz.txt\">1</A></CENTER></TD></TR>\n";

TEST_F(HtmlTest, TemplateMarkersBecomeTheDateAndTheTables) {
  std::string x399(399, 'x');
  std::string y1000(1000, 'y');
  std::string with_nul("a\0b\n", 4);
  MakeFile("trade_tp.html",
           "<html>\nCHANGE-DATE\n<table>\nCOMPLETE-TABLE\n</table>\n"
           "<table>\nINCOMPLETE-TABLE\r\n</table>\n"
           // Near-markers are copied.
           "CHANGE-DATE \n change-date\nCOMPLETE-TABLES\n" +
           // A long line is handled in pieces of 399 bytes, each like a line.
           x399 + "COMPLETE-TABLE\n" + y1000 + "\n" + with_nul +
           // The last line has no line feed: no marker.
           "INCOMPLETE-TABLE");
  WriteHtmlTables();
  EXPECT_EQ(ReadFile("trade.html"),
            std::string("<html>\n") + kStartText + "<table>\n" + kCompleteRows +
                "</table>\n<table>\n" + kIncompleteRows + "</table>\n" +
                "CHANGE-DATE \n change-date\nCOMPLETE-TABLES\n" + x399 + kCompleteRows +
                y1000 + "\n" + with_nul + "INCOMPLETE-TABLE");
  // Two marker lines for the incomplete table, one the last without its
  // line feed: the reports that are not there are named once.
  std::string log = TakeLog();
  EXPECT_NE(log.find("Missing Report: " + dir_ + "/My_Coll.txt\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Missing Report: " + dir_ + "/_b___x:y\\z.txt\n"), std::string::npos);
  EXPECT_EQ(log.find("Missing Report: " + dir_ + "/Beta.txt"), std::string::npos);
  size_t first = log.find("Missing Report: " + dir_ + "/My_Coll.txt");
  EXPECT_EQ(log.find("Missing Report: " + dir_ + "/My_Coll.txt", first + 1), std::string::npos);
  // Whatever a collection is called, the page holds no tag of its making.
  EXPECT_EQ(ReadFile("trade.html").find("<b>"), std::string::npos);
}

TEST_F(HtmlTest, NamesThatShrinkUnderCleaningLinkTheirFiles) {
  // A UTF-8 letter, composed or decomposed, becomes one '_' (the combining
  // accent a second one): the cleaned name is shorter than the name.
  for (const char* name : {"C\xC3\xB4te d'Azur", "Cafe\xCC\x81"}) {
    Collection* c = AddCollection(name, {{"X1.JPG", 10, 0x61, "?", kHave, 0},
                                         {"X2.JPG", 20, 0x62, "?", kMissing, 0}});
    WriteCollectionReport(c->number);
  }
  MakeFile("C_te_d_Azur.txt", "a report under the link's name");
  MakeFile("trade_tp.html", "INCOMPLETE-TABLE\n");
  WriteHtmlTables();
  std::string page = ReadFile("trade.html");
  EXPECT_NE(page.find("<A HREF=\"M_C_te_d_Azur_2.zip\">C\xC3\xB4te d'Azur</A>"),
            std::string::npos) << page;
  EXPECT_NE(page.find("<A HREF=\"C_te_d_Azur.txt\">1</A>"), std::string::npos);
  EXPECT_NE(page.find("<A HREF=\"M_Cafe__2.zip\">"), std::string::npos);
  EXPECT_EQ(page.find("%00"), std::string::npos);
  EXPECT_EQ(ZipNames("M_C_te_d_Azur_2.zip"), "C\xC3\xB4te d'Azur.csv");
  EXPECT_EQ(ZipNames("M_Cafe__2.zip"), "Cafe\xCC\x81.csv");
  std::string log = TakeLog();
  EXPECT_EQ(log.find("Missing Report: " + dir_ + "/C_te_d_Azur.txt"), std::string::npos) << log;
  EXPECT_NE(log.find("Missing Report: " + dir_ + "/Cafe_.txt\n"), std::string::npos);
}

TEST_F(HtmlTest, VerboseTablesLinkNoNumberAndAnEmptyTemplateIsCopied) {
  ParseSwitch("-rTv");
  MakeFile("trade_tp.html", "INCOMPLETE-TABLE\n");
  WriteHtmlTables();
  std::string page = ReadFile("trade.html");
  EXPECT_NE(page.find("<TD><CENTER>3</CENTER></TD><TD><CENTER>1</A></CENTER></TD></TR>\n"),
            std::string::npos) << page;
  EXPECT_EQ(page.find("A HREF=\"Beta.txt\""), std::string::npos);
  EXPECT_EQ(TakeLog().find("Missing Report"), std::string::npos);

  MakeFile("trade_tp.html", "");
  WriteHtmlTables();
  EXPECT_EQ(ReadFile("trade.html"), "");
}

TEST_F(HtmlTest, CsvZipsAreMadeOnceAndRequestsZipAnew) {
  MakeFile("trade_tp.html", "COMPLETE-TABLE\nINCOMPLETE-TABLE\n");
  MakeFile("missing.csv", "B2.JPG,30,00000022,\\Beta\\\n");
  MakeFile("NOTES.TXT", "upper case counts too");
  MakeFile("other.csv", "not packed");
  ASSERT_EQ(mkdir("dir.txt", 0777), 0);  // a directory is no text file
  // An old archive with a file that is gone must not survive.
  MakeFile("gone.txt", "old");
  ASSERT_EQ(system(("cd '" + dir_ + "' && zip -q requests.zip gone.txt").c_str()), 0);
  unlink("gone.txt");

  WriteHtmlTables();
  EXPECT_EQ(ZipNames("M_Alpha_1.zip"), "Alpha.csv");
  EXPECT_EQ(ZipNames("M__b___x:y\\z_2.zip"), std::string(kHostile) + ".csv");
  EXPECT_EQ(ZipNames("requests.zip"),
            std::string(kHostile) + ".txt Alpha.txt Beta.txt My Coll.txt NOTES.TXT missing.csv");
  std::string log = TakeLog();
  EXPECT_NE(log.find("Creating Zip " + dir_ + "/M_Alpha_1.zip\n"
                     "zip -9 -j " + dir_ + "/M_Alpha_1.zip " + dir_ + "/csv/Alpha.csv\n"),
            std::string::npos) << log;
  const std::string d = dir_ + "/";
  EXPECT_NE(log.find("Writing " + d + "requests.zip\nzip -9 -j -q " + d + "requests.zip " + d +
                     kHostile + ".txt " + d + "Alpha.txt " + d + "Beta.txt " + d +
                     "My Coll.txt " + d + "NOTES.TXT " + d + "missing.csv\n"),
            std::string::npos) << log;
  EXPECT_EQ(DirNames(dir_).find(".mg-"), std::string::npos);  // nothing left over

  // A second run: the CSV zips stand, the requests zip is made again.
  MakeFile("M_Alpha_1.zip", "kept as it is");
  unlink("My Coll.txt");
  WriteHtmlTables();
  EXPECT_EQ(ReadFile("M_Alpha_1.zip"), "kept as it is");
  EXPECT_EQ(ZipNames("requests.zip"),
            std::string(kHostile) + ".txt Alpha.txt Beta.txt NOTES.TXT missing.csv");
  log = TakeLog();
  EXPECT_EQ(log.find("Creating Zip"), std::string::npos) << log;
}

TEST_F(HtmlTest, ZipThatFailsOrIsNotThereLeavesNoArchive) {
  MakeFile("trade_tp.html", "COMPLETE-TABLE\n");
  MakeFile("requests.zip", "from an earlier run");
  // The CSV is gone: zip finds nothing to pack.
  unlink(collections_[0]->csv_path);
  WriteHtmlTables();
  EXPECT_FALSE(Exists("M_Alpha_1.zip"));
  EXPECT_NE(TakeLog().find("Error: Zip returned status 12\n"), std::string::npos);

  // Without zip on the search path: said so, and no stale requests zip.
  MakeFile("requests.zip", "from an earlier run");
  std::string saved = getenv("PATH");
  setenv("PATH", Path("nowhere").c_str(), 1);
  WriteHtmlTables();
  setenv("PATH", saved.c_str(), 1);
  EXPECT_FALSE(Exists("requests.zip"));
  std::string log = TakeLog();
  EXPECT_NE(log.find("Can't start zip\nNo such file or directory\n"), std::string::npos) << log;
  EXPECT_EQ(DirNames(dir_).find(".mg-"), std::string::npos);
  // The page still links the zip; a later run with zip makes it.
  EXPECT_NE(ReadFile("trade.html").find("M_Alpha_1.zip"), std::string::npos);
}

TEST_F(HtmlTest, MissingTemplateOrUnwritablePageEndsTheRun) {
  EXPECT_EXIT(
      {
        dup2(2, 1);
        WriteHtmlTables();
      },
      testing::ExitedWithCode(1),
      "ERROR: Can't open .*/trade_tp.html for reading: No such file or directory");
  MakeFile("trade_tp.html", "x\n");
  ASSERT_EQ(mkdir("trade.html", 0777), 0);
  EXPECT_EXIT(
      {
        dup2(2, 1);
        WriteHtmlTables();
      },
      testing::ExitedWithCode(1), "ERROR: Can't open .*/trade.html for writing: ");
}

}  // namespace
