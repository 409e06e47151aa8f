// zhost analyse: the table's columns from the object's catalogue, and its rows from the
// object's messages.
#ifndef ZORVANDESCRIPTOR_ANALYSE_ROWS_H
#define ZORVANDESCRIPTOR_ANALYSE_ROWS_H

#include <string>
#include <vector>

#include "zhost/testhost.h"
#include "zorvandescriptor/analyse/output_file.h"

namespace zdanalyse {

// One descriptor of the catalogue as the object dumps it: name, dimension, default variation and
// the variation names (the dump's varsize flag is not kept).
struct Entry {
  std::string name;
  long dimension = 0;
  long default_variation = 0;
  std::vector<std::string> variations;
};

std::vector<Entry> catalogue(zhost::Patch &p, t_object *x);

struct Column {
  std::string name;    // the descriptor
  long width = 0;      // its values
  std::string header;  // ",<name>:<variation>:0,..." for its values
};

// The columns: the selected descriptors in order, each with its variation and dimension.
// false (reported) when a descriptor is selected twice: the object sends the earlier position
// without values, so its column would stay empty.
bool columns(zhost::Patch &p, t_object *x, std::vector<Column> &out);

// Turns the object's messages into rows: the time list opens a row, the descriptor messages
// fill its columns in order, and the row goes out when its last descriptor arrives (or when
// the next time list or the end of the analysis finds it incomplete: its missing values stay
// empty). Only the row being filled is kept; the header goes out with the first row, so that a
// run without rows writes nothing.
class RowWriter {
 public:
  RowWriter(Output &out, std::vector<Column> columns, double origin_ms);

  void time(const zhost::Message &m);
  void values(const zhost::Message &m);
  void finish();
  size_t rows() const { return rows_; }

 private:
  void close_row();
  void append(double v, int precision);

  Output &out_;
  std::vector<Column> columns_;
  double origin_ms_;
  std::string row_;
  bool open_ = false;
  size_t next_ = 0, rows_ = 0;
};

}  // namespace zdanalyse

#endif
