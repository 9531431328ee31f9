// Parmfile reader: line syntax, the yes/no and valued keywords and the
// errors that stop the run.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "config/options.h"
#include "config/parmfile.h"
#include "config_fixture.h"

namespace {

// Pairs a line with a check of its effect. A captureless lambda is enough for the check, since the
// record comes in as its argument.
struct keyword_case {
  const char *line;                       // one keyword line of a parmfile
  std::function<void(options *)> check;   // what it leaves in the record
};

// Each case gets a fresh record, so no case can lean on what an earlier line set, and the order of
// a table does not matter. Tests about lines that act on each other use one record and
// read_parmfile instead.
void run_cases(const std::vector<keyword_case> &cases) {
  for (const keyword_case &c : cases) {
    // Adds the parmfile line to each failure message below, since the checks of a whole table run
    // through the same call.
    SCOPED_TRACE(c.line);
    options_holder o;
    const std::string out = read_line(o.get(), c.line);
    // The word is spelled just as the reader prints it. If the message is ever reworded, this
    // search must follow, or ignored keywords would pass unnoticed here.
    EXPECT_EQ(out.find("Inappropiate"), std::string::npos) << out;
    c.check(o.get());
  }
}

}  // namespace

// ------------------------------------------------------------ line syntax

TEST(ParmfileReader, MissingFileKeepsDefaults) {
  options_holder o;
  // The name is set but no such file is written, so opening it fails. That is no error: the reader
  // returns without output and the defaults stay in force.
  o->parmfile_name = ::testing::TempDir() + "tolvary_config_no_such_parmfile";
  ::testing::internal::CaptureStdout();
  read_options_master(o.get());
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  // Without a file the count keeps its default 5. Once a file is read, it counts the prior lines
  // of that file instead, as the header test below shows with 0.
  EXPECT_EQ(o->prior_count, 5);
  EXPECT_EQ(o->menu, 1);
  EXPECT_EQ(o->parmfile_handle, nullptr);
}

TEST(ParmfileReader, WrongSecondLinePrintsMessage) {
  options_holder o;
  // The first line is free text; the second one identifies the file. This one agrees with the
  // expected header up to "for " and differs after that.
  o->parmfile_name = write_text_file("# first\n# Parmfile for another program\nmenu=NO\n");
  // EXPECT_EXIT runs the block in a child process, so neither the redirected output nor the exit
  // reaches the other tests. The expected text is a regular expression, which is why its
  // parentheses are escaped.
  EXPECT_EXIT(
      {
        // route standard output to standard error so the death test sees it
        dup2(2, 1);
        read_options_master(o.get());
      },
      ::testing::ExitedWithCode(1),
      "ERROR: This file is not a parameter file \\(parmfile\\) for tolvary\nSyntax for calling from "
      "the commandline is\ntolvary parmfile\n and not \\(!!!!\\)\ntolvary datafile\n");
}

TEST(ParmfileReader, HeaderNeedsOnlyItsFirstTwentyCharacters) {
  options_holder o;
  // "# Parmfile for " has 15 characters and "Tolva" adds 5, which makes exactly the 20 that are
  // compared. The rest of the program name may be absent, and the first line may be empty.
  o->parmfile_name = write_text_file("\n# Parmfile for Tolva\nmenu=NO\n");
  ::testing::internal::CaptureStdout();
  read_options_master(o.get());
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "Reading parmfile \"" + o->parmfile_name + "\"....\n");
  EXPECT_EQ(o->menu, 0);
  // The file has no prior line, so the count drops from its default 5 to 0.
  EXPECT_EQ(o->prior_count, 0);
}

TEST(ParmfileReader, LineSyntax) {
  options_holder o;
  // Collects the odd forms of a line in one file and captures the output, so that both the values
  // and the order of the warnings can be checked. The last entry stands after the end line on
  // purpose.
  const std::string out = read_parmfile(o.get(),
                                        "# a comment\n"
                                        "; another comment\n"
                                        " menu=NO\n"           // indented: ignored
                                        "\n"
                                        "progress=NO # trailing comment\n"
                                        "title=a #comment\n"
                                        "nmlength=12=3\n"      // later '=' belong to the value
                                        "menu =NO\n"           // key with a blank: unknown
                                        "mystery=4\n"
                                        "menu=1\n"             // yes/no needs Y, T, N or F
                                        "infile=data.txt\r\n"
                                        "outfile=\n"           // empty value: left as it is
                                        "outfile=#comment\n"
                                        "endless-line\n"
                                        "print-data=YES\n");
  // Three lines try to change menu and none succeeds: the indented one is skipped silently, "menu
  // " is a different key, and 1 is not a yes/no answer.
  EXPECT_EQ(o->menu, 1);
  EXPECT_EQ(o->progress, 0);
  // The comment is cut off at '#', but the blank before it stays part of a title. File names, in
  // contrast, lose their trailing blanks.
  EXPECT_EQ(o->title, "a ");
  // The line is split at its first '=', so the value is "12=3", and reading the number stops at
  // the second '='.
  EXPECT_EQ(o->nmlength, 12);
  // The carriage return of a line end in the DOS style must not become part of the file name, or
  // the file could not be opened under it.
  EXPECT_EQ(o->infile_name, "data.txt");
  EXPECT_EQ(o->outfile_name, "outfile");
  EXPECT_EQ(o->print_data_flag, 0);  // after the end line nothing is read
  // The five warnings are searched as one piece, so they must follow each other directly and in
  // the order of the lines. The first has two blanks before "ignored" because the key itself ends
  // in one. The indented line and the comments give no warning.
  const std::string expected_warnings =
      "WARNING: Inappropiate entry in parmfile: menu  ignored\n"
      "WARNING: Inappropiate entry in parmfile: mystery ignored\n"
      "WARNING: Inappropiate entry in parmfile: menu ignored\n"
      "WARNING: Inappropiate entry in parmfile: outfile ignored\n"
      "WARNING: Inappropiate entry in parmfile: outfile ignored\n";
  EXPECT_NE(out.find(expected_warnings), std::string::npos) << out;
}

TEST(ParmfileReader, LastLineWithoutLineEndIsRead) {
  // The second line ends at the end of the file, not at a line end, and must still take effect.
  options_holder o;
  read_parmfile(o.get(), "menu=NO\nlong-inc=7");
  EXPECT_EQ(o->menu, 0);
  EXPECT_EQ(o->long_inc, 7);
}

TEST(ParmfileReader, LongLinesAreReadWhole) {
  // 400 inheritance scalars make a line of about 1700 characters
  std::string list = "{";
  // Even places get 0.25 and odd places 1, so the last two elements differ. A list that was cut or
  // shifted by one would show in the checks of places 398 and 399.
  for (int i = 0; i < 400; ++i)
    list += i % 2 == 0 ? "0.25 " : "1 ";
  options_holder o;
  const std::string out = read_parmfile(o.get(), "inheritance-scalars=" + list + "}\nlong-inc=7\n");
  EXPECT_EQ(out.find("WARNING"), std::string::npos) << out;
  // ASSERT guards the two index reads below, which would run past the end of a shorter list.
  ASSERT_EQ(o->inheritance_scalars_count, 400);
  EXPECT_DOUBLE_EQ(o->inheritance_scalars[398], 0.25);
  EXPECT_DOUBLE_EQ(o->inheritance_scalars[399], 1.0);
  // The keyword after the long line is read normally, so no remainder of that line was taken for a
  // line of its own.
  EXPECT_EQ(o->long_inc, 7);
}

