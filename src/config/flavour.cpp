#include "config/flavour.h"

#include <fmt/format.h>

namespace quillmore::config {

namespace {

// How a value shows up in an error text: its kind, and for scalars the value itself, so that a
// wrong setting can be found in the configuration at a glance.
std::string describe(const json::Json& value) {
  switch (value.type()) {
    case json::Json::value_t::null: return "null";
    case json::Json::value_t::boolean: return fmt::format("boolean `{}`", value.get<bool>());
    case json::Json::value_t::string: return fmt::format("string {}", json::encode_string(value.get_ref<const std::string&>()));
    case json::Json::value_t::number_integer:
    case json::Json::value_t::number_unsigned: return fmt::format("integer `{}`", value.dump());
    case json::Json::value_t::number_float: return fmt::format("floating point `{}`", value.dump());
    case json::Json::value_t::array: return "sequence";
    case json::Json::value_t::object: return "map";
    default: return "value";
  }
}

base::Error invalid_type(const json::Json& value, std::string_view expected) {
  return base::error(fmt::format("invalid type: {}, expected {}", describe(value), expected));
}

base::Error in_field(std::string_view field, const base::Error& e) {
  return base::error(fmt::format("{}: {}", field, e.message));
}

base::Result<std::string> read_text(const json::Json& value) {
  if (!value.is_string()) return invalid_type(value, "a string");
  return value.get<std::string>();
}

base::Result<url::Url> read_absolute_url(const json::Json& value) {
  if (!value.is_string()) return invalid_type(value, "an absolute URL");
  const auto& text = value.get_ref<const std::string&>();
  // Without a base the parser accepts only absolute URLs.
  auto parsed = url::Url::parse(text);
  if (!parsed) return base::error(fmt::format("invalid value: {} is not an absolute URL", json::encode_string(text)));
  return std::move(*parsed);
}

// The error names the field, and the element when one of them is wrong.
base::Result<std::vector<url::Url>> read_url_list(std::string_view field, const json::Json& value) {
  if (!value.is_array()) return in_field(field, invalid_type(value, "a sequence of absolute URLs"));
  std::vector<url::Url> urls;
  urls.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    auto item = read_absolute_url(value[i]);
    if (!item) return base::error(fmt::format("{}[{}]: {}", field, i, item.error()));
    urls.push_back(std::move(item).value());
  }
  return urls;
}

// One field's value, read into the record; the error names the field.
base::Status read_field(FlavourField field, const json::Json& value, Flavour& out) {
  switch (field) {
    case FlavourField::flavour: {
      auto text = read_text(value);
      if (!text) return in_field("flavour", base::error(text.error()));
      out.flavour = std::move(text).value();
      return {};
    }
    case FlavourField::app_url: {
      auto parsed = read_absolute_url(value);
      if (!parsed) return in_field("appUrl", base::error(parsed.error()));
      out.app_url = std::move(parsed).value();
      return {};
    }
    case FlavourField::extra_origins: {
      auto list = read_url_list("extraOrigins", value);
      if (!list) return base::error(list.error());
      out.extra_origins = std::move(list).value();
      return {};
    }
  }
  return {};
}

base::Result<Flavour> read_from_object(const json::Json& section) {
  Flavour out;
  bool seen[3] = {false, false, false};
  for (const auto& [key, value] : section.items()) {
    auto field = flavour_field_visitor(key);
    if (!field) continue;
    auto status = read_field(*field, value, out);
    if (!status) return base::error(status.error());
    seen[static_cast<int>(*field)] = true;
  }
  if (!seen[0]) return base::error("missing field `flavour`");
  if (!seen[1]) return base::error("missing field `appUrl`");
  return out;
}

base::Result<Flavour> read_from_array(const json::Json& section) {
  const std::size_t n = section.size();
  if (n < 2) return base::error(fmt::format("invalid length {}, expected {} with 3 elements", n, flavour_expecting()));
  if (n > 3) return base::error(fmt::format("invalid length {}, expected a list of at most 3 elements", n));
  Flavour out;
  for (std::size_t i = 0; i < n; ++i) {
    auto status = read_field(static_cast<FlavourField>(i), section[i], out);
    if (!status) return base::error(status.error());
  }
  return out;
}

}  // namespace

std::optional<FlavourField> flavour_field_visitor(std::string_view key) {
  if (key == "flavour") return FlavourField::flavour;
  if (key == "appUrl") return FlavourField::app_url;
  if (key == "extraOrigins") return FlavourField::extra_origins;
  return std::nullopt;
}

std::string_view flavour_expecting() { return "struct Flavour"; }

base::Result<Flavour> read_flavour(const json::Json& section) {
  if (section.is_object()) return read_from_object(section);
  if (section.is_array()) return read_from_array(section);
  return invalid_type(section, flavour_expecting());
}

}  // namespace quillmore::config
