#ifndef BALMOT_TEST_HEADER_COMMENTS_H
#define BALMOT_TEST_HEADER_COMMENTS_H

// The functions a public header declares, each with the return values its
// comment lists as "@retval VALUE" lines, read from the header's text.

#include <set>
#include <string>
#include <vector>

namespace balmot_test {

struct DeclaredFunction {
  std::string returnType;         // "BALMOTResultCode", "int", "bool", ...
  std::string signature;          // "name(type, type)", parameter names and defaults left out
  std::set<std::string> retvals;  // the values of the comment's @retval lines
  int line = 0;                   // where the declaration starts
};

// Every function declared or defined at namespace level in the text, in order.
// A comment belongs to the declaration right below it (no blank line between).
std::vector<DeclaredFunction> declaredFunctions(const std::string& text);

}  // namespace balmot_test

#endif
