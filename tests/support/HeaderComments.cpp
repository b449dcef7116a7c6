/*
 * Scans a header's text line by line and turns the function declarations it finds into records of
 * return type, signature, @retval values and line number. declaredFunctions collects @retval
 * values from a comment, joins the lines of a declaration until a ';' or '{' appears, and hands
 * that text to parseDeclaration. The latter splits it at the outer parentheses and reduces the
 * parameters to their types. This is text matching, not a C++ parser, so it relies on the header's
 * layout.
 */
#include "support/HeaderComments.h"

#include <cctype>
#include <cstddef>
#include <sstream>

namespace balmot_test {
namespace {

std::string trim(const std::string& s) {
  const std::size_t begin = s.find_first_not_of(" \t");
  if (begin == std::string::npos) return "";
  return s.substr(begin, s.find_last_not_of(" \t") - begin + 1);
}

// Runs of white space become one blank; none is left before '*' or '&'.
std::string tidy(const std::string& s) {
  std::string out;
  for (const char c : s) {
    if (std::isspace(static_cast<unsigned char>(c)) != 0) {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      // Dropping the blank gives one spelling for both styles: "const char  *" and "const char*"
      // both become "const char*".
      if ((c == '*' || c == '&') && !out.empty() && out.back() == ' ') out.pop_back();
      out += c;
    }
  }
  return trim(out);
}

bool isIdentifierChar(char c) {
  // The cast matters because isalnum is undefined for negative char values.
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

// Splits "TYPE NAME" at the identifier that ends it: false when the text
// does not end in one, or nothing comes before it.
bool splitTrailingName(const std::string& text, std::string* before, std::string* name) {
  const std::string t = trim(text);
  std::size_t start = t.size();
  while (start > 0 && isIdentifierChar(t[start - 1])) --start;
  // No identifier at the end, nothing before it, or a leading digit means there is no name to
  // split off. "int width" gives "int " and "width", while "int" alone fails.
  if (start == t.size() || start == 0 || std::isdigit(static_cast<unsigned char>(t[start])) != 0) {
    return false;
  }
  *before = t.substr(0, start);
  *name = t.substr(start);
  return true;
}

// "const char* fileName = nullptr" -> "const char*".
std::string parameterType(std::string parameter) {
  const std::size_t equals = parameter.find('=');
  if (equals != std::string::npos) parameter = parameter.substr(0, equals);
  std::string type;
  std::string name;
  // An unnamed parameter such as "const char*" does not split and is kept whole.
  if (splitTrailingName(parameter, &type, &name)) parameter = type;
  return tidy(parameter);
}

// The value of a comment line "/// @retval VALUE ...", or "".
std::string retvalOf(const std::string& line) {
  // The search starts at 3 to pass the "///".
  std::size_t at = line.find_first_not_of(" \t", 3);
  if (at == std::string::npos || (line[at] != '@' && line[at] != '\\')) return "";
  if (line.compare(at + 1, 6, "retval") != 0) return "";
  // Seven characters cover the '@' or '\\' and the word retval. If the value began right here, the
  // word would be a longer one, such as retvals, and is rejected below.
  at += 7;
  const std::size_t begin = line.find_first_not_of(" \t", at);
  if (begin == at || begin == std::string::npos) return "";
  return line.substr(begin, line.find_first_of(" \t", begin) - begin);
}

// The declaration text up to its ';' or '{' as return type and signature;
// false when it declares no function.
bool parseDeclaration(const std::string& text, DeclaredFunction* f) {
  const std::size_t open = text.find('(');
  if (open == std::string::npos) return false;
  int depth = 0;
  std::size_t close = open;
  // Counting depth finds the parenthesis that closes the first one, even when a parameter contains
  // its own pair.
  for (; close < text.size(); ++close) {
    if (text[close] == '(') ++depth;
    if (text[close] == ')' && --depth == 0) break;
  }
  if (close == text.size()) return false;
  std::string before;
  std::string name;
  if (!splitTrailingName(text.substr(0, open), &before, &name)) return false;
  // The blanks at both ends let a mark match as a whole word at the start or end too: " BALMOT_API
  // int " becomes " int ".
  std::string type = " " + tidy(before) + " ";
  for (const char* mark : {" BALMOT_API ", " CVLEGACY_API ", " inline "}) {
    for (std::size_t at; (at = type.find(mark)) != std::string::npos;)
      type.replace(at, std::string(mark).size(), " ");
  }
  f->returnType = tidy(type);
  if (f->returnType.empty()) return false;  // a call or a macro, not a declaration
  std::vector<std::string> types;
  std::string parameter;
  depth = 0;
  for (std::size_t i = open + 1; i < close; ++i) {
    const char c = text[i];
    if (c == '(') ++depth;
    if (c == ')') --depth;
    // A comma inside nested parentheses belongs to one parameter and does not split it.
    if (c == ',' && depth == 0) {
      types.push_back(parameterType(parameter));
      parameter.clear();
    } else {
      parameter += c;
    }
  }
  // The last parameter has no comma after it. An empty list adds nothing, so the signature becomes
  // "name()".
  if (!trim(parameter).empty()) types.push_back(parameterType(parameter));
  f->signature = name + "(";
  // "int scale(const char* file, int n = 3)" yields "scale(const char*, int)".
  for (std::size_t i = 0; i < types.size(); ++i) f->signature += (i ? ", " : "") + types[i];
  f->signature += ")";
  return true;
}

}  // namespace

std::vector<DeclaredFunction> declaredFunctions(const std::string& text) {
  std::vector<DeclaredFunction> functions;
  std::istringstream lines(text);
  std::string line;
  std::set<std::string> retvals;  // of the comment just above
  std::string declaration;
  int declarationLine = 0;
  int bodyDepth = 0;  // inside a function's body
  int number = 0;
  while (std::getline(lines, line)) {
    ++number;
    const std::string t = trim(line);
    // Body lines are skipped until the braces balance, so statements are not taken for
    // declarations.
    if (bodyDepth > 0) {
      for (const char c : t) bodyDepth += c == '{' ? 1 : c == '}' ? -1 : 0;
      continue;
    }
    if (declaration.empty()) {
      // A line starting with "///<" documents the item before it, so it falls through to the
      // branch below, which clears the collected values.
      if (t.rfind("///", 0) == 0 && t.rfind("///<", 0) != 0) {
        const std::string value = retvalOf(t);
        if (!value.empty()) retvals.insert(value);
        continue;
      }
      // These lines break the link between a comment and a later declaration.
      if (t.empty() || t[0] == '#' || t[0] == '}' || t.rfind("//", 0) == 0) {
        retvals.clear();
        continue;
      }
      declarationLine = number;
    }
    declaration += " " + t;
    // "namespace x {" also ends here, but it has no parenthesis and so is no function. Its body is
    // not skipped, and the declarations inside are scanned.
    const std::size_t end = declaration.find_first_of(";{");
    if (end == std::string::npos) continue;
    DeclaredFunction f;
    const bool isFunction = parseDeclaration(declaration.substr(0, end), &f);
    if (isFunction && declaration[end] == '{') {
      // The braces on the joined text are counted from the opening one, so a body such as "{
      // return 1; }" brings the depth back to 0 and skips no further line.
      for (std::size_t i = end; i < declaration.size(); ++i) {
        bodyDepth += declaration[i] == '{' ? 1 : declaration[i] == '}' ? -1 : 0;
      }
    }
    if (isFunction) {
      f.retvals = retvals;
      f.line = declarationLine;
      functions.push_back(f);
    }
    // Anything after the first ';' or '{' on the line is dropped with the rest, and the next line
    // starts afresh.
    declaration.clear();
    retvals.clear();
  }
  return functions;
}

}  // namespace balmot_test
