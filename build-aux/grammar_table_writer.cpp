// Run by the build: works the relevance grammar's parser tables out of its production table
// (internal/grammar_rules.h) and writes them as constant data for grammar.cpp.
//
//   orv_grammar_table_writer OUTPUT-FILE
//
// The file is written whole under another name and renamed over OUTPUT-FILE, so that an
// interrupted build never leaves half a table; exit status 1 when it cannot be written.

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "foundation/base/time/grammar_table_source.h"
#include "relevance/engine/internal/grammar_rules.h"

int main(int argc, char** argv) {
  using namespace orv::relevance_engine::grammar_internal;
  if (argc != 2) {
    std::fputs("usage: orv_grammar_table_writer OUTPUT-FILE\n", stderr);
    return 1;
  }
  static const RuntimeTable table(rules);
  std::ostringstream text;
  orv::base::WriteGrammarTableSource(text, table, "made", "GuardLanguage", "GuardRPNSemantics",
                                     "rules");
  const std::string path = argv[1], partial = path + ".partial";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out << text.str();
    out.close();
    if (!out) {
      std::fprintf(stderr, "orv_grammar_table_writer: cannot write %s\n", partial.c_str());
      return 1;
    }
  }
  if (std::rename(partial.c_str(), path.c_str()) != 0) {
    std::fprintf(stderr, "orv_grammar_table_writer: cannot rename %s\n", partial.c_str());
    return 1;
  }
  return 0;
}