TEST(ParmfileReader, NamesTheSeedFileAndTrimsHistogramNames) {
  options_holder o;
  // The path is unknown until the file is written, so the parmfile text is put together around it.
  const std::string seedfile = write_text_file("4711\n", "seeds");
  read_parmfile(o.get(), "random-seed=SEEDFILE:" + seedfile + "\nskyline=YES:0.01:sky  #comment\n"
                         "mig-histogram=YES:0.01:hist \nmicro-submodel=2:{0.3, 0.6}\n");
  // Method 1 stands for a seed file. Its name follows the colon, and the seed itself is the number
  // in that file, not one from the parmfile.
  EXPECT_EQ(o->seed_method, 1);
  EXPECT_EQ(o->seedfile_name, seedfile);
  EXPECT_EQ(o->seed, 4711);
  // The two blanks before the comment are cut from the name, and so is the single blank at the end
  // of the histogram line.
  EXPECT_EQ(o->skylinefile_name, "sky");
  EXPECT_EQ(o->mighistfile_name, "hist");
  EXPECT_DOUBLE_EQ(o->micro_tune, 0.3);
  EXPECT_DOUBLE_EQ(o->micro_pinc, 0.6);  // a blank after the comma
}

TEST(ParmfileReader, BadFirstCharacterIsUserErrorNamingTheLine) {
  options_holder o;
  // "=oops" has no key before the '=', which ends the run, unlike an unknown key, which only draws
  // a warning. The reported number 3 is its place in this text, with the blank line counted.
  o->parmfile_name = write_text_file(parmfile_text("menu=NO\n\n=oops\n"));
  EXPECT_EXIT(
      {
        dup2(2, 1);
        read_options_master(o.get());
      },
      ::testing::ExitedWithCode(1), "ERROR: The parmfile contains an error on line 3\n");
}

TEST(ParmfileReader, RepeatedKeywordLaterLineWins) {
  options_holder o;
  // A single-valued key is simply overwritten. Lists of start values behave differently: they
  // append, as the start value tests show.
  read_parmfile(o.get(), "long-inc=5\nlong-inc=9\n");
  EXPECT_EQ(o->long_inc, 9);
}

// ------------------------------------------------------------ yes/no keys

TEST(BooleanKeywords, EachKeyword) {
  // Covers the switches and the parts that may follow the answer after a colon. Where two lines
  // differ only in upper and lower case, the pair shows whether that key compares the exact text
  // or just the first letter.
  run_cases({
      {"menu=TRUE", [](options *o) { EXPECT_EQ(o->menu, 1); }},
      {"menu=false", [](options *o) { EXPECT_EQ(o->menu, 0); }},
      {"recover=YES", [](options *o) { EXPECT_EQ(o->recover, 1); }},
      {"print-data=YES", [](options *o) { EXPECT_EQ(o->print_data_flag, 1); }},
      {"mixfile=YES:mix.txt",
       [](options *o) {
         // The flag and the name come from the same line. The name is what follows the colon.
         EXPECT_EQ(o->mixfile, 1);
         EXPECT_EQ(o->mixfile_name, "mix.txt");
       }},
      {"mixfile=yes:mix.txt",  // the flag needs the exact prefix
       [](options *o) {
         EXPECT_EQ(o->mixfile, 0);
         EXPECT_EQ(o->mixfile_name, "mixfile");
       }},
      {"moving-steps=YES:0.3", [](options *o) {
         // The number after the colon replaces the frequency. The bare YES in the next case gives
         // 0.1, not the default 0.0 of the record.
         EXPECT_EQ(o->moving_steps, 1);
         EXPECT_DOUBLE_EQ(o->moving_steps_freq, 0.3);
       }},
      {"moving-steps=YES", [](options *o) { EXPECT_DOUBLE_EQ(o->moving_steps_freq, 0.1); }},
      {"freqs-from-data=NO:0.1 0.2,0.3 0.4[1000]",
       [](options *o) {
         // Blanks and commas both separate the four frequencies, and the number in square brackets
         // goes to total_sites.
         EXPECT_EQ(o->freqs_from_data, 0);
         EXPECT_DOUBLE_EQ(o->base_freqs[0], 0.1);
         EXPECT_DOUBLE_EQ(o->base_freqs[1], 0.2);
         EXPECT_DOUBLE_EQ(o->base_freqs[2], 0.3);
         EXPECT_DOUBLE_EQ(o->base_freqs[3], 0.4);
         EXPECT_EQ(o->total_sites, 1000);
       }},
      {"freqs-from-data=NO:0.1 0.2",
       [](options *o) {
         // Only two frequencies are given. The remaining ones read as 0, and without brackets
         // total_sites is 0 as well.
         EXPECT_DOUBLE_EQ(o->base_freqs[1], 0.2);
         EXPECT_DOUBLE_EQ(o->base_freqs[2], 0.0);
         EXPECT_EQ(o->total_sites, 0);
       }},
      {"useroldtree=YES:mytree",
       [](options *o) {
         EXPECT_EQ(o->useroldtree, 1);
         EXPECT_EQ(o->usertree_name, "mytree");
       }},
      {"useroldtree=TRUE", [](options *o) { EXPECT_EQ(o->useroldtree, 0); }},
      {"autocorrelation=YES:4",
       [](options *o) {
         EXPECT_EQ(o->autocorrelation, 1);
         // The line gives the length 4 and the record keeps its reciprocal, 1 / 4 = 0.25.
         EXPECT_DOUBLE_EQ(o->autocorrelation_lambda, 0.25);
       }},
      {"simulation=YES", [](options *o) { EXPECT_EQ(o->simulation, 1); }},
      {"bayes-all-posteriors=YES", [](options *o) { EXPECT_EQ(o->bayes_all_posteriors, 1); }},
      {"weights=YES:w.txt",
       [](options *o) {
         EXPECT_EQ(o->weights, 1);
         EXPECT_EQ(o->weightfile_name, "w.txt");
       }},
      {"weights=yes:wfile",  // flag by the first letter, name only after "YES"
       [](options *o) {
         EXPECT_EQ(o->weights, 1);
         EXPECT_EQ(o->weightfile_name, "weightfile");
       }},
      {"read-summary=NO",
       [](options *o) {
         // The keyword sets the data type to 'g' even when the answer is NO; the answer decides
         // only the flag.
         EXPECT_EQ(o->read_summary, 0);
         EXPECT_EQ(o->datatype, 'g');
       }},
      {"write-summary=YES:sum.txt  ",
       [](options *o) {
         EXPECT_EQ(o->write_summary, 1);
         EXPECT_EQ(o->sumfile_name, "sum.txt");
       }},
      {"NODATA=YES", [](options *o) { EXPECT_EQ(o->nodata, 1); }},
      {"include-unknown=YES", [](options *o) { EXPECT_EQ(o->include_unknown, 1); }},
      {"print-fst=YES", [](options *o) { EXPECT_EQ(o->print_fst_flag, 1); }},
      {"geo=YES:geo.txt",
       [](options *o) {
         EXPECT_EQ(o->geo, 1);
         EXPECT_EQ(o->geofile_name, "geo.txt");
       }},
      {"gelman-convergence=YES:pairs", [](options *o) {
         EXPECT_EQ(o->gelman, 1);
         // The word after the colon selects the pairs form; with "Sum" in the next case the field
         // is 0.
         EXPECT_EQ(o->gelman_pairs, 1);
       }},
      {"gelman-convergence=YES:Sum", [](options *o) { EXPECT_EQ(o->gelman_pairs, 0); }},
      {"fast-likelihood=YES", [](options *o) { EXPECT_EQ(o->fast_likelihood, 1); }},
      {"pdf-terse=YES", [](options *o) { EXPECT_EQ(o->pdf_terse, 1); }},
      {"use-M=NO", [](options *o) { EXPECT_EQ(o->use_M, 0); }},
      {"use-Nm=YES", [](options *o) { EXPECT_EQ(o->use_M, 0); }},
      {"bayes-update=NO",
       [](options *o) {
         // The answer NO has no effect here: bayes stays on, and the number of long chains keeps
         // its default.
         EXPECT_EQ(o->bayes, 1);
         EXPECT_EQ(o->long_chains, 1);
       }},
      {"bayes-allfile=YES:10:results.gz",
       [](options *o) {
         // Three parts follow each other: answer, interval and file name. The compression flag
         // stays on for this name, which ends in .gz.
         EXPECT_EQ(o->bayes_allfile, 1);
         EXPECT_EQ(o->bayes_allfile_interval, 10);
         EXPECT_EQ(o->bayesallfile_name, "results.gz");
         EXPECT_EQ(o->bayesallfile_gz, 1);
         EXPECT_EQ(o->bayesallfile_temp, 0);
       }},
      {"bayes-allfile=TEMP:mytemp",
       [](options *o) {
         // The TEMP form takes the name directly after the colon, with no interval between. This
         // name has no .gz ending and the compression flag is off.
         EXPECT_EQ(o->bayesallfile_temp, 1);
         EXPECT_EQ(o->bayesallfile_name, "mytemp");
         EXPECT_EQ(o->bayesallfile_gz, 0);
       }},
      {"bayes-allfile=YES", [](options *o) { EXPECT_EQ(o->bayesallfile_name, "bayesallfile.gz"); }},
      {"bayes-file=YES:post", [](options *o) {
         EXPECT_EQ(o->bayes_file, 1);
         EXPECT_EQ(o->bayesfile_name, "post");
       }},
      {"divergence-times=YES:div", [](options *o) {
         EXPECT_EQ(o->divergence_times, 1);
         EXPECT_EQ(o->divfile_name, "div");
       }},
      {"tipdate-file=YES:dates", [](options *o) {
         EXPECT_EQ(o->tipdate_file, 1);
         EXPECT_EQ(o->datefile_name, "dates");
       }},
      {"heated-swap=NO", [](options *o) { EXPECT_EQ(o->no_heated_swap, 1); }},
      {"haplotyping=YES:reporting", [](options *o) {
         // The word "reporting" is compared exactly. With a capital R, as in the next case,
         // haplotyping_report stays 0.
         EXPECT_EQ(o->haplotyping, 1);
         EXPECT_EQ(o->haplotyping_report, 1);
       }},
      {"haplotyping=YES:Reporting", [](options *o) { EXPECT_EQ(o->haplotyping_report, 0); }},
      {"auto-tune=YES:0.3", [](options *o) { EXPECT_DOUBLE_EQ(o->auto_tune_target, 0.3); }},
      {"auto-tune=YES", [](options *o) { EXPECT_DOUBLE_EQ(o->auto_tune_target, 0.44); }},
      {"auto-tune=NO", [](options *o) { EXPECT_EQ(o->auto_tune, 0); }},
      {"assign=YES", [](options *o) { EXPECT_EQ(o->assign, 1); }},
      {"bayes-hyperpriors=YES:10000:1.0:5.0",
       [](options *o) {
         EXPECT_EQ(o->bayes_hyperpriors, 1);
         // The three numbers after the answer are read in the order n, mean, alpha.
         EXPECT_EQ(o->hyperprior_n, 10000);
         EXPECT_DOUBLE_EQ(o->hyperprior_mean, 1.0);
         EXPECT_DOUBLE_EQ(o->hyperprior_alpha, 5.0);
       }},
      {"bayes-hyperpriors=YES",
       [](options *o) {
         // A bare YES fills in 1000, 1.0 and 0.0 for the three numbers.
         EXPECT_EQ(o->hyperprior_n, 1000);
         EXPECT_DOUBLE_EQ(o->hyperprior_mean, 1.0);
         EXPECT_DOUBLE_EQ(o->hyperprior_alpha, 0.0);
       }},
  });
}

