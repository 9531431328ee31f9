// The PDF data sections drawn from small hand-built data records: summary,
// listing, relative mutation rates, subsample and allele frequency spectra.
#include <gtest/gtest.h>

#include <memory>

#include "config/options.h"
#include "data/data.h"
#include "data/mutationmodel.h"
#include "pdf/pdf_data.h"
#include "pdf/pretty.h"
#include "pdf_test_util.h"
#include "sampler/world.h"

using pdftest::has_text;

namespace {

// Fixture whose tests fill the data, world and option records by hand, so no input file is read.
// Sequence tests call sequences() first and then change single fields; the allelic tests set the
// same fields themselves. Sizes have to agree across the records: one entry per population, then
// per individual or locus, in the order in which the drawing functions index them.
struct DataFixture : pdftest::report_records {
  void SetUp() override {
    report_records::SetUp();
    // Ten is also the length of the generated names such as ind01_0001, so those need no padding,
    // while shorter names come out filled with blanks, as in "first     ".
    o->nmlength = 10;
    // Each test starts on a new document with page_counter at 1, so a counter still at 1 after a
    // call means that no page was added.
    pdftest::fresh_document();
  }

  // Sequence data: populations with the given numbers of individuals, one
  // sublocus per locus with the given site counts; every site 'A'.
  void sequences(const std::vector<long> &individuals, const std::vector<long> &sites) {
    o->datatype = 's';
    const long npop = static_cast<long>(individuals.size());
    const long loci = static_cast<long>(sites.size());
    d.numpop = npop;
    d.loci = loci;
    d.header_loci = loci;
    w.numpop = npop;
    w.loci = loci;
    // The loop below appends, so names left by an earlier call on the same records would shift the
    // numbering.
    d.popnames.clear();
    d.numind.assign(static_cast<size_t>(npop), std::vector<long>(static_cast<size_t>(loci), 0));
    d.indnames.assign(static_cast<size_t>(npop), {});
    d.yy.assign(static_cast<size_t>(npop), {});
    d.shuffled.assign(static_cast<size_t>(npop), std::vector<std::vector<long>>(static_cast<size_t>(loci)));
    d.seq = std::make_unique<seqinfo>();
    d.seq->sublocus_sites = sites;
    for (long p = 0; p < npop; ++p) {
      d.popnames.push_back("Population" + std::to_string(p + 1));
      for (long i = 0; i < individuals[static_cast<size_t>(p)]; ++i) {
        char name[64];
        // Population 1, individual 5 becomes ind01_0005. Names are unique over all populations, so
        // a test can tell from the text which individuals were drawn.
        std::snprintf(name, sizeof name, "ind%02li_%04li", p + 1, i + 1);
        // Names are kept per individual and locus; here an individual has the same name at every
        // locus.
        d.indnames[static_cast<size_t>(p)].push_back(std::vector<std::string>(static_cast<size_t>(loci), name));
        std::vector<genecopies> copies(static_cast<size_t>(loci));
        // Only gene copy 0 is filled, because a sequence individual carries one copy per locus;
        // the allelic tests fill copies 0 and 1.
        for (long l = 0; l < loci; ++l)
          copies[static_cast<size_t>(l)][0] = sitearray(static_cast<size_t>(sites[static_cast<size_t>(l)]), "A");
        d.yy[static_cast<size_t>(p)].push_back(copies);
      }
      for (long l = 0; l < loci; ++l) {
        d.numind[static_cast<size_t>(p)][static_cast<size_t>(l)] = individuals[static_cast<size_t>(p)];
        // The shuffle order is the identity, so a subsample of n takes the first n individuals and
        // its content is predictable.
        for (long i = 0; i < individuals[static_cast<size_t>(p)]; ++i)
          d.shuffled[static_cast<size_t>(p)][static_cast<size_t>(l)].push_back(i);
      }
    }
    w.mutationmodels.assign(static_cast<size_t>(loci), mutationmodel{});
    // This holds the first model index of each locus plus an end mark, hence loci + 1 entries: two
    // loci give {0, 1, 2}. The models of locus l run from entry l up to, but not including, entry
    // l + 1.
    w.firstsublocus.clear();
    for (long l = 0; l <= loci; ++l)
      w.firstsublocus.push_back(l);
    for (long l = 0; l < loci; ++l) {
      mutationmodel &m = w.mutationmodels[static_cast<size_t>(l)];
      m.datatype = 's';
      m.numsites = sites[static_cast<size_t>(l)];
      m.numstates = 4;
      m.numcategs = 1;
      // A single category with rate 1 keeps the site-rate table out of the summary; tests that
      // want the table raise numcategs and set rates and probcat to the same length.
      m.rates = {1.0};
      m.probcat = {1.0};
    }
  }
};

TEST_F(DataFixture, SummaryOfSequenceData) {
  // The 3 and 2 individuals add up to the 5 expected in the row for all populations.
  sequences({3, 2}, {120, 75});
  o->random_subset = 0;
  pdf_print_data_summary(&w, o, &d, &pdf.page_height, &pdf.left_margin);
  const std::string bytes = pdftest::written_bytes("sum_seq.pdf");
  for (const char *text : {"Data summary", "Data file:", "mydata.txt", "Datatype:", "Number of loci:", "2",
                           "Mutationmodel:", "Sublocus", "Mutationmodel parameters", "Sites per locus", "Locus",
                           "120", "75", "Population", "Gene copies", "1 Population1", "2 Population2",
                           "Total of all populations", "5"})
    EXPECT_TRUE(has_text(bytes, text)) << text;
  // one rate category everywhere: no site-rate table; sequences: no missing column
  EXPECT_FALSE(has_text(bytes, "Site rate variation and probabilities:"));
  EXPECT_FALSE(has_text(bytes, "(missing)"));
  // The summary opens exactly one page beyond the one present at the start.
  EXPECT_EQ(pdf.page_counter, 2);
}

TEST_F(DataFixture, SiteRateTableAndSitesOfManySubloci) {
  sequences({2}, {10});
  // one locus of 25 subloci: ten columns, ten, five
  w.mutationmodels.assign(25, w.mutationmodels[0]);
  // All 25 models now belong to locus 1, since its range runs from 0 to the end mark 25.
  w.firstsublocus = {0, 25};
  // Each sublocus gets its own site count, 1000 to 1024, so that its place on the page can be
  // found by that text alone.
  for (long s = 0; s < 25; ++s)
    w.mutationmodels[static_cast<size_t>(s)].numsites = 1000 + s;
  // One sublocus with two categories is enough to bring up the rate table. Index 3 is sublocus 4,
  // which gives the row with locus 1, sublocus 4, category 2 looked for at the end.
  w.mutationmodels[3].numcategs = 2;
  w.mutationmodels[3].rates = {0.5, 1.5};
  w.mutationmodels[3].probcat = {0.5, 0.5};
  pdf_print_data_summary(&w, o, &d, &pdf.page_height, &pdf.left_margin);
  const std::string bytes = pdftest::written_bytes("sum_rates.pdf");
  const auto s1 = pdftest::positions_of(bytes, "1000");
  const auto s10 = pdftest::positions_of(bytes, "1009");
  const auto s11 = pdftest::positions_of(bytes, "1010");
  const auto s25 = pdftest::positions_of(bytes, "1024");
  ASSERT_EQ(s1.size(), 1u);
  ASSERT_EQ(s11.size(), 1u);
  ASSERT_EQ(s25.size(), 1u);
  // Positions are x and y pairs with y falling down the page. The 1st and 10th count share a line,
  // the 11th starts the next one 15 lower, and the 25th is on the third, 30 lower.
  EXPECT_DOUBLE_EQ(s10[0].second, s1[0].second);
  EXPECT_DOUBLE_EQ(s11[0].second, s1[0].second - 15);
  EXPECT_DOUBLE_EQ(s25[0].second, s1[0].second - 30);
  EXPECT_TRUE(has_text(bytes, "Site rate variation and probabilities:"));
  // the table lists every category of every sublocus of the locus
  EXPECT_TRUE(bytes.find("   1            4               2") != std::string::npos);
}

// The site-rate row of one category, as the table draws it.
std::string rate_row(long locus, long sublocus, long category, double rate, double probability) {
  char text[256];
  // The row is looked up as one string, so widths and gaps must match those of the table exactly.
  // The last column is 1.000 in every row built here.
  std::snprintf(text, sizeof text, "%4ld     %8ld       %9ld          %16.3f    %17.3f  %13.3f", locus, sublocus,
                category, rate, probability, 1.0);
  return text;
}

TEST_F(DataFixture, MoreThan500LociGiveOneSitesLineAndACompressedRateTable) {
  // With 501 loci the data is just above the limit of 500. All have 40 sites except two, whose 12
  // and 95 must show up as minimum and maximum.
  std::vector<long> sites(501, 40);
  sites[7] = 12;
  sites[300] = 95;
  sequences({2}, sites);
  // Every locus has to have more than one category, or there would be no rate table to compress.
  for (mutationmodel &m : w.mutationmodels) {
    m.numcategs = 2;
    m.rates = {0.5, 1.5};
    m.probcat = {0.5, 0.5};
  }
  // locus 10 differs from locus 9, locus 11 from locus 10
  w.mutationmodels[9].rates = {0.25, 1.75};
  pdf_print_data_summary(&w, o, &d, &pdf.page_height, &pdf.left_margin);
  const std::string bytes = pdftest::written_bytes("sum_501.pdf");
  EXPECT_TRUE(has_text(bytes, "501 loci with minimal 12 and maximal 95 subloci\n"));
  EXPECT_FALSE(has_text(bytes, "Sites\n"));
  EXPECT_TRUE(has_text(bytes, "[compressed - only loci that are different than the one before are shown]"));
  EXPECT_TRUE(has_text(bytes, rate_row(1, 1, 1, 0.5, 0.5)));
  EXPECT_TRUE(has_text(bytes, rate_row(1, 1, 2, 1.5, 0.5)));
  // Locus 2 equals locus 1 and is left out. Locus 10 differs from 9 and is shown; locus 11 is
  // shown too, although it equals locus 1, because only the direct predecessor counts; locus 12
  // equals 11 and is dropped again.
  EXPECT_FALSE(has_text(bytes, rate_row(2, 1, 1, 0.5, 0.5)));
  EXPECT_TRUE(has_text(bytes, rate_row(10, 1, 1, 0.25, 0.5)));
  EXPECT_TRUE(has_text(bytes, rate_row(11, 1, 1, 0.5, 0.5)));
  EXPECT_FALSE(has_text(bytes, rate_row(12, 1, 1, 0.5, 0.5)));
}

TEST_F(DataFixture, AllelicGeneCopiesShowMissingCopies) {
  o->datatype = 'a';
  d.numpop = 1;
  d.loci = 1;
  w.numpop = 1;
  w.loci = 1;
  d.popnames = {"Alpine"};
  d.numind = {{3}};
  // Three individuals with two copies each make six gene copies.
  d.numcopies = {{6}};
  d.yy = {{}};
  auto individual = [](const char *a, const char *b) {
    std::vector<genecopies> copies(1);
    copies[0][0] = {a};
    copies[0][1] = {b};
    return copies;
  };
  // Three of the six copies are "?", so the row must show 3 copies present and (3) missing.
  d.yy[0] = {individual("12", "?"), individual("?", "13"), individual("?", "12")};
  w.mutationmodels.assign(1, mutationmodel{});
  w.mutationmodels[0].datatype = 'a';
  w.firstsublocus = {0, 1};
  pdf_print_data_summary(&w, o, &d, &pdf.page_height, &pdf.left_margin);
  const std::string bytes = pdftest::written_bytes("sum_allele.pdf");
  EXPECT_FALSE(has_text(bytes, "Sites per locus"));
  EXPECT_TRUE(has_text(bytes, "data"));
  EXPECT_TRUE(has_text(bytes, "(missing)"));
  EXPECT_TRUE(has_text(bytes, "(3)"));
  const auto count = pdftest::positions_of(bytes, "3");
  ASSERT_FALSE(count.empty());
}

TEST_F(DataFixture, SequenceListingWrapsAt71SitesAndListsTheSubsample) {
  sequences({12, 3}, {150});
  o->print_data_flag = 1;
  // The subsample size is a limit per population: the first is cut from 12 to 5 individuals, while
  // the second has only 3 and is listed in full.
  o->random_subset = 5;
  float x = 55;
  pdf_print_data(&w, o, &d, &pdf.page_height, &x);
  const std::string bytes = pdftest::written_bytes("list_seq.pdf");
  EXPECT_TRUE(has_text(bytes, "Sequence data"));
  EXPECT_TRUE(has_text(bytes, "\nPopulation1"));
  EXPECT_TRUE(has_text(bytes, "\nPopulation2"));
  EXPECT_TRUE(has_text(bytes, "ind01_0005"));
  EXPECT_FALSE(has_text(bytes, "ind01_0006"));
  EXPECT_TRUE(has_text(bytes, "ind02_0003"));
  // 5 + 3 sequences of 150 sites
  EXPECT_EQ(pdftest::positions_of(bytes, "A").size(), 8u * 150u);
}

TEST_F(DataFixture, SequenceOf150SitesFillsTwoLinesOf71) {
  sequences({1}, {150});
  float y = 600;
  pdf_print_sequence(&y, &d, 0, 0, 0, 130, 557);
  const std::string bytes = pdftest::written_bytes("sequence.pdf");
  // Each site is drawn as a text of its own, so the positions can be checked site by site, in
  // drawing order.
  const auto sites = pdftest::positions_of(bytes, "A");
  ASSERT_EQ(sites.size(), 150u);
  EXPECT_DOUBLE_EQ(sites[0].first, 130);
  // Sites are 6 apart, so the 71st stands at 130 + 70 * 6 = 550. The next one wraps to x 130 and
  // 15 lower; two full lines take 142 sites, and the last of the remaining 8 ends at 130 + 7 * 6 =
  // 172.
  EXPECT_DOUBLE_EQ(sites[70].first, 550);
  EXPECT_DOUBLE_EQ(sites[70].second, 600);
  EXPECT_DOUBLE_EQ(sites[71].first, 130);
  EXPECT_DOUBLE_EQ(sites[71].second, 585);
  EXPECT_DOUBLE_EQ(sites[142].first, 130);
  EXPECT_DOUBLE_EQ(sites[142].second, 570);
  EXPECT_DOUBLE_EQ(sites[149].first, 172);
  EXPECT_TRUE(bytes.find("/Courier") != std::string::npos);
}

TEST_F(DataFixture, ListingOffOrMixedDataDrawsNothing) {
  sequences({2}, {10});
  float x = 55;
  pdf_print_data(&w, o, &d, &pdf.page_height, &x);
  o->print_data_flag = 1;
  o->datatype = '@';
  // Output is captured only around the second call, so the message must come from the mixed
  // datatype and not from the listing being switched off.
  testing::internal::CaptureStdout();
  pdf_print_data(&w, o, &d, &pdf.page_height, &x);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("PDF-printing of mixed data is not implemented ,yet\n"), std::string::npos);
  EXPECT_EQ(pdf.page_counter, 1);
}

