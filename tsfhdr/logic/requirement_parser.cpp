// The requirement language: operands separated by blanks at the outer parenthesis level,
// joined by one kind of operator per level; names resolve against the World while parsing.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "logic/requirement.hpp"
#include "logic/vocabulary.hpp"
#include "logic/world.hpp"
#include "logic/world_internal.hpp"

namespace {

using logic_detail::logError;
using logic_detail::inQuotes;

// Codes returned by parseRequirementText. They start at 1 because 0 means success.
enum ParseError : int {
    PARENTHESIS = 1,
    ARGUMENT_COUNT = 2,
    UNRECOGNIZED = 3,
    UNKNOWN_OPTION = 4,
    UNKNOWN_VALUE = 5,
    MIXED_OPERATORS = 6,
    NO_OPERATOR = 7,
    UNKNOWN_AREA = 8,
    BAD_NUMBER = 9,
    BAD_EVENT = 10,
    DANGLING_NOT = 11,
    TOO_DEEP = 12,
};

// Parsing and every later walk of a requirement recurse once per level of parentheses; a
// bound keeps a hostile or damaged logic file from exhausting the stack. Real logic nests a
// handful of levels.
constexpr int kMaxNesting = 100;

// Gives the deepest level of open parentheses: "(a and (b or c)) and d" gives 2. The scan is a
// loop, so it can judge a text before the recursive parser touches it.
int nestingDepth(const std::string& text) {
    int depth = 0, deepest = 0;
    for (char c : text) {
        if (c == '(') deepest = std::max(deepest, ++depth);
        else if (c == ')') --depth;
    }
    return deepest;
}

bool isComparisonChar(char c) { return c == '!' || c == '='; }

// Splits at the blanks outside parentheses by first turning them into '+'. "a and (b or c)"
// becomes "a+and+(b or c)" and yields the tokens a, and, (b or c); the group stays whole for the
// recursive call. The result has at least one token, which is empty for an empty text, unless the
// parentheses do not balance, when it has none.
std::vector<std::string> splitTokens(const std::string& text) {
    std::string s = text;
    if (!s.empty()) {
        // The outer level is 1, so a blank inside a first pair of parentheses is seen at 2 and
        // kept. That is how "count(2, x)" stays in one piece.
        int depth = 1;
        for (char& c : s) {
            if (c == '(') ++depth;
            else if (c == ')') --depth;
            else if (c == ' ' && depth == 1) c = '+';
        }
        if (depth != 1) return {};
    }
    std::vector<std::string> tokens;
    std::string current;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '+') {
            current += s[i];
            continue;
        }
        const bool prevJoins = i > 0 && isComparisonChar(s[i - 1]);
        const bool nextJoins = i + 1 < s.size() && isComparisonChar(s[i + 1]);
        // Blanks around "==" and "!=" vanish, so a comparison stays one token.
        if (prevJoins || nextJoins) continue;
        tokens.push_back(std::move(current));
        // A moved-from string has unspecified contents, so it is cleared before the next token is
        // gathered.
        current.clear();
    }
    tokens.push_back(std::move(current));
    return tokens;
}

bool hasBalancedParentheses(const std::string& text) {
    if (text.empty()) return true;
    int depth = 1;
    for (char c : text) {
        if (c == '(') ++depth;
        else if (c == ')') --depth;
    }
    return depth == 1;
}

// The text inside "keyword(...)": after the first '(' up to, not including, the last character.
std::string argumentText(const std::string& token) {
    const auto open = token.find('(');
    const size_t start = open == std::string::npos ? 0 : open + 1;
    // Guards the unsigned subtraction below, which would wrap for a token that ends at its '('.
    // For "health(5)", start is 7 and the size 9, so one character is taken: "5".
    if (token.size() < start + 1) return {};
    return token.substr(start, token.size() - 1 - start);
}

// Leading blanks and a sign allowed, stops at the first non-digit; needs at least one digit.
bool parseInt(const std::string& text, int& out) {
    const char* begin = text.c_str();
    char* end = nullptr;
    // strtol sets errno on overflow but does not reset it on success, so an older ERANGE would
    // reject a good number. The INT_MIN and INT_MAX tests matter where long is wider than int.
    errno = 0;
    const long v = std::strtol(begin, &end, 10);
    if (end == begin || errno == ERANGE || v < INT_MIN || v > INT_MAX) return false;
    out = static_cast<int>(v);
    return true;
}

// Splits at a comma followed by a blank; a comma alone does not separate. There is at least one
// piece, even for an empty text, so the caller can rely on the count to spot a missing argument.
std::vector<std::string> splitArguments(const std::string& text) {
    std::vector<std::string> pieces;
    size_t start = 0;
    while (true) {
        const auto pos = text.find(", ", start);
        if (pos == std::string::npos) {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, pos - start));
        start = pos + 2;
    }
}

