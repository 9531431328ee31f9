/*
 * Compares capacities, contents and printed text from the allocation helpers, the growing text
 * buffers and the warning store with exact values. The matrix and buffer tests run in the test
 * process and release what they obtain there. The warning tests fill a world's warningstore first
 * and then print it, either to a memory stream or, through run_child, to a child's standard output
 * and report file.
 */
#include "foundation/buffers.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "child.h"
#include "sampler/world.h"

TEST(Matrices, OneZeroedBlockInRowOrder) {
  double **m = nullptr;
  doublevec2d(&m, 3, 4);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(m[0][i], 0.0);
  // The rows are slices of one block: with 4 columns row 2 begins at 2 * 4 = 8, and m[1][3] is the
  // same cell as m[0][7].
  EXPECT_EQ(m[2], m[0] + 8);
  m[1][3] = 5.0;
  EXPECT_EQ(m[0][7], 5.0);
  free_doublevec2d(m);

  char **names = nullptr;
  charvec2d(&names, 2, 10);
  EXPECT_STREQ(names[1], "");
  strcpy(names[1], "ninechars");
  EXPECT_EQ(names[1], names[0] + 10);
  free_charvec2d(names);

  long **counts = nullptr;
  intvec2d(&counts, 0, 5);  // no rows: the handle is still set
  EXPECT_NE(counts[0], nullptr);
  free_intvec2d(counts);

  float **f = nullptr;
  floatvec2d(&f, 2, 2);
  EXPECT_EQ(f[1][1], 0.0f);
  free_floatvec2d(f);

  double *v = nullptr;
  EXPECT_EQ(doublevec1d(&v, 5), v);
  EXPECT_EQ(v[4], 0.0);
  free(v);
}

TEST(TextBuffers, GrowthRules) {
  // Both growing cases fit an increase of 100 * (piece length + 1): 5 + 1100 = 1105 and 10 + 400 =
  // 410. The second grows although 6 + 3 and a terminator would just fill its 10 bytes.
  struct add_case {
    long used, allocated, piece_length, expected_allocated;
  } adds[] = {{0, 5, 10, 1105}, {6, 10, 3, 410}, {2, 10, 3, 10}};
  for (auto c : adds) {
    char *text = static_cast<char *>(calloc(static_cast<size_t>(c.allocated), 1));
    memset(text, 'o', static_cast<size_t>(c.used));
    long used = c.used, allocated = c.allocated;
    std::string piece(static_cast<size_t>(c.piece_length), 'p');
    EXPECT_EQ(add_to_buffer(piece.c_str(), &used, &text, &allocated), c.piece_length);
    EXPECT_EQ(allocated, c.expected_allocated);
    EXPECT_EQ(used, c.used + c.piece_length);
    EXPECT_EQ(std::string(text), std::string(static_cast<size_t>(c.used), 'o') + piece);
    free(text);
  }

  // The text seven42 needs 20 + 7 + 1 = 28 bytes, so 25 must grow while 28 is an exact fit and
  // stays.
  struct print_case {
    long used, allocated, expected_allocated;
  } prints[] = {{20, 25, 48}, {20, 28, 28}};
  for (auto c : prints) {
    char *text = static_cast<char *>(calloc(static_cast<size_t>(c.allocated), 1));
    memset(text, 'o', static_cast<size_t>(c.used));
    long used = c.used, allocated = c.allocated;
    char scratch[1024];
    EXPECT_EQ(print_to_buffer(&text, &allocated, scratch, &used, "%s%d", "seven", 42), c.used + 7);
    EXPECT_EQ(allocated, c.expected_allocated);
    EXPECT_STREQ(scratch, "seven42");
    EXPECT_STREQ(text + c.used, "seven42");
    free(text);
  }

  // A piece longer than the scratch buffer is appended whole.
  char *text = nullptr;
  long used = 0, allocated = 0;
  char scratch[1024];
  std::string big(3000, 'b');
  print_to_buffer(&text, &allocated, scratch, &used, "%s", big.c_str());
  EXPECT_EQ(used, 3000);
  EXPECT_EQ(std::string(text), big);
  // The scratch copy is cut to 1023 characters plus the terminator, so only text holds the full
  // piece.
  EXPECT_EQ(strlen(scratch), 1023u);
  free(text);

  // The buffer grows unless its free space exceeds the amount: 1124 - 100 = 1024 is not enough and
  // gives 1124 + 1024 = 2148, but 1125 leaves 1025 free and stays.
  struct increase_case {
    long used, allocated, amount, expected;
  } increases[] = {{100, 1124, 1024, 2148}, {100, 1125, 1024, 1125}};
  for (auto c : increases) {
    char *t = static_cast<char *>(calloc(static_cast<size_t>(c.allocated), 1));
    long u = c.used, a = c.allocated;
    increase_buffer(&t, &a, &u, c.amount);
    EXPECT_EQ(a, c.expected);
    free(t);
  }
}

