#include "framework/plugins/autostart/autostart.h"

#include "base/file.h"
#include "base/text.h"
#include "framework/atomic_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>
#include <string_view>

namespace quillmore::framework::plugins {
namespace {

bool is_valid_utf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    auto byte = static_cast<unsigned char>(text[i]);
    size_t length;
    char32_t code;
    if (byte < 0x80) {
      ++i;
      continue;
    } else if ((byte & 0xE0) == 0xC0) {
      length = 2;
      code = byte & 0x1F;
    } else if ((byte & 0xF0) == 0xE0) {
      length = 3;
      code = byte & 0x0F;
    } else if ((byte & 0xF8) == 0xF0) {
      length = 4;
      code = byte & 0x07;
    } else {
      return false;
    }
    if (i + length > text.size()) return false;
    for (size_t k = 1; k < length; ++k) {
      auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and values beyond Unicode are not UTF-8.
    static constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < smallest[length] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return false;
    i += length;
  }
  return true;
}

// Desktop-entry strings can carry tab, newline and carriage return as escapes; no other control
// character has a spelling, and a raw one would corrupt the file.
base::Status check_writable(std::string_view what, std::string_view text) {
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && c != '\t' && c != '\n' && c != '\r') || byte == 0x7F) {
      return base::error(std::string(what) + " holds a control character that an autostart entry cannot carry");
    }
  }
  if (!is_valid_utf8(text)) return base::error(std::string(what) + " is not valid UTF-8");
  return {};
}

// The escapes of the desktop-entry string type; they are undone before the Exec quoting is read.
std::string escape_string_value(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  // A leading space would be trimmed away by the reader.
  if (!out.empty() && out.front() == ' ') out.replace(0, 1, "\\s");
  return out;
}

bool needs_quotes(std::string_view argument) {
  if (argument.empty()) return true;  // unquoted, an empty argument would vanish
  // The reserved characters of the Exec key; carriage return too, since quoting is always allowed
  // and no reader should get the chance to split there.
  return argument.find_first_of(" \t\n\r\"'\\><~|&;$*?#`=()") != std::string_view::npos;
}

std::string quote_argument(std::string_view argument) {
  std::string out;
  if (needs_quotes(argument)) {
    out += '"';
    for (char c : argument) {
      if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
      out += c;
    }
    out += '"';
  } else {
    out = argument;
  }
  // "%" starts a field code everywhere, inside quotes too.
  std::string doubled;
  for (char c : out) {
    doubled += c;
    if (c == '%') doubled += '%';
  }
  return doubled;
}

}  // namespace

base::Result<std::string> desktop_exec_line(const std::filesystem::path& program, const std::vector<std::string>& args) {
  if (!program.is_absolute()) {
    return base::error("the program path " + program.string() + " of an autostart entry must be absolute");
  }
  if (auto ok = check_writable("the program path", program.native()); !ok) return base::error(ok.error());
  std::string line = quote_argument(program.native());
  for (const auto& argument : args) {
    if (auto ok = check_writable("an argument", argument); !ok) return base::error(ok.error());
    line += ' ';
    line += quote_argument(argument);
  }
  return escape_string_value(line);
}

Autostart::Autostart(std::filesystem::path autostart_dir, std::string app_id, std::string display_name,
                     std::filesystem::path exec_path, std::vector<std::string> args)
    : autostart_dir_(std::move(autostart_dir)),
      app_id_(std::move(app_id)),
      display_name_(std::move(display_name)),
      exec_path_(std::move(exec_path)),
      args_(std::move(args)) {}

std::filesystem::path Autostart::entry_path() const { return autostart_dir_ / (app_id_ + ".desktop"); }

base::Status Autostart::enable() const {
  if (!is_plain_file_name(app_id_)) return base::error("the app id \"" + app_id_ + "\" is not a plain file name");
  if (auto ok = check_writable("the app id", app_id_); !ok) return ok;
  if (display_name_.empty()) return base::error("an autostart entry needs a name");
  if (auto ok = check_writable("the name", display_name_); !ok) return ok;
  auto exec = desktop_exec_line(exec_path_, args_);
  if (!exec) return base::error(exec.error());

  std::string entry;
  entry += "[Desktop Entry]\n";
  entry += "Type=Application\n";
  entry += "Version=1.0\n";
  entry += "Name=" + escape_string_value(display_name_) + "\n";
  entry += "Exec=" + *exec + "\n";
  entry += "Terminal=false\n";
  entry += "X-GNOME-Autostart-enabled=true\n";
  return write_file_atomically(entry_path(), entry, 0600);
}

base::Status Autostart::disable() const {
  if (!is_plain_file_name(app_id_)) return base::error("the app id \"" + app_id_ + "\" is not a plain file name");
  auto path = entry_path();
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    return base::error("cannot remove " + path.string() + ": " + std::strerror(errno));
  }
  return {};
}

base::Result<bool> Autostart::is_enabled() const {
  if (!is_plain_file_name(app_id_)) return base::error("the app id \"" + app_id_ + "\" is not a plain file name");
  auto text = base::read_file_if_present(entry_path());
  if (!text) return base::error(text.error());
  if (!text->has_value()) return false;

  // The session skips an entry that is there but switched off; so must we, or the menu's check
  // mark would claim a launch at login that never happens.
  std::istringstream lines(**text);
  std::string line;
  bool in_main_group = false;
  // A line may end in "\r\n".
  auto trim = [](std::string_view s) { return base::trim(s, " \t\r"); };
  while (std::getline(lines, line)) {
    std::string_view view = trim(line);
    if (view.empty() || view.front() == '#') continue;
    if (view.front() == '[') {
      in_main_group = view == "[Desktop Entry]";
      continue;
    }
    if (!in_main_group) continue;
    auto equals = view.find('=');
    if (equals == std::string_view::npos) continue;
    auto key = trim(view.substr(0, equals));
    auto value = trim(view.substr(equals + 1));
    if (key == "Hidden" && value == "true") return false;
    if (key == "X-GNOME-Autostart-enabled" && value == "false") return false;
  }
  return true;
}

}  // namespace quillmore::framework::plugins
