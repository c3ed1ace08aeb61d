/*
 * Builds a fixed set of game messages in three languages from control tags, item names of the
 * world and wording read from the data. templates() pairs each label with a function that
 * assembles one text through a Build, taking the wording piece by piece. The same functions also
 * run without a world to count their pieces, and readTextReplacementNames checks the data against
 * those counts. The names it reads must be stored with setTextReplacementNames before
 * buildTextReplacements runs, which looks up the named locations in the world and fills the table.
 */
#include "text_replacements/text_replacements.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <mutex>

#include "logic/world.hpp"
#include "utility/error_log.h"
#include "utility/string.h"
#include "utility/text.h"

namespace {

// One record for the whole process, without a lock. buildTextReplacements holds a reference to it
// while it works, so the names must not be set during a build.
struct State {
    TextReplacementNames names;
};
State& state() {
    static State s;
    return s;
}

// A language's index here is also its Language value and its place in the piece and count arrays,
// so these orders must change together.
constexpr std::array<const char*, 3> kLanguages = {"English", "Spanish", "French"};
enum Language { EN = 0, ES = 1, FR = 2 };

// The named locations by their place in the names record; the hinted location comes last.
enum Slot { A5, A40, A60, A80, A100, P1, P2, T30, T50, TS20, S500, S950, S900, HINTED };

using U = std::u16string;

// A parameter is one 16-bit unit, announced by 2: colour(1) gives 000E 0000 0003 0002 0001. Tags
// contain zero units, so they are built from lists of units; a plain literal would end at the
// first zero.
U tag(char16_t group, char16_t type) { return {0x000E, group, type, 0x0000}; }
U tag(char16_t group, char16_t type, char16_t parameter) { return {0x000E, group, type, 0x0002, parameter}; }
U colour(char16_t n) { return tag(0, 3, n); }
const U& colourEnd() { return Text::colorReset; }
U textEnd() { return colour(0xFFFF) + U(1, u'\0'); }
U addressPair() { return tag(1, 11) + tag(2, 0); }
U choice() { return tag(1, 7); }
// One zero unit with its length given; the literal u"\0" would convert to an empty string.
const U kZero(1, u'\0');
U wrap(size_t width, const U& text) { return Text::wordWrap(text, width); }

// One text being built: its language, the next fixed piece of its template and the world's
// names. Without a world (counting) every name is empty and the pieces are only counted.
struct Build {
    int lang = EN;
    const std::vector<U>* pieces = nullptr;
    // Counts the requests and not the pieces found, so a run without pieces still learns how many
    // its template needs.
    size_t used = 0;
    World* world = nullptr;
    std::array<Location*, HINTED + 1> at{};

