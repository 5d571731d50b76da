// The markup inspectors end to end, through the plain-function interface
// (testing/relevance/expression_table.h): each row in one piece, cut at every position and
// one byte at a time.
#include <gtest/gtest.h>

#include "testing/relevance/expression_table.h"

namespace {

using namespace expression_table;  // Evaluate, Row, kNone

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
    {"html-12", "html \"&#x41;\" as decoded string", "string: A"},
    {"html-13", "(html \"<q>\" as html) as string", "string: <q>"},
    {"html-14", "\"x\" & (html \"<a>\" & \"<\") & \"%22\"", "html: x<a>&lt;&quot;"},
    {"html-15", "(html \"1\" & html \"2\") & (html \"3\" & \"4\")", "html: 1234"},
    {"html-16", "html \"<b>\" = html \"<b>\"", "error: The operator \"equal\" is not defined."},
    {"html-17", "htmls \"<b>\"", "plural html: <b>"},
};

ORV_EXPRESSION_TABLE(HTMLExpressions, kHTMLRows);

}  // namespace
