// The markup inspectors end to end, through the plain-function interface
// (testing/relevance/expression_table.h): each row in one piece, cut at every position and
// one byte at a time. The JSON types answer from the agent's JSON parser, path queries and
// writer.
#include <gtest/gtest.h>

#include "testing/relevance/expression_table.h"

namespace orv::markup {

namespace {

using namespace expression_table;  // Evaluate, Row, kNone

// The html property takes its string as markup, while the cast from string escapes it (html-1,
// html-2). Escaping leaves a numeric reference such as &#60; alone but turns the bare & of "a&b"
// into &amp; (html-7, html-4). In html-14 the inner html is not escaped a second time when strings
// are joined to it. Decoding reads &#41H; as hexadecimal and &#65; as decimal, both A, but leaves
// &#x41; and &#41h; as they are. The number 1114112 is 0x110000, one past the last Unicode code
// point, hence the error in html-11.
const Row kHTMLRows[] = {
    {"html-1", "html \"<b>x</b>\"", "html: <b>x</b>"},
    {"html-2", "\"<b>x</b>\" as html", "html: &lt;b&gt;x&lt;/b&gt;"},
    {"html-3", "html \"<p>\" & \"a<b\"", "html: <p>a&lt;b"},
    {"html-4", "\"a&b\" & html \"<br>\"", "html: a&amp;b<br>"},
    {"html-5", "html \"<i>\" & html \"</i>\"", "html: <i></i>"},
    {"html-6", "(html \"\" & html \"\") as string", "string: "},
    {"html-7", "\"&#60;\" as html", "html: &#60;"},
    {"html-8", "(\"&#60;\" as html) as decoded string", "string: <"},
    {"html-9", "html \"a&amp;b\" as string", "string: a&amp;b"},
    {"html-10", "html \"a&amp;b\" as decoded string", "string: a&b"},
    {"html-11", "html \"&#1114112;\" as decoded string", "error: InvalidTextEncoding"},
    {"html-12", "html \"&#x41;\" as decoded string", "string: &#x41;"},
    {"html-18", "(html \"&#41h;\") as decoded string", "string: &#41h;"},
    {"html-19", "(html \"caf&#xe9;\") as decoded string", "string: caf&#xe9;"},
    {"html-20", "(html \"&#41H;&#65;\") as decoded string", "string: AA"},
    {"html-13", "(html \"<q>\" as html) as string", "string: <q>"},
    {"html-14", "\"x\" & (html \"<a>\" & \"<\") & \"%22\"", "html: x<a>&lt;&quot;"},
    {"html-15", "(html \"1\" & html \"2\") & (html \"3\" & \"4\")", "html: 1234"},
    {"html-16", "html \"<b>\" = html \"<b>\"", "error: The operator \"equal\" is not defined."},
    {"html-17", "htmls \"<b>\"", "plural html: <b>"},
};

// The expected text includes the type prefix, so these rows also check the result type and whether
// the answer is plural. In html-16 the error is expected because html has no equality registered.
ORV_EXPRESSION_TABLE(HTMLExpressions, kHTMLRows);

// A row is a label, an expression and its expected answer; %22 inside an expression's string
// stands for a quote. Attribute text given as a string is written as it stands after one space, so
// "a<b" yields <div a<b>, and an empty one adds no space. Values in an attr list are escaped, but
// their names are not (attr-3, attr-4), and duplicates are kept in order (attr-5). Without content
// the element closes itself, as in <img/>. Plurals just add an s, hence tbodys and addresss. "html
// of" makes the html element, unlike html "..." with a string directly after it.
const Row kElementRows[] = {
    // Attribute lists, seen through the elements that take them.
    {"attr-1", "html tag (\"a\", attr list of (\"href\", \"a?x=1&y=2\"), \"t\")",
     "html: <a href=\"a?x=1&amp;y=2\">t</a>"},
    {"attr-2", "html tag (\"p\", attr list of ((\"id\", \"top\"); (\"class\", \"a b\")))",
     "html: <p id=\"top\" class=\"a b\"/>"},
    {"attr-3", "html tag (\"p\", attr list of (\"v\", \"%22<&#169;'\"))",
     "html: <p v=\"&quot;&lt;&#169;'\"/>"},
    {"attr-4", "html tag (\"p\", attr list of ((\"<%22\", \"x\"); (\"\", \"y\")))",
     "html: <p <\"=\"x\" =\"y\"/>"},
    {"attr-5", "html tag (\"p\", attr list of ((\"n\", \"1\"); (\"n\", \"2\")))",
     "html: <p n=\"1\" n=\"2\"/>"},
    {"attr-6", "html tag (\"img\", attr list of (((\"a\", \"b\"); (\"c\", \"d\")) whose (false)))",
     "html: <img/>"},
    {"attr-7", "html tag (\"img\", attr list of (\"src\", \"a.png\"))",
     "html: <img src=\"a.png\"/>"},
    {"attr-8", "attr list of (\"a\", \"b\") as string",
     "error: The operator \"string\" is not defined."},
    // Fixed elements.
    {"el-1", "div of \"a<b\"", "html: <div>a&lt;b</div>"},
    {"el-2", "div of html \"<b>x</b>\"", "html: <div><b>x</b></div>"},
    {"el-3", "div of \"\"", "html: <div></div>"},
    {"el-4", "div \"id=top\" of \"x\"", "html: <div id=top>x</div>"},
    {"el-5", "div \"\" of \"x\"", "html: <div>x</div>"},
    {"el-6", "div \"a<b\" of \"x\"", "html: <div a<b>x</div>"},
    {"el-7", "anchor \"href=x\" of \"y\"", "html: <a href=x>y</a>"},
    {"el-8", "italic of \"z\"", "html: <i>z</i>"},
    {"el-9", "meta of \"\"", "html: <meta></meta>"},
    {"el-10", "br", "html: <br/>"},
    {"el-11", "hr \"size=2\"", "html: <hr size=2/>"},
    {"el-12", "br \"\"", "html: <br/>"},
    {"el-13", "html of \"<x>\"", "html: <html>&lt;x&gt;</html>"},
    {"el-19", "html of html \"<x>\"", "html: <html><x></html>"},
    {"el-14", "tbodys of (\"a\"; \"b\")", "plural html: <tbody>a</tbody> | <tbody>b</tbody>"},
    {"el-15", "addresss of html \"<i>\"", "plural html: <address><i></address>"},
    {"el-16", "td \"colspan=2\" of (html \"<i>\" & \"x<\")", "html: <td colspan=2><i>x&lt;</td>"},
    {"el-17", "hrs", "plural html: <hr/>"},
    {"el-18", "tbodies of \"a\"", "error: The operator \"tbodies\" is not defined."},
    // The generic family.
    {"tag-1", "html tag \"td colspan=2\" of \"x\"", "html: <td colspan=2>x</td>"},
    {"tag-2", "html tag \"td\" of \"x\"", "html: <td>x</td>"},
    {"tag-3", "html tag \"td%09colspan=2\" of \"x\"", "html: <td colspan=2>x</td>"},
    {"tag-4", "html tag \"td  colspan=2\" of \"x\"", "html: <td  colspan=2>x</td>"},
    {"tag-5", "html tag \"td \" of \"x\"", "html: <td>x</td>"},
    {"tag-6", "html tag \" td\" of \"x\"", kNone},
    {"tag-7", "html tag \"\" of \"x\"", kNone},
    {"tag-8", "html tag \"td%0bx\" of \"y\"", "html: <td\x0bx>y</td\x0bx>"},
    {"tag-9", "html tag \"b\" of html \"<i>x</i>\"", "html: <b><i>x</i></b>"},
    {"tag-10", "html tag (\"td colspan=2\", \"x\")", "html: <td colspan=2>x</td colspan=2>"},
    {"tag-11", "html tag (\"b\", html \"<i>\")", "html: <b><i></b>"},
    {"tag-12", "html tag (\"p\", attr list of (\"k\", \"v\"), \"a&b\")",
     "html: <p k=\"v\">a&amp;b</p>"},
    {"tag-13", "html tag (\"p\", attr list of (\"k\", \"v\"), \"&#169;\")",
     "html: <p k=\"v\">&#169;</p>"},
    {"tag-14", "html tag (\"p\", attr list of (\"k\", \"v\"), html \"<br/>\")",
     "html: <p k=\"v\"><br/></p>"},
    {"tag-15", "html tag (\"\", \"x\")", kNone},
    {"tag-16", "html tag (\"\", attr list of (\"k\", \"v\"))", kNone},
};

// In the form html tag "..." of, the string splits at the first space or tab: "td colspan=2"
// closes with </td>, a tab comes out as a space, and the second of two spaces is kept (tag-1,
// tag-3, tag-4). A vertical tab does not split, so it shows up in both tags (tag-8). The tuple
// form never splits, so tag-10 repeats the attribute in the closing tag. An empty name, also one
// left by a leading space, gives no answer.
ORV_EXPRESSION_TABLE(HTMLElementExpressions, kElementRows);

// A separator goes only between values: one value gets none (cat-6), while an empty value still
// counts, so "a", "" and "b" joined with "-" give a--b (cat-12). A string separator is used as
// markup, unescaped, as "<br>" in cat-2; string values are escaped, as "a<" in cat-4. No values at
// all give an empty html, not a missing answer (cat-11). In cat-15 each value first becomes its
// own rope, x!x and y!y, and these are then joined to x!xy!y.
const Row kAggregateRows[] = {
    {"cat-1", "concatenation of (html \"<b>\"; html \"x\"; html \"</b>\")", "html: <b>x</b>"},
    {"cat-2", "concatenation \"<br>\" of (html \"a\"; html \"b\")", "html: a<br>b"},
    {"cat-3", "concatenation \", \" of (html \"a\"; html \"b\")", "html: a, b"},
    {"cat-4", "concatenation (html \"<hr>\") of (\"a<\"; \"b\")", "html: a&lt;<hr>b"},
    {"cat-5", "concatenation (html \"<hr>\") of (html \"a\"; html \"b\"; html \"c\")",
     "html: a<hr>b<hr>c"},
    {"cat-6", "concatenation \"|\" of html \"only\"", "html: only"},
    {"cat-7", "concatenation (html \"|\") of \"only\"", "html: only"},
    {"cat-8", "concatenation of (html \"<i>\" & \"x&y\")", "html: <i>x&amp;y"},
    {"cat-9", "html concatenation \"<br>\" of (html \"a\"; html \"b\")", "html: a<br>b"},
    {"cat-10", "html concatenation of (html \"a\"; html \"<b>\")", "html: a<b>"},
    {"cat-11", "(concatenation of (htmls \"x\" whose (false))) as string", "string: "},
    {"cat-12", "(concatenation (html \"-\") of (\"a\"; \"\"; \"b\")) as string", "string: a--b"},
    {"cat-14", "concatenation of ((html \"<\" & it) of (\"a\"; \"b>\"; \"c\"))",
     "html: <a<b&gt;<c"},
    {"cat-15", "html concatenation of (((it & html \"!\") & (it as html)) of (\"x\"; \"y\"))",
     "html: x!xy!y"},
    {"cat-13", "concatenations of (html \"a\"; html \"b\")", "plural html: ab"},
    // Lists.
    {"list-1", "unordered list of (\"a\"; \"b\")", "html: <ul><li>a</li><li>b</li></ul>"},
    {"list-2", "ordered list of (\"a\"; \"b\")", "html: <ol><li>a</li><li>b</li></ol>"},
    {"list-3", "definition list of (\"term\"; \"meaning\"; \"other\")",
     "html: <dl><dt>term</dt><dd>meaning</dd><dt>other</dt></dl>"},
    {"list-4", "unordered list \"type=square\" of \"x\"", "html: <ul type=square><li>x</li></ul>"},
    {"list-5", "unordered list \"\" of \"x\"", "html: <ul><li>x</li></ul>"},
    {"list-6", "unordered list of (\"a&b\"; \"&#60;\"; \"b<\")",
     "html: <ul><li>a&amp;b</li><li>&#60;</li><li>b&lt;</li></ul>"},
    {"list-7", "unordered list of html \"<b>x</b>\"", "html: <ul><li><b>x</b></li></ul>"},
    {"list-8", "unordered list of (html \"<i>\" & \"x<\")", "html: <ul><li><i>x&lt;</li></ul>"},
    {"list-9", "definition list of (\"\"; \"d\"; \"\")",
     "html: <dl><dt></dt><dd>d</dd><dt></dt></dl>"},
    {"list-10", "ordered list \"start=3\" of (html \"<b>a</b>\"; html \"b\")",
     "html: <ol start=3><li><b>a</b></li><li>b</li></ol>"},
    {"list-11", "definition list \"<x>\" of (html \"t\"; html \"d\")",
     "html: <dl <x>><dt>t</dt><dd>d</dd></dl>"},
    {"list-12", "(unordered list of ((\"a\"; \"b\") whose (false))) as string", "string: "},
    {"list-13", "(unordered list \"x=1\" of ((\"a\"; \"b\") whose (false))) as string", "string: "},
    {"list-15", "unordered list of ((it & html \"!\") of (\"a\"; \"<\"))",
     "html: <ul><li>a!</li><li>&lt;!</li></ul>"},
    {"list-14", "ordered lists of (\"a\"; \"b\")", "plural html: <ol><li>a</li><li>b</li></ol>"},
};

// Definition lists alternate dt and dd by position, so three values end in a dt without a dd, and
// an empty value still takes its turn (list-3, list-9). With no values not even the outer tags are
// written, whether or not attribute text is given (list-12, list-13).
ORV_EXPRESSION_TABLE(HTMLAggregateExpressions, kAggregateRows);

// Kinds never convert into each other, so json-3, json-4 and json-8 have no answer. Of two members
// with the same key the later one wins (json-10). Index -1 is refused before any lookup, index 2
// of two elements fails in the lookup, and an object has no elements to index: three different
// errors (json-17 to json-19). Empty containers count 0, but keys of an array is an error (json-20
// to json-22). A path starts at "$"; in json-25 it goes through member a, member 'b c', that
// array's second element, then d, which is true.
const Row kJSONRows[] = {
    {"json-1", "type of json of \"1\"", "string: json integer"},
    {"json-2", "type of json of \"1.0\"", "string: json float"},
    {"json-3", "json of \"1.0\" as integer", kNone},
    {"json-4", "json of \"1\" as float", kNone},
    {"json-5", "json of \"2.5\" as float", "floating point: 2.50000000000000"},
    {"json-6", "json of \"-7\" as integer", "integer: -7"},
    {"json-7", "json of \"true\" as boolean", "boolean: True"},
    {"json-8", "json of \"1\" as boolean", kNone},
    {"json-9", "json of \"{%22b%22:1, %22a%22 : [true, null]}\" as string",
     "string: {\"a\":[true,null],\"b\":1}"},
    {"json-10", "json of \"{%22k%22:1,%22k%22:2}\" as string", "string: {\"k\":2}"},
    {"json-11", "json of \"%22x y%22\" as string", "string: x y"},
    {"json-12", "json of \"null\" as string", "string: null"},
    {"json-13", "json of \"true\" as string", "string: true"},
    {"json-15", "types of elements of json of \"[1,%22a%22,{},[],2.5,null,false]\"",
     "plural string: json integer | json string | json object | json array | json float | json "
     "null | json bool"},
    {"json-16", "element 0 of json of \"[7,8]\" as string", "string: 7"},
    {"json-17", "element (-1) of json of \"[7,8]\"", "error: RequiredValueWouldOverflow"},
    {"json-18", "element 2 of json of \"[7,8]\"", "error: InvalidJSONPath"},
    {"json-19", "element 0 of json of \"{}\"", "error: JSONTypeMismatch"},
    {"json-20", "number of keys of json of \"{}\"", "integer: 0"},
    {"json-21", "number of elements of json of \"[]\"", "integer: 0"},
    {"json-22", "keys of json of \"[1]\"", "error: JSONTypeMismatch"},
    {"json-23", "path \"$\" of json of \"[1,2]\" as string", "string: [1,2]"},
    {"json-24", "path \"a\" of json of \"{%22a%22:1}\"", "error: InvalidJSONPath"},
    {"json-25",
     "path \"$.a['b c'][1].d\" of json of \"{%22a%22:{%22b c%22:[10,{%22d%22:true}]}}\" "
     "as boolean",
     "boolean: True"},
    {"json-26", "json of \"[1,2]\" = json of \"[1, 2]\"", "boolean: True"},
    {"json-27", "json of \"1\" = json of \"1.0\"", "boolean: False"},
    {"json-28", "json of \"1\" != json of \"2\"", "boolean: True"},
    {"json-29", "json of \"{%22a%22:\"", "error: InvalidJSON"},
    {"json-30", "keys of json of \"{%22b%22:%22x%22,%22a%22:1}\" as string",
     "plural string: a : 1 | b : x"},
    {"json-31", "name of key \"b\" of json of \"{%22b%22:1}\"", "string: b"},
    {"json-32", "key \"B\" of json of \"{%22b%22:1}\"", "error: InvalidJSONPath"},
    {"json-33", "key \"o\" of json of \"{%22o%22:{%22z%22:1,%22y%22:[]}}\" as string",
     "string: o : {\"y\":[],\"z\":1}"},
    {"json-34", "value of key \"o\" of json of \"{%22o%22:1}\" as integer", "integer: 1"},
    {"json-35", "key \"a\" of json of \"{%22a%22:1}\" = key \"a\" of json of \"{%22a%22:1.0}\"",
     "boolean: False"},
    {"json-36",
     "key \"a\" of json of \"{%22a%22:[1,2]}\" = key \"a\" of json of \"{ %22a%22: [1, 2] }\"",
     "boolean: True"},
    {"json-37", "elements of json of \"[1,[2],%22s%22]\" as string", "plural string: 1 | [2] | s"},
    {"json-38", "json of \"[1,2\"", "error: InvalidJSON"},
};

// Equality ignores spacing but not kind, for values and for keys alike (json-26, json-27, json-35,
// json-36). Key names match by exact case (json-32). A key's text shows a string value unquoted
// and a nested object as compact JSON with its members sorted (json-30, json-33).
ORV_EXPRESSION_TABLE(JSONExpressions, kJSONRows);

}  // namespace

}  // namespace orv::markup
