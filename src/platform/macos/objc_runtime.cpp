#include "platform/macos/objc_runtime.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <set>

namespace quillmore::platform::macos {

namespace {

struct Registry {
  std::recursive_mutex mutex;
  // Classes are never freed, as in the real run time: handles to them stay valid.
  std::vector<std::unique_ptr<Class>> all;
  std::map<std::string, Class*, std::less<>> by_name;  // allocated or registered
  std::map<std::string, Protocol, std::less<>> protocols;
  std::set<std::string, std::less<>> unknown_protocols;
  Class* ns_object = nullptr;
};

Registry& registry() {
  static Registry* r = [] {
    auto* fresh = new Registry;
    for (const char* name : {"NSObject", "UNUserNotificationCenterDelegate", "NSApplicationDelegate"}) {
      fresh->protocols.emplace(name, Protocol{name});
    }
    return fresh;
  }();
  return *r;
}

}  // namespace

bool Class::conforms_to(const Protocol* protocol) const {
  for (const Class* c = this; c != nullptr; c = c->superclass_) {
    if (std::find(c->protocols_.begin(), c->protocols_.end(), protocol) != c->protocols_.end()) return true;
  }
  return false;
}

const Imp* Class::find_method(std::string_view selector) const {
  for (const Class* c = this; c != nullptr; c = c->superclass_) {
    for (const auto& m : c->methods_) {
      if (m.selector == selector) return &m.imp;
    }
  }
  return nullptr;
}

bool Class::implements(std::string_view selector) const {
  return std::any_of(methods_.begin(), methods_.end(), [&](const Method& m) { return m.selector == selector; });
}

std::optional<std::string> Class::method_types(std::string_view selector) const {
  for (const Class* c = this; c != nullptr; c = c->superclass_) {
    for (const auto& m : c->methods_) {
      if (m.selector == selector) return m.types;
    }
  }
  return std::nullopt;
}

Class* objc_getClass(std::string_view name) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  if (r.ns_object == nullptr) {
    Class* root = objc_allocateClassPair(nullptr, "NSObject", 0);
    objc_registerClassPair(root);
    r.ns_object = root;
  }
  auto it = r.by_name.find(name);
  if (it == r.by_name.end() || !it->second->is_registered()) return nullptr;
  return it->second;
}

Class* objc_allocateClassPair(Class* superclass, std::string_view name, std::size_t) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  if (name.empty() || r.by_name.find(name) != r.by_name.end()) return nullptr;
  auto cls = std::make_unique<Class>();
  cls->name_ = std::string(name);
  cls->superclass_ = superclass;
  Class* raw = cls.get();
  r.all.push_back(std::move(cls));
  r.by_name.emplace(std::string(name), raw);
  return raw;
}

void objc_registerClassPair(Class* cls) {
  if (cls == nullptr) return;
  std::lock_guard lock(registry().mutex);
  cls->registered_ = true;
}

bool class_addProtocol(Class* cls, const Protocol* protocol) {
  if (cls == nullptr || protocol == nullptr) return false;
  std::lock_guard lock(registry().mutex);
  if (cls->conforms_to(protocol)) return false;
  cls->protocols_.push_back(protocol);
  return true;
}

bool class_addMethod(Class* cls, std::string_view selector, Imp imp, std::string_view types) {
  if (cls == nullptr) return false;
  std::lock_guard lock(registry().mutex);
  if (cls->implements(selector)) return false;
  cls->methods_.push_back(Class::Method{std::string(selector), std::move(imp), std::string(types)});
  return true;
}

const Protocol* objc_getProtocol(std::string_view name) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  if (r.unknown_protocols.find(name) != r.unknown_protocols.end()) return nullptr;
  auto it = r.protocols.find(name);
  return it == r.protocols.end() ? nullptr : &it->second;
}

Class* object_getClass(const Id& object) { return object ? object->isa() : nullptr; }

Id class_createInstance(Class* cls) {
  if (cls == nullptr) return nullptr;
  std::lock_guard lock(registry().mutex);
  if (!cls->is_registered()) return nullptr;
  return std::make_shared<Object>(cls);
}

bool responds_to_selector(const Id& object, std::string_view selector) {
  if (!object) return false;
  std::lock_guard lock(registry().mutex);
  return object->isa()->find_method(selector) != nullptr;
}

std::optional<Value> msg_send(const Id& receiver, std::string_view selector, std::vector<Value> args) {
  if (!receiver) return std::nullopt;
  Imp imp;
  {
    std::lock_guard lock(registry().mutex);
    const Imp* found = receiver->isa()->find_method(selector);
    if (found == nullptr) return std::nullopt;
    imp = *found;  // called without the lock: a method may declare classes or send messages itself
  }
  return imp(receiver, args);
}

void reset_runtime_for_tests() {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  // Forget the names; the class objects stay allocated so that old handles do not dangle.
  r.by_name.clear();
  r.ns_object = nullptr;
  r.unknown_protocols.clear();
}

void set_protocol_known(std::string_view name, bool known) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  if (known) {
    r.unknown_protocols.erase(std::string(name));
    if (r.protocols.find(name) == r.protocols.end()) r.protocols.emplace(std::string(name), Protocol{std::string(name)});
  } else {
    r.unknown_protocols.insert(std::string(name));
  }
}

}  // namespace quillmore::platform::macos
