#pragma once
// Setting many members of one object without a search per member.
#include <memory>
#include <string>

#include "core/json.h"

namespace vantrel {

// Sets members of one object in linear time: `object[key] = value` searches
// the whole object for the key, so copying a wide object member by member
// costs the square of its size. Past a few members the writer finds keys
// through a hash index. A key already there keeps its place and takes the
// new value, as with `object[key]`. Nothing else may add or remove members
// while the writer lives.
class JsonObjectWriter {
 public:
  // Null becomes an empty object; any other kind throws the library's
  // type error, as `object[key]` would.
  explicit JsonObjectWriter(Json& object);
  ~JsonObjectWriter();
  JsonObjectWriter(JsonObjectWriter&&) noexcept;
  JsonObjectWriter& operator=(JsonObjectWriter&&) noexcept;

  // The member under the key, added as null at the end when missing.
  Json& operator[](std::string key);

 private:
  struct Index;
  void index_all();

  Json::object_t::Container* items_;
  std::unique_ptr<Index> index_;
};

// Every member of `more` (when an object) set on `target` as
// `target[key] = value` would, in linear time.
void json_merge_into(Json& target, const Json& more);

}  // namespace vantrel
