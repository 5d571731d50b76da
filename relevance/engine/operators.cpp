/*
 * Looks up the texts of operator identifiers in constant tables indexed by the identifier's
 * number. A number at or past the count gives empty data, and the tables are not read.
 */
#include "relevance/engine/operators.h"

#include <cstring>

namespace orv::relevance_engine {

using namespace orv::base;

namespace {

// ORDER BINARY OPERATORS
constexpr const char* binaryNames[] = {
    "plus",        "minus",     "times",
    "divide",      "mod",       "concatenate",
    "equal",       "less than", "less than or equal",
    "starts with", "ends with", "contains",
};
// Entries follow the order of binaryNames: number 7 is "less than" there and "<" here. The last
// three operators have words for symbols.
constexpr const char* binarySymbols[] = {
    "+", "-", "*", "/", "%", "&", "=", "<", "<=", "starts with", "ends with", "contains",
};
// These catch a missing or extra entry when compiling, but not two swapped ones, so the order
// needs care by hand.
static_assert(sizeof binaryNames / sizeof binaryNames[0] == BinaryOperatorID::count);
static_assert(sizeof binarySymbols / sizeof binarySymbols[0] == BinaryOperatorID::count);

constexpr const char* unaryNames[] = {"minus"};
constexpr const char* unarySymbols[] = {"-"};
static_assert(sizeof unaryNames / sizeof unaryNames[0] == UnaryOperatorID::count);

ConstData Text(const char* text) {
  return ConstData(text, std::strlen(text));
}

}  // namespace

ConstData BinaryOperatorID::Name() const {
  return IsValid() ? Text(binaryNames[value_]) : ConstData();
}

ConstData BinaryOperatorID::Symbol() const {
  return IsValid() ? Text(binarySymbols[value_]) : ConstData();
}

ConstData UnaryOperatorID::Name() const {
  return IsValid() ? Text(unaryNames[value_]) : ConstData();
}

ConstData UnaryOperatorID::Symbol() const {
  return IsValid() ? Text(unarySymbols[value_]) : ConstData();
}

}  // namespace orv::relevance_engine
