// The introspection vocabulary ("type", "property", "cast", "binary operator", "unary
// operator") end to end, through the plain-function interface exactly as the agent calls
// it, over the vocabulary this test program links. Each row runs with the text in one
// piece, cut in two at every position, and one byte at a time.
//
// Lists that other modules may extend are checked through counts and "whose" filters;
// lists that only the introspection modules make are checked in full and in order.
#include <gtest/gtest.h>

#include "testing/relevance/expression_table.h"

namespace orv::types {

namespace {

using namespace expression_table;  // Row, kNone

const Row kRows[] = {
    // Types.
    {"type-1", "type \"integer\"", "type: integer"},
    {"type-2", "name of type \"integer\"", "string: integer"},
    {"type-3", "type \"integer\" as string", "string: integer"},
    {"type-4", "type \"Integer\"", kNone},
    {"type-5", "type \" integer\"", kNone},
    {"type-6", "exists type \"integer \"", "boolean: False"},
    {"type-7", "name of type \"\"", "string: "},
    {"type-8", "size of type \"\"", "integer: 1"},
    {"type-9", "size of type \"type\"", "integer: 8"},
    {"type-10", "size of type \"property\"", "integer: 8"},
    {"type-11", "size of type \"cast\"", "integer: 8"},
    {"type-12", "sizes of types \"binary operator\"", "plural integer: 8"},
    {"type-13", "parent of type \"integer\"", kNone},
    {"type-14", "type \"integer\" = type \"integer\"", "boolean: True"},
    {"type-15", "type \"integer\" = type \"string\"", "boolean: False"},
    {"type-16", "type \"integer\" < type \"string\"",
     "error: The operator \"less than\" is not defined."},
    {"type-17", "name of type \"( integer, string )\"", "string: ( integer, string )"},
    {"type-18", "exists types whose (it = type \"( integer, string )\")", "boolean: False"},
    {"type-19", "number of types whose (name of it = \"\")", "integer: 1"},
    {"type-20",
     "names of types whose (it = type \"type\" or it = type \"string\" or it = type \"cast\" or "
     "it = type \"property\" or it = type \"integer\")",
     "plural string: cast | integer | property | string | type"},
    {"type-21", "exists type \"unary operator\" whose (name of it = \"unary operator\")",
     "boolean: True"},

    // Properties.
    {"prop-1", "properties \"types\"", "plural property: type <string>: type | types: type"},
    {"prop-2", "properties \"type\"", "plural property: type <string>: type | types: type"},
    {"prop-3", "properties \"Type\"", "plural property:"},
    {"prop-4", "properties \"typ\"", "plural property:"},
    {"prop-5", "properties of type \"property\"",
     "plural property: singular name of <property>: string | plural name of <property>: string"
     " | usual name of <property>: string | result type of <property>: type"
     " | index type of <property>: type | direct object type of <property>: type"
     " | multivalued of <property>: boolean | dependency known of <property>: boolean"},
    {"prop-6", "properties returning (type \"property\")",
     "plural property: properties: property | properties <string>: property"
     " | properties of <type>: property | properties <string> of <type>: property"
     " | properties returning <type>: property | properties returning <type> of <type>: property"},
    {"prop-7", "number of properties of type \"type\"", "integer: 7"},
    {"prop-8",
     "number of (properties of type \"type\") whose (it as string = \"casts from of <type>: "
     "cast\")",
     "integer: 1"},
    {"prop-9", "exists (properties of type \"type\") whose (singular name of it = \"type\")",
     "boolean: False"},
    {"prop-10", "property \"name\" of type \"type\"", "property: name of <type>: string"},
    {"prop-11", "index type of property \"name\" of type \"type\"", kNone},
    {"prop-12", "direct object types of properties \"types\"", "plural type:"},
    {"prop-13", "result types of properties \"types\"", "plural type: type | type"},
    {"prop-14", "usual names of properties \"types\"", "plural string: type | types"},
    {"prop-15", "multivalueds of properties returning (type \"property\")",
     "plural boolean: True | True | True | True | True | True"},
    {"prop-16", "multivalued of property \"singular name\" of type \"property\"", "boolean: False"},
    {"prop-17", "dependency known of property \"length\" of type \"string\"", "boolean: True"},
    {"prop-18", "dependency known of property \"lower bound\" of type \"integer range\"",
     "boolean: False"},
    {"prop-19", "number of properties \"properties\" of type \"type\"", "integer: 2"},
    {"prop-20", "index types of properties \"properties\" of type \"type\"", "plural type: string"},
    {"prop-21", "singular names of properties returning (type \"type\") of type \"cast\"",
     "plural string: operand type | result type"},
    {"prop-22", "property \"x\" = property \"x\"", "error: The operator \"equal\" is not defined."},

    // Casts.
    {"cast-1", "casts from of type \"type\"", "plural cast: <type> as string: string"},
    {"cast-2", "cast from of type \"cast\"", "cast: <cast> as string: string"},
    {"cast-3", "name of cast from of type \"cast\"", "string: string"},
    {"cast-4", "result type of cast from of type \"unary operator\"", "type: string"},
    {"cast-5", "operand type of cast from of type \"property\"", "type: property"},
    {"cast-6", "casts \"String\"", "plural cast:"},
    {"cast-7",
     "number of casts \"string\" whose (name of it = \"string\") = number of casts \"string\"",
     "boolean: True"},
    {"cast-8", "number of casts \"string\" > 5", "boolean: True"},
    {"cast-9", "exists casts \"string\" whose (operand type of it = type \"binary operator\")",
     "boolean: True"},
    {"cast-10",
     "number of casts returning (type \"string\") whose (result type of it = type \"string\") = "
     "number of casts returning (type \"string\")",
     "boolean: True"},
    {"cast-11", "casts returning (type \"type\")", "plural cast:"},
    {"cast-12", "casts \"string\" whose (operand type of it = type \"cast\")",
     "plural cast: <cast> as string: string"},

    // Binary operators.
    {"binop-1",
     "exists binary operators \"=\" whose (it as string = \"<boolean> = <boolean>: boolean\")",
     "boolean: True"},
    {"binop-2", "number of binary operators \"=\" = number of binary operators \"equal\"",
     "boolean: True"},
    {"binop-3", "number of binary operators \"=\" > 3", "boolean: True"},
    {"binop-4", "number of binary operators \"EQUAL\"", "integer: 0"},
    {"binop-5", "number of binary operators \" =\"", "integer: 0"},
    {"binop-6", "number of binary operators \">\"", "integer: 0"},
    {"binop-7", "binary operators \"=\" whose (left operand type of it = type \"type\")",
     "plural binary operator: <type> = <type>: boolean"},
    {"binop-8",
     "exists binary operators \"starts with\" whose (name of it = \"starts with\" and symbol of "
     "it = \"starts with\")",
     "boolean: True"},
    {"binop-9",
     "number of binary operators \"=\" whose (name of it = \"equal\" and symbol of it = \"=\") = "
     "number of binary operators \"=\"",
     "boolean: True"},
    // Integers compare with integers and with floating point numbers.
    {"binop-10",
     "names of binary operators \"<=\" whose (left operand type of it = type \"integer\")",
     "plural string: less than or equal | less than or equal"},
    {"binop-30",
     "names of binary operators \"<=\" whose (left operand type of it = type \"integer\" and "
     "right operand type of it = type \"integer\")",
     "plural string: less than or equal"},
    {"binop-11",
     "exists binary operators returning (type \"boolean\") whose (name of it = \"plus\")",
     "boolean: False"},
    {"binop-12",
     "number of binary operators returning (type \"boolean\") whose (symbol of it = \"<\") = "
     "number of binary operators \"<\"",
     "boolean: True"},
    {"binop-13", "binary operators returning (type \"type\")", "plural binary operator:"},
    {"binop-14",
     "right operand types of binary operators \"&\" whose (result type of it = type \"string\")",
     "plural type: string"},
    {"binop-15", "binary operator \"Equal\"", kNone},

    // Unary operators.
    {"unop-1", "exists unary operators \"-\" whose (it as string = \"- <integer>: integer\")",
     "boolean: True"},
    {"unop-2", "number of unary operators \"-\" = number of unary operators \"minus\"",
     "boolean: True"},
    {"unop-3", "number of unary operators \"-\" = number of unary operators", "boolean: True"},
    {"unop-4", "symbols of unary operators \"minus\" whose (operand type of it = type \"integer\")",
     "plural string: -"},
    {"unop-5", "names of unary operators returning (type \"integer\")", "plural string: minus"},
    {"unop-6", "unary operator \"Minus\"", kNone},
    {"unop-7", "unary operators returning (type \"type\")", "plural unary operator:"},
};

ORV_EXPRESSION_TABLE(IntrospectionExpressions, kRows);

}  // namespace

}  // namespace orv::types
