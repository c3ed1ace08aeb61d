// The item-set normal form of the flatten search: 512-bit conjunctions of item atoms
// (ItemSet), their disjunctions (ItemSetDNF) and the numbering of atoms (AtomTable).
#pragma once
#include <bitset>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "logic/requirement.hpp"

inline constexpr int kItemSetBits = 512;

struct ItemSet {
    std::bitset<kItemSetBits> bits;

    bool isSubsetOf(const ItemSet& other) const { return (bits | other.bits) == other.bits; }
    bool operator==(const ItemSet& other) const { return bits == other.bits; }
    bool empty() const { return bits.none(); }
};

// The positions of a term are exactly its set bits, so the bits are all it stores.
class ItemSetTerm {
public:
    ItemSetTerm() = default;
    explicit ItemSetTerm(std::vector<int> positions);
    explicit ItemSetTerm(const ItemSet& s) : set(s) {}

    // Throws std::out_of_range for a position outside 0 to 511.
    void add(int i);
    void remove(int i);
    bool contains(int i) const { return i >= 0 && i < kItemSetBits && set.bits.test(static_cast<size_t>(i)); }
    int count() const { return static_cast<int>(set.bits.count()); }
    bool isEmpty() const { return set.bits.none(); }
    std::set<int> positions() const;
    // The positions in ascending order.
    std::vector<int> positionList() const;
    void intersect(const ItemSetTerm& other) { set.bits &= other.set.bits; }
    void unite(const ItemSetTerm& other) { set.bits |= other.set.bits; }
    const ItemSet& itemSet() const { return set; }

private:
    ItemSet set;
};

class ItemSetDNF {
public:
    ItemSetDNF() = default;
    explicit ItemSetDNF(std::vector<ItemSet> sets) : terms(std::move(sets)) {}

    static ItemSetDNF alwaysTrue() { return ItemSetDNF({ItemSet{}}); }

    bool isFalse() const { return terms.empty(); }
    bool isTrue() const;
    ItemSetDNF disjoin(const ItemSetDNF& other) const;
    ItemSetDNF conjoin(const ItemSetDNF& other) const;
    ItemSetDNF minimize() const;
    std::pair<bool, ItemSetDNF> addTerms(const ItemSetDNF& other) const;

    std::vector<ItemSet> terms;
};

struct AtomTable {
    std::unordered_map<std::string, int> keyToAtom;
    std::unordered_map<std::string, int> healthToAtom;
    std::vector<Requirement> atoms;
    int atomCount = 0;

    // Position of a HAS_ITEM, COUNT or HEALTH atom, registered when new; -1 otherwise.
    int atomIndex(const Requirement& req);
};