    const char* language() const { return kLanguages[static_cast<size_t>(lang)]; }
    // Hands out the pieces in the order of the calls. The operands of + have no fixed order of
    // evaluation, so a template takes at most one piece in an expression and gets the others in
    // separate statements. Past the end of the list the piece is empty.
    U p() {
        const size_t k = used++;
        return pieces != nullptr && k < pieces->size() ? (*pieces)[k] : U();
    }
    Location* location(Slot s) const { return at[static_cast<size_t>(s)]; }
    // kind and colourKey are the numeric values of Text::Type and Text::Color.
    U name(Slot s, int kind, int colourKey) const {
        const Location* l = location(s);
        if (l == nullptr) return {};
        return l->currentItem.getUTF16Name(language(), static_cast<Text::Type>(kind),
                                           static_cast<Text::Color>(colourKey), false);
    }
    U importance(Slot s) const {
        const Location* l = location(s);
        return l == nullptr ? U() : l->getHintImportanceText(language());
    }
    const Text::Translation* translation(Slot s, const char* lang) const {
        const Location* l = location(s);
        if (l == nullptr || l->currentItem.getWorld() == nullptr) return nullptr;
        // The translations come from the world the item belongs to, which need not be the world
        // whose texts are being built.
        return &l->currentItem.getWorld()->itemTranslations[l->currentItem.getGameItemId()][lang];
    }
    // The first unit of a name as colour key 1 gives it.
    char16_t firstUnit(Slot s, int kind, const char* lang) const {
        const Location* l = location(s);
        if (l == nullptr) return 0;
        const U text = l->currentItem.getUTF16Name(lang, static_cast<Text::Type>(kind), Text::Color::COLOR_1, false);
        return text.empty() ? char16_t(0) : text[0];
    }
    // French elides before a vowel: a name that starts with é (0x00E9, in the list) gets "d'", one
    // that starts with p gets "de ". An empty name gives unit 0 and so "de ".
    U frenchPreposition(Slot s) const {
        const char16_t c = firstUnit(s, 1, "French");
        const auto& vowels = frenchElisionVowels();
        return std::find(vowels.begin(), vowels.end(), c) != vowels.end() && c != 0 ? U(u"d'") : U(u"de ");
    }
    // Spanish "y" becomes "e" before an i. kind must be the one the name is printed with, as
    // another kind may start with a different letter.
    bool spanishI(Slot s, int kind) const {
        const char16_t c = firstUnit(s, kind, "Spanish");
        return c == u'i' || c == u'I';
    }
    U englishDemonstrative(Slot s) const {
        const Location* l = location(s);
        return l == nullptr ? U(u"This ") : getEnglishDemonstrative(l->currentItem);
    }
    U englishIsAre(Slot s) const {
        const Location* l = location(s);
        return l == nullptr ? U(u" is ") : getEnglishIsAre(l->currentItem);
    }
    U spanishDemonstrative(Slot s) const {
        const Location* l = location(s);
        return l == nullptr ? U() : getSpanishDemonstrative(l->currentItem);
    }
    U spanishPriceVerb(Slot s) const {
        // Everything but SINGULAR takes the plural verb here, whereas the demonstratives use their
        // plural for PLURAL alone. Without a translation the verb is singular.
        const auto* t = translation(s, "Spanish");
        return t != nullptr && t->plurality != Text::SINGULAR ? U(u" cuestan ") : U(u" cuesta ");
    }
    U frenchHelpVerb() const {
        const auto* t = translation(HINTED, "French");
        return t != nullptr && t->plurality != Text::SINGULAR ? U(u"t'aideront") : U(u"t'aidera");
    }
    U area() const {
        const Location* l = location(HINTED);
        if (l == nullptr || world == nullptr) return {};
        // The message would name no place.
        if (l->hintRegions.empty()) world->throwNoRegion(*l);
        // Only the first region is named. throwNoRegion has to leave by an exception, because
        // front() on an empty list is undefined.
        return world->areaDisplayText(l->hintRegions.front(), language(), Text::Type::PRETTY, Text::Color::COLOR_2);
    }
    bool removeSwords() const { return world != nullptr && world->getSettings().remove_swords; }
};

using Template = std::function<U(Build&)>;

U auctionList(Build& b) {
    // The joint before the last name depends on the language. A Spanish A100 name that starts with
    // i gives a comma, "e " and a line break; other names give "y " instead.
    U sep = u", and\n";
    if (b.lang == ES) sep = U(u",") + (b.spanishI(A100, 1) ? u"e " : u"y ") + u"\n";
    if (b.lang == FR) sep = u", et\n";
    return b.name(A5, 1, 2) + u",\n" + b.name(A40, 1, 2) + u",\n" + b.name(A60, 1, 2) + u",\n\n\n" + b.name(A80, 1, 2) +
           sep + b.name(A100, 1, 2) + u"!" + kZero;
}

// Takes no piece, so the data needs no entry for these labels. Labels 07440 and 07441 use A40 and
// A5, which is not the order of Slot.
U auctionSlot(Build& b, Slot s) {
    return (b.lang == ES ? U() : tag(1, 11)) + b.name(s, 1, 2) + kZero;
}

// Takes a piece, so callers run it in a statement of its own before they ask for further pieces.
U prizeCheer(Build& b) { return tag(4, 142) + b.p(); }

U pricePiece(Build& b, const U& figure) {
    // With the figure 500 and a piece X, French gives ".  500 X." and the other languages "  500
    // X".
    if (b.lang == FR) return U(u".  ") + figure + u" " + b.p() + u".";
    return U(u"  ") + figure + u" " + b.p();
}

U priceLine(Build& b, Slot s, const U& figure) {
    U body = wrap(43, colour(1) + b.name(s, 0, 2) + pricePiece(b, figure) + colourEnd());
    // French S900 ends with two pieces around a second mention of the item, so its label needs
    // three pieces where the other price lines need two. These closing pieces are not wrapped.
    if (b.lang == FR && s == S900) {
        U leadIn = b.p();
        U remark = b.p();
        return body + u"\n" + leadIn + b.name(S900, 0, 2) + remark + textEnd();
    }
    return body + b.p() + textEnd();
}

U buyPrompt(Build& b, Slot s, const U& figure, const U& adverb) {
    // adverb is used in English only; the other languages have their own words below. Each
    // language takes three pieces: the one after the figure, the urging and the answers behind the
    // choice tag.
    U body;
    if (b.lang == EN) {
        body = wrap(43, b.englishDemonstrative(s) + b.name(s, 0, 2) + b.englishIsAre(s) + adverb + colour(1) + figure +
                            u" " + b.p() + colourEnd());
    } else if (b.lang == ES) {
        U inner = tag(1, 11) + b.spanishDemonstrative(s);
        // "Solo" stands in place of the verb, so this slot needs no verb that agrees with the
        // item's number.
        if (s == S500) inner += b.name(s, 0, 2) + colourEnd() + u" - Solo ";
        else if (s == S950) inner += colour(1) + b.name(s, 0, 2) + colourEnd() + b.spanishPriceVerb(s);
        else inner += b.name(s, 0, 2) + b.spanishPriceVerb(s);
        body = wrap(43, inner + colour(1) + figure + u" " + b.p() + colourEnd());
    } else {
        body = wrap(43, b.name(s, 0, 2) + u" seulement " + colour(1) + figure + u" " + b.p() + colourEnd());
    }
    U urging = b.p();
    U answers = b.p();
    const U lead = b.lang == FR ? U(u".\n") : U(u"\n");
    return body + lead + urging + u"\n" + choice() + answers + textEnd();
}

U hintedPage(Build& b, int page) {
    // Colour 5 is set again after an inserted place or item, before the wording goes on. Page 1
    // takes two pieces in English and one in the other languages; pages 2 and 3 take one.
    const U c5 = colour(5);
    U text;
    if (page == 1) {
        if (b.lang == EN) {
            U prep = b.p();
            text = c5 + prep + b.area() + c5 + b.p();
        } else if (b.lang == ES) {
            text = c5 + b.p() + b.area() + c5 + u".";
        } else {
            text = c5 + b.area() + c5 + b.p();
        }
    } else if (page == 2) {
        text = c5 + u"..." + b.name(HINTED, 1, 2) + b.importance(HINTED) + c5;
        if (b.lang == FR) text += U(u", qui ") + b.frenchHelpVerb();
        text += b.p();
    } else {
        text = c5 + b.p();
    }
    return wrap(43, text) + kZero;
}

const std::vector<std::pair<std::string, Template>>& templates() {
    // The order of the p() calls in an entry is the order of its pieces in the data, so the two
    // must change together. An entry must not take more pieces with a world than without one, or
    // the counted list would run out and leave gaps in the text.
    static const std::vector<std::pair<std::string, Template>> list = {
        {"00076",
         [](Build& b) {
             // One piece covers the Spanish text, while the other languages split it in two to
             // colour the second.
             if (b.lang == ES) return b.p() + textEnd();
             U lead = b.p();
             return lead + colour(1) + b.p() + colourEnd() + u"?" + textEnd();
         }},
        {"00403", [](Build& b) { return b.p() + kZero; }},
        {"00603",
         [](Build& b) {
             // The opening piece and five labels make six pieces. Counters 0 to 2 share a line, 3
             // and 4 the next.
             U text = b.p();
             const char16_t counters[] = {0x4B, 0x4C, 0x4D, 0x4E, 0x4F};
             for (int k = 0; k < 5; ++k) {
                 if (k == 1 || k == 2 || k == 4) text += u"     ";
                 if (k == 3) text += u"\n";
                 text += b.p() + u": " + tag(7, counters[k]);
             }
             return text + kZero;
         }},
        {"00503", [](Build& b) { return b.p() + kZero; }},
        {"00703",
         [](Build& b) {
             U text = b.p();
             text += colour(1) + b.p() + colourEnd();
             text += b.p();
             text += colour(1) + b.p() + colourEnd();
             return text + b.p() + kZero;
         }},
        {"00804",
         [](Build& b) {
             U text = (b.lang == ES ? colour(1) : colourEnd()) + b.p() + colourEnd() + u"\n";
             text += b.p() + colourEnd() + (b.lang == EN ? u"\n\n" : u"\n");
             if (b.lang == FR) text += b.p() + colourEnd() + u"\n";
             return text + auctionList(b);
         }},
        {"00849", [](Build& b) { return b.p() + kZero; }},
        {"00850", [](Build& b) { return b.p() + kZero; }},
        {"00851", [](Build& b) { return b.p() + kZero; }},
        {"01128",
         [](Build& b) {
             // Counted as if on, so the data always carries the pieces.
             const bool on = b.removeSwords() || b.world == nullptr;
             // An empty text, without even a terminator, is what buildTextReplacements also stores
             // for messages that keep the game's own texts.
             if (!on) return U();
             U text = (b.lang == ES ? U(u"¡") : U()) + addressPair() + b.p();
             text += b.p();
             text += colour(1) + b.p() + colourEnd();
             return text + b.p() + textEnd();
         }},
        {"01590",
         [](Build& b) {
             const bool on = b.removeSwords() || b.world == nullptr;
             if (!on) return U();
             return (b.lang == ES ? U(u"¡") : U()) + addressPair() + b.p() + textEnd();
         }},
        {"01509", [](Build& b) { return addressPair() + b.p() + textEnd(); }},
        {"00837",
         [](Build& b) {
             U heading = U(u"\n") + tag(0, 2, 150) + colour(1) + b.p() + colourEnd() + tag(0, 2, 100) + u"\n\n\n";
             U conjunction = u" and ";
             if (b.lang == ES) conjunction = b.spanishI(T50, 2) ? u" e " : u" y ";
             if (b.lang == FR) conjunction = u" et ";
             U opening = b.p();
             U body = opening + b.name(T30, 2, 2) + b.importance(T30) + conjunction + b.name(T50, 2, 2) +
                      b.importance(T50);
             body += b.p();
             return heading + wrap(39, body) + textEnd();
         }},
        {"03008",
         [](Build& b) {
             U text;
             if (b.lang == ES) text = addressPair() + u"!\n";
             text += b.p();
             U body;
             // French takes three pieces here and the others four, as it has no wording before the
             // coloured part. The first piece stays outside the wrapping.
             if (b.lang != FR) body = b.p();
             body += colour(1) + b.p() + colourEnd();
             body += b.p();
             return text + wrap(44, body) + kZero;
         }},
        {"03325",
         [](Build& b) {
             U text = b.p();
             // Spanish lists the items on lines of their own and takes four pieces. English and
             // French put the names into one sentence and take six; that sentence is wrapped and
             // padded by itself before the closing is added.
             if (b.lang == ES) {
                 text += U(u"  - ") + b.name(S500, 0, 2) + u"\n  - " + b.name(S950, 0, 2) + u"\n  - " + b.name(S900, 0, 2);
             } else if (b.lang == EN) {
                 U question = b.p();
                 U body = question + b.name(S500, 1, 2) + u", " + b.name(S950, 1, 2) + u", or " + b.name(S900, 1, 2) + u"?";
                 body += b.p();
                 text += Text::padToTextBoxes(wrap(39, body));
             } else {
                 U word = b.p();
                 U body = word + b.frenchPreposition(S500) + b.name(S500, 1, 2) + u", " + b.frenchPreposition(S950) +
                          b.name(S950, 1, 2) + u", " + b.frenchPreposition(S900) + b.name(S900, 1, 2) + u"?";
                 body += b.p();
                 text += Text::padToTextBoxes(wrap(39, body));
             }
             U closing = b.p();
             closing += colour(1) + b.p() + colourEnd();
             return text + closing + b.p() + textEnd();
         }},
        {"03443",
         [](Build& b) {
             U text = addressPair() + b.p();
             text += colour(1) + b.p() + colourEnd();
             text += b.p();
             text += colour(1) + b.p() + colourEnd();
             return text + b.p() + kZero;
         }},
        {"03906",
         [](Build& b) {
             return colour(1) + b.name(TS20, 0, 2) + U(u"  20 ") + b.p() + colourEnd() + kZero;
         }},
        {"03909",
         [](Build& b) {
             U text = b.name(TS20, 0, 2) + U(u"  20 ") + b.p() + u"\n";
             text += b.p() + u"\n" + choice();
             return text + b.p() + kZero;
         }},
        {"03957",
         [](Build& b) {
             U text = b.p();
             text += colour(1) + b.p() + colourEnd();
             return text + b.p() + textEnd();
         }},
        {"07412",
         [](Build& b) {
             // Built from tags and punctuation alone, so this label counts no pieces.
             const U tail = tag(1, 6, 30) + tag(4, 70) + textEnd();
             if (b.lang == ES) return U(u"¡¡") + tag(2, 4) + u"!!" + tail;
             return tag(2, 4) + u"!!!" + tail;
         }},
        {"07440", [](Build& b) { return auctionSlot(b, A40); }},
        {"07441", [](Build& b) { return auctionSlot(b, A5); }},
        {"07442", [](Build& b) { return auctionSlot(b, A60); }},
        {"07443", [](Build& b) { return auctionSlot(b, A80); }},
        {"07444", [](Build& b) { return auctionSlot(b, A100); }},
        {"07520",
         [](Build& b) {
             U text = prizeCheer(b);
             U body = b.p();
             if (b.lang == ES) body += b.spanishDemonstrative(P1);
             body += b.name(P1, b.lang == FR ? 1 : 0, 2);
             body += b.p();
             return text + wrap(43, body) + kZero;
         }},
        {"07521",
         [](Build& b) {
             U text = prizeCheer(b);
             U body;
             // French takes four pieces and leaves out the tag(3, 21) insert; the others take
             // three.
             if (b.lang == FR) {
                 text += b.p();
                 body = b.p();
                 body += b.name(P2, 1, 2);
                 body += b.p();
             } else {
                 body = b.p();
                 body += colour(1) + tag(3, 21) + colourEnd();
                 if (b.lang == ES) body += u"¡";
                 body += b.p();
                 if (b.lang == ES) body += b.spanishDemonstrative(P2);
                 body += b.name(P2, 0, 2) + u"!";
             }
             return text + wrap(43, body) + kZero;
         }},
        {"12015", [](Build& b) { return hintedPage(b, 1); }},
        {"12016", [](Build& b) { return hintedPage(b, 2); }},
        {"12017", [](Build& b) { return hintedPage(b, 3); }},
        {"12106", [](Build& b) { return priceLine(b, S500, u"500"); }},
        {"12109", [](Build& b) { return buyPrompt(b, S500, u"500", u"a mere "); }},
        {"12107", [](Build& b) { return priceLine(b, S950, u"950"); }},
        {"12110", [](Build& b) { return buyPrompt(b, S950, u"950", u"only "); }},
        {"12108", [](Build& b) { return priceLine(b, S900, u"900"); }},
        {"12111", [](Build& b) { return buyPrompt(b, S900, u"900", u"just "); }},
    };
    return list;
}

const std::map<std::string, std::array<size_t, 3>>& counts() {
    // Filled on first use by running every template without a world and noting used. For 00076
    // this gives 2, 1 and 2 for English, Spanish and French.
    static const std::map<std::string, std::array<size_t, 3>> table = [] {
        std::map<std::string, std::array<size_t, 3>> t;
        for (const auto& [label, build] : templates()) {
            for (int lang = 0; lang < 3; ++lang) {
                Build b;
                b.lang = lang;
                build(b);
                t[label][static_cast<size_t>(lang)] = b.used;
            }
        }
        return t;
    }();
    return table;
}

// These are the templates that read the HINTED slot. Another one that does so has to be listed
// here, or it would be built with an empty name when there is no hint.
bool isHintPage(const std::string& label) { return label == "12015" || label == "12016" || label == "12017"; }

}  // namespace