TEST(BooleanKeywords, NoAnswerChangesOnlyTheFlag) {
  options_holder o;
  // The NO lines carry a name and a number too, to show that these are not taken over: "w1" and
  // 0.4 from the earlier YES lines must survive.
  read_parmfile(o.get(), "weights=YES:w1\nweights=NO:w2\nmoving-steps=YES:0.4\nmoving-steps=NO:0.9\n");
  EXPECT_EQ(o->weights, 0);
  EXPECT_EQ(o->weightfile_name, "w1");
  EXPECT_EQ(o->moving_steps, 0);
  EXPECT_DOUBLE_EQ(o->moving_steps_freq, 0.4);
}

TEST(BooleanKeywords, ObsoleteKeywordsWarnAndApply) {
  options_holder o;
  // Both keywords still do their work. The warning only points to the usertree form that replaces
  // them.
  const std::string out = read_parmfile(o.get(), "distfile=YES\nrandomtree=NO\n");
  EXPECT_EQ(o->distfile, 1);
  EXPECT_EQ(o->randomtree, 0);
  EXPECT_NE(out.find("WARNING: OBSOLETE option distance=YES|NO ===> use usertree=DISTANCE:distfile or "
                     "usertree=NO\n"),
            std::string::npos);
  EXPECT_NE(out.find("WARNING: OBSOLETE option randomtree=YES|NO ===> use usertree=RANDOM or usertree=NO\n"),
            std::string::npos);
}

// ------------------------------------------------------------ valued keys

