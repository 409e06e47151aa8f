// Atoms and messages as text.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "internal.h"

namespace zhost {

// The three atom_* builders return a complete t_atom by value. Strings become symbols through
// gensym, so equal texts share one t_symbol.
t_atom atom_long(t_atom_long v) {
  t_atom a;
  atom_setlong(&a, v);
  return a;
}

t_atom atom_float(double v) {
  t_atom a;
  atom_setfloat(&a, v);
  return a;
}

t_atom atom_sym(const std::string &s) {
  t_atom a;
  atom_setsym(&a, gensym(s.c_str()));
  return a;
}

namespace {

// Takes a token only when all of it is an optional sign and digits, so "-12" passes while "+", ""
// and "1.0" do not. v is written only on success.
bool parse_int(const std::string &t, t_atom_long &v) {
  size_t i = 0;
  if (i < t.size() && (t[i] == '-' || t[i] == '+')) ++i;
  if (i == t.size()) return false;
  for (size_t k = i; k < t.size(); ++k)
    if (t[k] < '0' || t[k] > '9') return false;
  // strtoll sets errno on overflow but never clears it, so an old ERANGE would reject a good
  // number. A value out of range returns false, and parse_atoms then tries parse_float:
  // 99999999999999999999 becomes a float atom.
  errno = 0;
  long long x = std::strtoll(t.c_str(), nullptr, 10);
  if (errno == ERANGE) return false;
  v = x;
  return true;
}

bool parse_float(const std::string &t, double &v) {
  // Decimal numbers only: digits with an optional point and exponent (no "inf", "nan", hex).
  size_t i = 0;
  if (i < t.size() && (t[i] == '-' || t[i] == '+')) ++i;
  bool digits = false;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
    ++i;
    digits = true;
  }
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
      ++i;
      digits = true;
    }
  }
  // One digit on either side of the point is enough: "5." and ".5" pass, "." and "-" stay symbols.
  if (!digits) return false;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '-' || t[i] == '+')) ++i;
    bool ed = false;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
      ++i;
      ed = true;
    }
    // An exponent mark needs digits after it, so "1e" is a symbol and "1e3" is 1000.
    if (!ed) return false;
  }
  if (i != t.size()) return false;
  v = std::strtod(t.c_str(), nullptr);
  return true;
}

}  // namespace

// Cuts the text at white space and tries each token as integer, then float, then symbol; integers
// must come first because parse_float accepts them too. A quoted token is a symbol even when it
// reads "12". There is no escape character, and an open quote runs to the end of the text.
std::vector<t_atom> parse_atoms(const std::string &text) {
  std::vector<t_atom> out;
  size_t i = 0, n = text.size();
  while (i < n) {
    while (i < n && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n')) ++i;
    if (i >= n) break;
    std::string tok;
    bool quoted = false;
    if (text[i] == '"') {
      quoted = true;
      ++i;
      while (i < n && text[i] != '"') tok += text[i++];
      if (i < n) ++i;
    } else {
      while (i < n && text[i] != ' ' && text[i] != '\t' && text[i] != '\r' && text[i] != '\n')
        tok += text[i++];
    }
    t_atom_long l;
    double d;
    if (!quoted && parse_int(tok, l))
      out.push_back(atom_long(l));
    else if (!quoted && parse_float(tok, d))
      out.push_back(atom_float(d));
    else
      out.push_back(atom_sym(tok));
  }
  return out;
}

// A precision of 0 or less means 6 digits. %g drops a trailing ".0", so the float 2.0 prints as
// "2" and would parse back as an integer.
std::string atom_text(const t_atom &a, int precision) {
  char buf[64];
  switch (a.a_type) {
    case A_LONG:
      std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(a.a_w.w_long));
      return buf;
    case A_FLOAT:
      std::snprintf(buf, sizeof buf, "%.*g", precision > 0 ? precision : 6, a.a_w.w_float);
      return buf;
    case A_SYM: return a.a_w.w_sym ? a.a_w.w_sym->s_name : "";
    default: return "?";
  }
}

std::string atoms_text(const std::vector<t_atom> &atoms, int precision) {
  std::string s;
  for (size_t i = 0; i < atoms.size(); ++i) {
    if (i) s += ' ';
    s += atom_text(atoms[i], precision);
  }
  return s;
}

// Leaves out the selectors that parse_message infers from plain numbers, so "list" with 1 and 2
// reads "1 2".
std::string Message::text(int precision) const {
  std::string args = atoms_text(atoms, precision);
  if (selector == "list" || selector == "int" || selector == "float") return args;
  if (args.empty()) return selector;
  return selector + " " + args;
}

// Empty text is a bang. A leading symbol, quoted or not, becomes the selector and is removed from
// the atoms: "foo 1" gives foo with one atom. Otherwise "5" is an int, "5.5" a float and "1 2" a
// list, which keep all their atoms.
Message parse_message(const std::string &text) {
  Message m;
  std::vector<t_atom> atoms = parse_atoms(text);
  if (atoms.empty()) {
    m.selector = "bang";
    return m;
  }
  if (atoms[0].a_type == A_SYM) {
    m.selector = atoms[0].a_w.w_sym->s_name;
    m.atoms.assign(atoms.begin() + 1, atoms.end());
    return m;
  }
  if (atoms.size() == 1)
    m.selector = atoms[0].a_type == A_LONG ? "int" : "float";
  else
    m.selector = "list";
  m.atoms = atoms;
  return m;
}

}  // namespace zhost
