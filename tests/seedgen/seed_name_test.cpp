/*
 * Checks the word lists and the two generators that build names from them. makeSeedHash draws from
 * the engine that seedRng restarts, while makeSeedName draws from std::rand, so each test seeds
 * its own source, repeats the draws by hand and compares. The list sizes are also the divisors of
 * those draws, and the order of the words decides which one a draw picks. Adding, removing or
 * moving a word therefore changes the names that existing seeds give.
 */
#include "seedgen/seed_name.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <random>
#include <set>

#include <gtest/gtest.h>

#include "seedgen/random.h"

namespace {

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string capitalised(std::string s) {
  if (!s.empty()) s[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(s[0])));
  return s;
}

// Compares in lower case, so two words that differ only in capitals count as duplicates. They
// would look alike once capitalised in a name.
void expectDistinct(const std::vector<std::string>& list) {
  std::set<std::string> seen;
  for (const auto& w : list) EXPECT_TRUE(seen.insert(lower(w)).second) << w;
}

// True when each character is a to z or appears in extra. An empty word passes too, which is why
// the callers check the length as well.
bool allOf(const std::string& w, const char* extra) {
  return std::all_of(w.begin(), w.end(), [&](char c) {
    return (c >= 'a' && c <= 'z') || std::string(extra).find(c) != std::string::npos;
  });
}

}  // namespace

TEST(SeedWords, ListsKeepTheirCountsAndCharacterRules) {
  ASSERT_EQ(seedNameAdjectives.size(), 795u);
  ASSERT_EQ(seedNameNouns.size(), 1471u);
  ASSERT_EQ(seedNameCharacters.size(), 115u);
  ASSERT_EQ(seedHashCharacters.size(), 57u);
  // The hash list is left out here, because it is compared below with an extract of the character
  // list, which is checked for duplicates.
  for (const auto* list : {&seedNameAdjectives, &seedNameNouns, &seedNameCharacters}) expectDistinct(*list);

  int adjectiveApostrophes = 0, nounApostrophes = 0;
  for (const auto& w : seedNameAdjectives) {
    EXPECT_TRUE(w.size() >= 3 && w.size() <= 14 && allOf(w, "'")) << w;
    adjectiveApostrophes += w.find('\'') != std::string::npos;
  }
  for (const auto& w : seedNameNouns) {
    EXPECT_TRUE(w.size() >= 2 && w.size() <= 14 && allOf(w, "'")) << w;
    nounApostrophes += w.find('\'') != std::string::npos;
  }
  EXPECT_EQ(adjectiveApostrophes, 1);
  EXPECT_EQ(nounApostrophes, 1);
  // The possessive closes the adjective list.
  EXPECT_EQ(seedNameAdjectives.back().substr(seedNameAdjectives.back().size() - 2), "'s");

  int camel = 0, hyphen = 0, apostrophe = 0;
  for (const auto& w : seedNameCharacters) {
    EXPECT_TRUE(w.size() >= 3 && w.size() <= 12) << w;
    EXPECT_TRUE(w[0] == '\'' || (w[0] >= 'a' && w[0] <= 'z')) << w;
    const bool upper = std::any_of(w.begin(), w.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
    const bool dash = w.find('-') != std::string::npos;
    hyphen += dash;
    // A hyphenated name has a capital after its hyphen, so it is kept out of the camel count and
    // each name is counted in one group only.
    camel += upper && !dash;
    apostrophe += w[0] == '\'';
    if (dash) EXPECT_TRUE(std::isupper(static_cast<unsigned char>(w[w.find('-') + 1]))) << w;
  }
  EXPECT_EQ(camel, 4);
  EXPECT_EQ(hyphen, 2);
  EXPECT_EQ(apostrophe, 1);

  // The hash names are the short character names, in order: 6 of three, 20 of four, 31 of five.
  std::vector<std::string> shortOnes;
  for (const auto& w : seedNameCharacters) {
    if (w.size() <= 5) shortOnes.push_back(w);
  }
  EXPECT_EQ(shortOnes, seedHashCharacters);
  // Indexed by word length. The three counts checked below add up to 6 + 20 + 31 = 57, the whole
  // list, so no shorter name can be hiding in it.
  int bySize[6] = {};
  for (const auto& w : seedHashCharacters) {
    ++bySize[w.size()];
    EXPECT_TRUE(allOf(w, "'")) << w;
  }
  EXPECT_EQ(bySize[3], 6);
  EXPECT_EQ(bySize[4], 20);
  EXPECT_EQ(bySize[5], 31);
}

TEST(SeedHash, TakesTheEngineFirstTwoOutputs) {
  for (uint64_t seed : std::vector<uint64_t>{0, 1, 0x5EED, fnv1a64("permalink")}) {
    seedRng(seed);
    const std::string hash = makeSeedHash();
    std::mt19937_64 engine(seed);
    // Two separate statements fix the order of the draws; inside one expression the compiler could
    // take them the other way round.
    const std::string first = seedHashCharacters[engine() % 57];
    const std::string second = seedHashCharacters[engine() % 57];
    EXPECT_EQ(hash, capitalised(first) + " " + capitalised(second));
    EXPECT_EQ(std::count(hash.begin(), hash.end(), ' '), 1);
    // Names have three to five letters, so with the space the hash has 3 + 1 + 3 = 7 to 5 + 1 + 5
    // = 11.
    EXPECT_TRUE(hash.size() >= 7 && hash.size() <= 11) << hash;
    // Whatever the run draws next comes from the third output on.
    EXPECT_EQ(getRNG()(), engine());
  }
}

// The first draw chooses the third list, odd for nouns and even for characters; the next two pick
// adjectives and the fourth picks from the chosen list.
TEST(SeedName, ParityPicksTheThirdListAndFourDrawsAreMade) {
  for (unsigned seed = 1; seed <= 40; ++seed) {
    std::srand(seed);
    const int p = std::rand(), a = std::rand(), b = std::rand(), c = std::rand();
    const int after = std::rand();
    const std::string third = p % 2 ? seedNameNouns[c % 1471] : seedNameCharacters[c % 115];
    std::srand(seed);
    const std::string name = makeSeedName();
    EXPECT_EQ(name, capitalised(seedNameAdjectives[a % 795]) + capitalised(seedNameAdjectives[b % 795]) +
                        capitalised(third));
    // Matches only if makeSeedName made exactly four draws.
    EXPECT_EQ(std::rand(), after);
    EXPECT_EQ(name.find(' '), std::string::npos);
    // The shortest parts are 3 + 3 + 2 = 8 letters and the longest 14 + 14 + 14 = 42.
    EXPECT_TRUE(name.size() >= 8 && name.size() <= 42) << name;
  }
}