TEST(ValuedKeywords, DataFilesOutputAndRunLength) {
  // Covers keys whose value is a number, a word, a list or a file name. Many lines differ from a
  // neighbour in one detail, such as a missing part or the case of a letter, and the pair shows
  // what that detail changes.
  run_cases({
      {"ttratio=3.0 4.0", [](options *o) {
         // The list replaces the single default ratio. The values are also copied to the start of
         // the substitution model parameters, so both places must agree.
         EXPECT_EQ(o->ttratio, std::vector<double>({3.0, 4.0}));
         EXPECT_DOUBLE_EQ(o->sequence_model_params[1], 4.0);
       }},
      {"long-chains=3", [](options *o) { EXPECT_EQ(o->long_chains, 3); }},
      {"long-steps=200", [](options *o) { EXPECT_EQ(o->long_sample, 200); }},
      {"long-sample=300", [](options *o) { EXPECT_EQ(o->long_sample, 300); }},
      {"nmlength=8", [](options *o) { EXPECT_EQ(o->nmlength, 8); }},
      {"random-seed=OWN:1234", [](options *o) {
         // The method codes are 0 for the timer, 1 for a seed file and 2 for a seed given in the
         // line.
         EXPECT_EQ(o->seed_method, 2);
         EXPECT_EQ(o->seed, 1234);
       }},
      {"random-seed=AUTO", [](options *o) { EXPECT_EQ(o->seed_method, 0); }},
      {"mutation=OWN:3: 1 2", [](options *o) {
         // Three loci are announced but only two rates follow, so the last rate is used again: 1,
         // 2, 2. The rates are then divided by their mean 5 / 3, which gives 0.6, 1.2 and 1.2 with
         // a mean of 1.
         EXPECT_EQ(o->mutation_own, 1);
         ASSERT_EQ(o->mutation_rates.size(), 3u);
         EXPECT_NEAR(o->mutation_rates[0], 0.6, 1e-12);
         EXPECT_NEAR(o->mutation_rates[2], 1.2, 1e-12);
         EXPECT_EQ(o->mutation_rates_count, 3);
       }},
      {"mutation=OWN:3:1 2", [](options *o) {
         // The blank after the colon is optional; the same three rates come out without it.
         EXPECT_EQ(o->mutation_rates, std::vector<double>({0.6, 1.2, 1.2}));
       }},
      {"mutation=GAMMA:5", [](options *o) {
         EXPECT_EQ(o->mutation_gamma, 1);
         // GAMMA turns on the general estimate flag as well as its own, and the number after the
         // colon becomes alpha.
         EXPECT_EQ(o->mutation_estimate, 1);
         EXPECT_DOUBLE_EQ(o->mutation_alpha, 5.0);
       }},
      {"mutation=DATA", [](options *o) {
         // DATA counts as a form of own rates, so both flags are set.
         EXPECT_EQ(o->mutation_own, 1);
         EXPECT_EQ(o->mutation_data, 1);
       }},
      {"mutation=ESTIMATE", [](options *o) { EXPECT_EQ(o->mutation_estimate, 1); }},
      {"mutation=CONSTANT", [](options *o) {
         // The sum is 0 only if none of the three flags is set.
         EXPECT_EQ(o->mutation_estimate + o->mutation_own + o->mutation_gamma, 0);
       }},
      {"datatype=Microsatellite", [](options *o) { EXPECT_EQ(o->datatype, 'm'); }},
      {"datatype=x", [](options *o) { EXPECT_EQ(o->datatype, 's'); }},
      {"datatype=genealogy", [](options *o) {
         EXPECT_EQ(o->datatype, 'g');
         // Choosing genealogies as data also switches the reading of the summary file on; the two
         // settings must go together.
         EXPECT_EQ(o->read_summary, 1);
       }},
      {"categories=no", [](options *o) { EXPECT_EQ(o->categories, 1); }},
      {"categories=3:mycats", [](options *o) {
         EXPECT_EQ(o->categories, 3);
         EXPECT_EQ(o->catfile_name, "mycats");
       }},
      {"categories=03:mycats", [](options *o) {
         // A leading zero does not change the count, but with this spelling the file name is not
         // taken over and the default stays.
         EXPECT_EQ(o->categories, 3);
         EXPECT_EQ(o->catfile_name, "catfile");
       }},
      {"rates=2: 0.5 1.5", [](options *o) {
         EXPECT_EQ(o->rates_count, 2);
         // The list has one more place than there are categories, and that last place holds 0. Use
         // rates_count, not the size of the vector, as the number of categories.
         EXPECT_EQ(o->rates, std::vector<double>({0.5, 1.5, 0.0}));
       }},
      {"rates=1: 2.0", [](options *o) { EXPECT_EQ(o->rates, std::vector<double>({1.0})); }},
      {"prob-rates=2: 0.3 0.7", [](options *o) {
         // The probabilities have the same extra place at the end as the rates, so the two lists
         // stay equally long.
         EXPECT_EQ(o->prob_rates, std::vector<double>({0.3, 0.7, 0.0}));
       }},
      {"micro-threshold=21", [](options *o) { EXPECT_EQ(o->micro_threshold, 22); }},
      {"micro-max=50", [](options *o) { EXPECT_EQ(o->micro_max, 200); }},
      {"delimiter=.", [](options *o) { EXPECT_EQ(o->delimiter, '.'); }},
      {"burn-in=5000", [](options *o) {
         EXPECT_EQ(o->burn_in, 5000);
         // Without a letter after the number the kind is a blank. The next two cases show that a
         // letter such as t or e is stored as it stands.
         EXPECT_EQ(o->burn_in_kind, ' ');
       }},
      {"burn-in=5000 t", [](options *o) { EXPECT_EQ(o->burn_in_kind, 't'); }},
      {"burn-in=300 e", [](options *o) { EXPECT_EQ(o->burn_in_kind, 'e'); }},
      {"burn-in=auto", [](options *o) {
         // The word auto has no number, so the length is 0 and the kind 'a' marks the choice.
         EXPECT_EQ(o->burn_in, 0);
         EXPECT_EQ(o->burn_in_kind, 'a');
       }},
      {"outfile=res.txt   ", [](options *o) { EXPECT_EQ(o->outfile_name, "res.txt"); }},
      {"title=A title of more than eighty characters .................................................",
       [](options *o) { EXPECT_EQ(o->title.size(), 80u); }},
      {"long-chain-epsilon=-1", [](options *o) { EXPECT_DOUBLE_EQ(o->long_chain_epsilon, 1e101); }},
      {"long-chain-epsilon=0.5", [](options *o) { EXPECT_DOUBLE_EQ(o->long_chain_epsilon, 0.5); }},
      {"print-tree=LASTCHAIN:5:trees", [](options *o) {
         // Mode 3 takes an increment before the file name. The modes ALL and BEST below have no
         // such number.
         EXPECT_EQ(o->print_tree_mode, 3);
         EXPECT_EQ(o->print_tree_increment, 5);
         EXPECT_EQ(o->treefile_name, "trees");
       }},
      {"print-tree=all:trees", [](options *o) {
         // The mode is recognised in lower case, but the file name is not taken from such a line.
         EXPECT_EQ(o->print_tree_mode, 1);
         EXPECT_EQ(o->treefile_name, "treefile");
       }},
      {"print-tree=BEST:best", [](options *o) {
         EXPECT_EQ(o->print_tree_mode, 2);
         EXPECT_EQ(o->treefile_name, "best");
       }},
      {"progress=VERBOSE", [](options *o) {
         EXPECT_EQ(o->progress, 1);
         EXPECT_EQ(o->verbose, 1);
       }},
      {"progress=no", [](options *o) { EXPECT_EQ(o->progress, 0); }},
      {"l-ratio=YES", [](options *) {}},
      {"fst-type=Migration", [](options *o) { EXPECT_EQ(o->fst_type, 'M'); }},
      {"unused=old.sum", [](options *o) { EXPECT_EQ(o->sumfile_name, "old.sum"); }},
      {"replicate=YES:4", [](options *o) {
         EXPECT_EQ(o->replicate, 1);
         EXPECT_EQ(o->replicate_count, 4);
       }},
      {"replicate=YES:LastChains", [](options *o) {
         // A word in place of the number gives a count of 0 while the flag is on. Code that uses
         // the count must look at replicate first.
         EXPECT_EQ(o->replicate, 1);
         EXPECT_EQ(o->replicate_count, 0);
       }},
      {"replicate=NO", [](options *o) { EXPECT_EQ(o->replicate, 0); }},
      {"datamodel=HKY", [](options *o) {
         // The model number is stored twice, and both fields have to agree. The lower-case name in
         // the next case is not recognised and gives -1.
         EXPECT_EQ(o->datamodel, 4);
         EXPECT_EQ(o->sequence_model, 4);
       }},
      {"datamodel=f84", [](options *o) { EXPECT_EQ(o->sequence_model, -1); }},
      {"logfile=YES:run.log", [](options *o) {
         EXPECT_EQ(o->log_to_file, 1);
         EXPECT_EQ(o->logfile_name, "run.log");
       }},
      {"logfile=Yes:run.log", [](options *o) {
         // The answer must be exactly YES. With "Yes" neither the flag nor the name changes, and
         // no warning is printed.
         EXPECT_EQ(o->log_to_file, 0);
         EXPECT_EQ(o->logfile_name, "logfile");
       }},
      {"seqerror-rate={0.01,0.02,0.03,0.04}", [](options *o) {
         // Four rates fill the four places in order. A single rate, as in the next case, also
         // reaches place 2.
         EXPECT_DOUBLE_EQ(o->seqerror_rates[0], 0.01);
         EXPECT_DOUBLE_EQ(o->seqerror_rates[3], 0.04);
         EXPECT_EQ(o->seqerror_estimate, 0);
       }},
      {"seqerror-rate=0.01", [](options *o) { EXPECT_DOUBLE_EQ(o->seqerror_rates[2], 0.01); }},
      {"seqerror-rate=Estimate:1", [](options *o) {
         EXPECT_EQ(o->seqerror_estimate, 1);
         EXPECT_EQ(o->seqerror_one_rate, 1);
         // When the rate is estimated, the record gets 0.0001 as its value, and the number 1 after
         // the colon asks for one common rate.
         EXPECT_DOUBLE_EQ(o->seqerror_rates[0], 0.0001);
       }},
      {"resistance=0.01", [](options *o) { EXPECT_DOUBLE_EQ(o->resistance, 0.01); }},
      {"usertree=TREE:my.tre", [](options *o) {
         EXPECT_EQ(o->useroldtree, 1);
         EXPECT_EQ(o->randomtree, 0);
         EXPECT_EQ(o->usertree_name, "my.tre");
       }},
      {"usertree=DISTANCE:d.txt", [](options *o) {
         EXPECT_EQ(o->distfile, 1);
         EXPECT_EQ(o->distfile_name, "d.txt");
       }},
      {"usertree=random", [](options *o) {
         // All three sources are off, so even the word random leaves randomtree at 0.
         EXPECT_EQ(o->useroldtree + o->randomtree + o->distfile, 0);
       }},
      {"mig-histogram=ALL:0.01:hist.txt", [](options *o) {
         EXPECT_EQ(o->mig_histogram, 1);
         EXPECT_EQ(o->mig_histogram_all, 1);
         // The bin size is a float, so it is compared with a float constant; 0.01 as a double is a
         // slightly different number.
         EXPECT_FLOAT_EQ(o->event_bin_size, 0.01f);
         EXPECT_EQ(o->mighistfile_name, "hist.txt");
       }},
      {"mig-histogram=NO", [](options *o) { EXPECT_EQ(o->mig_histogram, 0); }},
      {"pdf-outfile=x.pdf", [](options *o) { EXPECT_EQ(o->pdf_outfile_name, "x.pdf"); }},
      {"skyline=PARAM:5:0.02:sky", [](options *o) {
         EXPECT_EQ(o->skyline, 1);
         EXPECT_EQ(o->skyline_param, 1);
         // PARAM has a count before the bin size, while the YES form below goes straight to the
         // bin size.
         EXPECT_EQ(o->skyline_param_count, 5);
         EXPECT_FLOAT_EQ(o->event_bin_size, 0.02f);
         EXPECT_EQ(o->skylinefile_name, "sky");
       }},
      {"skyline=YES:0.5:sky2", [](options *o) {
         EXPECT_EQ(o->skyline_param, 0);
         EXPECT_EQ(o->skylinefile_name, "sky2");
       }},
      {"generation-per-year=0.25", [](options *o) { EXPECT_DOUBLE_EQ(o->generation_per_year, 0.25); }},
      {"inheritance-scalars={0.5 0.25}", [](options *o) {
         EXPECT_EQ(o->inheritance_scalars, std::vector<double>({0.5, 0.25}));
         EXPECT_EQ(o->inheritance_scalars_count, 2);
       }},
      {"micro-submodel=2:{0.3,0.6}", [](options *o) {
         EXPECT_EQ(o->micro_submodel, 2);
         EXPECT_DOUBLE_EQ(o->micro_tune, 0.3);
         EXPECT_DOUBLE_EQ(o->micro_pinc, 0.6);
       }},
      {"random-subset=5:77", [](options *o) {
         // The first number is the size of the subset and the second its own seed, separate from
         // the seed of the run.
         EXPECT_EQ(o->random_subset, 5);
         EXPECT_EQ(o->random_subset_seed, 77);
       }},
      {"population-relabel={1 1 2}", [](options *o) {
         EXPECT_EQ(o->population_relabel, std::vector<long>({1, 1, 2}));
         EXPECT_EQ(o->population_relabel_count, 3);
       }},
      {"sequence-submodel=2:{0.1,0.2,0.3}", [](options *o) {
         EXPECT_EQ(o->sequence_submodel, 2);
         EXPECT_DOUBLE_EQ(o->sequence_model_params[0], 0.1);
         EXPECT_DOUBLE_EQ(o->sequence_model_params[2], 0.3);
       }},
      {"analyze-loci=F", [](options *o) {
         // The letter F sets one flag and V the other; here the flag for variable loci must stay
         // off.
         EXPECT_EQ(o->analyze_one_invariant, 1);
         EXPECT_EQ(o->analyze_variable_only, 0);
       }},
      {"analyze-loci=V", [](options *o) { EXPECT_EQ(o->analyze_variable_only, 1); }},
  });
}

