/*
 * Checks a slicing profile's numeric settings against their minimum and maximum and reports the
 * first one outside, with the settings its limit depends on. Limits, worked-out values and enabled
 * flags may be expressions in a small Python-like language: the text is split into tokens, and a
 * recursive-descent parser evaluates it while parsing. Settings are read through a lookup
 * callback, which may start another evaluation for a setting that is itself worked out. What
 * cannot be evaluated becomes an unknown value instead of an error, and a limit that ends up
 * unknown is not checked.
 */
#include "printing/setting_limits.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <set>
#include <vector>

namespace printing {
// Named rather than anonymous: the library builds in unity batches, where these short names would meet others.
namespace setting_expr {

using rapidjson::Value;

struct Token {
    enum Kind { End, Number, Name, Text, Op } kind = End;
    std::string text;
    double number = 0;
};

// Stops at the first character it cannot place or at an unclosed quote; ok is then false because
// the input was not used up. An End token is appended in either case, so the parser can look at
// its current token without a bounds check.
std::vector<Token> tokenize(const std::string& s, bool& ok) {
    std::vector<Token> out;
    size_t i = 0;
    ok = true;
    while (i < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (std::isspace(c)) {
            ++i;
        } else if (std::isdigit(c) || (c == '.' && i + 1 < s.size() && std::isdigit(static_cast<unsigned char>(s[i + 1])))) {
            char* end = nullptr;
            Token t{Token::Number, {}, std::strtod(s.c_str() + i, &end)};
            i = static_cast<size_t>(end - s.c_str());
            out.push_back(t);
        } else if (std::isalpha(c) || c == '_') {
            // Dots belong to a name, so "math.sqrt" is one token and is matched whole later.
            size_t j = i;
            while (j < s.size() && (std::isalnum(static_cast<unsigned char>(s[j])) || s[j] == '_' || s[j] == '.')) ++j;
            out.push_back({Token::Name, s.substr(i, j - i)});
            i = j;
        } else if (c == '\'' || c == '"') {
            const size_t close = s.find(static_cast<char>(c), i + 1);
            if (close == std::string::npos) break;
            out.push_back({Token::Text, s.substr(i + 1, close - i - 1)});
            i = close + 1;
        } else {
            // Two-character operators come before their one-character prefixes; otherwise "**"
            // would be read as two "*" and "<=" as "<" and "=".
            static const char* const ops[] = {"**", "==", "!=", "<=", ">=", "<", ">", "+", "-", "*",
                                              "/",  "(",  ")",  "[",  "]",  ","};
            bool found = false;
            for (const char* op : ops) {
                const size_t n = std::char_traits<char>::length(op);
                if (s.compare(i, n, op) == 0) {
                    out.push_back({Token::Op, op});
                    i += n;
                    found = true;
                    break;
                }
            }
            if (!found) break;
        }
    }
    // Leaving the loop early keeps i inside the text, which is how a bad character or an open
    // quote is noticed.
    ok = i >= s.size();
    out.push_back({});
    return out;
}

// A value of the expression language; Unknown spreads through every operation that meets it.
struct Val {
    enum Kind { Unknown, Num, Str, List } kind = Unknown;
    double n = 0;
    std::string s;
    std::vector<Val> items;
    // Truth values are the numbers 1 and 0, so "True + 1" gives 2 and "True == 1" holds, as in
    // Python.
    static Val num(double v) { return {Num, v, {}, {}}; }
    static Val boolean(bool b) { return num(b ? 1 : 0); }
};

// Python truth, or -1 when unknown.
int truth(const Val& v) {
    switch (v.kind) {
        case Val::Num: return v.n != 0 ? 1 : 0;
        case Val::Str: return v.s.empty() ? 0 : 1;
        case Val::List: return v.items.empty() ? 0 : 1;
        case Val::Unknown: break;
    }
    return -1;
}

// A missing member, null, an array or an object becomes Unknown.
Val fromJson(const Value* v) {
    if (!v) return {};
    if (v->IsBool()) return Val::boolean(v->GetBool());
    if (v->IsNumber()) return Val::num(v->GetDouble());
    if (v->IsString()) return {Val::Str, 0, std::string(v->GetString(), v->GetStringLength()), {}};
    return {};
}

// Evaluates while it parses, with one method per precedence level from ternary (loosest) down to
// primary (tightest). Two kinds of trouble are kept apart: broken syntax sets failed_, while a
// value that cannot be determined is Unknown and parsing goes on. The lookup is held by reference
// and must outlive the parser.
class Parser {
public:
    Parser(std::vector<Token> tokens, const SettingLookup& lookup) : t_(std::move(tokens)), lookup_(lookup) {}