TEST_F(DataFixture, AllelicListingShowsPairsUnderLocusLegend) {
  o->datatype = 'a';
  o->print_data_flag = 1;
  d.numpop = 1;
  d.loci = 2;
  w.numpop = 1;
  w.loci = 2;
  d.popnames = {"Alpine"};
  d.numind = {{2, 2}};
  d.indnames = {{{"first", "first"}, {"second", "second"}}};
  // The first two arguments are the copies at locus 1, the last two those at locus 2.
  auto individual = [](const char *a, const char *b, const char *c, const char *e) {
    std::vector<genecopies> copies(2);
    copies[0][0] = {a};
    copies[0][1] = {b};
    copies[1][0] = {c};
    copies[1][1] = {e};
    return copies;
  };
  d.yy = {{individual("12", "14", "7", "9"), individual("13", "13", "8", "?")}};
  float x = 55;
  pdf_print_data(&w, o, &d, &pdf.page_height, &x);
  const std::string bytes = pdftest::written_bytes("list_allele.pdf");
  // A pair is joined by a dot, and a missing allele keeps its question mark, as in " 8.?".
  for (const char *text : {"Allelic data", "Indiv.", "1", "2", "first     ", "second    ", " 12.14", " 7.9",
                           " 13.13", " 8.?"})
    EXPECT_TRUE(has_text(bytes, text)) << text;
}