TEST(ValuedKeywords, DeclinedKeysDrawTheWarning) {
  // These keys are known but not accepted, and they must draw the same warning as an unknown key.
  // The key l-ratio depends on its value: YES passes silently in the table above, NO is declined
  // here.
  for (const char *line : {"uep=YES", "uep-rates=1", "uep-bases=1", "fluctuate=YES", "l-ratio=NO"}) {
    options_holder o;
    const std::string out = read_line(o.get(), line);
    // Takes the text before the '='. The pointer difference is its length, for example 3 for
    // "uep=YES".
    const std::string key(line, std::strchr(line, '=') - line);
    EXPECT_NE(out.find("Inappropiate entry in parmfile: " + key + " ignored"), std::string::npos) << line;
  }
}

TEST(ValuedKeywords, SeedFallsBackToTimerWithMessage) {
  // A seed of 0 and an unknown method are both refused. The run does not stop but falls back to
  // the timer.
  for (const char *line : {"random-seed=OWN:0", "random-seed=x"}) {
    options_holder o;
    const std::string out = read_line(o.get(), line);
    EXPECT_EQ(o->seed_method, 0) << line;
    EXPECT_NE(out.find("WARNING: Failure to read seed method, should be\n"), std::string::npos) << out;
    // The printed seed must be the stored one, so that a user can repeat the run with OWN and that
    // number.
    EXPECT_NE(out.find("Using AUTOMATIC seed=" + std::to_string(o->seed) + "\n"), std::string::npos);
  }
  // The bare word OWN is no failure: the method changes to 2, and the seed that the record already
  // had is kept.
  options_holder o;
  const long before = o->seed;
  read_line(o.get(), "random-seed=OWN");
  EXPECT_EQ(o->seed_method, 2);
  EXPECT_EQ(o->seed, before);
}

TEST(ValuedKeywords, SeedFromSeedFile) {
  options_holder o;
  // Only the first number counts. The text after it and the second line are there to show that
  // they are ignored.
  o->seedfile_name = write_text_file("98765 rest of line\n12\n", "seed");
  read_line(o.get(), "random-seed=SEEDFILE");
  EXPECT_EQ(o->seed_method, 1);
  EXPECT_EQ(o->seed, 98765);
  // The handle must be null again, so that the closed seed file is not used or closed a second
  // time.
  EXPECT_EQ(o->seedfile_handle, nullptr);
}

TEST(ValuedKeywords, NegativeSequencingErrorIsReset) {
  options_holder o;
  const std::string out = read_line(o.get(), "seqerror-rate=-1");
  EXPECT_NE(out.find("WARNING: Sequencing error was misspecified in parmfile, reset to 0.0\n"),
            std::string::npos);
  // The negative value is replaced by 0 in all places, not just in the first.
  for (double r : o->seqerror_rates)
    EXPECT_EQ(r, 0.0);
}

