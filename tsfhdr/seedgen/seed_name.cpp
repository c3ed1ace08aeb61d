/*
 * Builds labels by indexing word lists with random draws: the name uses std::rand and leaves the
 * run's engine alone, while the hash advances that engine.
 */
#include "seedgen/seed_name.h"

#include <cctype>
#include <cstdlib>

#include "seedgen/random.h"

namespace {
std::string capitalised(std::string word) {
  if (!word.empty() && word[0] >= 'a' && word[0] <= 'z') word[0] = static_cast<char>(word[0] - 'a' + 'A');
  return word;
}

// The modulo keeps any non-negative draw inside the list, which must not be empty.
const std::string& entry(const std::vector<std::string>& list, int draw) {
  return list[static_cast<size_t>(draw) % list.size()];
}
}  // namespace

std::string makeSeedName() {
  const int parity = std::rand();
  const int a = std::rand();
  const int b = std::rand();
  const int c = std::rand();
  const std::string& last = (parity % 2 != 0) ? entry(seedNameNouns, c) : entry(seedNameCharacters, c);
  return capitalised(entry(seedNameAdjectives, a)) + capitalised(entry(seedNameAdjectives, b)) + capitalised(last);
}

std::string makeSeedHash() {
  // randomInRange excludes its upper bound, so the index stays below count.
  const int count = static_cast<int>(seedHashCharacters.size());
  const std::string first = seedHashCharacters[static_cast<size_t>(randomInRange(0, count))];
  const std::string second = seedHashCharacters[static_cast<size_t>(randomInRange(0, count))];
  return capitalised(first) + " " + capitalised(second);
}