// A name the item data lacks would make the requirement ask for "Nothing"; kept for the
// run's cause, which names the files that define the names (one may be cut short).
int missingItem(const std::string& name) {
    logError("Item " + inQuotes(name) + " is not defined in the item data");
    logic_detail::unrecognizedSymbol() = name;
    return UNRECOGNIZED;
}

// Turns one operand into a leaf, or returns an error code. The order of the tests matters: whole
// names of macros and items come first, because the later tests look for a word anywhere in the
// token and would claim a name that merely contains "count" or "health".
int parseSingleToken(std::string token, Requirement& req, World& world) {
    // Names are written with '_' because a blank would have split them. This has to wait until the
    // splitting is done and comes before the lookups, which use names with blanks.
    std::replace(token.begin(), token.end(), '_', ' ');
    if (token == "Nothing") {
        req.type = RequirementType::NOTHING;
        return 0;
    }
    if (!token.empty() && token[0] == '\'') {
        if (token.size() < 2) {
            logError("Malformed event name: " + inQuotes(token));
            return BAD_EVENT;
        }
        // Drops the first and the last character, the quotes around the name.
        const std::string name = token.substr(1, token.size() - 2);
        // Registering comes first, since at() throws for a name that is not in the map. An event
        // may thus be required before anything else has mentioned it.
        world.registerEvent(name);
        req.type = RequirementType::EVENT;
        req.args.emplace_back(static_cast<uint64_t>(world.eventMap.at(name)));
        return 0;
    }
    if (world.macroStrings.count(token)) {
        // The reserved macro name becomes a requirement that is met at once, with no reference to
        // a macro.
        if (token == Vocabulary::reservedMacroName) {
            req.type = RequirementType::NOTHING;
            return 0;
        }
        // Only the macro's id is stored, not its tree. Parsing a macro again therefore takes
        // effect in all requirements that refer to it.
        req.type = RequirementType::MACRO;
        req.args.emplace_back(static_cast<uint64_t>(world.macroNameMap.at(token)));
        return 0;
    }
    if (nameToGameItem(token) != GameItem::INVALID) {
        // Knowing the name is not enough: the world must also have the item, because the node
        // stores a copy of that Item.
        const Item* item = world.findItem(token);
        if (item == nullptr) return missingItem(token);
        req.type = RequirementType::HAS_ITEM;
        req.args.emplace_back(*item);
        return 0;
    }
    if (token.find("can access") != std::string::npos) {
        const std::string areaName = argumentText(token);
        Area* area = world.getArea(areaName);
        if (area == nullptr) return UNKNOWN_AREA;
        req.type = RequirementType::CAN_ACCESS;
        req.args.emplace_back(area->name);
        return 0;
    }
    // Comparisons are settled now against the current settings and leave no trace of the option in
    // the tree, so a later change of the setting needs a new parse. They come before "count" and
    // "health" so that an option with such a word in its name is still read as a comparison.
    if (token.find("!=") != std::string::npos || token.find("==") != std::string::npos) {
        const bool equality = token.find("==") != std::string::npos;
        // Both operators are two characters ending in '=', so one calculation serves them. In
        // "mode==fast" the last '=' is at 5: the option is the first 4 characters and the value
        // starts at 6.
        const size_t p = token.rfind('=');
        const std::string option = p >= 1 ? token.substr(0, p - 1) : std::string();
        const std::string value = token.substr(p + 1);
        const int current = world.getSettings().getSettingByName(option);
        if (current == -1) {
            logError("Unknown option name: " + inQuotes(option));
            return UNKNOWN_OPTION;
        }
        int wanted = 0;
        // Settings are compared as numbers, so true and false stand for 1 and 0; other words are
        // looked up, with -1 as the answer for an unknown one.
        if (value == "true") wanted = 1;
        else if (value == "false") wanted = 0;
        else wanted = nameToOptionValue(value);
        if (wanted == -1) {
            logError("Unknown value " + inQuotes(value) + " for option " + inQuotes(option));
            return UNKNOWN_VALUE;
        }
        const bool holds = equality ? current == wanted : current != wanted;
        req.type = holds ? RequirementType::NOTHING : RequirementType::IMPOSSIBLE;
        return 0;
    }
    if (token.find("count") != std::string::npos) {
        const auto pieces = splitArguments(argumentText(token));
        if (pieces.size() != 2) {
            logError("Incorrect number of arguments for " + inQuotes("count") + " expression: expected 2, got " +
                     std::to_string(pieces.size()));
            return ARGUMENT_COUNT;
        }
        int n = 0;
        if (!parseInt(pieces[0], n)) {
            logError("Invalid number " + inQuotes(pieces[0]) + " in " + inQuotes(token));
            return BAD_NUMBER;
        }
        const Item* item = world.findItem(pieces[1]);
        if (item == nullptr) return missingItem(pieces[1]);
        req.type = RequirementType::COUNT;
        // Number first, item second: evaluate and collectGameItems read the arguments by these
        // positions.
        req.args.emplace_back(n);
        req.args.emplace_back(*item);
        return 0;
    }
    if (token.find("health") != std::string::npos) {
        const std::string arg = argumentText(token);
        int n = 0;
        if (!parseInt(arg, n)) {
            logError("Invalid number " + inQuotes(arg) + " in " + inQuotes(token));
            return BAD_NUMBER;
        }
        req.type = RequirementType::HEALTH;
        req.args.emplace_back(n);
        return 0;
    }
    if (token == "Impossible") {
        req.type = RequirementType::IMPOSSIBLE;
        return 0;
    }
    logError("Unrecognized logic symbol: " + inQuotes(token));
    // Kept for the run's cause, which names the files that define the names (one may be cut short).
    logic_detail::unrecognizedSymbol() = token;
    return UNRECOGNIZED;
}

}  // namespace