TEST(ValuedKeywords, ListKeywordsGrowAndKeepLaterElements) {
  options_holder o;
  const std::string out =
      read_parmfile(o.get(), "mutationrate-per-year={2 3}\nmutationrate-per-year={5}\n");
  EXPECT_EQ(o->mutationrate_per_year, std::vector<double>({5, 3}));
  EXPECT_NE(out.find("0> mutationrate_year[0]=2 2\n0> mutationrate_year[1]=3 3\n"), std::string::npos);
}

TEST(ValuedKeywords, HeatingForms) {
  // All lines go to the same record, because this test is about what a later heating line keeps
  // from an earlier one.
  options_holder o;
  // The parts are the answer, the interval and the temperatures. The number of chains is not given
  // anywhere: it is the count of temperatures, here 4.
  read_line(o.get(), "heating=YES:1:{1.0, 1.2, 3.0,1000000.0}");
  EXPECT_EQ(o->heating, 1);
  EXPECT_EQ(o->heating_kind, 0);
  EXPECT_EQ(o->heating_interval, 1);
  EXPECT_EQ(o->heated_chains, 4);
  EXPECT_DOUBLE_EQ(o->heat[1], 1.2);
  EXPECT_DOUBLE_EQ(o->heat[3], 1000000.0);
  read_line(o.get(), "heating=NO");
  EXPECT_EQ(o->heating, 0);
  EXPECT_EQ(o->heated_chains, 4);  // NO leaves the rest as it was
  read_line(o.get(), "heating=TRUE:1:{1,2}");
  EXPECT_EQ(o->heating, 0);  // only A, B, P and Y switch it on
  read_line(o.get(), "heating=ADAPTIVE:2:{1,2}");
  // Kind 1 stands for ADAPTIVE and kind 2 for BOUNDED, while a plain YES gives 0. The chain count
  // drops from 4 to 2 with the shorter list.
  EXPECT_EQ(o->heating_kind, 1);
  EXPECT_EQ(o->heated_chains, 2);
  // The braces around the temperatures may be left out, and blanks separate them as well as
  // commas.
  read_line(o.get(), "heating=BOUNDED:3:1 5 9");
  EXPECT_EQ(o->heating_kind, 2);
  EXPECT_EQ(o->heated_chains, 3);
}

TEST(ValuedKeywords, UpdateFrequencies) {
  struct {
    const char *line;
    double f[4];
  } const cases[] = {
      {"updatefreq=0.8", {0.8, 0.2, 0, 0}},
      {"updatefreq=1 2 0.1 0", {1, 2, 0.1, 0}},
      {"bayes-updatefreq=0.3 0.3 0.4", {0.3, 0.3, 0.4, 0}},
      {"updatefreq=0.6 0.1 ; comment", {0.6, 0.1, 0, 0}},
  };
  for (const auto &c : cases) {
    options_holder o;
    read_line(o.get(), c.line);
    for (int k = 0; k < 4; ++k)
      EXPECT_DOUBLE_EQ(o->update_freq[k], c.f[k]) << c.line << " " << k;
    // The line reaches only the first four places. These two keep their defaults from the record.
    EXPECT_DOUBLE_EQ(o->update_freq[UPDATE_ASSIGN], 0.2);
    EXPECT_DOUBLE_EQ(o->update_freq[UPDATE_SEQERROR], 0.1);
  }
}

TEST(ValuedKeywords, PriorLines) {
  options_holder o;
  // The meaning of the numbers depends on the kind. EXPPRIOR reads minimum, mean, maximum;
  // UNIFORMPRIOR and MULT read minimum, maximum, window; GAMMA reads minimum, mean, maximum,
  // alpha.
  read_parmfile(o.get(),
                "bayes-priors=THETA EXPPRIOR: 0.001 0.05 0.2\n"
                "bayes-priors=THETA UNIFORMPRIOR: 0.0 1.0 0.1\n"
                "bayes-priors=MIG GAMMA 0 100 1000 2\n"
                "bayes-priors=SPLITSTD MULT 0.01 10 2\n"
                "bayes-priors=QUUX UNIFORM 0 1 1\n"
                "bayes-posteriorbins=200\n");
  EXPECT_EQ(o->prior_count, 5);  // every line counts, the ignored one too
  // The first THETA line fills the default THETA prior, and the second one needs a new entry right
  // after it. That makes 5 + 1 = 6; the MIG and SPLITSTD lines fill their defaults, and the
  // unknown group QUUX adds nothing.
  ASSERT_EQ(o->priors.size(), 6u);
  const prior *t1 = o->priors[0].get();
  const prior *t2 = o->priors[1].get();
  EXPECT_EQ(t1->next, t2);
  EXPECT_EQ(t1->priorkind, EXPPRIOR);
  EXPECT_EQ(t1->paramnumber, 0);
  // The numbers pass through a float before they are stored as double. A comparison with the
  // double 0.001 would fail, so the expected value takes the same path.
  EXPECT_DOUBLE_EQ(t1->min, static_cast<double>(0.001f));
  EXPECT_DOUBLE_EQ(t1->mean, static_cast<double>(0.05f));
  EXPECT_DOUBLE_EQ(t1->max, static_cast<double>(0.2f));
  EXPECT_EQ(t2->paramtype, THETAPRIOR);
  EXPECT_STREQ(t2->typename_, "THETA");
  EXPECT_EQ(t2->priorkind, UNIFORMPRIOR);
  EXPECT_EQ(t2->paramnumber, 1);
  // A uniform line has no mean, so it is set to the middle of the range: (0 + 1) / 2 = 0.5.
  EXPECT_DOUBLE_EQ(t2->mean, 0.5);
  EXPECT_DOUBLE_EQ(t2->delta, static_cast<double>(0.1f));
  const prior *mig = o->priors[2].get();
  EXPECT_EQ(mig->priorkind, GAMMAPRIOR);
  EXPECT_DOUBLE_EQ(mig->alpha, 2.0);
  // No window is given in the gamma line, so it is a tenth of the range: (1000 - 0) / 10 = 100.
  EXPECT_DOUBLE_EQ(mig->delta, 100.0);
  // The inserted THETA prior moved the later ones up by one, so SPLITSTD stands at index 5 instead
  // of 4.
  const prior *sstd = o->priors[5].get();
  EXPECT_EQ(sstd->paramtype, SPLITSTDPRIOR);
  EXPECT_EQ(sstd->priorkind, MULTPRIOR);
  EXPECT_DOUBLE_EQ(sstd->delta, 2.0);
  // The single number for the bins reaches both THETA priors, while MIG keeps the default 1500.
  EXPECT_EQ(t1->posteriorbins, 200);
  EXPECT_EQ(t2->posteriorbins, 200);
  EXPECT_EQ(mig->posteriorbins, 1500);
}

