// zhost analyse: the command line, checked against the attributes the object registers, and
// the texts of --help and --list.
#ifndef ZORVANDESCRIPTOR_ANALYSE_OPTIONS_H
#define ZORVANDESCRIPTOR_ANALYSE_OPTIONS_H

#include <string>
#include <vector>

#include "zhost/testhost.h"

namespace zdanalyse {

extern const char *const kClass;               // the analyser's class
extern const char *const kDefaultDescriptors;  // without @descriptors

// What the help and the checks of the command line know of an attribute, all of it read from
// the object: its name, type, label, the most values it holds and the range it declares.
struct AttrInfo {
  std::string name, type, label;
  long size = 1;
  bool array = false, read_only = false;
  std::vector<t_atom> def;
  std::string range;  // the range it declares, as text ("" for none)
};

std::vector<AttrInfo> object_attributes(zhost::Patch &p, t_object *x);

struct Options {
  std::string file, output;
  std::vector<std::string> creation;  // window and hop, as box text
  std::vector<std::string> attrs;     // @name value ..., as box text
  double start = 0, duration = 0;
  long channel = 0;
};

// Reads the arguments into `o`. Returns -1 to go on with the analysis, otherwise the exit status
// (--help and --list are answered here, a bad command line is reported).
int parse_arguments(int argc, char **argv, Options &o);

// The @attributes of the command line against the object's own: each named once, each value a
// number where the attribute takes one (its range is the object's to check). Attributes the
// object does not have are left to it. false (reported) for the first refused.
bool check_attributes(const std::vector<std::string> &attrs, const std::vector<AttrInfo> &info);

// The box text of the command's object.
std::string object_box(const Options &o, bool default_selection = true);
// One token of box text: quoted when it holds blanks, so that it stays one atom.
std::string box_token(const std::string &t);

}  // namespace zdanalyse

#endif