// Parses one level and calls itself for each operand, so "a and (b or c)" gives an AND holding the
// leaf a and an OR. Arguments are appended and never cleared, so req must come in without any.
// After an error it keeps the part built so far.
int parseRequirementText(const std::string& text, Requirement& req, World& world) {
    if (!hasBalancedParentheses(text)) {
        logError("Extra or missing parenthesis within expression: " + inQuotes(text));
        return PARENTHESIS;
    }
    // Has to come before any recursion. The limit is inclusive: 100 levels pass and 101 do not.
    // Inner texts have lost a level, so the outermost call decides.
    if (nestingDepth(text) > kMaxNesting) {
        logError("Expression nested more than " + std::to_string(kMaxNesting) + " levels deep: " +
                 inQuotes(text.substr(0, 80) + (text.size() > 80 ? "..." : "")));
        return TOO_DEEP;
    }
    std::vector<std::string> tokens = splitTokens(text);
    // An operator needs an operand on each side, which makes three tokens the shortest compound
    // expression.
    if (tokens.size() == 2) {
        logError("Unrecognized 2 part expression: " + text);
        return UNRECOGNIZED;
    }
    if (tokens.size() == 1) return parseSingleToken(tokens[0], req, world);

    // Tokens are compared whole, so an operator inside a parenthesized group is not seen here.
    // Mixing is therefore fine across levels: "a and (b or c)" passes, while "a and b or c" is
    // refused.
    const bool hasAnd = std::find(tokens.begin(), tokens.end(), "and") != tokens.end();
    const bool hasOr = std::find(tokens.begin(), tokens.end(), "or") != tokens.end();
    if (hasAnd && hasOr) {
        logError(inQuotes("and") + " & " + inQuotes("or") + " in same nesting level when parsing " + inQuotes(text));
        return MIXED_OPERATORS;
    }
    if (!hasAnd && !hasOr) {
        logError("Could not determine logical operator type from expression: " + inQuotes(text));
        return NO_OPERATOR;
    }
    req.type = hasAnd ? RequirementType::AND : RequirementType::OR;
    std::vector<std::string> operands;
    for (size_t i = 0; i < tokens.size(); ++i) {
        if (tokens[i] == "and" || tokens[i] == "or") continue;
        operands.push_back(std::move(tokens[i]));
    }
    std::vector<std::string> joined;
    for (size_t i = 0; i < operands.size(); ++i) {
        if (operands[i] != "not") {
            joined.push_back(std::move(operands[i]));
            continue;
        }
        if (i + 1 >= operands.size()) {
            logError("Missing operand after " + inQuotes("not") + " in " + inQuotes(text));
            return DANGLING_NOT;
        }
        joined.push_back("not " + operands[i + 1]);
        ++i;
    }
    for (auto& operand : joined) {
        // The group's own parentheses must go, or the recursive call would see a single token
        // again instead of the operands inside.
        if (!operand.empty() && operand[0] == '(') {
            operand = operand.size() >= 2 ? operand.substr(1, operand.size() - 2) : std::string();
        }
        req.args.emplace_back(Requirement{});
        // The reference into args stays valid through the call, as the recursion adds only to the
        // child's own arguments and this vector grows only after it returns.
        const int result = parseRequirementText(operand, std::get<Requirement>(req.args.back()), world);
        // The first failing operand ends the parse, so its code reaches the outermost caller
        // unchanged.
        if (result != 0) return result;
    }
    return 0;
}