const TextReplacementNames& textReplacementNames() { return state().names; }
void setTextReplacementNames(const TextReplacementNames& names) { state().names = names; }

const std::vector<std::string>& replacementLabels() {
    static const std::vector<std::string> labels = [] {
        std::vector<std::string> out;
        for (const auto& [label, build] : templates()) out.push_back(label);
        return out;
    }();
    return labels;
}

size_t pieceCount(const std::string& label, size_t language) {
    const auto it = counts().find(label);
    return it == counts().end() || language > 2 ? 0 : it->second[language];
}

std::string readTextReplacementNames(const YAML::Node& section, TextReplacementNames& names) {
    if (!section.IsMap()) return "(section)";
    // Everything is read into a local record and moved to names after the last check, so a failed
    // read leaves names as it was. The result is empty on success and otherwise tells the entry at
    // fault, such as pieces.00076.French.
    TextReplacementNames read;
    const YAML::Node located = section["named_locations"];
    // Entry k of the list becomes Slot k, so the data must keep that order; only the count can be
    // checked here.
    if (!located.IsDefined() || !located.IsSequence() || located.size() != kNamedLocationCount) return "named_locations";
    for (size_t k = 0; k < kNamedLocationCount; ++k) {
        if (!located[k].IsScalar() || located[k].Scalar().empty()) return "named_locations";
        read.namedLocations[k] = located[k].Scalar();
    }
    const YAML::Node pieces = section["pieces"];
    if (!pieces.IsDefined() || !pieces.IsMap()) return "pieces";
    for (const std::string& label : replacementLabels()) {
        const YAML::Node entry = pieces[label];
        for (size_t lang = 0; lang < 3; ++lang) {
            const std::string key = "pieces." + label + "." + kLanguages[lang];
            const size_t want = pieceCount(label, lang);
            const YAML::Node list = entry.IsDefined() && entry.IsMap() ? entry[kLanguages[lang]] : YAML::Node();
            const bool given = list.IsDefined() && !list.IsNull();
            // A label whose template takes no pieces may be left out or given an empty list;
            // otherwise the number must match exactly.
            if (want == 0 && !given) continue;
            if (!given || !list.IsSequence() || list.size() != want) return key;
            for (const YAML::Node& piece : list) {
                if (!piece.IsScalar()) return key;
                U text = Utility::Str::toUTF16(piece.Scalar());
                // An empty result from a non-empty scalar means that the conversion failed; a
                // piece that is empty in the data is accepted.
                if (text.empty() && !piece.Scalar().empty()) return key;
                // Tags and terminators come from the templates, never from the data.
                const bool plain = std::all_of(text.begin(), text.end(), [](char16_t c) { return c == u'\n' || c >= 0x20; });
                if (!plain) return key;
                read.pieces[label][lang].push_back(std::move(text));
            }
        }
    }
    names = std::move(read);
    return {};
}