    bool parse(Val& out) {
        // Tokens left over after a complete expression are an error too, so "1 2" is rejected.
        out = ternary();
        return !failed_ && at().kind == Token::End;
    }

private:
    // The position never passes the End token: it only moves on after a token of another kind was
    // matched.
    const Token& at() const { return t_[pos_]; }
    bool isOp(const char* op) const { return at().kind == Token::Op && at().text == op; }
    bool isWord(const char* w) const { return at().kind == Token::Name && at().text == w; }
    bool take(const char* op) {
        if (!isOp(op)) return false;
        ++pos_;
        return true;
    }
    bool takeWord(const char* w) {
        if (!isWord(w)) return false;
        ++pos_;
        return true;
    }
    void expect(const char* op) {
        if (!take(op)) failed_ = true;
    }
    Val fail() {
        failed_ = true;
        return {};
    }

    // Both branches are parsed and evaluated, since parsing has to get past them, but only the
    // chosen one is returned. An unknown value in the other branch does no harm; an unknown
    // condition makes the result unknown. The else part calls ternary again, so chained conditions
    // group to the right.
    Val ternary() {
        Val yes = orExpr();
        if (!takeWord("if")) return yes;
        Val cond = orExpr();
        if (!takeWord("else")) return fail();
        Val no = ternary();
        const int t = truth(cond);
        return t < 0 ? Val{} : t ? yes : no;
    }
    // "or" and "and" as Python: the first operand whose truth decides (true for "or", false for
    // "and"), else the last.
    Val logical(const char* word, Val (Parser::*operand)(), int decides) {
        Val v = (this->*operand)();
        while (takeWord(word)) {
            // The right operand is parsed even when the left one already decides, to move past its
            // tokens. "0 or 5" gives 5, "2 or 5" gives 2 and "0 and 5" gives 0. An unknown left
            // operand makes this step unknown whatever the right one is.
            Val r = (this->*operand)();
            const int a = truth(v);
            v = a == decides ? v : a == 1 - decides ? r : Val{};
        }
        return v;
    }
    Val orExpr() { return logical("or", &Parser::andExpr, 1); }
    Val andExpr() { return logical("and", &Parser::notExpr, 0); }
    Val notExpr() {
        // The operand is a whole comparison, so "not a == b" negates the result of "a == b".
        if (takeWord("not")) {
            const int t = truth(notExpr());
            return t < 0 ? Val{} : Val::boolean(t == 0);
        }
        return comparison();
    }
    Val comparison() {
        Val a = arith();
        bool negate = false;
        // Looks one token ahead, because "not" is only part of this operator when "in" follows it.
        if (isWord("not") && pos_ + 1 < t_.size() && t_[pos_ + 1].kind == Token::Name && t_[pos_ + 1].text == "in") {
            pos_ += 2;
            negate = true;
            return member(a, arith(), negate);
        }
        if (takeWord("in")) return member(a, arith(), negate);
        static const char* const ops[] = {"==", "!=", "<=", ">=", "<", ">"};
        // Takes one comparison at most; a chain such as "a < b < c" leaves tokens behind, and
        // parse rejects it.
        for (const char* op : ops) {
            if (!take(op)) continue;
            Val b = arith();
            if (a.kind == Val::Unknown || b.kind == Val::Unknown) return {};
            const std::string o = op;
            if (o == "==" || o == "!=") {
                // A number and a string are unequal rather than unknown: "1 == '1'" gives 0.
                bool same = a.kind == b.kind && (a.kind == Val::Num ? a.n == b.n : a.s == b.s);
                return Val::boolean(o == "==" ? same : !same);
            }
            // Ordering is defined for numbers only; for strings it gives Unknown.
            if (a.kind != Val::Num || b.kind != Val::Num) return {};
            if (o == "<") return Val::boolean(a.n < b.n);
            if (o == ">") return Val::boolean(a.n > b.n);
            if (o == "<=") return Val::boolean(a.n <= b.n);
            return Val::boolean(a.n >= b.n);
        }
        return a;
    }
    static Val member(const Val& a, const Val& list, bool negate) {
        if (a.kind == Val::Unknown || list.kind != Val::List) return {};
        bool found = false;
        for (const Val& item : list.items) {
            // One unknown item makes the whole answer unknown, even when another item matches.
            if (item.kind == Val::Unknown) return {};
            found = found || (item.kind == a.kind && (a.kind == Val::Num ? item.n == a.n : item.s == a.s));
        }
        // For "3 not in [1, 2]" found is false and negate is true, so the result is 1.
        return Val::boolean(found != negate);
    }
    static Val numeric(const Val& a, const Val& b, char op) {
        if (a.kind != Val::Num || b.kind != Val::Num) return {};
        switch (op) {
            case '+': return Val::num(a.n + b.n);
            case '-': return Val::num(a.n - b.n);
            case '*': return Val::num(a.n * b.n);
            // Division by zero gives Unknown, so a limit that runs into it is skipped instead of
            // becoming infinite.
            case '/': return b.n == 0 ? Val{} : Val::num(a.n / b.n);
            default: return Val::num(std::pow(a.n, b.n));
        }
    }
    // The loop makes the operators group to the left: "10 - 4 - 3" is (10 - 4) - 3 = 3.
    Val arith() {
        Val v = term();
        for (;;) {
            if (take("+")) v = numeric(v, term(), '+');
            else if (take("-")) v = numeric(v, term(), '-');
            else return v;
        }
    }
    Val term() {
        Val v = unary();
        for (;;) {
            if (take("*")) v = numeric(v, unary(), '*');
            else if (take("/")) v = numeric(v, unary(), '/');
            else return v;
        }
    }
    // The sign is taken before the power, so "-2 ** 2" is -(2 ** 2) = -4. The exponent is parsed
    // by unary again, which allows "2 ** -1" = 0.5 and groups "2 ** 3 ** 2" to the right as 2 ** 9
    // = 512.
    Val unary() {
        if (take("-")) return numeric(Val::num(0), unary(), '-');
        if (take("+")) return numeric(Val::num(0), unary(), '+');
        Val base = primary();
        if (take("**")) return numeric(base, unary(), '^');
        return base;
    }
    // The opening parenthesis is already taken; this also consumes the closing one.
    std::vector<Val> arguments() {
        std::vector<Val> args;
        if (take(")")) return args;
        do args.push_back(ternary());
        while (take(","));
        expect(")");
        return args;
    }
    // A key the lookup cannot supply is Unknown, not a syntax error.
    Val setting(const std::string& key) {
        const Value* v = nullptr;
        return lookup_(key, v) ? fromJson(v) : Val{};
    }
    // An unsupported function, a wrong number of arguments or an argument of the wrong kind gives
    // Unknown and leaves the parse intact.
    Val call(const std::string& f, const std::vector<Val>& a) {
        auto allNumbers = [&] {
            for (const Val& v : a)
                if (v.kind != Val::Num) return false;
            return !a.empty();
        };
        // With an unknown argument there is no result, as that argument might have been the
        // smallest or largest.
        if ((f == "min" || f == "max") && allNumbers()) {
            double r = a[0].n;
            for (const Val& v : a) r = f == "min" ? std::min(r, v.n) : std::max(r, v.n);
            return Val::num(r);
        }
        if (f == "float" && a.size() == 1 && a[0].kind == Val::Str) {
            // Of all strings only these two are converted; an infinite limit then never excludes a
            // finite value.
            if (a[0].s == "inf") return Val::num(std::numeric_limits<double>::infinity());
            if (a[0].s == "-inf") return Val::num(-std::numeric_limits<double>::infinity());
            return {};
        }
        if (a.size() == 1 && a[0].kind == Val::Num) {
            const double x = a[0].n;
            if (f == "float") return Val::num(x);
            if (f == "abs") return Val::num(std::fabs(x));
            // Cuts towards zero like Python's int: -1.7 gives -1.
            if (f == "int") return Val::num(std::trunc(x));
            // In the default rounding mode halves go to the even neighbour, as in Python 3: 2.5
            // gives 2 and 3.5 gives 4.
            if (f == "round") return Val::num(std::nearbyint(x));
            if (f == "math.sqrt") return x < 0 ? Val{} : Val::num(std::sqrt(x));
            if (f == "math.log") return x <= 0 ? Val{} : Val::num(std::log(x));
            if (f == "math.ceil") return Val::num(std::ceil(x));
            if (f == "math.floor") return Val::num(std::floor(x));
        }
        // One extruder: every extruder's value of a setting is the profile's.
        if (f == "resolveOrValue" && a.size() == 1 && a[0].kind == Val::Str) return setting(a[0].s);
        // The first argument, which selects the extruder, is evaluated but not used.
        if (f == "extruderValue" && a.size() == 2 && a[1].kind == Val::Str) return setting(a[1].s);
        return {};
    }
    Val primary() {
        const Token tok = at();
        if (tok.kind == Token::Number) {
            ++pos_;
            return Val::num(tok.number);
        }
        if (tok.kind == Token::Text) {
            ++pos_;
            return {Val::Str, 0, tok.text, {}};
        }
        if (take("(")) {
            Val v = ternary();
            expect(")");
            return v;
        }
        if (take("[")) {
            Val list{Val::List, 0, {}, {}};
            if (!take("]")) {
                do list.items.push_back(ternary());
                while (take(","));
                expect("]");
            }
            return list;
        }
        // The End token also arrives here, so an expression that breaks off, such as "1 +", fails.
        if (tok.kind != Token::Name) return fail();
        ++pos_;
        if (take("(")) return call(tok.text, arguments());
        if (tok.text == "True") return Val::boolean(true);
        if (tok.text == "False") return Val::boolean(false);
        if (tok.text == "math.pi") return Val::num(M_PI);
        // Any other name is taken as the key of a setting.
        return setting(tok.text);
    }

