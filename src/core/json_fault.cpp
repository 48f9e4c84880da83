/*
 * Turns a field fault into its message plus a line and column by running nlohmann's SAX parser
 * over the text again. The iterator writes the position of each character it passes into a
 * Position shared with the handler, while the handler's callbacks keep a stack of frames for the
 * open containers and compare it with the fault's path. On a match the callback stores that
 * position and returns false, which ends the parse.
 */
#include "core/json_fault.h"

#include <cctype>
#include <iterator>
#include <optional>

#include "core/json.h"

namespace vorn::core {
namespace {

// Walks the text again and finds where a field fault lies: the last character of the bad
// value, or the closing brace of the object that lacks a key.
class FaultLocator {
 public:
  struct Position {
    std::size_t line = 1;
    std::size_t column = 0;  // of the last character read
    char last = 0;
    std::size_t before_line = 1, before_column = 0;  // of the one before it
  };

  // An input iterator that keeps the position of the last character the parser read.
  class Iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;
    Iterator(const char* p, Position* pos) : p_(p), pos_(pos) {}
    reference operator*() const { return *p_; }
    Iterator& operator++() {
      pos_->before_line = pos_->line;
      pos_->before_column = pos_->column;
      pos_->last = *p_;
      if (*p_ == '\n') {
        ++pos_->line;
        pos_->column = 0;
      } else {
        ++pos_->column;
      }
      ++p_;
      return *this;
    }
    bool operator==(const Iterator& o) const { return p_ == o.p_; }

   private:
    const char* p_;
    Position* pos_;
  };

  FaultLocator(const JsonFieldFault& fault, Position* pos) : fault_(fault), pos_(pos) {}

  bool null() { return value(); }
  bool boolean(bool) { return value(); }
  bool number_integer(json::number_integer_t) { return number(); }
  bool number_unsigned(json::number_unsigned_t) { return number(); }
  bool number_float(json::number_float_t, const std::string&) { return number(); }
  bool string(std::string&) { return value(); }
  bool binary(json::binary_t&) { return value(); }
  bool start_object(std::size_t) { return open(false); }
  bool start_array(std::size_t) { return open(true); }
  bool key(std::string& k) {
    frames_.back().key = k;
    return true;
  }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return false;
  }

  std::optional<Position> found;

 private:
  struct Frame {
    bool array = false;
    std::size_t index = 0;
    std::string key;
  };

  // Compares the path with the outermost depth frames, so an empty path means the root value. Path
  // {"a", 1} matches the 7 in {"a":[5,7]}, where the frames hold key "a" and index 1.
  bool at(const std::vector<JsonPathStep>& target, std::size_t depth) const {
    if (target.size() != depth) return false;
    for (std::size_t i = 0; i < depth; ++i) {
      const Frame& f = frames_[i];
      bool same = f.array ? std::holds_alternative<std::size_t>(target[i]) &&
                                std::get<std::size_t>(target[i]) == f.index
                          : std::holds_alternative<std::string>(target[i]) &&
                                std::get<std::string>(target[i]) == f.key;
      if (!same) return false;
    }
    return true;
  }
  bool hit(const Position& where) {
    found = where;
    return false;  // stops the walk
  }
  // Runs after a scalar and after a closed container, so an array's index names the element to
  // come; an object gets its next name from key().
  void value_done() {
    if (!frames_.empty() && frames_.back().array) ++frames_.back().index;
  }
  // The reader has looked one character past a number, unless the text ended there.
  bool number() {
    // A character that cannot belong to a number shows that the lookahead happened. In "[12]" the
    // last one read is ']' at column 4, so the number ends at column 3.
    const char c = pos_->last;
    if (std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == 'e' || c == 'E' ||
        c == '+' || c == '-')
      return value();
    Position before = *pos_;
    before.line = pos_->before_line;
    before.column = pos_->before_column;
    return value(before);
  }
  bool value() { return value(*pos_); }
  bool value(const Position& end) {
    if (!fault_.missing_key && at(fault_.path, frames_.size())) return hit(end);
    value_done();
    return true;
  }
  bool open(bool array) {
    // A container at the path is reported at its opening bracket, before its contents are read.
    if (!fault_.missing_key && at(fault_.path, frames_.size())) return hit(*pos_);
    frames_.push_back(Frame{array, 0, {}});
    return true;
  }
  bool close() {
    // The closing object's own frame is still on the stack but is not part of its path, hence the
    // minus one. Path {"a"} in {"a":{}} matches at the inner brace with two frames open.
    if (fault_.missing_key && !frames_.back().array && at(fault_.path, frames_.size() - 1))
      return hit(*pos_);
    frames_.pop_back();
    value_done();
    return true;
  }

  const JsonFieldFault& fault_;
  Position* pos_;
  std::vector<Frame> frames_;
};

}  // namespace

std::string json_fault_located(std::string_view text, const JsonFieldFault& fault) {
  FaultLocator::Position pos;
  FaultLocator locator(fault, &pos);
  FaultLocator::Iterator first(text.data(), &pos), last(text.data() + text.size(), &pos);
  // The result is ignored because both a match and a syntax error give false; found tells them
  // apart, and without it the last position read is used.
  json::sax_parse(first, last, &locator);
  FaultLocator::Position at = locator.found.value_or(pos);
  return fault.message + " at line " + std::to_string(at.line) + " column " +
         std::to_string(at.column);
}

}  // namespace vorn::core