static const Text::Translation& translationOf(const Item& item, const char* language) {
    return item.getWorld()->itemTranslations[item.getGameItemId()][language];
}

std::u16string getEnglishDemonstrative(const Item& item) {
    // Without a world there is no translation to ask, so the singular is used. The trailing blank
    // lets templates append the name directly.
    if (item.getWorld() == nullptr) return u"This ";
    return translationOf(item, "English").plurality == Text::PLURAL ? u"These " : u"This ";
}

std::u16string getEnglishIsAre(const Item& item) {
    if (item.getWorld() == nullptr) return u" is ";
    return translationOf(item, "English").plurality == Text::PLURAL ? u" are " : u" is ";
}

std::u16string getSpanishDemonstrative(const Item& item) {
    if (item.getWorld() == nullptr) return {};
    const Text::Translation& t = translationOf(item, "Spanish");
    const bool plural = t.plurality == Text::PLURAL;
    // Male gives "este " or "estos ", female "esta " or "estas ". Any other gender gives nothing,
    // not even a blank.
    if (t.gender == Text::Gender::MALE) return plural ? u"estos " : u"este ";
    if (t.gender == Text::Gender::FEMALE) return plural ? u"estas " : u"esta ";
    return {};
}

const std::vector<char16_t>& frenchElisionVowels() {
    static const std::vector<char16_t> vowels = {0x0061, 0x0065, 0x0069, 0x006F, 0x0075, 0x00E0, 0x00E2,
                                                 0x00E6, 0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EE, 0x00EF,
                                                 0x00F4, 0x00F9, 0x00FB, 0x00FC, 0x0153};
    return vowels;
}

