// zhost analyse: columns and rows (rows.h).
#include "zorvandescriptor/analyse/rows.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

#include "zorvandescriptor/analyse/format_g.h"

namespace zdanalyse {

using namespace zhost;

// Sends "dumpdescriptors" and reads the replies from capture 2 as soon as the send returns, so the
// object must answer within the call. The capture is cleared before and after, so no earlier dump
// mixes in and none is left behind.
std::vector<Entry> catalogue(Patch &p, t_object *x) {
  Capture &dump = p.capture(x, 2);
  dump.clear();
  p.send(x, 0, "dumpdescriptors", {});
  std::vector<Entry> out;
  for (const Message &m : dump.messages()) {
    if (m.atoms.size() < 5 || m.atoms[1].a_type != A_SYM) continue;
    Entry e;
    e.name = m.atoms[1].a_w.w_sym->s_name;
    e.dimension = static_cast<long>(atom_getlong(&m.atoms[2]));
    e.default_variation = static_cast<long>(atom_getlong(&m.atoms[4]));
    for (size_t i = 5; i < m.atoms.size(); ++i)
      if (m.atoms[i].a_type == A_SYM) e.variations.push_back(m.atoms[i].a_w.w_sym->s_name);
    out.push_back(e);
  }
  dump.clear();
  return out;
}

bool columns(Patch &p, t_object *x, std::vector<Column> &out) {
  std::vector<Entry> cat = catalogue(p, x);
  std::map<std::string, const Entry *> by_name;
  // The map points into cat, which must stay unchanged while the map is used.
  for (const Entry &e : cat) by_name[e.name] = &e;
  std::set<std::string> seen;
  for (const t_atom &s : p.get_attr(x, "descriptors")) {
    Column c;
    c.name = s.a_type == A_SYM ? s.a_w.w_sym->s_name : "";
    if (!seen.insert(c.name).second) {
      std::fprintf(stderr, "zhost analyse: @descriptors names %s twice\n", c.name.c_str());
      return false;
    }
    auto e = by_name.find(c.name);
    // A name missing from the catalogue, or a negative dimension, gives width 0: no header or
    // cells, but the column keeps its place in the order that values() follows.
    c.width = e == by_name.end() ? 0 : std::max(0L, e->second->dimension);
    std::string var = c.name;
    // Without variations, or with a default index outside the list, the descriptor's own name
    // stands in for the variation.
    if (e != by_name.end() && !e->second->variations.empty()) {
      const long d = e->second->default_variation;
      if (d >= 0 && d < static_cast<long>(e->second->variations.size()))
        var = e->second->variations[static_cast<size_t>(d)];
    }
    for (long k = 0; k < c.width; ++k)
      c.header += "," + c.name + ":" + var + ":" + std::to_string(k);
    out.push_back(std::move(c));
  }
  return true;
}

RowWriter::RowWriter(Output &out, std::vector<Column> columns, double origin_ms)
    : out_(out), columns_(std::move(columns)), origin_ms_(origin_ms) {
  row_.reserve(4096);
}

void RowWriter::time(const Message &m) {
  if (open_) close_row();
  double t = 0;
  // A list shorter than two atoms gives time 0, without the origin added.
  if (m.atoms.size() >= 2) t = atom_getfloat(&m.atoms[0]) + atom_getfloat(&m.atoms[1]) + origin_ms_;
  row_.clear();
  append(t, 10);
  open_ = true;
  next_ = 0;
  // With no columns, no descriptor message could complete the row.
  if (columns_.empty()) close_row();
}

// A message that isn't for the next column is dropped without advancing, so after a gap the later
// columns stay empty too.
void RowWriter::values(const Message &m) {
  // One message per position of the list, in its order: each fills its own column.
  if (!open_ || next_ >= columns_.size() || columns_[next_].name != m.selector) return;
  const size_t width = static_cast<size_t>(columns_[next_].width);
  for (size_t k = 0; k < width; ++k) {
    row_ += ',';
    // The comma is written even when the value is missing, which keeps the cells aligned; surplus
    // atoms are ignored.
    if (k < m.atoms.size()) append(atom_getfloat(&m.atoms[k]), 9);
  }
  if (++next_ == columns_.size()) close_row();
}

void RowWriter::finish() {
  if (open_) close_row();
}

void RowWriter::close_row() {
  if (rows_++ == 0) {
    std::string header = "time_ms";
    for (const Column &c : columns_) header += c.header;
    header += '\n';
    out_.write(header.data(), header.size());
  }
  // Pads the columns not reached: one of width 3 adds ",,,".
  for (; next_ < columns_.size(); ++next_)
    row_.append(static_cast<size_t>(columns_[next_].width), ',');
  row_ += '\n';
  out_.write(row_.data(), row_.size());
  open_ = false;
}

void RowWriter::append(double v, int precision) {
  char text[64];
  row_.append(text, format_g(v, precision, text));
}

}  // namespace zdanalyse