namespace {

std::vector<std::string> split_lines(const std::string &text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) out.push_back(line);
  return out;
}

}  // namespace

TEST(StoredWarnings, OnlyTheColdChainStoresAndTheSectionListsThemInOrder) {
  world heated;
  heated.cold = 0;
  record_warnings(&heated, "ignored %d", 1);
  EXPECT_TRUE(heated.warningstore.empty());

  world cold;
  cold.cold = 1;
  record_warnings(&cold, "first %s", "A");
  record_warnings(&cold, "second B");
  EXPECT_EQ(cold.warningstore, "first A\nsecond B\n");

  char *buffer = nullptr;
  size_t size = 0;
  FILE *stream = open_memstream(&buffer, &size);
  print_warning2(stream, &cold);
  fclose(stream);
  std::vector<std::string> lines = split_lines(buffer);
  free(buffer);
  const std::string rule(90, '-');
  ASSERT_EQ(lines.size(), 1u + 1 + 1 + 13 + 1 + 2 + 1);
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[1], "POTENTIAL PROBLEMS");
  EXPECT_EQ(lines[2], rule);
  EXPECT_EQ(lines[3], "This section reports potential problems with your run, but such reporting is often not ");
  EXPECT_EQ(lines[15], "reducing number of parameters may help in such situations.");
  // Wrapped lines such as lines[3] keep the blank at the break, so they are joined without a
  // separator, and that blank counts towards the limit of 90.
  std::string explanation;
  for (int i = 3; i <= 15; ++i) {
    EXPECT_LE(lines[i].size(), 90u);
    explanation += lines[i];
  }
  EXPECT_EQ(explanation.size(), 1087u);
  EXPECT_EQ(lines[16], rule);
  EXPECT_EQ(lines[17], "first A");
  EXPECT_EQ(lines[18], "second B");
  EXPECT_EQ(lines[19], rule);
}

TEST(StoredWarnings, NothingStoredPrintsNothing) {
  worldoptions wopt;
  wopt.progress = 1;
  world cold;
  cold.cold = 1;
  cold.wopt = &wopt;
  char path[] = "/tmp/tolvary_outfile_XXXXXX";
  close(mkstemp(path));
  child_result empty = run_child([&cold, &path] {
    cold.outfile = fopen(path, "w");
    print_stored_warnings(&cold);
    fclose(cold.outfile);
  });
  EXPECT_EQ(empty.out, "");
  EXPECT_EQ(slurp(path), "");

  // This child is a fresh fork of the parent, whose store is still empty, and its fopen with "w"
  // truncates the file, so both outputs hold this one report.
  child_result stored = run_child([&cold, &path] {
    cold.outfile = fopen(path, "w");
    record_warnings(&cold, "low ESS");
    print_stored_warnings(&cold);
    fclose(cold.outfile);
  });
  EXPECT_NE(stored.out.find("POTENTIAL PROBLEMS"), std::string::npos);
  EXPECT_EQ(slurp(path), stored.out);
  unlink(path);
}

TEST(Terminal, ClearScreenWritesNothingWhenOutputIsNoTerminal) {
  // run_child sends standard output to a regular file, which is what makes it no terminal here.
  child_result r = run_child([] { clearscreen(); });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
}
