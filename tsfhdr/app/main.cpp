// The randomizer program: reads config.yaml and preferences.yaml from the working folder.
#include "app/randomizer.h"
#include "logic/game_item.hpp"
#include "logic/hints.hpp"

int main() {
  // The configuration reads item names through the world model's tables.
  installLogicNeighbourServices();
  installHintPlacer();
  return randomizerMain();
}