TEST_F(DataFixture, RelativeMutationRatesWithWattersonEstimates) {
  pdf_print_mutationrate_weights({0.5, 1.5}, {4, 12}, {0.001, 0.003}, 2);
  const std::string bytes = pdftest::written_bytes("rates.pdf");
  // The last row holds means over the two loci: (0.5 + 1.5) / 2 = 1, (0.001 + 0.003) / 2 = 0.002
  // and (4 + 12) / 2 = 8.
  for (const char *text : {"Relative mutation rate among loci estimated from the data", "Locus", "Relative",
                           "Watterson's", "Segregating", "mutation rate", "(per site)", "sites", "    1",
                           "0.50000", "0.00100000", "     4", "   All", "1.00000", "0.00200000", "  8.0"})
    EXPECT_TRUE(has_text(bytes, text)) << text;
}

TEST_F(DataFixture, SubsampleRowsContinueAfterSixNamesOfTenCharacters) {
  sequences({20}, {5});
  o->random_subset = 20;
  pdf_print_random_subset(&d, o);
  const std::string bytes = pdftest::written_bytes("subset.pdf");
  EXPECT_TRUE(has_text(bytes, "Subsampled dataset"));
  EXPECT_TRUE(has_text(bytes, "Data set was subsampled randomly per population: 20 samples taken"));
  EXPECT_TRUE(has_text(bytes, "Individuals"));
  // Six names of ten characters, each followed by a blank, fill a row; 20 names give three full
  // rows and a last one with two.
  EXPECT_TRUE(has_text(bytes, "ind01_0001 ind01_0002 ind01_0003 ind01_0004 ind01_0005 ind01_0006 \n"));
  EXPECT_TRUE(has_text(bytes, "ind01_0007 ind01_0008 ind01_0009 ind01_0010 ind01_0011 ind01_0012 \n"));
  EXPECT_TRUE(has_text(bytes, "ind01_0019 ind01_0020 "));

  // A new document sets the page counter back, so the check below sees only the call with
  // subsampling off.
  pdftest::fresh_document();
  o->random_subset = 0;
  pdf_print_random_subset(&d, o);
  EXPECT_EQ(pdf.page_counter, 1);
}