// Prior ranges that no sampler can use stop the run instead of giving a
// posterior that is only the frozen start value.
TEST(ValuedKeywords, UnusablePriorLinesAreUserErrors) {
  const struct {
    const char *line;
    const char *message;
  } cases[] = {
      {"bayes-priors=THETA UNIFORMPRIOR: 0.1 0.01 0.01", "maximum 0.010000 of the THETA prior must be larger than its minimum 0.100000"},
      {"bayes-priors=THETA UNIFORMPRIOR: 0.01 0.01 0.001", "maximum 0.010000 of the THETA prior must be larger"},
      {"bayes-priors=MIG EXPPRIOR: -1 10 100", "minimum -1.000000 of the MIG prior is negative"},
      {"bayes-priors=THETA UNIFORMPRIOR: 0.0 0.1 0.0", "proposal window 0.000000 of the THETA prior"},
      {"bayes-priors=MIG WEXPPRIOR: 0 10 100 0", "proposal window 0.000000 of the MIG prior"},
      {"bayes-priors=THETA MULTPRIOR: 0.0 0.1 0.0", "proposal window 0.000000 of the THETA prior"},
      {"bayes-priors=THETA GAMMAPRIOR: 0.0 0.01 0.1 0.0", "shape alpha 0.000000 of the THETA gamma prior"},
  };
  for (const auto &c : cases) {
    options_holder o;
    // Calls the prior reader directly with the text after the '=', so no file is needed. The
    // message only has to occur somewhere in the output, which lets a case give just its
    // beginning.
    EXPECT_EXIT(
        {
          dup2(2, 1);
          set_bayes_options(std::strchr(c.line, '=') + 1, o.get());
        },
        ::testing::ExitedWithCode(1), std::string("ERROR: bayes-priors: the ") + c.message)
        << c.line;
  }
  // Usable lines, the unknown kind and the unknown group read as before.
  options_holder o;
  read_parmfile(o.get(),
                "bayes-priors=THETA EXPPRIOR: 0.0 0.01 0.1\n"
                "bayes-priors=MIG MULTPRIOR: 0 1000 10\n"
                "bayes-priors=THETA QUUX 0.1 0.01\n"
                "bayes-priors=QUUX UNIFORM 1 0 0\n");
  // The count covers each prior line, including the unknown kind and the unknown group. The range
  // 1 to 0 in the last line stops nothing, because its group is unknown.
  EXPECT_EQ(o->prior_count, 4);
}

// A locus whose relative mutation rate is 0 (or not a number) cannot
// mutate; the run used 1.0 for it after echoing 0.000.
TEST(ValuedKeywords, MutationRatesThatAreNotPositiveAreUserErrors) {
  const struct {
    const char *line;
    const char *message;
  } cases[] = {
      {"mutation=OWN:3: 0 0 0", "locus 1 is 0: every rate must be larger than 0"},
      {"mutation=OWN:3: 1 0 2", "locus 2 is 0: every rate must be larger than 0"},
      {"mutation=OWN:2: 1 -1", "locus 2 is -1: every rate must be larger than 0"},
  };
  for (const auto &c : cases) {
    options_holder o;
    o->parmfile_name = write_text_file(parmfile_text(std::string(c.line) + "\n"));
    EXPECT_EXIT(
        {
          dup2(2, 1);
          read_options_master(o.get());
        },
        ::testing::ExitedWithCode(1), std::string("ERROR: The relative mutation rate of ") + c.message)
        << c.line;
  }
}

TEST(ValuedKeywords, ProposalsAndMaxtype) {
  // Group and method may be separated by a colon or a blank and may be written in lower case. The
  // posteriormaxtype words map to fixed codes, and TOTAL equals the default 4, so that case alone
  // would not reveal an ignored line.
  run_cases({
      {"bayes-proposals=THETA:SLICE", [](options *o) { EXPECT_EQ(o->slice_sampling[GROUP_THETA], 1); }},
      {"bayes-proposals=MIG METROPOLIS", [](options *o) { EXPECT_EQ(o->slice_sampling[GROUP_MIG], 0); }},
      {"bayes-proposals=rate slice", [](options *o) { EXPECT_EQ(o->slice_sampling[GROUP_RATE], 1); }},
      {"bayes-posteriormaxtype=P99", [](options *o) { EXPECT_EQ(o->posterior_maxtype, 1); }},
      {"bayes-posteriormaxtype=MAXP99", [](options *o) { EXPECT_EQ(o->posterior_maxtype, 3); }},
      {"bayes-posteriormaxtype=ALL", [](options *o) { EXPECT_EQ(o->posterior_maxtype, 0); }},
      {"bayes-posteriormaxtype=TOTAL", [](options *o) { EXPECT_EQ(o->posterior_maxtype, 4); }},
      {"bayes-allfileinterval=20", [](options *o) { EXPECT_EQ(o->bayes_allfile_interval, 20); }},
      {"bayesfile=post.txt", [](options *o) {
         EXPECT_EQ(o->bayesfile_name, "post.txt");
         // Naming the file with this key also switches its output on; no YES is needed.
         EXPECT_EQ(o->bayes_file, 1);
       }},
  });
}

TEST(StartValueKeywords, Methods) {
  run_cases({
      {"theta=OWN:0.01", [](options *o) {
         EXPECT_EQ(o->startparam[GROUP_THETA].method, STARTPARAM_OWN);
         // count follows the values given, not the places reserved for them: one value gives 1
         // although the default list has two places.
         EXPECT_EQ(o->theta_own.count, 1);
         EXPECT_FLOAT_EQ(o->theta_own.values[0], 0.01f);
       }},
      {"theta=own:{0.01, 0.02}", [](options *o) {
         EXPECT_EQ(o->theta_own.count, 2);
         EXPECT_FLOAT_EQ(o->theta_own.values[1], 0.02f);
       }},
      {"migration=OWN:{- 100 100 -}", [](options *o) {
         // The four entries are a 2 x 2 matrix read row by row. The dashes on the diagonal hold no
         // value, so only the two numbers are stored, and index 1 is the second of them.
         EXPECT_EQ(o->mig_own.count, 2);
         EXPECT_FLOAT_EQ(o->mig_own.values[1], 100.0f);
         EXPECT_EQ(o->migration_model, 2);
       }},
      {"theta=prior:25", [](options *o) {
         // The number is a percentage, and the braces around it are optional, as the split case
         // shows.
         EXPECT_EQ(o->startparam[GROUP_THETA].method, STARTPARAM_PRIOR);
         EXPECT_EQ(o->startparam[GROUP_THETA].percent, 25);
       }},
      {"split=PRIOR:{50}", [](options *o) { EXPECT_EQ(o->startparam[GROUP_SPLIT].percent, 50); }},
      {"rate=RANDOM", [](options *o) { EXPECT_EQ(o->startparam[GROUP_RATE].method, STARTPARAM_RANDOM); }},
      {"splitstd=Own:0.2", [](options *o) { EXPECT_FLOAT_EQ(o->splitstd_own.values[0], 0.2f); }},
  });
}

TEST(StartValueKeywords, OwnListsAppendAcrossLinesAndContinue) {
  options_holder o;
  // The first line gives one value, the second adds 0.02 and 0.03, and the open brace makes the
  // reader go on to the next line for 0.04. That is 1 + 2 + 1 = 4 values. The long-inc line proves
  // that normal reading resumes after the closing brace.
  read_parmfile(o.get(), "theta=OWN:0.01\ntheta=OWN:{0.02 0.03\n0.04}\nlong-inc=3\n");
  EXPECT_EQ(o->theta_own.count, 4);
  EXPECT_FLOAT_EQ(o->theta_own.values[3], 0.04f);
  EXPECT_EQ(o->long_inc, 3);
}

TEST(StartValueKeywords, UnknownMethodFallsBackToOnePercent) {
  options_holder o;
  ::testing::internal::CaptureStderr();
  read_line(o.get(), "theta=median");
  const std::string err = ::testing::internal::GetCapturedStderr();
  // This message goes to standard error, unlike the warnings in the tests above, and is compared
  // in full, including the blank line at its end.
  EXPECT_EQ(err,
            "theta= start method is incorrect, should be one of these:theta=RANDOM or theta=Own:x.x\n"
            "or theta=Own:{x.x, x.x , x.x, .....}\nor theta=PRIOR:percentage\n\n"
            "I used theta=PRIOR:1 instead\n\n");
  // An unknown word is treated like PRIOR with 1 percent, so the run continues with a defined
  // start value.
  EXPECT_EQ(o->startparam[GROUP_THETA].method, STARTPARAM_PRIOR);
  EXPECT_EQ(o->startparam[GROUP_THETA].percent, 1);
}