    std::vector<Token> t_;
    size_t pos_ = 0;
    const SettingLookup& lookup_;
    bool failed_ = false;
};

// Broken syntax and an unknown result both give false; out may have been written by then and must
// not be used.
bool evaluate(const std::string& expression, const SettingLookup& lookup, Val& out) {
    bool ok = false;
    std::vector<Token> tokens = tokenize(expression, ok);
    if (!ok) return false;
    Parser p(std::move(tokens), lookup);
    return p.parse(out) && out.kind != Val::Unknown;
}

// Every setting object of the tree by key (categories and children alike).
void collect(const Value& map, std::map<std::string, const Value*>& out, std::vector<std::string>& order) {
    // The map holds pointers into the profile, so the profile must not change while they are used.
    if (!map.IsObject()) return;
    for (auto m = map.MemberBegin(); m != map.MemberEnd(); ++m) {
        if (!m->value.IsObject()) continue;
        std::string key(m->name.GetString(), m->name.GetStringLength());
        // The first setting with a given key wins, and a duplicate does not enter order either.
        // Parents come before their children, in document order.
        if (out.emplace(key, &m->value).second) order.push_back(key);
        auto c = m->value.FindMember("children");
        if (c != m->value.MemberEnd()) collect(c->value, out, order);
    }
}

// The value must be a JSON object, as FindMember requires; collect stores nothing else.
const Value* member(const Value& setting, const char* name) {
    auto it = setting.FindMember(name);
    return it == setting.MemberEnd() ? nullptr : &it->value;
}

// A bound member: a number, or an expression in a string; false when absent or not evaluable.
bool bound(const Value& setting, const char* name, const SettingLookup& lookup, double& out) {
    const Value* b = member(setting, name);
    if (!b) return false;
    if (b->IsNumber()) {
        out = b->GetDouble();
        return true;
    }
    // A string that cannot be evaluated counts as no bound, so the caller leaves that side
    // unchecked.
    return b->IsString() && evaluateSettingExpression(b->GetString(), lookup, out);
}

std::string shortNumber(double v) {
    char buf[64];
    // Six significant digits hide single-precision noise: 0.2 kept as a float, about 0.200000003,
    // prints as "0.2".
    std::snprintf(buf, sizeof buf, "%.6g", v);
    return buf;
}

}  // namespace setting_expr

bool evaluateSettingExpression(const std::string& expression, const SettingLookup& lookup, double& out) {
    setting_expr::Val v;
    // A string or list result is refused and out keeps its old value; True and False pass as 1 and
    // 0.
    if (!setting_expr::evaluate(expression, lookup, v) || v.kind != setting_expr::Val::Num) return false;
    out = v.n;
    return true;
}

std::string SettingOutOfRange::message() const {
    const std::string name = label.empty() ? key : label + " (" + key + ")";
    if (notANumber) return name + " is not a number the slicer accepts.";
    std::string text = name + " is " + setting_expr::shortNumber(value) + "; the slicer accepts " +
                       (belowMinimum ? "no less than " : "no more than ") + setting_expr::shortNumber(limit);
    for (size_t i = 0; i < limitFrom.size(); ++i) text += (i == 0 ? " with " : ", ") + limitFrom[i];
    return text + ".";
}

std::optional<SettingOutOfRange> findSettingOutOfRange(const rapidjson::Value& profile) {
    return findSettingOutOfRange(profile, settingsFieldsSet());
}

// Builds an index of the settings first, then checks them in document order and returns the first
// problem, so further ones show up only on a later call. A profile without "settings" yields
// nothing.
std::optional<SettingOutOfRange> findSettingOutOfRange(const rapidjson::Value& profile, const std::set<std::string>& chosen) {
    if (!profile.IsObject()) return std::nullopt;
    auto root = profile.FindMember("settings");
    if (root == profile.MemberEnd()) return std::nullopt;
    std::map<std::string, const rapidjson::Value*> settings;
    std::vector<std::string> order;
    setting_expr::collect(root->value, settings, order);
    // A numeric setting with a "value" expression that no field sets follows the settings it is
    // worked out from: its stored number is the definition's static default (an infill layer of
    // 0.2 mm beside a layer height of 0.02 mm), not a value anyone chose, so it is not checked,
    // and the bounds that read it read the worked-out value.
    auto derived = [&](const std::string& key, const rapidjson::Value& s) {
        const rapidjson::Value* type = setting_expr::member(s, "type");
        return setting_expr::member(s, "value") && !chosen.count(key) && type && type->IsString() &&
               (std::string(type->GetString()) == "float" || std::string(type->GetString()) == "int");
    };
    // Worked-out values by key; a key still being worked out is a cycle and has none.
    std::map<std::string, std::optional<rapidjson::Value>> worked;
    // Declared before it is assigned so that the lambda can hand lookup itself to the nested
    // evaluation.
    SettingLookup lookup;
    lookup = [&](const std::string& key, const rapidjson::Value*& out) {
        auto it = settings.find(key);
        if (it == settings.end()) return false;
        if (!derived(key, *it->second)) {
            // A setting that is not worked out from others is read from its "default_value";
            // without one the key counts as unknown.
            out = setting_expr::member(*it->second, "default_value");
            return out != nullptr;
        }
        // The empty entry goes in before the expression is evaluated and marks the key as in
        // progress. If a reads b and b reads a, the inner look-up of a finds the empty entry and
        // returns false instead of recursing for ever. References into a std::map survive
        // insertions, so the entry stays valid while nested look-ups add their own.
        auto [at, first] = worked.try_emplace(key);
        if (first) {
            const rapidjson::Value* e = setting_expr::member(*it->second, "value");
            double v = 0;
            if (e->IsNumber() || e->IsBool()) at->second.emplace(e->IsBool() ? (e->GetBool() ? 1.0 : 0.0) : e->GetDouble());
            else if (e->IsString() && evaluateSettingExpression(e->GetString(), lookup, v)) at->second.emplace(v);
        }
        if (!at->second) return false;
        // Points into the cache, which lives until the check returns, and spares a second
        // evaluation of the same key.
        out = &*at->second;
        return true;
    };
    for (const std::string& key : order) {
        const rapidjson::Value& s = *settings[key];
        const rapidjson::Value* type = setting_expr::member(s, "type");
        if (!type || !type->IsString() || (std::string(type->GetString()) != "float" && std::string(type->GetString()) != "int"))
            continue;
        // Derived settings are not held to their ranges (above).
        const rapidjson::Value* value = setting_expr::member(s, "default_value");
        if (!value || derived(key, s)) continue;
        // A setting the slicer leaves out of this slice (no raft, no prime tower) is not held to its range.
        if (const rapidjson::Value* enabled = setting_expr::member(s, "enabled")) {
            if (enabled->IsBool() && !enabled->GetBool()) continue;
            setting_expr::Val on;
            // Only a result that is clearly false skips the setting; if the expression cannot be
            // evaluated, the range is still checked.
            if (enabled->IsString() && setting_expr::evaluate(enabled->GetString(), lookup, on) && setting_expr::truth(on) == 0) continue;
        }
        SettingOutOfRange r;
        r.key = key;
        if (const rapidjson::Value* label = setting_expr::member(s, "label"); label && label->IsString()) r.label = label->GetString();
        // A "default_value" that is a string or another non-number is reported as such before any
        // limit is looked at.
        if (!value->IsNumber() || !std::isfinite(value->GetDouble())) {
            r.notANumber = true;
            return r;
        }
        r.value = value->GetDouble();
        // Within a millionth of a limit counts as on it: the settings window keeps single-precision
        // values, so 0.2 as the layer height is a little more than 0.2 as another setting's bound.
        auto slack = [](double limit) { return 1e-6 * std::max(1.0, std::fabs(limit)); };
        // The settings a limit's expression names, with their values: often the one the user set.
        auto limitFrom = [&](const char* which) {
            std::vector<std::string> from;
            const rapidjson::Value* b = setting_expr::member(s, which);
            if (!b || !b->IsString()) return from;
            const std::string e = b->GetString();
            // Scans the raw text for names instead of using the tokens, so a setting named inside
            // quotes, as in "resolveOrValue('layer_height')", is found as well. Function names
            // drop out because they are not keys of the profile.
            for (size_t i = 0; i < e.size();) {
                if (!std::isalpha(static_cast<unsigned char>(e[i])) && e[i] != '_') {
                    ++i;
                    continue;
                }
                size_t end = i;
                while (end < e.size() && (std::isalnum(static_cast<unsigned char>(e[end])) || e[end] == '_')) ++end;
                const std::string name = e.substr(i, end - i);
                // Moved on before the checks below, so that skipping a name cannot leave the loop
                // on the same spot.
                i = end;
                auto other = settings.find(name);
                const rapidjson::Value* v = nullptr;
                if (name == key || other == settings.end()) continue;
                // The result is not tested because v stays null when there is no value, and the
                // text then shows "?".
                lookup(name, v);
                const rapidjson::Value* label = setting_expr::member(*other->second, "label");
                std::string shown = label && label->IsString() ? std::string(label->GetString()) + " (" + name + ")" : name;
                shown += " = " + (v && v->IsNumber() ? setting_expr::shortNumber(v->GetDouble()) : std::string("?"));
                // A setting named twice in the expression is listed once.
                if (std::find(from.begin(), from.end(), shown) == from.end()) from.push_back(shown);
            }
            return from;
        };
        double limit = 0;
        // With a value of 0.15 and a minimum that works out to 0.2, 0.15 is less than 0.199999 and
        // is reported; 0.1999995 would still pass. The minimum is checked first, so it is the one
        // reported if both limits are broken.
        if (setting_expr::bound(s, "minimum_value", lookup, limit) && r.value < limit - slack(limit)) {
            r.limit = limit;
            r.belowMinimum = true;
            r.limitFrom = limitFrom("minimum_value");
            return r;
        }
        if (setting_expr::bound(s, "maximum_value", lookup, limit) && r.value > limit + slack(limit)) {
            r.limit = limit;
            r.limitFrom = limitFrom("maximum_value");
            return r;
        }
    }
    return std::nullopt;
}

}  // namespace printing
