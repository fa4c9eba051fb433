// A small JSON value with a parser and a compact writer: the bridge's requests and
// answers travel as JSON texts.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/result.h"

namespace quorin {

class Json {
 public:
  enum class Type { Null, Bool, Number, String, Array, Object };
  using Array = std::vector<Json>;
  using Object = std::map<std::string, Json>;

  Json() = default;
  Json(std::nullptr_t) {}                          // NOLINT
  Json(bool b) : type_(Type::Bool), bool_(b) {}    // NOLINT
  Json(double n) : type_(Type::Number), num_(n) {} // NOLINT
  Json(int n) : Json(static_cast<double>(n)) {}    // NOLINT
  Json(std::string s) : type_(Type::String), str_(std::move(s)) {}  // NOLINT
  Json(const char* s) : Json(std::string(s)) {}    // NOLINT
  Json(Array a) : type_(Type::Array), arr_(std::make_shared<Array>(std::move(a))) {}     // NOLINT
  Json(Object o) : type_(Type::Object), obj_(std::make_shared<Object>(std::move(o))) {}  // NOLINT

  Type type() const { return type_; }
  bool isNull() const { return type_ == Type::Null; }
  bool isString() const { return type_ == Type::String; }
  bool isObject() const { return type_ == Type::Object; }
  bool isArray() const { return type_ == Type::Array; }
  bool asBool() const { return bool_; }
  double asNumber() const { return num_; }
  const std::string& asString() const { return str_; }
  const Array& asArray() const;
  const Object& asObject() const;

  // Member of an object, or nullptr when absent or when this is not an object.
  const Json* find(const std::string& key) const;

  std::string dump() const;
  static Result<Json> parse(const std::string& text);

 private:
  Type type_ = Type::Null;
  bool bool_ = false;
  double num_ = 0;
  std::string str_;
  std::shared_ptr<const Array> arr_;
  std::shared_ptr<const Object> obj_;
};

}  // namespace quorin