// ------------------------------------------------------------ error paths

TEST(ParmfileErrors, UserErrorsNameTheKeyword) {
  // The messages are regular expressions, so brackets and question marks in them are escaped. The
  // long lists have one element more than allowed: 51 temperatures, 17 ratios and 5 error rates.
  struct {
    const char *line;
    const char *message;
  } const cases[] = {
      {"rates=2: 1 2 3 4", "ERROR: check parmfile-option  rates, missing rate\n"},
      {"prob-rates=2: 0.1 0.2 0.3 0.4", "ERROR: check parmfile prob-rates, missing rate probability\n"},
      {"theta=OWN:{1 2}}", "ERROR: theta=OWN startvalue not correctly formatted\n"},
      {"migration=OWN:{1 2", "ERROR: migration=OWN startvalue not correctly formatted\n"},
      {"custom-migration={**}}", "ERROR: custom-migration option not correctly formatted"},
      {"custom-migration={**", "ERROR: custom-migration option not correctly formatted"},
      {"custom-migration={0000}", "ERROR: Custom migration matrix was completely set to zero\\?!\n"},
      {"heating=YES:1:{1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,"
       "31,32,33,34,35,36,37,38,39,40,41,42,43,44,45,46,47,48,49,50,51}",
       "ERROR: Too many temperatures for heating in parmfile \\(at most 50\\)\n"},
      {"ttratio=1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17",
       "ERROR: Too many values for ttratio in parmfile \\(at most 16\\)\n"},
      {"seqerror-rate={1,2,3,4,5}", "ERROR: Too many values for seqerror-rate in parmfile \\(at most 4\\)\n"},
      // Substitution-model values that define no model.
      {"ttratio=-3", "ERROR: ttratio: the ratio -3 must be larger than 0\n"},
      {"ttratio=0 2.0", "ERROR: ttratio: the ratio 0 must be larger than 0\n"},
      {"ttratio=2.0 -1", "ERROR: ttratio: the ratio -1 must be larger than 0\n"},
      {"rates=2: 1 -2", "ERROR: rates: the rate -2 of category 2 is negative\n"},
      {"rates=2: 0 0", "ERROR: rates: every rate is 0, so no site could change\n"},
      {"prob-rates=2: 0.5 -0.5", "ERROR: prob-rates: the probability -0.5 of category 2 is negative\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.line);
    options_holder o;
    // Goes through a real file and the whole reader, so the test also shows that no later step
    // hides or replaces the error.
    o->parmfile_name = write_text_file(parmfile_text(std::string(c.line) + "\n"));
    EXPECT_EXIT(
        {
          dup2(2, 1);
          read_options_master(o.get());
        },
        ::testing::ExitedWithCode(1), c.message);
  }
}

// ------------------------------------------------------------ limits

// `text` as a regular expression that matches just it.
std::string literal(const std::string &text) {
  std::string out;
  for (char ch : text) {
    // Puts a backslash before each character with a special meaning. The backslash itself is in
    // the set and gets one too.
    if (std::strchr("\\^$.|?*+()[]{}", ch) != nullptr) out += '\\';
    out += ch;
  }
  return out;
}

// Reads the parmfile of `o` under a 1 GB address-space limit (AddressSanitizer
// needs more than that for itself) and exits 0 when the reading returns.
void read_under_memory_limit(options *o) {
  dup2(2, 1);
#if !defined(__SANITIZE_ADDRESS__)
  // 1UL << 30 is 1073741824 bytes. The same number is used for the soft and the hard limit, so the
  // process cannot simply raise it again.
  struct rlimit limit = {1UL << 30, 1UL << 30};
  setrlimit(RLIMIT_AS, &limit);
#endif
  read_options_master(o);
  // If the reader accepts the value and returns, the child ends with code 0. The caller expects 1,
  // so a missing limit check shows as a failed test.
  std::exit(0);
}

// Counts and bounds no machine or model can hold end the reading with a user
// error that names the key, before anything is sized by them (the reading
// runs under a 1 GB address-space limit, so a list sized by the count would
// end in an allocation failure instead).
TEST(ParmfileLimits, CountsAndBoundsBeyondWhatARunHoldsNameTheirKey) {
  // Each case may hold several lines, because one limit is on a product. With burn-in at its
  // default, 1000000 x (10000 + 10000000) is 10010000000000, which starts with the 100 of the
  // message although neither number is refused alone. The prior bound 1e39 fits a double but not a
  // float, so it arrives as inf.
  struct limit_case {
    const char *lines;
    const char *message;
  } cases[] = {
      {"rates=464452948\n", "ERROR: The parmfile value of rates is out of range: 464452948 (allowed are 2 to 100000)\n"},
      {"prob-rates=99999999999999999999: 0.5\n",
       "ERROR: The parmfile value of prob-rates is out of range: 99999999999999999999"},
      {"mutation=OWN:464452948 1.0\n",
       "ERROR: The parmfile value of mutation is out of range: 464452948 (allowed are 1 to 100000)\n"},
      {"long-chains=99999999999\n",
       "ERROR: The parmfile value of long-chains is out of range: 99999999999 (allowed are 0 to 100000)\n"},
      {"burn-in=9223372036854775807\n", "ERROR: The parmfile value of burn-in is out of range: 9223372036854775807"},
      {"burn-in=-5\n", "ERROR: The parmfile value of burn-in is out of range: -5"},
      {"long-inc=9223372036854775807\n", "ERROR: The parmfile value of long-inc is out of range"},
      {"long-sample=9223372036854775807\n", "ERROR: The parmfile value of long-sample is out of range"},
      {"bayes-allfile=YES:9223372036854775807:allfile\n", "ERROR: The parmfile value of bayes-allfile is out of range"},
      {"replicate=YES:99999999999\n", "ERROR: The parmfile value of replicate is out of range"},
      {"long-inc=1000000\nlong-sample=10000000\n",
       "ERROR: The run is too long: long-inc x (burn-in + long-sample) x replicates x long-chains is 100"},
      {"bayes-priors=THETA UNIFORMPRIOR: 0.0001 1e999 0.01\n",
       "ERROR: bayes-priors: the maximum inf of the THETA prior is not a finite number\n"},
      {"bayes-priors=MIG UNIFORMPRIOR: 0.0 1e39 10\n",
       "ERROR: bayes-priors: the maximum inf of the MIG prior is not a finite number\n"},
  };
  for (const auto &c : cases) {
    options_holder o;
    o->parmfile_name = write_text_file(parmfile_text(c.lines));
    EXPECT_EXIT(read_under_memory_limit(o.get()), ::testing::ExitedWithCode(1), literal(c.message))
        << c.lines;
  }
}

// Values at the edge of the limits are read as they are.
TEST(ParmfileLimits, LargestAllowedValuesAreRead) {
  options_holder o;
  // The chain count sits exactly on its limit of 100000, so the check must refuse only larger
  // values. The short sample and increment keep the length of the whole run small.
  read_parmfile(o.get(), "long-chains=100000\nrates=3: 1 2 3\nlong-inc=1\nlong-sample=1000\nburn-in=0\n");
  EXPECT_EQ(o->long_chains, 100000);
  EXPECT_EQ(o->rates_count, 3);
  options_holder longest;
  // With a burn-in of 0 and one chain, the run length is the sample itself, 1099511627776 or 2 to
  // the power of 40. The default burn-in of 10000 would be added to it, so it is set to 0 here.
  read_parmfile(longest.get(), "long-chains=1\nlong-inc=1\nlong-sample=1099511627776\nburn-in=0\n");
  EXPECT_EQ(longest->long_sample, 1099511627776L);
}