std::string missingNamedLocation(const World& world) {
    const auto& located = state().names.namedLocations;
    // Names that were never set are all empty and pass, so nothing is reported for them.
    // buildTextReplacements makes no such exception and looks up every name.
    if (std::all_of(located.begin(), located.end(), [](const std::string& n) { return n.empty(); })) return {};
    for (const std::string& name : located) {
        if (!world.locationTable.count(name)) {
            return "World " + std::to_string(world.getWorldId() + 1) + ": the logic data has no location \"" + name +
                   "\" for the replacement messages";
        }
    }
    return {};
}

TextReplacementTable buildTextReplacements(World& world, std::string* error) {
    const TextReplacementNames& names = state().names;
    const std::string worldName = "World " + std::to_string(world.getWorldId() + 1);
    try {
        // The pointers are borrowed from the world and used only during this call.
        std::array<Location*, HINTED + 1> at{};
        for (size_t k = 0; k < kNamedLocationCount; ++k) {
            const auto it = world.locationTable.find(names.namedLocations[k]);
            if (it == world.locationTable.end()) {
                if (error) *error = worldName + ": the logic data has no location \"" + names.namedLocations[k] +
                                    "\" for the replacement messages";
                return {};
            }
            at[k] = it->second.get();
        }
        at[HINTED] = world.fixedPlaceHint.location;
        // Without a hint only the hint pages stay empty; the other messages are still built.
        if (at[HINTED] == nullptr) {
            ErrorLog::getInstance().log(worldName + ": no fairy hint, the messages about its place keep the game's texts");
        }
        frenchElisionVowels();

        TextReplacementTable table;
        for (const auto& [label, build] : templates()) {
            LanguageTexts texts;
            for (int lang = 0; lang < 3; ++lang) {
                if (isHintPage(label) && at[HINTED] == nullptr) {
                    texts[kLanguages[static_cast<size_t>(lang)]] = U();
                    continue;
                }
                // A fresh Build for each language restarts the piece count at 0. If the label has
                // no pieces the pointer stays null and the wording comes out empty.
                Build b;
                b.lang = lang;
                b.world = &world;
                b.at = at;
                const auto piecesOf = names.pieces.find(label);
                if (piecesOf != names.pieces.end()) b.pieces = &piecesOf->second[static_cast<size_t>(lang)];
                texts[kLanguages[static_cast<size_t>(lang)]] = build(b);
            }
            table.emplace(label, std::move(texts));
        }
        return table;
    } catch (const MissingNameError&) {
        throw;  // the caller fails the run with it
    } catch (const std::exception& e) {
        // When error is null, the empty table is the only sign of failure.
        if (error) *error = worldName + ": building the replacement messages failed: " + e.what();
        return {};
    }
}