TEST_F(DataFixture, SpectraTablesAndAverageHeterozygosity) {
  o->datatype = 'a';
  d.numpop = 2;
  d.loci = 2;
  w.numpop = 2;
  w.loci = 2;
  d.popnames = {"Alpine", "Coastal"};
  d.allele_names = {{"101", "103"}, {"7", "9"}};
  w.mutationmodels.assign(2, mutationmodel{});
  w.mutationmodels[0].numstates = 2;
  w.mutationmodels[1].numstates = 2;
  w.firstsublocus = {0, 1, 2};
  // [pop][locus][allele]
  const std::vector<std::vector<std::vector<double>>> table = {{{2, 2}, {4, 0}}, {{4, 0}, {3, 1}}};
  const std::vector<std::vector<double>> samples = {{4, 4}, {4, 4}};
  const std::vector<double> totals = {8, 8};
  const std::vector<double> pop_het = {0.5, 0.375};
  const std::vector<long> slots = {2, 2};
  o->pdf_terse = 1;
  // The terse option suppresses the spectra entirely; the same arguments draw them once it is
  // cleared below.
  pdf_print_spectra(&w, &d, o, table, samples, totals, 0.8, pop_het, slots);
  EXPECT_EQ(pdf.page_counter, 1);

  o->pdf_terse = 0;
  pdf_print_spectra(&w, &d, o, table, samples, totals, 0.8, pop_het, slots);
  const std::string bytes = pdftest::written_bytes("spectra.pdf");
  // The heterozygosities passed in are sums over loci and are printed as averages: 0.5 / 2 =
  // 0.250, 0.375 / 2 = 0.188 and 0.8 / 2 = 0.400. The 0.8 is not derived from the table, so 0.400
  // shows that the argument is used. An allele with count 0 in a population appears as a dash.
  for (const char *text : {"Allele frequency spectra", "Locus 1", "Locus 2", "Allele", "Pop1  ", "Pop2  ", "All",
                           "101 ", "0.500", "1.000", "0.750", "  -  ", "Alleles", "Samplesize", "8",
                           "Average expected heterozygosity", "0.250 ", "0.188 ", "0.400"})
    EXPECT_TRUE(has_text(bytes, text)) << text;
  // the pooled heterozygosity of locus 1: 1 - (0.75^2 + 0.25^2)
  EXPECT_TRUE(has_text(bytes, " 0.375"));
}

TEST_F(DataFixture, HaplotypeTextWrapsAndIndents) {
  pdf_print_haplotype_title();
  // The title leaves page_height at the baseline where the text starts, so it has to be saved
  // before the next call moves it.
  const float top = pdf.page_height;
  // The 5 is the number of characters, with newline and tab counted as one each.
  pdf_print_haplotypes2("ab\n\tc", 5);
  const std::string bytes = pdftest::written_bytes("haplo.pdf");
  EXPECT_TRUE(has_text(bytes, "Haplotype states and probabilities"));
  const auto a = pdftest::positions_of(bytes, "a");
  const auto c = pdftest::positions_of(bytes, "c");
  ASSERT_EQ(a.size(), 1u);
  ASSERT_EQ(c.size(), 1u);
  EXPECT_DOUBLE_EQ(a[0].first, 55);
  EXPECT_DOUBLE_EQ(a[0].second, top);
  // The newline moves c down one step of 15, and the tab then indents it by more than 40 from the
  // left margin at 55.
  EXPECT_GT(c[0].first, 55 + 40);
  EXPECT_DOUBLE_EQ(c[0].second, top - 15);
}

}  // namespace
