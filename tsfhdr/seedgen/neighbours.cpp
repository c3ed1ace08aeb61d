/*
 * Forwards three item queries through one process-wide table of function pointers, and answers
 * with a fixed fallback while the matching pointer is null.
 */
#include "seedgen/neighbours.h"

namespace {
NeighbourServices& installed() {
  static NeighbourServices services;
  return services;
}
}  // namespace

void installNeighbourServices(const NeighbourServices& services) {
  auto& s = installed();
  // Skipping null pointers lets several installs each supply a part; a later install can replace
  // an operation but not remove it.
  if (services.nameToGameItem) s.nameToGameItem = services.nameToGameItem;
  if (services.gameItemToName) s.gameItemToName = services.gameItemToName;
  if (services.startingItemChoices) s.startingItemChoices = services.startingItemChoices;
}

GameItem itemFromName(const std::string& name) {
  const auto fn = installed().nameToGameItem;
  return fn ? fn(name) : kInvalidGameItem;
}

std::string itemName(GameItem item) {
  const auto fn = installed().gameItemToName;
  return fn ? fn(item) : "INVALID";
}

std::unordered_multiset<GameItem> itemChoices() {
  const auto fn = installed().startingItemChoices;
  return fn ? fn() : std::unordered_multiset<GameItem>{};
}
